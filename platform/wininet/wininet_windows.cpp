// The WinINet operations over wininet.dll. Every text of wininet.h is CP936 bytes: it crosses
// into WinINet through the wide entry points, converted to UTF-16 (platform/codepage), so the
// client behaves alike on Windows of every display language. Header lines are bytes on the wire
// both ways, and go through the conversion WinINet itself makes (see wire_wide). Bodies stay
// bytes.
//
// What wininet.h promises beyond what WinINet does by itself is kept here: the header block is
// checked before anything is sent (a block WinINet would send anyway, or cut, is refused), the
// object name is escaped as on the other system, the version and the method are checked, the
// agent line goes after the caller's lines, the raw headers are queried in two calls of their
// own, every exchange runs with the same time limits, and redirects are followed here (see
// send_request). WinINet writes its own lines besides
// (see the request tests for what it adds on the wire).
#include <windows.h>
#include <wininet.h>

#include <algorithm>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/bytes/bytes.h"
#include "platform/codepage/codepage.h"
#include "platform/stack/blocking_call.h"
#include "platform/stack/limits.h"
#include "platform/stack/proxy_list.h"
#include "platform/stack/request_core.h"
#include "platform/stack/seams.h"
#include "platform/wininet/arguments.h"
#include "platform/wininet/bypass_list.h"
#include "platform/wininet/wininet.h"
#include "platform/wininet/wininet_testing.h"

