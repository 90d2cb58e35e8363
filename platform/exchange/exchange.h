// One HTTP/1.1 exchange over libcurl, driven from blocking calls in the order a WinHTTP or
// WinINet program makes them: send, receive, then data-available / read until the body ends.
// Both request stacks of the client use it, so the wire discipline lives here once:
// - on the wire go the request line, Host, exactly the caller's header lines in their order,
//   and Content-Length when there is a body, or when the method is POST or PUT (then
//   "Content-Length: 0" for an empty one); libcurl adds none of its own (no Accept, Expect,
//   Accept-Encoding, Pragma, User-Agent, Proxy-Connection) and decodes no content encoding;
// - with a cookie store, the store's cookies for the URL and the caller's own Cookie lines go
//   out as one Cookie line (the store's pairs, then the caller's; a blank caller's line adds
//   nothing);
// - the request target is the path and query exactly as given (through a proxy: the absolute
//   URL); a fragment is not sent;
// - redirects are followed as RFC 9110 section 15.4 says: only 301, 302, 303, 307 and 308 with
//   a Location; 303 turns every method but HEAD into GET, 301 and 302 turn POST into GET, both
//   without the body and the caller's lines that describe it (Content-Type and the like), and
//   every other method keeps its method and body. Any other 3xx is a
//   final response. A redirect to another scheme, host or port leaves the caller's Cookie and
//   Authorization lines and the server credentials behind;
// - only the final response's headers count: 1xx interim responses and followed redirects are
//   skipped. A response to HEAD has no body, whatever its headers announce;
// - a response body may reach 256 MiB; past that the transfer ends as a failed read, after the
//   first 256 MiB were handed out;
// - each failure shows at the call where a WinHTTP program sees it: resolve, connect, TLS and
//   send failures at `send`; no status line (timeout, connection closed, a redirect that cannot
//   be followed) at `receive`; anything after the headers at `read`, after every byte received
//   before it was handed out;
// - every connection belongs to one transfer: none is taken over from an earlier exchange or
//   kept for a later one, and a followed redirect opens a new one; it is closed as soon as its
//   transfer ends. Names are looked up anew for every connection.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform::exchange {

class CookieStore;
class Exchange;

namespace testing {
// libcurl's text for the failure of `exchange`, empty while there is none. Defined in the
// testing library only (failure_testing.cpp).
std::string failure(const Exchange& exchange);
}  // namespace testing

// Limits in milliseconds; 0 or less is no limit. Resolve runs until the first socket is opened,
// connect until the connection (and TLS) is up, send is the longest pause while the request is
// handed over, receive the longest wait for the next byte of the response (an idle limit, not a
// limit on the whole transfer; the time between two calls does not count).
struct Timeouts {
  int resolve_ms = 0;
  int connect_ms = 0;
  int send_ms = 0;
  int receive_ms = 0;
};

// Basic authentication; user name and password travel separately, so ':' and '%' survive.
struct Credentials {
  std::string user;
  std::string password;
};

struct ExchangeRequest {
  std::string method = "GET";  // sent as is
  bool secure = false;         // https: the certificate and the host name are verified
  std::string host;            // a name or an address (an IPv6 address with or without brackets)
  int port = 80;
  // Path and query, sent as given: no dot segment removed, no escape touched. A fragment
  // ("#" and what follows) is not sent. Bytes below 0x21 or above 0x7E make the send fail.
  std::string target = "/";
  std::vector<std::string> header_lines;  // "Name: value" without CR LF, sent in this order
  std::string body;   // sent with Content-Length when not empty, any method (see above)
  std::string proxy;  // "host:port" of an HTTP proxy (https through a tunnel); empty: direct
  std::optional<Credentials> server_credentials;  // Basic, sent with the first request
  std::optional<Credentials> proxy_credentials;
  // Redirects followed at most; one more fails the exchange at `receive`. 0 or less: a
  // redirect response is the final response.
  int max_redirects = 10;
  // Schemes a followed redirect may lead to ("http", "https" or both, comma-separated); a
  // redirect to another scheme fails the exchange at `receive`.
  std::string redirect_schemes = "http,https";
  Timeouts timeouts;
  CookieStore* cookie_store = nullptr;  // see cookie_store.h
};

class Exchange {
 public:
  Exchange();
  ~Exchange();
  Exchange(Exchange&&) noexcept;
  Exchange& operator=(Exchange&&) noexcept;

  // Starts the exchange and drives it until the whole request has been handed to the
  // connection. False when the host cannot be resolved or reached, the TLS handshake or the
  // send fails, or a limit runs out first. One send per Exchange; a second one fails.
  [[nodiscard]] bool send(ExchangeRequest request);
  // Drives until the final response's headers are complete. False when none arrives within
  // the idle limit, the connection ends before one, or a redirect cannot be followed (one too
  // many, a Location that is no URL, or a scheme not allowed).
  [[nodiscard]] bool receive();
  // The final response's header lines, each ending with CR LF (bare LF endings become CR LF),
  // then the empty line; empty until `receive` succeeded.
  [[nodiscard]] const std::string& raw_headers() const;
  // The number of body bytes ready for `read`, waiting up to the idle limit when none is.
  // 0 at the end of the body and before `receive` succeeded. A failure after the headers
  // (connection closed mid-body, bad chunked encoding, idle limit) counts as 1 byte ready once
  // every byte before it is consumed, so that the next `read` reports it.
  [[nodiscard]] std::size_t data_available();
  // Copies up to `size` bytes to `out` (waiting like data_available when none is ready) and
  // sets `got`. The engine holds only what one round of the transfer brought and has not been
  // read: the transfer moves on only once all of it is consumed, and its room is reused. True
  // with got = 0 at the end of the body; false, with got = 0, for the failure after the
  // headers and before `receive` succeeded.
  [[nodiscard]] bool read(char* out, std::size_t size, std::size_t& got);

  struct State;

 private:
  friend std::string testing::failure(const Exchange& exchange);

  std::unique_ptr<State> state_;
};

}  // namespace platform::exchange
