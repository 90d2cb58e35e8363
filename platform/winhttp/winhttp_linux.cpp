/*
 * Implements the WinHTTP-style operations on Linux over the exchange engine. Strings arrive as
 * UTF-16LE views and become ASCII bytes where they can; otherwise host, path and proxy list go to
 * UTF-8, and method, credentials and header lines go to CP936. A Session owns a shared
 * SessionState that connect and open_request copy into their children. A Request collects its
 * settings until send_request moves them into one ExchangeRequest. The queries and read_data then
 * read that exchange and refuse until a response was received. Every operation except
 * query_content_length first asks the test seam whether it must fail.
 */
#include "platform/winhttp/winhttp.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "platform/bytes/bytes.h"
#include "platform/codepage/codepage.h"
#include "platform/exchange/cookie_store.h"
#include "platform/exchange/exchange.h"
#include "platform/stack/proxy_list.h"
#include "platform/stack/request_core.h"
#include "platform/stack/seams.h"
#include "platform/winhttp/winhttp_testing.h"

namespace platform::winhttp {

using stack::seams::injected;
using testing::Role;

// The tag of this stack's count of open handles.
struct Handles;

namespace {

// The code units of `text` up to its first zero unit, `length` of them at most (negative: no
// limit).
std::u16string units_of(Utf16 text, int length = -1) {
  return bytes::utf16le_units<char16_t>(
      text, length < 0 ? std::string_view::npos : static_cast<std::size_t>(length));
}

// The same units as bytes when every one of them is ASCII (the common case, which then needs
// no conversion); nothing otherwise.
std::optional<std::string> ascii_of(Utf16 text, int length = -1) {
  // length counts code units of two bytes each, so the byte view is cut at twice that.
  if (length >= 0) text = text.substr(0, 2 * static_cast<std::size_t>(length));
  return bytes::ascii_of_utf16le(text);
}

std::string utf8_of(Utf16 text) {
  if (auto ascii = ascii_of(text)) return std::move(*ascii);
  // Non-ASCII text is rebuilt as UTF-16LE bytes from its code units, which drops everything from
  // the first zero unit on, and is then converted to UTF-8. A failed conversion gives an empty
  // string, which connect refuses as a host.
  const std::u16string units = units_of(text);
  std::string bytes;
  bytes.reserve(units.size() * 2);
  for (char16_t unit : units) {
    bytes.push_back(static_cast<char>(unit & 0xFF));
    bytes.push_back(static_cast<char>(unit >> 8));
  }
  return codepage::convert(bytes, "UTF-16LE", "UTF-8").value_or(std::string());
}

std::string bytes_of(Utf16 text, int length = -1) {
  if (auto ascii = ascii_of(text, length)) return std::move(*ascii);
  // Non-ASCII text goes to CP936 rather than UTF-8; the method, credentials and header lines take
  // this path.
  return codepage::utf16_to_cp936(units_of(text, length));
}

// `cp936` as UTF-16LE bytes, 2 per code unit, without a terminator.
std::string utf16le_of(std::string_view cp936) {
  if (std::optional<std::string> ascii = bytes::utf16le_of_ascii(cp936)) return std::move(*ascii);
  // The input is read as CP936; non-ASCII text goes through UTF-16 code units, each written low
  // byte first.
  const std::u16string units = codepage::cp936_to_utf16(cp936);
  std::string bytes(units.size() * 2, '\0');
  for (std::size_t u = 0; u < units.size(); ++u) {
    bytes[2 * u] = static_cast<char>(units[u] & 0xFF);
    bytes[2 * u + 1] = static_cast<char>(units[u] >> 8);
  }
  return bytes;
}

// Held through shared_ptr by the session and by every connection and request made from it, so
// closing the session leaves its children's proxies and cookie store in place.
struct SessionState {
  std::vector<stack::ProxyEntry> proxies;
  exchange::LazyCookieStore cookies;  // made at the first request that uses it