namespace platform::wininet {

using stack::seams::injected;
using testing::Role;

// The tag of this stack's count of open handles.
struct Handles;

namespace {

// A WinINet handle shared by its object and its children's objects: WinINet closes the children
// of a handle it closes, and wininet.h lets a child outlive its parent, so the real handle is
// closed when the last of them lets it go.
using SharedHandle = std::shared_ptr<void>;

SharedHandle shared(HINTERNET handle) {
  if (!handle) return nullptr;
  return SharedHandle(handle, [](HINTERNET h) { InternetCloseHandle(h); });
}

std::wstring wide(std::string_view cp936) {
  const std::u16string units = codepage::cp936_to_utf16(cp936);
  return std::wstring(units.begin(), units.end());
}

// Header bytes for WinINet, which turns the wide header lines it is given into bytes of the
// system's ANSI code page, and the response's header bytes into wide characters the same way
// back: widened through that code page, the caller's bytes reach the wire as they are, CP936
// ones included, on Windows of every display language (as CP936 texts they would arrive as '?'
// wherever that code page is not 936).
std::wstring wire_wide(std::string_view bytes) {
  if (bytes.empty()) return {};
  const int size = static_cast<int>(bytes.size());
  std::wstring units(MultiByteToWideChar(CP_ACP, 0, bytes.data(), size, nullptr, 0), L'\0');
  MultiByteToWideChar(CP_ACP, 0, bytes.data(), size, units.data(), static_cast<int>(units.size()));
  return units;
}

std::string wire_bytes(std::wstring_view units) {
  if (units.empty()) return {};
  const int size = static_cast<int>(units.size());
  std::string bytes(
      WideCharToMultiByte(CP_ACP, 0, units.data(), size, nullptr, 0, nullptr, nullptr), '\0');
  WideCharToMultiByte(CP_ACP, 0, units.data(), size, bytes.data(), static_cast<int>(bytes.size()),
                      nullptr, nullptr);
  return bytes;
}

// The time limits of every exchange (milliseconds), each at most the cap a test set.
constexpr int kConnectLimitMs = 60000;
constexpr int kProgressLimitMs = 30000;

DWORD limit_ms(int shipped) {
  const int cap = stack::seams::longest_wait_ms();
  return static_cast<DWORD>(cap > 0 ? std::min(shipped, cap) : shipped);
}

}  // namespace

// What a session sets for the requests made on it.
struct Settings {
  std::string agent;  // cut at its first line break
  std::vector<stack::ProxyEntry> proxies;
  std::vector<std::string> bypass;
};

struct Session : stack::seams::Counted<Handles> {
  SharedHandle handle;  // direct
  Settings settings;
};

// The WinINet connection is made for each exchange, once its scheme and host say which way it
// goes (direct, or through which proxy).
struct Connection : stack::seams::Counted<Handles> {
  SharedHandle session;
  Settings settings;  // the session's as they were at connect; the session may close first
  std::string host;
  int port = 0;
};

namespace {

// Where an exchange goes. A followed redirect moves a request to another place.
struct Place {
  bool secure = false;
  std::string host;  // CP936
  int port = 0;      // the scheme's default filled in
  std::string target;
};

}  // namespace

// The request as the caller made it, kept to be sent again on each redirect that is followed:
// WinINet's own redirects are off, since they carry the caller's cookies and credentials to any
// server and differ from the other system in method, body and scheme.
struct Request : stack::seams::Counted<Handles> {
  // The current exchange's. Declared before the request's own handle, so that they end after it.
  SharedHandle session;
  SharedHandle connection;
  SharedHandle handle;
  SharedHandle direct;  // the session's, for the route of a redirect's target
  Settings settings;
  std::string method;
  std::uint32_t flags = 0;
  Place origin;                    // where the caller sent it
  Place place;                     // where the current exchange goes
  int redirects = 0;               // followed so far
  std::vector<std::string> lines;  // the header lines, the agent's included, as sent
  std::string body;
  bool sent = false;
  bool received = false;
  bool failed = false;         // a read failed: every later read fails too
  std::size_t handed_out = 0;  // body bytes read so far
  std::string raw_headers;     // CP936, filled at the first query
  bool raw_headers_read = false;
};

SessionHandle open_session(std::string_view agent, Access access, std::string_view proxy_name,
                           std::string_view bypass) {
  if (injected(Role::open_session)) return nullptr;
  Settings settings;
  settings.agent = agent.substr(0, agent.find_first_of("\r\n"));
  if (access == Access::proxy) {
    settings.proxies = stack::parse_proxy_list(proxy_name);
    if (settings.proxies.empty()) return nullptr;
    settings.bypass = parse_bypass_list(bypass);
  }
  // The agent is not handed to WinINet, which would write it before the caller's lines: the
  // request writes it after them (send_request).
  SharedHandle handle =
      shared(InternetOpenW(nullptr, INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0));
  if (!handle) return nullptr;
  SessionHandle session(new Session);
  session->handle = std::move(handle);
  session->settings = std::move(settings);
  return session;
}

namespace {

SharedHandle connect_to(const SharedHandle& session, std::string_view host, int port) {
  return shared(InternetConnectW(session.get(), wide(host).c_str(),
                                 static_cast<INTERNET_PORT>(port), nullptr, nullptr,
                                 INTERNET_SERVICE_HTTP, 0, 0));
}

// The session a request goes out on: the direct one, or one of its own through the proxy that
// serves its scheme. WinINet is given that one entry alone: Wine reads only the first entry of a
// longer list, and matches no pattern of a bypass list.
SharedHandle route(const SharedHandle& direct, const Settings& settings, const Place& place) {
  if (settings.proxies.empty() || bypassed(settings.bypass, place.host)) return direct;
  const std::string proxy = stack::proxy_for(settings.proxies, place.secure ? "https" : "http");
  if (proxy.empty()) return direct;
  return shared(InternetOpenW(nullptr, INTERNET_OPEN_TYPE_PROXY, wide(proxy).c_str(), L"", 0));
}

}  // namespace

ConnectionHandle connect(Session& session, std::string_view host, int port) {
  if (injected(Role::connect)) return nullptr;
  if (!acceptable_place(host, port)) return nullptr;
  ConnectionHandle connection(new Connection);
  connection->session = session.handle;
  connection->settings = session.settings;
  connection->host = host;
  connection->port = port;
  return connection;
}

namespace {

// Opens the request's exchange to its current place, on a connection of its own through the
// route the session's lists pick for it. The exchange before it, if any, ends.
bool open_exchange(Request& request) {
  const Place& place = request.place;
  SharedHandle session = route(request.direct, request.settings, place);
  if (!session) return false;
  SharedHandle server = connect_to(session, place.host, place.port);
  if (!server) return false;

  // Never the cache: every request goes to the server, and nothing is written to disk. Never
  // WinINet's redirects either: send_request follows them.
  DWORD wininet_flags =
      INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_NO_AUTO_REDIRECT;
  if (request.flags & kFlagNoCookies) wininet_flags |= INTERNET_FLAG_NO_COOKIES;
  if (place.secure) wininet_flags |= INTERNET_FLAG_SECURE;

  const std::wstring verb = wide(request.method);
  const std::wstring target = wide(place.target);
  SharedHandle handle = shared(HttpOpenRequestW(server.get(), verb.c_str(), target.c_str(),
                                                L"HTTP/1.1", nullptr, nullptr, wininet_flags, 0));
  if (!handle) return false;

  const auto set_limit = [&](DWORD option, int shipped) {
    DWORD ms = limit_ms(shipped);
    InternetSetOptionW(handle.get(), option, &ms, sizeof ms);
  };
  set_limit(INTERNET_OPTION_CONNECT_TIMEOUT, kConnectLimitMs);
  set_limit(INTERNET_OPTION_SEND_TIMEOUT, kProgressLimitMs);
  set_limit(INTERNET_OPTION_RECEIVE_TIMEOUT, kProgressLimitMs);
  set_limit(INTERNET_OPTION_DATA_SEND_TIMEOUT, kProgressLimitMs);
  set_limit(INTERNET_OPTION_DATA_RECEIVE_TIMEOUT, kProgressLimitMs);

  request.handle.reset();
  request.session = std::move(session);
  request.connection = std::move(server);
  request.handle = std::move(handle);
  return true;
}

}  // namespace

RequestHandle open_request(Connection& connection, std::string_view method,
                           std::string_view object_name, std::string_view version,
                           std::uint32_t flags) {
  if (injected(Role::open_request)) return nullptr;
  if (!acceptable_request_line(method, version)) return nullptr;
  const bool secure = (flags & kFlagSecure) != 0;
  RequestHandle request(new Request);
  request->direct = connection.session;
  request->settings = connection.settings;
  request->method = method.empty() ? std::string_view("GET") : method;
  request->flags = flags;
  // Port 0 is the scheme's own.
  request->origin = {.secure = secure,
                     .host = connection.host,
                     .port = connection.port != 0 ? connection.port
                             : secure             ? INTERNET_DEFAULT_HTTPS_PORT
                                                  : INTERNET_DEFAULT_HTTP_PORT,
                     .target = stack::request_target(object_name)};
  request->place = request->origin;
  if (!open_exchange(*request)) return nullptr;
  return request;
}

namespace {

// Ends the request's exchange while a call on it waits, the program ending: closing its handle
// makes that call return, failing. Every later call on the request fails.
void abandon(Request& request) {
  request.handle.reset();
  request.failed = true;
}

}  // namespace

namespace {

bool same_origin(const Request& request) {
  const Place& now = request.place;
  const Place& origin = request.origin;
  return now.secure == origin.secure && now.port == origin.port &&
         bytes::equal_case_blind(now.host, origin.host);
}

// Sends the current exchange with the request's lines and body, and waits for the response's
// headers.
bool send_exchange(Request& request) {
  // Past a redirect to elsewhere, the caller's cookies and credentials stay behind.
  const bool own_origin = same_origin(request);
  std::string block;
  for (const std::string& line : request.lines) {
    if (!own_origin &&
        (stack::header_named(line, "Cookie") || stack::header_named(line, "Authorization"))) {
      continue;
    }
    block.append(line).append("\r\n");
  }
  // Added, not sent with the request: lines handed to the send replace any earlier line of the
  // same name in another letter case, where each of the caller's lines must go out.
  const std::wstring wide_block = wire_wide(block);
  if (!wide_block.empty() &&
      !HttpAddRequestHeadersW(request.handle.get(), wide_block.c_str(),
                              static_cast<DWORD>(wide_block.size()), HTTP_ADDREQ_FLAG_ADD)) {
    return false;
  }
  if (platform::quit_requested()) return false;
  // WinINet takes the body as a mutable pointer and only reads it.
  const HINTERNET handle = request.handle.get();
  char* body = request.body.empty() ? nullptr : request.body.data();
  const auto size = static_cast<DWORD>(request.body.size());
  return stack::call_while_repainting(
      [handle, body, size] { return HttpSendRequestW(handle, nullptr, 0, body, size) != FALSE; },
      [&request] { abandon(request); });
}

// The current exchange's status code; 0 when there is none.
DWORD status_code(const Request& request) {
  DWORD code = 0;
  DWORD size = sizeof code;
  if (!HttpQueryInfoW(request.handle.get(), HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &code,
                      &size, nullptr)) {
    return 0;
  }
  return code;
}

// The current exchange's Location value as bytes; empty when there is none.
std::string location_of(const Request& request) {
  DWORD bytes = 0;
  HttpQueryInfoW(request.handle.get(), HTTP_QUERY_LOCATION, nullptr, &bytes, nullptr);
  if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || bytes == 0) return {};
  std::wstring units(bytes / sizeof(wchar_t) + 1, L'\0');
  bytes = static_cast<DWORD>(units.size() * sizeof(wchar_t));
  if (!HttpQueryInfoW(request.handle.get(), HTTP_QUERY_LOCATION, units.data(), &bytes, nullptr)) {
    return {};
  }
  units.resize(bytes / sizeof(wchar_t));
  return wire_bytes(units);
}

constexpr int kMaxRedirects = 10;

// Where a Location value sends a request that went to `base`: an absolute URL, one without
// scheme ("//host/path"), an absolute path or a path relative to the base's directory, each
// with or without a query (a fragment is not sent). Nothing for a malformed value or a scheme
// other than http and https.
std::optional<Place> resolved(const Place& base, std::string_view location) {
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (!location.empty() && blank(location.front())) location.remove_prefix(1);
  while (!location.empty() && blank(location.back())) location.remove_suffix(1);
  location = location.substr(0, location.find('#'));
  Place next = base;
  const std::size_t colon = location.find(':');
  if (colon != std::string_view::npos && colon < location.find_first_of("/?")) {
    const std::string_view scheme = location.substr(0, colon);
    if (!bytes::equal_case_blind(scheme, "http") && !bytes::equal_case_blind(scheme, "https")) {
      return std::nullopt;
    }
    location.remove_prefix(colon + 1);
    if (location.substr(0, 2) != "//") return std::nullopt;
    next.secure = scheme.size() == 5;
  }
  const bool has_authority = location.substr(0, 2) == "//";
  if (has_authority) {
    location.remove_prefix(2);
    const std::size_t end = std::min(location.find_first_of("/?"), location.size());
    std::string_view authority = location.substr(0, end);
    location.remove_prefix(end);
    if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
      authority.remove_prefix(at + 1);
    }
    next.port = next.secure ? INTERNET_DEFAULT_HTTPS_PORT : INTERNET_DEFAULT_HTTP_PORT;
    // The port follows the last ':' that is not inside an IPv6 address in brackets.
    const std::size_t port_colon = authority.rfind(':');
    const std::size_t bracket = authority.rfind(']');
    if (port_colon != std::string_view::npos &&
        (bracket == std::string_view::npos || bracket < port_colon)) {
      const std::string_view digits = authority.substr(port_colon + 1);
      authority = authority.substr(0, port_colon);
      if (!digits.empty()) {
        int value = 0;
        for (const char c : digits) {
          if (c < '0' || c > '9') return std::nullopt;
          value = std::min(value * 10 + (c - '0'), 65536);  // past the range stays past it
        }
        if (value < 1 || value > 65535) return std::nullopt;
        next.port = value;
      }
    }
    const auto foreign = [](char c) {
      return static_cast<unsigned char>(c) <= 0x20 || c == 0x7F || c == '\\';
    };
    if (authority.empty() || std::any_of(authority.begin(), authority.end(), foreign)) {
      return std::nullopt;
    }
    next.host = authority;
  }
  next.target = stack::redirect_target(base.target, location, has_authority);
  return next;
}

