// The request stack over winhttp.dll, in synchronous mode. WinHTTP sends and receives and keeps
// a session's cookies; this layer keeps what winhttp.h promises beyond that on every WinHTTP,
// Wine's included: the checks of a header block before anything is changed, the escaping of the
// request target, limits of 0 or -1 as none, redirects followed as the exchange engine follows
// them (each by a new WinHTTP request), the raw headers in two calls with byte sizes, a proxy list
// served per scheme, and a failure after the headers shown as one byte ready.
#include "platform/winhttp/winhttp.h"

// clang-format off
#include <windows.h>
#include <winhttp.h>
// clang-format on

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/bytes/bytes.h"
#include "platform/stack/blocking_call.h"
#include "platform/stack/limits.h"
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
// limit). The bytes may lie at any address, so they are copied unit by unit.
std::wstring wide_of(Utf16 text, int length = -1) {
  return bytes::utf16le_units<wchar_t>(
      text, length < 0 ? std::string_view::npos : static_cast<std::size_t>(length));
}

// UTF-16 to UTF-8 and back, through the system's converter.
std::string utf8_of(const std::wstring& units) {
  if (units.empty()) return {};
  const int n = WideCharToMultiByte(CP_UTF8, 0, units.data(), static_cast<int>(units.size()),
                                    nullptr, 0, nullptr, nullptr);
  std::string bytes(static_cast<std::size_t>(std::max(n, 0)), '\0');
  if (n > 0) {
    WideCharToMultiByte(CP_UTF8, 0, units.data(), static_cast<int>(units.size()), bytes.data(), n,
                        nullptr, nullptr);
  }
  return bytes;
}

// ASCII only (a request target, a proxy server): each byte is one code unit.
std::wstring wide_ascii(std::string_view bytes) {
  return std::wstring(bytes.begin(), bytes.end());
}

// The bytes a header check reads for these units: ASCII as it is, every other unit as one byte
// from 0x80 up, which is neither CR, LF, a blank nor a control. One byte per unit, so a line
// found in the bytes is the same line in the units.
std::string checked_bytes(const std::wstring& units) {
  std::string bytes(units.size(), '\0');
  std::transform(units.begin(), units.end(), bytes.begin(),
                 [](wchar_t unit) { return static_cast<char>(unit < 0x80 ? unit : 0x80); });
  return bytes;
}

// A WinHTTP handle, closed when its last holder lets it go; a child holds its parent, so that
// closing the parent's object first is safe and WinHTTP sees the children closed first.
struct Internet {
  Internet(HINTERNET h, std::shared_ptr<Internet> owner) : handle(h), parent(std::move(owner)) {}
  Internet(const Internet&) = delete;
  Internet& operator=(const Internet&) = delete;
  ~Internet() { close(); }

  // Closes the handle now (a call waiting on it returns, failing); every later use fails.
  void close() {
    if (handle) WinHttpCloseHandle(handle);
    handle = nullptr;
  }

  HINTERNET handle;
  std::shared_ptr<Internet> parent;
};
using Shared = std::shared_ptr<Internet>;

Shared hold(HINTERNET handle, Shared parent = nullptr) {
  return handle ? std::make_shared<Internet>(handle, std::move(parent)) : nullptr;
}

// Index of a scheme in the pairs below.
constexpr int kHttp = 0;
constexpr int kHttps = 1;

}  // namespace

// A WinHTTP session serves one proxy for every scheme. When the list names a different one for
// http and for https, the session is two WinHTTP sessions, one per scheme (each with its own
// cookies); otherwise both entries hold the same one.
struct Session : stack::seams::Counted<Handles> {
  Shared scheme[2];
};

struct Connection : stack::seams::Counted<Handles> {
  Shared scheme[2];
  std::wstring host;
  int port = 0;  // 0: the scheme's default
};

namespace {

// Where an exchange goes. A followed redirect moves a request to another place.
struct Place {
  bool secure = false;
  std::wstring host;   // as WinHttpConnect takes it
  int port = 0;        // the scheme's default filled in
  std::string target;  // path and query, escaped
};

struct Credentials {
  std::wstring user;
  std::wstring password;
};

}  // namespace

