// The libcurl options of each transfer of an exchange: the URL and method, the connection
// rules, the header lists that put exactly the caller's lines on the wire, and the callbacks.
#include <curl/curl.h>

#include <string>
#include <string_view>

#include "platform/exchange/cookie_store_impl.h"
#include "platform/exchange/exchange_state.h"
#include "platform/stack/request_core.h"

namespace platform::exchange {
namespace {

// Headers libcurl would add of its own, with when it would; an entry "Name:" without a value
// keeps one off the wire (and sends nothing itself). libcurl looks through the whole list for
// each header it considers, so an entry is listed only where its header could come (libcurl
// never sends a Pragma line of its own, so none keeps one off).
struct Suppressed {
  const char* entry;
  enum When { without_accept, with_body, through_proxy } when;
};
constexpr Suppressed kSuppressed[] = {{"Accept:", Suppressed::without_accept},
                                      {"Expect:", Suppressed::with_body},
                                      {"Content-Type:", Suppressed::with_body},
                                      {"Proxy-Connection:", Suppressed::through_proxy}};

// The list for the proxy is the same for every transfer: made once, kept for the process.
curl_slist* proxy_header_list() {
  static curl_slist* const list = libcurl().slist_append(nullptr, "Proxy-Connection:");
  return list;
}

// The header list of `headers.source`, and the caller's cookies apart from it. False when the
// list could not grow.
bool make_header_list(HeaderSet& headers) {
  const HeaderSet::Source& source = headers.source;
  const bool own_origin = source.own_origin;
  const bool store = source.store;
  std::string& caller_cookies = headers.caller_cookies;
  HeaderList& list = headers.list;
  bool ok = true;
  bool has_accept = false;  // a caller's Accept line went into the list
  for (const std::string& line : source.lines) {
    if (!own_origin &&
        (stack::header_named(line, "Cookie") || stack::header_named(line, "Authorization"))) {
      continue;
    }
    const std::size_t colon = line.find(':');
    const std::string_view value =
        colon == std::string::npos ? std::string_view() : std::string_view(line).substr(colon + 1);
    if (store && stack::header_named(line, "Cookie")) {
      // Joined to the store's cookies in libcurl's one Cookie line; a blank one adds nothing.
      if (stack::blank(value)) continue;
      if (!caller_cookies.empty()) caller_cookies.append("; ");
      caller_cookies.append(trimmed(value));
    } else if (colon != std::string::npos && stack::blank(value)) {
      // libcurl reads "Name:" as a removal; "Name;" sends the header with an empty value.
      ok = ok && list.append((line.substr(0, colon) + ";").c_str());
      has_accept = has_accept || stack::header_named(line, "Accept");
    } else {
      ok = ok && list.append(line.c_str());
      has_accept = has_accept || stack::header_named(line, "Accept");
    }
  }
  for (const Suppressed& s : kSuppressed) {
    const bool listed = (s.when == Suppressed::without_accept && !has_accept) ||
                        (s.when == Suppressed::with_body && source.uploads) ||
                        (s.when == Suppressed::through_proxy && source.proxied);
    if (listed) ok = ok && list.append(s.entry);
  }
  return ok && proxy_header_list() != nullptr;
}

}  // namespace

// Sets options of an easy handle and remembers whether libcurl took every one of them.
class Options {
 public:
  explicit Options(CURL* easy) : easy_(easy) {}
  template <typename Value>
  void operator()(CURLoption option, Value value) {
    ok_ = ok_ && libcurl().easy_setopt(easy_, option, value) == CURLE_OK;
  }
  bool ok() const { return ok_; }

 private:
  CURL* easy_;
  bool ok_ = true;
};

// A primed handle (see IdleEasies) has the fixed options from an earlier transfer, and no other
// option but those set below for every transfer.
bool Exchange::State::configure() {
  const ExchangeRequest& r = request;
  plain = !uploads() && r.method == "GET" && r.proxy.empty() && !r.server_credentials &&
          !r.proxy_credentials;
  Options set(easy.get());
  if (!easy_primed) set_fixed_options(set);
  set_url_and_method(set);
  set_options(set);
  const bool listed = set_header_lists(set);
  set_callbacks(set);
  return listed && set.ok();
}

void Exchange::State::set_url_and_method(Options& set) {
  const ExchangeRequest& r = request;
  // The URL carries the path and query as given: no dot segment is removed and no escape is
  // touched; through a proxy libcurl turns it into the absolute URL.
  url = r.secure ? "https://" : "http://";
  url.reserve(url.size() + r.host.size() + r.target.size() + 16);
  // An IPv6 address stands in brackets.
  const bool bracket = r.host.find(':') != std::string::npos && r.host.front() != '[';
  if (bracket) url.push_back('[');
  url.append(r.host);
  if (bracket) url.push_back(']');
  url.append(":").append(std::to_string(r.port));
  if (r.target.empty() || r.target.front() != '/') url.push_back('/');
  url.append(r.target);
  set(CURLOPT_URL, url.c_str());

  // A body goes through libcurl's POST, which gives it its Content-Length, under the method's
  // own name; POST and PUT always carry one, if only an empty one. GET and HEAD without a
  // body go by libcurl's own methods; the others are named.
  if (uploads()) {
    set(CURLOPT_POST, 1L);
    set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(r.body.size()));
    if (r.method != "POST") set(CURLOPT_CUSTOMREQUEST, r.method.c_str());
  } else if (r.method == "HEAD") {
    set(CURLOPT_NOBODY, 1L);
  } else if (r.method != "GET") {
    set(CURLOPT_CUSTOMREQUEST, r.method.c_str());
  }
}

