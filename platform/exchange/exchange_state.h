// The state of one exchange, shared by the parts of the engine: the transfer (exchange.cpp),
// the libcurl options of each transfer (curl_options.cpp) and the redirect rules
// (redirects.cpp). Internal to platform/exchange.
#pragma once

#include <curl/curl.h>

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/bytes/bytes.h"
#include "platform/events/events.h"
#include "platform/exchange/curl_handles.h"
#include "platform/exchange/exchange.h"
#include "platform/stack/limits.h"

namespace platform::exchange {

using Clock = std::chrono::steady_clock;

// `text` without the blanks and tabs around it.
inline std::string_view trimmed(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") + 1 - first);
}

class Options;  // curl_options.cpp

// The header list set on an easy handle, and what it was made from. It goes back with a primed
// handle (see IdleEasies in exchange.cpp), still set on it, and the next exchange keeps it when
// its request would make the same list.
struct HeaderSet {
  HeaderList list;
  std::string caller_cookies;  // the caller's Cookie lines, joined to the store's cookies
  struct Source {
    std::vector<std::string> lines;
    bool own_origin = true;
    bool store = false;
    bool uploads = false;
    bool proxied = false;
    bool operator==(const Source&) const = default;
  } source;
};

struct Exchange::State {
  enum class Phase { sending, receiving };

  explicit State(ExchangeRequest r);
  ~State();

  // ---- the request: the caller's, then each one a followed redirect makes of it (follow) ----
  ExchangeRequest request;  // going out now
  std::string url;          // of the request going out now (configure)
  int redirects = 0;
  // Where the caller's request went, for telling whether a redirect leaves it.
  const bool origin_secure;
  const std::string origin_host;
  const int origin_port;
  const std::size_t body_limit;
  platform::BusyScope busy;  // from the send until the exchange ends

  // ---- libcurl's handles: one easy handle per transfer, on a multi handle of the thread ----
  // The list outlives the easy handle that points to it.
  HeaderSet headers;
  MultiHandle multi;
  EasyHandle easy;
  bool in_multi = false;
  bool easy_reusable = true;  // each transfer of it started, none used TLS (IdleEasies)
  bool easy_primed = false;   // the fixed options are set, and nothing else stays (IdleEasies)

  // ---- the clock of the limits (deadline) ----
  Phase phase = Phase::sending;     // receiving from the first receive or data_available on
  Clock::time_point started;        // at send
  Clock::time_point last_activity;  // the last byte moved (every callback and socket event),
                                    // or the start of the current call

  // ---- how far the request got ----
  // The whole request was handed over: on_prereq (no body) or on_upload, or a redirect that
  // was answered before the body was out (send).
  bool sent = false;
  // How far the current transfer got; each followed redirect starts a new one.
  struct Progress {
    bool resolved = false;  // on_socket: a socket was opened
    Clock::time_point resolved_at;
    bool connected = false;         // on_prereq: the connection (and TLS) is up
    std::size_t upload_offset = 0;  // on_upload and on_seek: of request.body
  } progress;

  // ---- how the current transfer ended: drive and abort ----
  struct Outcome {
    bool finished = false;
    CURLcode result = CURLE_OK;
    // Set when a callback (on_body, on_header) ends the transfer on purpose: the result it
    // ends with.
    std::optional<CURLcode> stopped;
  } outcome;

  // ---- the response of the current transfer being received: on_header ----
  struct Response {
    std::string lines;  // its header lines so far
    long code = 0;
    std::string location;  // its Location, when it has one
  } response;
  // At the end of each response's headers (end_of_headers): a redirect to follow, or the final
  // response's headers.
  bool redirect_pending = false;
  std::string final_headers;
  bool headers_complete = false;

  // ---- the final response's body: on_body appends, read consumes ----
  struct Body {
    std::string bytes;  // received and not yet read: from `consumed` on
    std::size_t consumed = 0;
    std::size_t received = 0;  // in all
    std::size_t pending() const { return bytes.size() - consumed; }
  } body;

  bool same_origin() const {
    // An IPv6 address may come with or without its brackets.
    const auto bare = [](std::string_view host) {
      return host.size() > 1 && host.front() == '[' && host.back() == ']'
                 ? host.substr(1, host.size() - 2)
                 : host;
    };
    return request.secure == origin_secure && request.port == origin_port &&
           bytes::equal_case_blind(bare(request.host), bare(origin_host));
  }
  // The transfer set no option beyond the fixed ones, those that every transfer sets anew (the
  // URL, the header list, the callbacks' data) and the cookie options, which the handle drops
  // when it goes back (IdleEasies): a GET without a body, a proxy or credentials (configure).
  bool plain = false;
  // The request carries a body: one of its own, or an empty one for POST and PUT.
  bool uploads() const {
    return !request.body.empty() || request.method == "POST" || request.method == "PUT";
  }

  bool start_transfer();
  bool configure();
  void set_url_and_method(Options& set);
  void set_fixed_options(Options& set);
  void set_options(Options& set);
  bool set_header_lists(Options& set);
  void set_callbacks(Options& set);
  template <typename Goal>
  bool drive(Goal reached);
  Clock::time_point deadline() const;
  void abort(CURLcode code);
  bool fail(CURLcode code);
  bool end_of_headers();
  bool follow();
  bool next_transfer();
  bool is_redirect_to_follow() const;

  static size_t on_header(char* data, size_t size, size_t count, void* user);
  static size_t on_body(char* data, size_t size, size_t count, void* user);
  static size_t on_upload(char* out, size_t size, size_t count, void* user);
  static int on_seek(void* user, curl_off_t offset, int origin);
  static int on_socket(void* user, curl_socket_t, curlsocktype);
  static int on_prereq(void* user, char*, char*, int, int);
};

}  // namespace platform::exchange