// The request as the caller made it, kept to be sent again on each redirect that is followed:
// WinHTTP's own redirects are off, since they carry the caller's cookies and credentials to any
// server and differ between implementations in method, body and target.
struct Request : stack::seams::Counted<Handles> {
  Shared internet;    // the current exchange's request, holding its connection
  Shared session[2];  // per scheme, for the connection to a redirect's target
  std::wstring method;
  Place origin;                                // where the caller sent it
  Place place;                                 // where the current exchange goes
  int timeouts[4] = {0, 60000, 30000, 30000};  // 0: none
  std::optional<Credentials> server_credentials;
  std::optional<Credentials> proxy_credentials;
  DWORD disabled = WINHTTP_DISABLE_REDIRECTS;  // the features switched off
  bool follow_redirects = true;
  int redirects = 0;                  // followed so far
  std::vector<std::wstring> headers;  // "Name: value", in the order they go on the wire
  std::string body;
  bool sent = false;
  bool received = false;
  std::optional<std::wstring> raw_headers;  // queried once
  std::size_t handed_out = 0;               // body bytes read so far
  std::size_t body_limit = 0;               // fixed when sent
  bool failed = false;                      // the body ended with a failure
};

bool check_platform() {
  if (injected(Role::check_platform)) return false;
  return WinHttpCheckPlatform() != FALSE;
}

namespace {

// Where the authority ("user:password@host:port") lies in a URL, and its host and port, by the
// rules winhttp.h states. WinHTTP implementations differ there (Wine ends no host at '?', reads
// "12a" as port 12 and refuses a host in brackets), so it is read here.
struct Authority {
  std::size_t start = 0;  // after "://"
  std::size_t end = 0;    // at the first '/', '?' or '#' after it, or the end
  std::size_t host_start = 0;
  std::size_t host_end = 0;
  int port = 0;  // 0: none given
};

std::optional<Authority> authority_of(std::wstring_view text) {
  const std::size_t scheme_end = text.find(L"://");
  if (scheme_end == std::wstring_view::npos) return std::nullopt;
  Authority found;
  found.start = scheme_end + 3;
  found.end = std::min(text.find_first_of(L"/?#", found.start), text.size());
  const std::wstring_view authority = text.substr(0, found.end);
  found.host_start = found.start;
  if (const std::size_t at = authority.rfind(L'@');
      at != std::wstring_view::npos && at >= found.start) {
    found.host_start = at + 1;
  }
  found.host_end = found.end;
  // The port follows the last ':' that is not inside an IPv6 address in brackets.
  const std::size_t colon = authority.rfind(L':');
  const std::size_t bracket = authority.rfind(L']');
  if (colon != std::wstring_view::npos && colon >= found.host_start &&
      (bracket == std::wstring_view::npos || bracket < colon)) {
    found.host_end = colon;
    const std::wstring_view digits = authority.substr(colon + 1);
    if (!digits.empty()) {
      int value = 0;
      for (const wchar_t c : digits) {
        if (c < L'0' || c > L'9') return std::nullopt;
        value = std::min(value * 10 + (c - L'0'), 65536);  // past the range stays past it
      }
      if (value < 1 || value > 65535) return std::nullopt;
      found.port = value;
    }
  }
  if (found.host_end == found.host_start) return std::nullopt;
  return found;
}

}  // namespace