  std::string proxy_for(bool secure) const {
    return stack::proxy_for(proxies, secure ? "https" : "http");
  }
};

}  // namespace

struct Session : stack::seams::Counted<Handles> {
  std::shared_ptr<SessionState> state = std::make_shared<SessionState>();
};

struct Connection : stack::seams::Counted<Handles> {
  std::shared_ptr<SessionState> session;
  std::string host;  // UTF-8
  int port = 0;
};

struct Request : stack::seams::Counted<Handles> {
  std::shared_ptr<SessionState> session;
  std::string host;
  int port = 0;
  bool secure = false;
  std::string method;
  std::string target;
  // Resolve, connect, send and receive limits in milliseconds for a request whose set_timeouts is
  // never called; 0 is no limit.
  exchange::Timeouts timeouts{0, 60000, 30000, 30000};
  std::optional<exchange::Credentials> server_credentials;
  std::optional<exchange::Credentials> proxy_credentials;
  bool cookies_disabled = false;
  bool redirects_disabled = false;
  std::vector<std::string> headers;  // "Name: value", in the order they go on the wire
  // Declared after the store it may use, so that it ends first.
  std::shared_ptr<exchange::CookieStore> cookie_store;
  exchange::Exchange exchange;
  // These two flags let each request be sent once and received successfully once.
  bool sent = false;
  bool received = false;
  std::optional<std::string> raw_headers;  // UTF-16LE, converted at the first query
};

bool check_platform() {
  return !injected(Role::check_platform);
}

bool crack_url(Utf16 url, int length, UrlComponents& parts) {
  if (injected(Role::crack_url)) return false;
  const std::u16string units = units_of(url, length);
  const std::u16string_view text = units;
  const std::size_t scheme_end = text.find(u"://");
  if (scheme_end == std::u16string_view::npos) return false;
  std::u16string scheme(text.substr(0, scheme_end));
  std::transform(scheme.begin(), scheme.end(), scheme.begin(), bytes::ascii_lower<char16_t>);
  int scheme_number = 0;
  int port = 0;
  if (scheme == u"http") {
    scheme_number = kSchemeHttp;
    port = 80;
  } else if (scheme == u"https") {
    scheme_number = kSchemeHttps;
    port = 443;
  } else {
    return false;
  }

  const std::size_t authority_start = scheme_end + 3;
  const std::size_t authority_end =
      std::min(text.find_first_of(u"/?#", authority_start), text.size());
  std::size_t host_start = authority_start;
  // Only an '@' inside the authority counts; the user name and password before it are skipped.
  if (const std::size_t at = text.substr(0, authority_end).rfind(u'@');
      at != std::u16string_view::npos && at >= authority_start) {
    host_start = at + 1;
  }
  std::size_t host_end = authority_end;
  // The port follows the last ':' that is not inside an IPv6 address in brackets.
  const std::size_t colon = text.substr(0, authority_end).rfind(u':');
  const std::size_t bracket = text.substr(0, authority_end).rfind(u']');
  // Example: in "[::1]" the last ':' comes before the ']', so no port is taken; in "[::1]:8080" it
  // comes after it.
  if (colon != std::u16string_view::npos && colon >= host_start &&
      (bracket == std::u16string_view::npos || bracket < colon)) {
    host_end = colon;
    const std::u16string_view digits = text.substr(colon + 1, authority_end - colon - 1);
    // An empty port, as in "host:", keeps the scheme's default, but the ':' still ends the host.
    if (!digits.empty()) {
      int value = 0;
      for (char16_t c : digits) {
        if (c < u'0' || c > u'9') return false;
        value = std::min(value * 10 + (c - u'0'), 65536);  // past the range stays past it
      }
      // Example: "99999" clamps to 65536 and is refused; "0" is refused as well.
      if (value < 1 || value > 65535) return false;
      port = value;
    }
  }
  if (host_end == host_start) return false;

  const std::size_t path_end = std::min(text.find_first_of(u"?#", authority_end), text.size());
  // Code units map one to one onto the caller's bytes, two bytes each, so a unit index becomes a
  // pointer into the original view.
  const auto at = [&](std::size_t unit) { return url.data() + 2 * unit; };
  // parts is reset only after every check has passed, so a refused URL leaves it untouched; a
  // missing path or extra info stays null with length 0.
  parts = UrlComponents{};
  parts.scheme_number = scheme_number;
  parts.scheme = at(0);
  parts.scheme_length = static_cast<int>(scheme_end);
  parts.host = at(host_start);
  parts.host_length = static_cast<int>(host_end - host_start);
  parts.port = port;
  if (path_end > authority_end) {
    parts.url_path = at(authority_end);
    parts.url_path_length = static_cast<int>(path_end - authority_end);
  }
  if (text.size() > path_end) {
    parts.extra_info = at(path_end);
    parts.extra_info_length = static_cast<int>(text.size() - path_end);
  }
  return true;
}

SessionHandle open_session(Access access, Utf16 proxy_name) {
  if (injected(Role::open_session)) return nullptr;
  SessionHandle session(new Session);
  if (access == Access::named_proxy) {
    // A list that parses to no entry refuses the session; the handle made above is destroyed on
    // return, so it leaves no open handle behind.
    session->state->proxies = stack::parse_proxy_list(utf8_of(proxy_name));
    if (session->state->proxies.empty()) return nullptr;
  }
  return session;
}

ConnectionHandle connect(Session& session, Utf16 host, int port) {
  if (injected(Role::connect)) return nullptr;
  std::string name = utf8_of(host);
  if (name.empty() || port < 0 || port > 65535) return nullptr;
  ConnectionHandle connection(new Connection);
  connection->session = session.state;
  connection->host = std::move(name);
  connection->port = port;
  return connection;
}

RequestHandle open_request(Connection& connection, Utf16 method, Utf16 path, bool secure) {
  if (injected(Role::open_request)) return nullptr;
  RequestHandle request(new Request);
  request->session = connection.session;
  request->host = connection.host;
  // Port 0 from connect becomes the default of the scheme chosen here, not of the connection: 443
  // when secure, else 80.
  request->port = connection.port != 0 ? connection.port : secure ? 443 : 80;
  request->secure = secure;
  // The method is stored once, already decided: assigning a literal over a string that was
  // just filled (`s = f(); if (s.empty()) s = "GET";`) makes GCC 12 at -O3 report a false
  // -Wrestrict overlap inside basic_string's replace.
  std::string name = bytes_of(method);
  request->method = name.empty() ? std::string("GET") : std::move(name);
  request->target = stack::request_target(utf8_of(path));
  return request;
}

bool set_timeouts(Request& request, int resolve_ms, int connect_ms, int send_ms, int receive_ms) {
  // The values are recorded before the seam and the range check, so a test sees what was given
  // even to a call that fails.
  testing::remember_timeouts(resolve_ms, connect_ms, send_ms, receive_ms);
  if (injected(Role::set_timeouts)) return false;
  if (std::min({resolve_ms, connect_ms, send_ms, receive_ms}) < -1) return false;
  // 0 and -1 are no limit, as the engine's 0.
  const auto limit = [](int ms) { return ms < 0 ? 0 : ms; };
  request.timeouts = {limit(resolve_ms), limit(connect_ms), limit(send_ms), limit(receive_ms)};
  return true;
}

bool set_basic_credentials(Request& request, AuthTarget target, Utf16 user, Utf16 password) {
  if (injected(Role::set_credentials)) return false;
  exchange::Credentials credentials{bytes_of(user), bytes_of(password)};
  if (target == AuthTarget::server) {
    request.server_credentials = std::move(credentials);
  } else {
    request.proxy_credentials = std::move(credentials);
  }
  return true;
}

bool disable_feature(Request& request, std::uint32_t flags) {
  if (injected(Role::set_option)) return false;
  // Any unknown bit refuses the whole call before either flag is set.
  if ((flags & ~(kDisableCookies | kDisableRedirects)) != 0) return false;
  if (flags & kDisableCookies) request.cookies_disabled = true;
  if (flags & kDisableRedirects) request.redirects_disabled = true;
  return true;
}

bool enable_feature(Request&, std::uint32_t flags) {
  if (injected(Role::set_option)) return false;
  return flags == 0;
}

bool add_request_headers(Request& request, Utf16 headers, int length, std::uint32_t modifiers) {
  if (injected(Role::add_headers)) return false;
  const std::string block = bytes_of(headers, length);
  // A malformed block yields nothing and is refused before the loop, so a failure changes no
  // header.
  const std::optional<std::vector<std::string_view>> lines = stack::header_lines(block);
  if (!lines) return false;
  request.headers.reserve(request.headers.size() + lines->size());
  for (std::string_view line : *lines) {
    const std::string_view name = line.substr(0, line.find(':'));
    // Without kReplaceHeader a line is appended even when a header of that name is already held.
    if (!(modifiers & kReplaceHeader)) {
      request.headers.emplace_back(line);
      continue;
    }
    const bool removal = stack::blank(line.substr(name.size() + 1));
    const auto same_name = [&](const std::string& held) { return stack::header_named(held, name); };
    // Only the first held header of that name is replaced or removed, and later ones stay. A
    // removal of a name that is not held does nothing, even with kAddHeader.
    const auto held = std::find_if(request.headers.begin(), request.headers.end(), same_name);
    if (held == request.headers.end()) {
      if ((modifiers & kAddHeader) && !removal) request.headers.emplace_back(line);
    } else if (removal) {
      request.headers.erase(held);
    } else {
      *held = line;
    }
  }
  return true;
}

bool send_request(Request& request, const void* body, std::uint32_t length) {
  if (injected(Role::send)) return false;
  // sent is set before the exchange runs, so a second call is refused even after a failed first
  // one.
  if (request.sent) return false;
  request.sent = true;
  exchange::ExchangeRequest outgoing;
  outgoing.method = request.method;
  outgoing.secure = request.secure;
  outgoing.host = request.host;
  outgoing.port = request.port;
  outgoing.target = request.target;
  outgoing.header_lines = std::move(request.headers);
  if (body && length > 0) outgoing.body.assign(static_cast<const char*>(body), length);
  // The proxy is picked at send time from the session's list, by the request's scheme.
  outgoing.proxy = request.session->proxy_for(request.secure);
  outgoing.server_credentials = request.server_credentials;
  outgoing.proxy_credentials = request.proxy_credentials;
  // A limit of 0 makes the first response final, as kDisableRedirects promises.
  outgoing.max_redirects = request.redirects_disabled ? 0 : 10;
  outgoing.timeouts = request.timeouts;
  if (!request.cookies_disabled) {
    // The session's store is made here at first use. The request also holds it, so the store
    // outlives the exchange that is given only its raw pointer.
    request.cookie_store = request.session->cookies.get();
    outgoing.cookie_store = request.cookie_store.get();
  }
  return request.exchange.send(std::move(outgoing));
}

bool receive_response(Request& request) {
  if (injected(Role::receive)) return false;
  // A failed receive leaves received false, which keeps the queries and reads refusing.
  if (!request.sent || request.received) return false;
  request.received = request.exchange.receive();
  return request.received;
}

bool query_raw_headers(Request& request, void* buffer, std::uint32_t& size) {
  if (injected(Role::query_headers)) return false;
  if (!request.received) {
    size = 0;
    return false;
  }
  // The headers are converted once and cached, since the two-call protocol asks for the same text
  // twice.
  if (!request.raw_headers) {
    request.raw_headers = utf16le_of(request.exchange.raw_headers());
  }
  return stack::copy_with_size(*request.raw_headers, 2, buffer, size);
}

bool query_content_length(Request& request, std::uint64_t& length) {
  if (!request.received) return false;
  const std::string& headers = request.exchange.raw_headers();
  // The search starts after the first CR LF, so the status line is never taken for a header; a
  // part with no CR LF after it is read as empty.
  for (std::size_t at = headers.find("\r\n"); at != std::string::npos;) {
    const std::size_t start = at + 2;
    at = headers.find("\r\n", start);
    const std::string_view line =
        std::string_view(headers).substr(start, at == std::string::npos ? 0 : at - start);
    if (!stack::header_named(line, "Content-Length")) continue;
    std::uint64_t value = 0;
    std::size_t digits = 0;
    // Skips "Content-Length:" (15 characters). Blanks before the digits are skipped, a blank after
    // them ends the number, and anything else refuses it: "1234 5" reads as 1234.
    for (char c : line.substr(15)) {
      if (c == ' ' || c == '\t') {
        if (digits > 0) break;
        continue;
      }
      // At most 18 digits, so the value stays below 10^18 and cannot overflow 64 bits.
      if (c < '0' || c > '9' || ++digits > 18) return false;
      value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    if (digits == 0) return false;
    length = value;
    return true;
  }
  return false;
}

bool query_data_available(Request& request, std::uint32_t& available) {
  if (injected(Role::query_data_available)) return false;
  if (!request.received) return false;
  // The engine's count is capped at the largest 32-bit value rather than wrapped.
  available = static_cast<std::uint32_t>(std::min<std::size_t>(
      request.exchange.data_available(), std::numeric_limits<std::uint32_t>::max()));
  return true;
}

bool read_data(Request& request, void* buffer, std::uint32_t size, std::uint32_t& read) {
  // read is zeroed first, so it is 0 on each failure before the engine is reached.
  read = 0;
  if (injected(Role::read)) return false;
  if (!request.received) return false;
  std::size_t got = 0;
  const bool ok = request.exchange.read(static_cast<char*>(buffer), size, got);
  read = static_cast<std::uint32_t>(got);
  return ok;
}

// The test seams (seams.h): in the testing build only.
#if PLATFORM_TEST_SEAMS
namespace testing {

// Session, Connection and Request all derive from Counted<Handles>, so this counts all three kinds
// alive together.
int open_handles() {
  return stack::seams::Counted<Handles>::alive();
}

}  // namespace testing
#endif

}  // namespace platform::winhttp

// Instantiates Close for the three types here, where they are complete; elsewhere they are only
// declared.
template struct platform::stack::Close<platform::winhttp::Session>;
template struct platform::stack::Close<platform::winhttp::Connection>;
template struct platform::stack::Close<platform::winhttp::Request>;