// Sends the request again, to where the redirect just received points, and waits for the
// response. False when the target is malformed, of a scheme other than http and https, or of a
// scheme the request may not move to, or the exchange fails.
bool follow(Request& request, DWORD code, std::string_view location) {
  std::optional<Place> next = resolved(request.place, location);
  if (!next) return false;
  // From https never to http; from http to https only when the caller allows it.
  if (next->secure != request.place.secure &&
      (request.place.secure || !(request.flags & kFlagIgnoreRedirectToHttps))) {
    return false;
  }
  if (stack::redirect_drops_body(code, request.method == "POST")) {
    if (request.method != "HEAD") request.method = "GET";
    request.body.clear();
    std::erase_if(request.lines, [](const std::string& line) {
      return stack::describes_content(std::string_view(line));
    });
  }
  request.place = std::move(*next);
  return open_exchange(request) && send_exchange(request);
}

}  // namespace

bool send_request(Request& request, std::string_view headers, std::string_view body) {
  if (injected(Role::send)) return false;
  if (request.sent) return false;
  const std::optional<std::vector<std::string_view>> lines = stack::header_lines(headers);
  if (!lines) return false;
  request.sent = true;

  // The caller's lines in their order, then the session's agent when none of them names one.
  bool own_agent = false;
  for (std::string_view line : *lines) {
    request.lines.emplace_back(line);
    own_agent = own_agent || stack::header_named(line, "User-Agent");
  }
  if (!request.settings.agent.empty() && !own_agent) {
    request.lines.push_back("User-Agent: " + request.settings.agent);
  }
  request.body = body;
  if (!send_exchange(request)) return false;
  // The redirects the responses ask for, each to a new exchange, up to the limit.
  while (!(request.flags & kFlagNoAutoRedirect)) {
    const DWORD code = status_code(request);
    if (!stack::is_followed_redirect(code)) break;
    const std::string location = location_of(request);
    if (location.empty()) break;
    if (request.redirects == kMaxRedirects) return false;
    ++request.redirects;
    if (!follow(request, code, location)) return false;
  }
  request.received = true;
  return true;
}