bool crack_url(Utf16 url, int length, UrlComponents& parts) {
  if (injected(Role::crack_url)) return false;
  const std::wstring units = wide_of(url, length);
  const std::optional<Authority> authority = authority_of(units);
  if (!authority) return false;
  // WinHTTP reads the scheme and splits path from extra info. It is given the URL with a plain
  // stand-in host and a '/' after it when the path is empty: `shift` code units of the copy
  // stand before the caller's units from `authority->end` on.
  const bool no_path = authority->end == units.size() || units[authority->end] != L'/';
  std::wstring copy = units.substr(0, authority->start) + L"h" + (no_path ? L"/" : L"");
  const auto shift =
      static_cast<std::ptrdiff_t>(copy.size()) - static_cast<std::ptrdiff_t>(authority->end);
  copy.append(units, authority->end);
  URL_COMPONENTS found{};
  found.dwStructSize = sizeof found;
  found.dwSchemeLength = static_cast<DWORD>(-1);
  found.dwHostNameLength = static_cast<DWORD>(-1);
  found.dwUrlPathLength = static_cast<DWORD>(-1);
  found.dwExtraInfoLength = static_cast<DWORD>(-1);
  if (!WinHttpCrackUrl(copy.c_str(), static_cast<DWORD>(copy.size()), 0, &found)) return false;
  const int scheme_number = static_cast<int>(found.nScheme);
  if (scheme_number != kSchemeHttp && scheme_number != kSchemeHttps) return false;
  // A part's place in the caller's bytes, from its place in the copy; null for the '/' added.
  const auto at = [&](const wchar_t* part, DWORD part_length, std::ptrdiff_t offset) {
    const std::ptrdiff_t unit = part ? part - copy.data() - offset : -1;
    return part_length == 0 || unit < static_cast<std::ptrdiff_t>(authority->end)
               ? nullptr
               : url.data() + 2 * unit;
  };
  const bool added_path = no_path && found.dwUrlPathLength == 1;
  parts = UrlComponents{};
  parts.scheme_number = scheme_number;
  parts.scheme = url.data();
  parts.scheme_length = static_cast<int>(authority->start - 3);
  parts.host = url.data() + 2 * authority->host_start;
  parts.host_length = static_cast<int>(authority->host_end - authority->host_start);
  parts.port = authority->port != 0 ? authority->port : found.nPort;
  if (!added_path) {
    parts.url_path = at(found.lpszUrlPath, found.dwUrlPathLength, shift);
    parts.url_path_length = parts.url_path ? static_cast<int>(found.dwUrlPathLength) : 0;
  }
  parts.extra_info = at(found.lpszExtraInfo, found.dwExtraInfoLength, shift);
  parts.extra_info_length = parts.extra_info ? static_cast<int>(found.dwExtraInfoLength) : 0;
  return true;
}

SessionHandle open_session(Access access, Utf16 proxy_name) {
  if (injected(Role::open_session)) return nullptr;
  // The proxy each scheme goes through; empty: direct.
  std::string proxy[2];
  if (access == Access::named_proxy) {
    const std::vector<stack::ProxyEntry> entries =
        stack::parse_proxy_list(utf8_of(wide_of(proxy_name)));
    if (entries.empty()) return nullptr;
    proxy[kHttp] = stack::proxy_for(entries, "http");
    proxy[kHttps] = stack::proxy_for(entries, "https");
  }
  const auto open = [](const std::string& server) {
    const std::wstring name = wide_ascii(server);
    return server.empty() ? hold(WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_NO_PROXY,
                                             WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0))
                          : hold(WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_NAMED_PROXY, name.c_str(),
                                             WINHTTP_NO_PROXY_BYPASS, 0));
  };
  SessionHandle session(new Session);
  session->scheme[kHttp] = open(proxy[kHttp]);
  session->scheme[kHttps] =
      proxy[kHttps] == proxy[kHttp] ? session->scheme[kHttp] : open(proxy[kHttps]);
  if (!session->scheme[kHttp] || !session->scheme[kHttps]) return nullptr;
  return session;
}

ConnectionHandle connect(Session& session, Utf16 host, int port) {
  if (injected(Role::connect)) return nullptr;
  const std::wstring name = wide_of(host);
  if (name.empty() || port < 0 || port > 65535) return nullptr;
  ConnectionHandle connection(new Connection);
  connection->host = name;
  connection->port = port;
  for (const int scheme : {kHttp, kHttps}) {
    if (scheme == kHttps && session.scheme[kHttps] == session.scheme[kHttp]) {
      connection->scheme[kHttps] = connection->scheme[kHttp];
      continue;
    }
    const Shared& parent = session.scheme[scheme];
    connection->scheme[scheme] = hold(
        WinHttpConnect(parent->handle, name.c_str(), static_cast<INTERNET_PORT>(port), 0), parent);
    if (!connection->scheme[scheme]) return nullptr;
  }
  return connection;
}

