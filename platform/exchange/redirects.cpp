// The redirect rules of an exchange: which responses are followed, where to, and what of the
// request goes along.
#include <curl/curl.h>

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

#include "platform/exchange/exchange_state.h"
#include "platform/stack/request_core.h"

namespace platform::exchange {
namespace {

// A part of a parsed URL; nothing when it is not there.
std::optional<std::string> url_part(CURLU* url, CURLUPart what, unsigned flags = 0) {
  char* part = nullptr;
  if (libcurl().url_get(url, what, &part, flags) != CURLUE_OK) return std::nullopt;
  std::string out(part);
  libcurl().free(part);
  return out;
}

}  // namespace

bool Exchange::State::is_redirect_to_follow() const {
  return request.max_redirects > 0 && stack::is_followed_redirect(response.code) &&
         !response.location.empty();
}

// The request that the redirect just received asks for, as the next transfer. False, with the
// exchange failed, when there is one redirect too many or the target cannot be reached here.
bool Exchange::State::follow() {
  redirect_pending = false;
  if (redirects == request.max_redirects) return fail(CURLE_TOO_MANY_REDIRECTS);
  ++redirects;
  UrlHandle next(libcurl().url());
  if (!next ||
      libcurl().url_set(next.get(), CURLUPART_URL, url.c_str(), CURLU_PATH_AS_IS) != CURLUE_OK ||
      libcurl().url_set(next.get(), CURLUPART_URL, response.location.c_str(),
                        CURLU_ALLOW_SPACE | CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
    return fail(CURLE_URL_MALFORMAT);
  }
  const std::optional<std::string> scheme = url_part(next.get(), CURLUPART_SCHEME);
  const std::optional<std::string> host = url_part(next.get(), CURLUPART_HOST);
  const std::optional<std::string> port = url_part(next.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
  const std::optional<std::string> path = url_part(next.get(), CURLUPART_PATH);
  const std::optional<std::string> query = url_part(next.get(), CURLUPART_QUERY);
  if (!scheme || !host || !port || !path) return fail(CURLE_URL_MALFORMAT);
  bool allowed = false;
  for (std::string_view rest = request.redirect_schemes; !rest.empty() && !allowed;) {
    const std::size_t comma = std::min(rest.find(','), rest.size());
    allowed = bytes::equal_case_blind(trimmed(rest.substr(0, comma)), *scheme);
    rest.remove_prefix(std::min(comma + 1, rest.size()));
  }
  if (!allowed) return fail(CURLE_UNSUPPORTED_PROTOCOL);

  if (stack::redirect_drops_body(response.code, request.method == "POST")) {
    if (request.method != "HEAD") request.method = "GET";
    request.body.clear();
    std::erase_if(request.header_lines, [](const std::string& line) {
      return stack::describes_content(std::string_view(line));
    });
  }
  request.secure = bytes::starts_with_case_blind(*scheme, "https");
  request.host = *host;
  request.port = std::atoi(port->c_str());
  request.target = stack::request_target(query ? *path + "?" + *query : *path);

  return next_transfer();
}

}  // namespace platform::exchange