namespace {

struct Reading {
  std::uint32_t read = 0;
  bool failed = false;
};

// Reads into `out` until `size` bytes were read, the body ends, or the limit or a failure
// strikes, `handed_out` bytes having been read before. Runs on a worker (blocking_call.h).
Reading read_body(HINTERNET handle, char* out, std::uint32_t size, std::size_t handed_out,
                  std::size_t limit) {
  Reading r;
  while (r.read < size) {
    // Only what has arrived is read: a read for more waits to fill its buffer, and when the
    // time limit ends that wait, the bytes it had taken are lost with it.
    DWORD available = 0;
    if (!InternetQueryDataAvailable(handle, &available, 0, 0)) {
      r.failed = true;
      break;
    }
    if (available == 0) break;  // the end of the body
    if (handed_out + r.read >= limit) {
      // The limit is reached and more comes: the read fails.
      r.failed = true;
      break;
    }
    const DWORD wanted = static_cast<DWORD>(
        std::min<std::size_t>({size - r.read, limit - handed_out - r.read, available}));
    DWORD got = 0;
    if (!InternetReadFile(handle, out + r.read, wanted, &got)) {
      r.failed = true;
      break;
    }
    if (got == 0) break;
    r.read += got;
  }
  return r;
}

}  // namespace

bool read_file(Request& request, void* buffer, std::uint32_t size, std::uint32_t& read) {
  read = 0;
  if (injected(Role::read)) return false;
  if (!request.received || request.failed || !request.handle) return false;
  const std::size_t limit = stack::seams::body_limit(stack::kBodyLimit);
  const HINTERNET handle = request.handle.get();
  auto* out = static_cast<char*>(buffer);
  const std::size_t handed_out = request.handed_out;
  const Reading r =
      stack::call_while_repainting([=] { return read_body(handle, out, size, handed_out, limit); },
                                   [&request] { abandon(request); });
  read = r.read;
  request.handed_out += r.read;
  if (r.failed) {
    request.failed = true;
    return read > 0;
  }
  return true;
}