namespace {

bool give_timeouts(HINTERNET request, const int (&ms)[4]);

// Opens WinHTTP's request for the request's method and place on `connection`, with WinHTTP's
// own redirects off.
Shared open_exchange(const Request& request, const Shared& connection) {
  const std::wstring target = wide_ascii(request.place.target);
  // Escaped here, the same on every system; WinHTTP is told to leave the target as it is.
  const DWORD flags = WINHTTP_FLAG_ESCAPE_DISABLE | WINHTTP_FLAG_ESCAPE_DISABLE_QUERY |
                      (request.place.secure ? WINHTTP_FLAG_SECURE : 0);
  Shared internet =
      hold(WinHttpOpenRequest(connection->handle, request.method.c_str(), target.c_str(), nullptr,
                              WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES, flags),
           connection);
  DWORD disabled = request.disabled;
  if (!internet || !WinHttpSetOption(internet->handle, WINHTTP_OPTION_DISABLE_FEATURE, &disabled,
                                     sizeof disabled)) {
    return nullptr;
  }
  return internet;
}

}  // namespace

RequestHandle open_request(Connection& connection, Utf16 method, Utf16 path, bool secure) {
  if (injected(Role::open_request)) return nullptr;
  RequestHandle request(new Request);
  request->method = wide_of(method);
  if (request->method.empty()) request->method = L"GET";
  request->place.secure = secure;
  request->place.host = connection.host;
  request->place.port = connection.port != 0 ? connection.port : secure ? 443 : 80;
  request->place.target = stack::request_target(utf8_of(wide_of(path)));
  request->origin = request->place;
  for (const int scheme : {kHttp, kHttps}) {
    request->session[scheme] = connection.scheme[scheme]->parent;
  }
  request->internet = open_exchange(*request, connection.scheme[secure ? kHttps : kHttp]);
  if (!request->internet) return nullptr;
  if (!give_timeouts(request->internet->handle, request->timeouts)) return nullptr;
  return request;
}

namespace {

// The four limits (0: none), and the receive limit again as the wait for the response, which
// some WinHTTP implementations (Wine's) keep apart from the receive limit, with no end.
bool give_timeouts(HINTERNET request, const int (&ms)[4]) {
  if (!WinHttpSetTimeouts(request, ms[0], ms[1], ms[2], ms[3])) return false;
  DWORD response_ms = ms[3] > 0 ? static_cast<DWORD>(ms[3]) : INFINITE;
  WinHttpSetOption(request, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &response_ms,
                   sizeof response_ms);
  return true;
}

// Gives WinHTTP the request's limits, each at most the cap a test set (a missing one becomes
// the cap). WinHTTP takes 0 as no limit.
bool apply_timeouts(Request& request) {
  int ms[4];
  std::copy(std::begin(request.timeouts), std::end(request.timeouts), ms);
  if (const int cap = stack::seams::longest_wait_ms(); cap > 0) {
    for (int& limit : ms) {
      if (limit <= 0 || limit > cap) limit = cap;
    }
  }
  return give_timeouts(request.internet->handle, ms);
}

}  // namespace

bool set_timeouts(Request& request, int resolve_ms, int connect_ms, int send_ms, int receive_ms) {
  testing::remember_timeouts(resolve_ms, connect_ms, send_ms, receive_ms);
  if (injected(Role::set_timeouts)) return false;
  if (std::min({resolve_ms, connect_ms, send_ms, receive_ms}) < -1) return false;
  const auto limit = [](int ms) { return ms < 0 ? 0 : ms; };
  const int given[4] = {limit(resolve_ms), limit(connect_ms), limit(send_ms), limit(receive_ms)};
  std::copy(std::begin(given), std::end(given), request.timeouts);
  return give_timeouts(request.internet->handle, given);
}

bool set_basic_credentials(Request& request, AuthTarget target, Utf16 user, Utf16 password) {
  if (injected(Role::set_credentials)) return false;
  Credentials given{wide_of(user), wide_of(password)};
  const DWORD to =
      target == AuthTarget::server ? WINHTTP_AUTH_TARGET_SERVER : WINHTTP_AUTH_TARGET_PROXY;
  if (!WinHttpSetCredentials(request.internet->handle, to, WINHTTP_AUTH_SCHEME_BASIC,
                             given.user.c_str(), given.password.c_str(), nullptr)) {
    return false;
  }
  (target == AuthTarget::server ? request.server_credentials : request.proxy_credentials) =
      std::move(given);
  return true;
}

