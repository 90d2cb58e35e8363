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
// own, and every exchange runs with the same time limits. WinINet writes its own lines besides
// (see the request tests for what it adds on the wire).
#include <windows.h>
#include <wininet.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/codepage/codepage.h"
#include "platform/stack/blocking_call.h"
#include "platform/stack/limits.h"
#include "platform/stack/proxy_list.h"
#include "platform/stack/request_core.h"
#include "platform/stack/seams.h"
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

// The WinINet connection is made for each request, once its scheme says which way it goes
// (direct, or through which proxy).
struct Connection : stack::seams::Counted<Handles> {
  SharedHandle session;
  Settings settings;  // the session's as they were at connect; the session may close first
  std::string host;
  int port = 0;
};

struct Request : stack::seams::Counted<Handles> {
  // Declared before the request's own handle, so that they end after it.
  SharedHandle session;
  SharedHandle connection;
  SharedHandle handle;
  std::string agent;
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
SharedHandle route(const Connection& connection, bool secure) {
  const Settings& settings = connection.settings;
  if (settings.proxies.empty() || bypassed(settings.bypass, connection.host)) {
    return connection.session;
  }
  const std::string proxy = stack::proxy_for(settings.proxies, secure ? "https" : "http");
  if (proxy.empty()) return connection.session;
  return shared(InternetOpenW(nullptr, INTERNET_OPEN_TYPE_PROXY, wide(proxy).c_str(), L"", 0));
}

}  // namespace

ConnectionHandle connect(Session& session, std::string_view host, int port) {
  if (injected(Role::connect)) return nullptr;
  // Anything that would make the host more than a host in a URL (user information, a path, a
  // blank) is refused.
  const auto foreign = [](char c) {
    return static_cast<unsigned char>(c) <= 0x20 || c == 0x7F ||
           std::string_view("/?#@\\").find(c) != std::string_view::npos;
  };
  if (host.empty() || std::any_of(host.begin(), host.end(), foreign) || port < 0 || port > 65535) {
    return nullptr;
  }
  ConnectionHandle connection(new Connection);
  connection->session = session.handle;
  connection->settings = session.settings;
  connection->host = host;
  connection->port = port;
  return connection;
}

RequestHandle open_request(Connection& connection, std::string_view method,
                           std::string_view object_name, std::string_view version,
                           std::uint32_t flags) {
  if (injected(Role::open_request)) return nullptr;
  if (!version.empty() && version != "HTTP/1.1") return nullptr;
  if (std::any_of(method.begin(), method.end(), [](char c) { return c < '!' || c > '~'; })) {
    return nullptr;
  }
  const bool secure = (flags & kFlagSecure) != 0;
  SharedHandle session = route(connection, secure);
  if (!session) return nullptr;
  // Port 0 is the scheme's own.
  const int port = connection.port != 0 ? connection.port
                   : secure             ? INTERNET_DEFAULT_HTTPS_PORT
                                        : INTERNET_DEFAULT_HTTP_PORT;
  SharedHandle server = connect_to(session, connection.host, port);
  if (!server) return nullptr;

  // Never the cache: every request goes to the server, and nothing is written to disk.
  DWORD wininet_flags = INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE;
  if (flags & kFlagNoCookies) wininet_flags |= INTERNET_FLAG_NO_COOKIES;
  if (flags & kFlagNoAutoRedirect) wininet_flags |= INTERNET_FLAG_NO_AUTO_REDIRECT;
  if (secure) wininet_flags |= INTERNET_FLAG_SECURE;
  if (flags & kFlagIgnoreRedirectToHttps) wininet_flags |= INTERNET_FLAG_IGNORE_REDIRECT_TO_HTTPS;

  const std::wstring verb = wide(method.empty() ? std::string_view("GET") : method);
  const std::wstring target = wide(stack::request_target(object_name));
  SharedHandle handle = shared(HttpOpenRequestW(server.get(), verb.c_str(), target.c_str(),
                                                L"HTTP/1.1", nullptr, nullptr, wininet_flags, 0));
  if (!handle) return nullptr;

  const auto set_limit = [&](DWORD option, int shipped) {
    DWORD ms = limit_ms(shipped);
    InternetSetOptionW(handle.get(), option, &ms, sizeof ms);
  };
  set_limit(INTERNET_OPTION_CONNECT_TIMEOUT, kConnectLimitMs);
  set_limit(INTERNET_OPTION_SEND_TIMEOUT, kProgressLimitMs);
  set_limit(INTERNET_OPTION_RECEIVE_TIMEOUT, kProgressLimitMs);
  set_limit(INTERNET_OPTION_DATA_SEND_TIMEOUT, kProgressLimitMs);
  set_limit(INTERNET_OPTION_DATA_RECEIVE_TIMEOUT, kProgressLimitMs);

  RequestHandle request(new Request);
  request->session = std::move(session);
  request->connection = std::move(server);
  request->handle = std::move(handle);
  request->agent = connection.settings.agent;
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

bool send_request(Request& request, std::string_view headers, std::string_view body) {
  if (injected(Role::send)) return false;
  if (request.sent) return false;
  const std::optional<std::vector<std::string_view>> lines = stack::header_lines(headers);
  if (!lines) return false;
  request.sent = true;

  // The caller's lines in their order, then the session's agent when none of them names one.
  std::string block;
  bool own_agent = false;
  for (std::string_view line : *lines) {
    block.append(line).append("\r\n");
    own_agent = own_agent || stack::header_named(line, "User-Agent");
  }
  if (!request.agent.empty() && !own_agent) {
    block.append("User-Agent: ").append(request.agent).append("\r\n");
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
  std::string body_copy(body);
  const HINTERNET handle = request.handle.get();
  request.received = stack::call_while_repainting(
      [handle, &body_copy] {
        return HttpSendRequestW(handle, nullptr, 0, body_copy.empty() ? nullptr : body_copy.data(),
                                static_cast<DWORD>(body_copy.size())) != FALSE;
      },
      [&request] { abandon(request); });
  return request.received;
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
  const std::size_t needed = headers.size() + 1;
  if (needed > std::numeric_limits<std::uint32_t>::max()) return false;
  if (!buffer || size < needed) {
    size = static_cast<std::uint32_t>(needed);
    return false;
  }
  std::copy(headers.begin(), headers.end(), buffer);
  buffer[headers.size()] = '\0';
  size = static_cast<std::uint32_t>(headers.size());
  return true;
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