namespace {

// The final response's raw headers as the bytes that arrived, each line ending with CR LF and the
// empty line after them; empty when WinINet has none.
std::string query_raw(HINTERNET handle) {
  DWORD bytes = 0;
  HttpQueryInfoW(handle, HTTP_QUERY_RAW_HEADERS_CRLF, nullptr, &bytes, nullptr);
  if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || bytes == 0) return {};
  std::wstring units(bytes / sizeof(wchar_t) + 1, L'\0');
  bytes = static_cast<DWORD>(units.size() * sizeof(wchar_t));
  if (!HttpQueryInfoW(handle, HTTP_QUERY_RAW_HEADERS_CRLF, units.data(), &bytes, nullptr)) {
    return {};
  }
  units.resize(bytes / sizeof(wchar_t));
  std::string headers = wire_bytes(units);
  if (headers.empty()) return headers;
  if (headers.size() < 2 || headers.compare(headers.size() - 2, 2, "\r\n") != 0) {
    headers.append("\r\n");
  }
  if (headers.size() < 4 || headers.compare(headers.size() - 4, 4, "\r\n\r\n") != 0) {
    headers.append("\r\n");
  }
  return headers;
}

}  // namespace

bool query_raw_headers(Request& request, char* buffer, std::uint32_t& size) {
  if (injected(Role::query_headers)) return false;
  if (!request.received) {
    size = 0;
    return false;
  }
  if (!request.raw_headers_read) {
    request.raw_headers = query_raw(request.handle.get());
    request.raw_headers_read = true;
  }
  const std::string& headers = request.raw_headers;
  if (headers.empty()) {
    size = 0;
    return false;
  }
  return stack::copy_with_size(headers, 1, buffer, size);
}

// The test seams (seams.h): in the testing build only.
#if PLATFORM_TEST_SEAMS
namespace testing {

int open_handles() {
  return stack::seams::Counted<Handles>::alive();
}

// Ending the browser session drops WinINet's session cookies, those the process holds in memory.
// Cookies with an expiry date stay: WinINet keeps them on disk for the user, and Wine lists no
// "cookie:" entry of its cache to delete them by.
void clear_cookie_store() {
  InternetSetOptionW(nullptr, INTERNET_OPTION_END_BROWSER_SESSION, nullptr, 0);
}

}  // namespace testing
#endif

}  // namespace platform::wininet

template struct platform::stack::Close<platform::wininet::Session>;
template struct platform::stack::Close<platform::wininet::Connection>;
template struct platform::stack::Close<platform::wininet::Request>;