bool disable_feature(Request& request, std::uint32_t flags) {
  if (injected(Role::set_option)) return false;
  if ((flags & ~(kDisableCookies | kDisableRedirects)) != 0) return false;
  // WinHTTP's own redirects are off already: this layer follows them (receive_response).
  DWORD value = request.disabled;
  if (flags & kDisableCookies) value |= WINHTTP_DISABLE_COOKIES;
  if (value != request.disabled &&
      !WinHttpSetOption(request.internet->handle, WINHTTP_OPTION_DISABLE_FEATURE, &value,
                        sizeof value)) {
    return false;
  }
  request.disabled = value;
  if (flags & kDisableRedirects) request.follow_redirects = false;
  return true;
}

bool enable_feature(Request&, std::uint32_t flags) {
  if (injected(Role::set_option)) return false;
  return flags == 0;
}

namespace {

// The name of a header line, before its ':'.
std::wstring_view name_of(std::wstring_view line) {
  return line.substr(0, line.find(L':'));
}

bool same_name(std::wstring_view a, std::wstring_view b) {
  const auto lower = [](wchar_t c) { return c >= L'A' && c <= L'Z' ? c - L'A' + L'a' : c; };
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(),
                    [&](wchar_t x, wchar_t y) { return lower(x) == lower(y); });
}

}  // namespace

// The lines are kept here and given to WinHTTP as the request is sent: WinHTTP implementations
// differ in where a replaced header goes (Wine moves it to the end).
bool add_request_headers(Request& request, Utf16 headers, int length, std::uint32_t modifiers) {
  if (injected(Role::add_headers)) return false;
  const std::wstring block = wide_of(headers, length);
  const std::string bytes = checked_bytes(block);
  const std::optional<std::vector<std::string_view>> lines = stack::header_lines(bytes);
  if (!lines) return false;
  for (std::string_view checked : *lines) {
    std::wstring line =
        block.substr(static_cast<std::size_t>(checked.data() - bytes.data()), checked.size());
    if (!(modifiers & kReplaceHeader)) {
      request.headers.push_back(std::move(line));
      continue;
    }
    const std::wstring_view name = name_of(line);
    const bool removal = stack::blank(checked.substr(name.size() + 1));
    const auto held =
        std::find_if(request.headers.begin(), request.headers.end(),
                     [&](const std::wstring& h) { return same_name(name_of(h), name); });
    if (held == request.headers.end()) {
      if ((modifiers & kAddHeader) && !removal) request.headers.push_back(std::move(line));
    } else if (removal) {
      request.headers.erase(held);
    } else {
      *held = std::move(line);
    }
  }
  return true;
}

namespace {

const std::wstring& raw_headers(Request& request);

// True when `headers` start with a status line, "HTTP/x.y NNN" followed by a blank or the line's
// end. WinHTTP implementations differ in what else they take for one (Wine takes any line that
// starts with "HTTP/"), and a reply without one is no response.
bool starts_with_status_line(std::wstring_view headers) {
  constexpr std::wstring_view kForm = L"HTTP/9.9 999";
  if (headers.size() <= kForm.size()) return false;
  for (std::size_t i = 0; i < kForm.size(); ++i) {
    const wchar_t c = headers[i];
    if (kForm[i] == L'9' ? c < L'0' || c > L'9' : c != kForm[i]) return false;
  }
  const wchar_t after = headers[kForm.size()];
  return after == L' ' || after == L'\r';
}

// Ends the request's exchange while a call on it waits, the program ending: closing its handle
// makes that call return, failing. Every later call on the request fails.
void abandon(Request& request) {
  request.internet->close();
  request.failed = true;
}

}  // namespace

