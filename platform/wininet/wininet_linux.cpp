/*
 * Implements the WinINet-style calls on the exchange engine: a session parses its agent and proxy
 * lists, a connection copies those settings with a checked host and port, and open_request fixes
 * proxy, port, redirect and time limits up front. send_request adds header lines, the agent and
 * the cookie store, then runs one send and receive, which read_file and query_raw_headers only
 * hand out. Every call checks first for a failure a test injected.
 */
#include "platform/wininet/wininet.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "platform/exchange/cookie_store.h"
#include "platform/exchange/exchange.h"
#include "platform/stack/proxy_list.h"
#include "platform/stack/request_core.h"
#include "platform/stack/seams.h"
#include "platform/wininet/arguments.h"
#include "platform/wininet/bypass_list.h"
#include "platform/wininet/wininet_testing.h"

namespace platform::wininet {

using stack::seams::injected;
using testing::Role;

// The tag of this stack's count of open handles.
struct Handles;

namespace {

// The process-wide cookie store.
exchange::LazyCookieStore& shared_cookies() {
  // A function-local static, built on first use and initialized only once even with concurrent
  // callers.
  static exchange::LazyCookieStore cookies;
  return cookies;
}

// What a session sets for the requests made on it.
struct Settings {
  std::string agent;
  std::vector<stack::ProxyEntry> proxies;
  std::vector<std::string> bypass;
};

}  // namespace

struct Session : stack::seams::Counted<Handles> {
  Settings settings;
};

struct Connection : stack::seams::Counted<Handles> {
  // The session's settings as they were at connect; the session may close first.
  Settings session;
  std::string host;
  int port = 0;
};

struct Request : stack::seams::Counted<Handles> {
  exchange::ExchangeRequest exchange_request;
  std::string agent;
  std::uint32_t flags = 0;
  // Declared before the exchange that may use it, so that it ends last.
  std::shared_ptr<exchange::CookieStore> cookie_store;
  exchange::Exchange exchange;
  bool sent = false;
  bool received = false;
};

SessionHandle open_session(std::string_view agent, Access access, std::string_view proxy_name,
                           std::string_view bypass) {
  // A failure injected by a test makes the call return as a real failure would, before any work.
  if (injected(Role::open_session)) return nullptr;
  SessionHandle session(new Session);
  Settings& settings = session->settings;
  // Without CR or LF, find_first_of gives npos and substr keeps the whole agent; "bot\r\nX"
  // becomes "bot".
  settings.agent = agent.substr(0, agent.find_first_of("\r\n"));
  if (access == Access::proxy) {
    settings.proxies = stack::parse_proxy_list(proxy_name);
    // A proxy session with no usable entry is refused; the bypass list is parsed only when there
    // is a proxy to bypass.
    if (settings.proxies.empty()) return nullptr;
    settings.bypass = parse_bypass_list(bypass);
  }
  return session;
}

ConnectionHandle connect(Session& session, std::string_view host, int port) {
  if (injected(Role::connect)) return nullptr;
  if (!acceptable_place(host, port)) return nullptr;
  ConnectionHandle connection(new Connection);
  connection->session = session.settings;
  connection->host = host;
  connection->port = port;
  return connection;
}

RequestHandle open_request(Connection& connection, std::string_view method,
                           std::string_view object_name, std::string_view version,
                           std::uint32_t flags) {
  if (injected(Role::open_request)) return nullptr;
  if (!acceptable_request_line(method, version)) return nullptr;
  const Settings& session = connection.session;
  const bool secure = (flags & kFlagSecure) != 0;
  RequestHandle request(new Request);
  exchange::ExchangeRequest& r = request->exchange_request;
  r.method = method.empty() ? "GET" : std::string(method);
  r.secure = secure;
  r.host = connection.host;
  r.port = connection.port != 0 ? connection.port : secure ? 443 : 80;
  r.target = stack::request_target(object_name);

  if (!bypassed(session.bypass, connection.host))
    r.proxy = stack::proxy_for(session.proxies, secure ? "https" : "http");

  // Allowing zero redirects makes the first response final; otherwise up to ten are followed.
  r.max_redirects = flags & kFlagNoAutoRedirect ? 0 : 10;
  // A secure request may only move to https; a plain one stays on http unless
  // kFlagIgnoreRedirectToHttps also allows https.
  r.redirect_schemes = secure                               ? "https"
                       : flags & kFlagIgnoreRedirectToHttps ? "http,https"
                                                            : "http";
  // Milliseconds, matching the 60 s connect and 30 s progress limits of wininet.h.
  r.timeouts = {0, 60000, 30000, 30000};
  request->agent = session.agent;
  request->flags = flags;
  return request;
}

bool send_request(Request& request, std::string_view headers, std::string_view body) {
  if (injected(Role::send)) return false;
  // A second send fails at once; sent is set only after the header block passes, so a refused
  // block leaves the request sendable.
  if (request.sent) return false;
  const std::optional<std::vector<std::string_view>> lines = stack::header_lines(headers);
  if (!lines) return false;
  request.sent = true;
  // The exchange request is moved out, so it serves this single send only.
  exchange::ExchangeRequest outgoing = std::move(request.exchange_request);
  outgoing.header_lines.assign(lines->begin(), lines->end());
  const auto own_agent = [](const std::string& line) {
    return stack::header_named(line, "User-Agent");
  };
  if (!request.agent.empty() &&
      std::none_of(outgoing.header_lines.begin(), outgoing.header_lines.end(), own_agent)) {
    outgoing.header_lines.push_back("User-Agent: " + request.agent);
  }
  outgoing.body.assign(body);
  if (!(request.flags & kFlagNoCookies)) {
    // outgoing gets only the raw pointer; the request's shared_ptr keeps the store alive while the
    // exchange may use it.
    request.cookie_store = shared_cookies().get();
    outgoing.cookie_store = request.cookie_store.get();
  }
  // receive runs only after a successful send, and received gates every read and query.
  request.received = request.exchange.send(std::move(outgoing)) && request.exchange.receive();
  return request.received;
}

bool read_file(Request& request, void* buffer, std::uint32_t size, std::uint32_t& read) {
  // Zeroed first, so every early return reports no bytes.
  read = 0;
  if (injected(Role::read)) return false;
  if (!request.received) return false;
  auto* out = static_cast<char*>(buffer);
  while (read < size) {
    std::size_t got = 0;
    // A failure hands back the bytes this call already gathered as a success; only a call that got
    // none reports false.
    if (!request.exchange.read(out + read, size - read, got)) return read > 0;
    // got 0 is the end of the body, leaving read short of size.
    if (got == 0) break;
    read += static_cast<std::uint32_t>(got);
  }
  return true;
}

bool query_raw_headers(Request& request, char* buffer, std::uint32_t& size) {
  if (injected(Role::query_headers)) return false;
  if (!request.received) {
    size = 0;
    return false;
  }
  return stack::copy_with_size(request.exchange.raw_headers(), 1, buffer, size);
}

// The test seams (seams.h): in the testing build only.
#if PLATFORM_TEST_SEAMS
namespace testing {

int open_handles() {
  // Counts every live Session, Connection and Request, since all three derive from
  // Counted<Handles>.
  return stack::seams::Counted<Handles>::alive();
}

void clear_cookie_store() {
  shared_cookies().clear();
}

}  // namespace testing
#endif

}  // namespace platform::wininet

// Explicit instantiations of Close for the three types, here where they are complete.
template struct platform::stack::Close<platform::wininet::Session>;
template struct platform::stack::Close<platform::wininet::Connection>;
template struct platform::stack::Close<platform::wininet::Request>;