// The options every transfer has alike.
void Exchange::State::set_fixed_options(Options& set) {
  set(CURLOPT_PATH_AS_IS, 1L);
  set(CURLOPT_PROTOCOLS_STR, "http,https");
  set(CURLOPT_HTTP_VERSION, long{CURL_HTTP_VERSION_1_1});
  set(CURLOPT_HTTP_CONTENT_DECODING, 0L);
  set(CURLOPT_NOSIGNAL, 1L);
  // An aborted name lookup must not block the caller until the resolver thread ends.
  set(CURLOPT_QUICK_EXIT, 1L);
  // An empty proxy and no-proxy list also keep the environment's proxy settings out (a request
  // through a proxy names it: set_options).
  set(CURLOPT_PROXY, "");
  set(CURLOPT_NOPROXY, "");
  set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  set(CURLOPT_PROXYHEADER, proxy_header_list());
  // The multi handle is reused (see IdleMultis): no connection outlives its transfer, and no
  // name lookup is kept for a later one.
  set(CURLOPT_FORBID_REUSE, 1L);
  set(CURLOPT_FRESH_CONNECT, 1L);
  set(CURLOPT_DNS_CACHE_TIMEOUT, 0L);
  // Redirects are followed here (see follow), one transfer each, so that every step of it
  // keeps to the rules above.
  set(CURLOPT_FOLLOWLOCATION, 0L);
  set(CURLOPT_HEADERFUNCTION, &State::on_header);
  set(CURLOPT_WRITEFUNCTION, &State::on_body);
  set(CURLOPT_SOCKOPTFUNCTION, &State::on_socket);
  set(CURLOPT_PREREQFUNCTION, &State::on_prereq);
}

void Exchange::State::set_options(Options& set) {
  const ExchangeRequest& r = request;
  if (!r.proxy.empty()) set(CURLOPT_PROXY, ("http://" + r.proxy).c_str());
  // Past a redirect to elsewhere, the server credentials stay behind.
  if (r.server_credentials && same_origin()) {
    set(CURLOPT_HTTPAUTH, long{CURLAUTH_BASIC});
    set(CURLOPT_USERNAME, r.server_credentials->user.c_str());
    set(CURLOPT_PASSWORD, r.server_credentials->password.c_str());
  }
  if (r.proxy_credentials) {
    set(CURLOPT_PROXYAUTH, long{CURLAUTH_BASIC});
    set(CURLOPT_PROXYUSERNAME, r.proxy_credentials->user.c_str());
    set(CURLOPT_PROXYPASSWORD, r.proxy_credentials->password.c_str());
  }
  if (r.cookie_store && r.cookie_store->valid()) {
    set(CURLOPT_SHARE, r.cookie_store->impl().share.get());
    set(CURLOPT_COOKIEFILE, "");  // the cookie engine on, reading no file
  }
}

// The caller's header lines, and the entries that keep libcurl's own headers off the wire: the
// list the handle already has when it was made from the same (see HeaderSet). False when a list
// could not grow.
bool Exchange::State::set_header_lists(Options& set) {
  const ExchangeRequest& r = request;
  // Past a redirect to elsewhere, the caller's cookies and credentials stay behind.
  const bool own_origin = same_origin();
  const bool store = r.cookie_store && r.cookie_store->valid();
  HeaderSet::Source& source = headers.source;
  const bool kept = easy_primed && headers.list.get() && source.lines == r.header_lines &&
                    source.own_origin == own_origin && source.store == store &&
                    source.uploads == uploads() && source.proxied == !r.proxy.empty();
  if (!kept) {
    HeaderSet made;
    made.source = {r.header_lines, own_origin, store, uploads(), !r.proxy.empty()};
    if (!make_header_list(made)) return false;
    set(CURLOPT_HTTPHEADER, made.list.get());
    headers = std::move(made);  // the old list ends once the handle no longer points to it
  }
  if (!headers.caller_cookies.empty()) set(CURLOPT_COOKIE, headers.caller_cookies.c_str());
  return true;
}

void Exchange::State::set_callbacks(Options& set) {
  if (uploads()) {
    set(CURLOPT_READFUNCTION, &State::on_upload);
    set(CURLOPT_READDATA, this);
    set(CURLOPT_SEEKFUNCTION, &State::on_seek);
    set(CURLOPT_SEEKDATA, this);
  }
  set(CURLOPT_HEADERDATA, this);
  set(CURLOPT_WRITEDATA, this);
  set(CURLOPT_SOCKOPTDATA, this);
  set(CURLOPT_PREREQDATA, this);
}

}  // namespace platform::exchange