namespace {

// Whether the current exchange goes where the caller sent the request.
bool same_origin(const Request& request) {
  const Place& now = request.place;
  const Place& origin = request.origin;
  return now.secure == origin.secure && now.port == origin.port && same_name(now.host, origin.host);
}

// Adds the request's lines to the current exchange and sends it with the body.
bool send_exchange(Request& request) {
  // Past a redirect to elsewhere, the caller's cookies and credentials stay behind.
  const bool own_origin = same_origin(request);
  for (const std::wstring& line : request.headers) {
    if (!own_origin &&
        (same_name(name_of(line), L"Cookie") || same_name(name_of(line), L"Authorization"))) {
      continue;
    }
    if (!WinHttpAddRequestHeaders(request.internet->handle, line.c_str(),
                                  static_cast<DWORD>(line.size()), WINHTTP_ADDREQ_FLAG_ADD)) {
      return false;
    }
  }
  if (platform::quit_requested()) return false;
  const HINTERNET handle = request.internet->handle;
  void* body = request.body.data();
  const auto size = static_cast<DWORD>(request.body.size());
  return stack::call_while_repainting(
      [handle, body, size] {
        return WinHttpSendRequest(handle, WINHTTP_NO_ADDITIONAL_HEADERS, 0, body, size, size, 0) !=
               FALSE;
      },
      [&request] { abandon(request); });
}

// The current exchange's status code; 0 when there is none.
DWORD status_code(const Request& request) {
  DWORD code = 0;
  DWORD size = sizeof code;
  if (!WinHttpQueryHeaders(request.internet->handle,
                           WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                           WINHTTP_HEADER_NAME_BY_INDEX, &code, &size, WINHTTP_NO_HEADER_INDEX)) {
    return 0;
  }
  return code;
}

// Waits for the current exchange's final response.
bool receive_exchange(Request& request) {
  const HINTERNET handle = request.internet->handle;
  return stack::call_while_repainting(
      [handle] { return WinHttpReceiveResponse(handle, nullptr) != FALSE; },
      [&request] { abandon(request); });
}

// The current exchange's Location value; empty when there is none.
std::wstring location_of(const Request& request) {
  DWORD bytes = 0;
  WinHttpQueryHeaders(request.internet->handle, WINHTTP_QUERY_LOCATION,
                      WINHTTP_HEADER_NAME_BY_INDEX, WINHTTP_NO_OUTPUT_BUFFER, &bytes,
                      WINHTTP_NO_HEADER_INDEX);
  if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || bytes == 0) return {};
  std::wstring text(bytes / sizeof(wchar_t) + 1, L'\0');
  if (!WinHttpQueryHeaders(request.internet->handle, WINHTTP_QUERY_LOCATION,
                           WINHTTP_HEADER_NAME_BY_INDEX, text.data(), &bytes,
                           WINHTTP_NO_HEADER_INDEX)) {
    return {};
  }
  text.resize(bytes / sizeof(wchar_t));
  return text;
}

constexpr int kMaxRedirects = 10;

// Where a Location value sends a request that went to `base`: an absolute URL, one without
// scheme ("//host/path"), an absolute path or a path relative to the base's directory, each
// with or without a query (a fragment is not sent). Nothing for a malformed value or a scheme
// other than http and https.
std::optional<Place> resolved(const Place& base, std::wstring_view location) {
  const auto blank = [](wchar_t c) { return c == L' ' || c == L'\t'; };
  while (!location.empty() && blank(location.front())) location.remove_prefix(1);
  while (!location.empty() && blank(location.back())) location.remove_suffix(1);
  location = location.substr(0, location.find(L'#'));
  Place next = base;
  const std::size_t colon = location.find(L':');
  if (colon != std::wstring_view::npos && colon < location.find_first_of(L"/?")) {
    const std::wstring_view scheme = location.substr(0, colon);
    if (!same_name(scheme, L"http") && !same_name(scheme, L"https")) return std::nullopt;
    location.remove_prefix(colon + 1);
    if (location.substr(0, 2) != L"//") return std::nullopt;
    next.secure = scheme.size() == 5;
  }
  const bool has_authority = location.substr(0, 2) == L"//";
  if (has_authority) {
    const std::wstring url = L"http:" + std::wstring(location);
    const std::optional<Authority> authority = authority_of(url);
    if (!authority) return std::nullopt;
    next.host = url.substr(authority->host_start, authority->host_end - authority->host_start);
    next.port = authority->port != 0 ? authority->port : next.secure ? 443 : 80;
    location.remove_prefix(authority->end - 5);
  }
  next.target = stack::redirect_target(base.target, utf8_of(std::wstring(location)), has_authority);
  return next;
}

// Sends the request again, to where the redirect just received points, and waits for the
// response. False when the target is malformed or of a scheme other than http and https, or
// the exchange fails.
bool follow(Request& request, DWORD code, std::wstring_view location) {
  std::optional<Place> next = resolved(request.place, location);
  if (!next) return false;
  if (stack::redirect_drops_body(code, request.method == L"POST")) {
    if (request.method != L"HEAD") request.method = L"GET";
    request.body.clear();
    std::erase_if(request.headers, [](const std::wstring& line) {
      return stack::describes_content(std::wstring_view(line));
    });
  }
  request.place = std::move(*next);
  const Place& place = request.place;
  const Shared& session = request.session[place.secure ? kHttps : kHttp];
  const Shared connection = hold(WinHttpConnect(session->handle, place.host.c_str(),
                                                static_cast<INTERNET_PORT>(place.port), 0),
                                 session);
  if (!connection) return false;
  Shared internet = open_exchange(request, connection);
  if (!internet) return false;
  request.internet = std::move(internet);
  if (!apply_timeouts(request)) return false;
  const auto give = [&](DWORD target, const std::optional<Credentials>& credentials) {
    return !credentials ||
           WinHttpSetCredentials(request.internet->handle, target, WINHTTP_AUTH_SCHEME_BASIC,
                                 credentials->user.c_str(), credentials->password.c_str(), nullptr);
  };
  // Past a redirect to elsewhere, the server credentials stay behind.
  if (!give(WINHTTP_AUTH_TARGET_PROXY, request.proxy_credentials) ||
      (same_origin(request) && !give(WINHTTP_AUTH_TARGET_SERVER, request.server_credentials))) {
    return false;
  }
  return send_exchange(request) && receive_exchange(request);
}

}  // namespace

bool send_request(Request& request, const void* body, std::uint32_t length) {
  if (injected(Role::send)) return false;
  if (request.sent) return false;
  request.sent = true;
  request.body_limit = stack::seams::body_limit(stack::kBodyLimit);
  if (stack::seams::longest_wait_ms() > 0 && !apply_timeouts(request)) return false;
  if (body && length > 0) request.body.assign(static_cast<const char*>(body), length);
  return send_exchange(request);
}

// Follows the redirects that the responses ask for, each to a new exchange, up to the limit.
bool receive_response(Request& request) {
  if (injected(Role::receive)) return false;
  if (!request.sent || request.received || !request.internet->handle) return false;
  if (!receive_exchange(request)) return false;
  while (request.follow_redirects) {
    const DWORD code = status_code(request);
    if (!stack::is_followed_redirect(code)) break;
    const std::wstring location = location_of(request);
    if (location.empty()) break;
    if (request.redirects == kMaxRedirects) return false;
    ++request.redirects;
    if (!follow(request, code, location)) return false;
  }
  // A reply that does not open with a status line is no response (Wine's service takes any line
  // after a version for one).
  if (!starts_with_status_line(raw_headers(request))) return false;
  request.received = true;
  return true;
}

namespace {

// The raw headers of the final response, ending with an empty line; empty when WinHTTP has
// none.
const std::wstring& raw_headers(Request& request) {
  if (!request.raw_headers) {
    std::wstring text;
    DWORD bytes = 0;
    WinHttpQueryHeaders(request.internet->handle, WINHTTP_QUERY_RAW_HEADERS_CRLF,
                        WINHTTP_HEADER_NAME_BY_INDEX, WINHTTP_NO_OUTPUT_BUFFER, &bytes,
                        WINHTTP_NO_HEADER_INDEX);
    if (GetLastError() == ERROR_INSUFFICIENT_BUFFER && bytes > 0) {
      text.resize(bytes / sizeof(wchar_t) + 1);
      if (WinHttpQueryHeaders(request.internet->handle, WINHTTP_QUERY_RAW_HEADERS_CRLF,
                              WINHTTP_HEADER_NAME_BY_INDEX, text.data(), &bytes,
                              WINHTTP_NO_HEADER_INDEX)) {
        text.resize(bytes / sizeof(wchar_t));
      } else {
        text.clear();
      }
    }
    while (!text.empty() && text.back() == L'\0') text.pop_back();
    if (!text.empty()) {
      // Every line ends with CR LF, and an empty line ends them all.
      while (text.size() >= 2 && text.compare(text.size() - 2, 2, L"\r\n") == 0) {
        text.resize(text.size() - 2);
      }
      text.append(L"\r\n\r\n");
    }
    request.raw_headers = std::move(text);
  }
  return *request.raw_headers;
}

// Bytes ready to read, within the body limit; a failure, or more bytes past the limit, shows
// as one byte that the next read reports.
std::uint32_t ready(Request& request) {
  if (request.failed) return 1;
  const HINTERNET handle = request.internet->handle;
  DWORD available = 0;
  const bool answered = stack::call_while_repainting(
      [handle, &available] { return WinHttpQueryDataAvailable(handle, &available) != FALSE; },
      [&request] { abandon(request); });
  if (!answered) {
    request.failed = true;
    return 1;
  }
  if (available == 0) return 0;
  const std::size_t room = request.body_limit - request.handed_out;
  if (room == 0) {
    request.failed = true;
    return 1;
  }
  return static_cast<std::uint32_t>(std::min<std::size_t>(available, room));
}

}  // namespace

bool query_raw_headers(Request& request, void* buffer, std::uint32_t& size) {
  if (injected(Role::query_headers)) return false;
  if (!request.received) {
    size = 0;
    return false;
  }
  const std::wstring& units = raw_headers(request);
  if (units.empty()) {
    size = 0;
    return false;
  }
  // wchar_t is a UTF-16LE code unit on Windows.
  const std::string_view bytes(reinterpret_cast<const char*>(units.data()), units.size() * 2);
  return stack::copy_with_size(bytes, 2, buffer, size);
}

bool query_content_length(Request& request, std::uint64_t& length) {
  if (!request.received) return false;
  wchar_t text[64] = {};
  DWORD bytes = sizeof text - sizeof(wchar_t);
  if (!WinHttpQueryHeaders(request.internet->handle, WINHTTP_QUERY_CONTENT_LENGTH,
                           WINHTTP_HEADER_NAME_BY_INDEX, text, &bytes, WINHTTP_NO_HEADER_INDEX)) {
    return false;
  }
  std::uint64_t value = 0;
  std::size_t digits = 0;
  for (std::size_t i = 0; i < bytes / sizeof(wchar_t); ++i) {
    const wchar_t c = text[i];
    if (c == L' ' || c == L'\t') {
      if (digits > 0) break;
      continue;
    }
    if (c < L'0' || c > L'9' || ++digits > 18) return false;
    value = value * 10 + static_cast<std::uint64_t>(c - L'0');
  }
  if (digits == 0) return false;
  length = value;
  return true;
}

bool query_data_available(Request& request, std::uint32_t& available) {
  if (injected(Role::query_data_available)) return false;
  if (!request.received) return false;
  available = ready(request);
  return true;
}

bool read_data(Request& request, void* buffer, std::uint32_t size, std::uint32_t& read) {
  read = 0;
  if (injected(Role::read)) return false;
  if (!request.received) return false;
  if (size == 0) return true;
  const std::uint32_t available = ready(request);
  if (available == 0) return true;
  if (request.failed) return false;
  DWORD got = 0;
  if (!WinHttpReadData(request.internet->handle, buffer, std::min(size, available), &got)) {
    request.failed = true;
    return false;
  }
  request.handed_out += got;
  read = got;
  return true;
}

// The test seams (seams.h): in the testing build only.
#if PLATFORM_TEST_SEAMS
namespace testing {

int open_handles() {
  return stack::seams::Counted<Handles>::alive();
}

}  // namespace testing
#endif

}  // namespace platform::winhttp

template struct platform::stack::Close<platform::winhttp::Session>;
template struct platform::stack::Close<platform::winhttp::Connection>;
template struct platform::stack::Close<platform::winhttp::Request>;
