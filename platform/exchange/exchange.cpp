#include "platform/exchange/exchange.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/exchange/cookie_store.h"
#include "platform/exchange/exchange_state.h"
#include "platform/stack/request_core.h"
#include "platform/stack/seams.h"

namespace platform::exchange {

void ensure_global_init() {
  static const bool initialised = libcurl().global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  (void)initialised;
}

namespace {

// The time limits of `t`, each at most the cap a test set (see seams.h).
Timeouts capped(Timeouts t) {
  const int cap = stack::seams::longest_wait_ms();
  if (cap <= 0) return t;
  for (int* limit : {&t.resolve_ms, &t.connect_ms, &t.send_ms, &t.receive_ms}) {
    if (*limit <= 0 || *limit > cap) *limit = cap;
  }
  return t;
}

Clock::time_point after(Clock::time_point from, int ms) {
  return ms > 0 ? from + std::chrono::milliseconds(ms) : Clock::time_point::max();
}

// The few idle handles of one kind that a thread keeps for its next exchanges. Once the
// thread's pool has been destroyed (the thread is ending), nothing is taken from it or kept.
template <typename Item>
class IdlePool {
 public:
  ~IdlePool() { gone_ = true; }

  // The most recently kept item; nothing when there is none.
  static std::optional<Item> take() {
    if (gone_) return std::nullopt;
    std::vector<Item>& idle = instance().items_;
    if (idle.empty()) return std::nullopt;
    Item item = std::move(idle.back());
    idle.pop_back();
    return item;
  }

  // Whether `keep` would keep one more: not past the few a thread needs at once.
  static bool has_room() { return !gone_ && instance().items_.size() < kKept; }
  static void keep(Item item) { instance().items_.push_back(std::move(item)); }

 private:
  static constexpr std::size_t kKept = 4;

  static IdlePool& instance() {
    thread_local IdlePool pool;
    return pool;
  }

  static inline thread_local bool gone_ = false;
  std::vector<Item> items_;
};

// Multi handles are reused on their thread: making one (its connection cache's own easy handle,
// its wake-up socket pair) costs more than a small exchange. An exchange takes one that no
// other exchange is driving, so that a nested exchange (one started from a dispatch while
// another is open on the thread) never drives or reads the messages of the outer one, and
// gives it back when it ends. A reused handle carries nothing from one exchange to the next:
// no connection is kept after a transfer and no name is cached (see configure).
struct IdleMultis {
  static MultiHandle take() {
    if (std::optional<MultiHandle> multi = IdlePool<MultiHandle>::take()) return std::move(*multi);
    return MultiHandle(libcurl().multi_init());
  }

  // A handle past the few a thread keeps ends.
  static void give_back(MultiHandle multi) {
    if (multi && IdlePool<MultiHandle>::has_room()) IdlePool<MultiHandle>::keep(std::move(multi));
  }
};

// Easy handles are reused on their thread too: making one and cleaning it up costs about a tenth
// of a small exchange. A handle goes back only after transfers that leave nothing in it for the
// next exchange: none kept a connection (see configure), each one started, and none spoke TLS (a
// reset keeps the TLS sessions, which a later handshake would resume).
// Detaches a handle from a cookie store: the cookie engine off and its list of cookie files
// cleared (a reset keeps that list), then the store's share, which takes the store's cookies
// with it (a reset leaves the share in place). The store keeps its cookies.
void detach_cookie_store(CURL* easy) {
  libcurl().easy_setopt(easy, CURLOPT_COOKIEFILE, static_cast<const char*>(nullptr));
  libcurl().easy_setopt(easy, CURLOPT_SHARE, static_cast<CURLSH*>(nullptr));
}

// Back to libcurl's defaults.
void clear_easy(CURL* easy) {
  detach_cookie_store(easy);
  libcurl().easy_reset(easy);
}

// A handle whose last transfer was plain (see Exchange::State::plain) goes back as it is, its
// fixed options and its header list still set (it is primed): the next exchange sets only what
// each one has of its own, and what a transfer that is not plain adds is cleared before the
// handle is reused. Any other handle goes back cleared.
struct IdleEasies {
  struct Taken {
    HeaderSet headers;  // declared first: it outlives the handle that points to it
    EasyHandle easy;
    bool primed = false;
  };

  static Taken take() {
    if (std::optional<Taken> taken = IdlePool<Taken>::take()) return std::move(*taken);
    return {{}, EasyHandle(libcurl().easy_init()), false};
  }

  // Keeps a clean handle (see above) for the thread's next exchanges; one past the few a thread
  // keeps ends.
  static void give_back(Taken taken) {
    if (!taken.easy || !IdlePool<Taken>::has_room()) return;
    if (taken.primed) {
      // Nor does it keep a cookie store or the caller's cookies.
      libcurl().easy_setopt(taken.easy.get(), CURLOPT_COOKIE, static_cast<const char*>(nullptr));
      detach_cookie_store(taken.easy.get());
    } else {
      clear_easy(taken.easy.get());
      taken.headers = HeaderSet();
    }
    IdlePool<Taken>::keep(std::move(taken));
  }
};

}  // namespace

Exchange::State::State(ExchangeRequest r)
    : request(std::move(r)),
      origin_secure(request.secure),
      origin_host(request.host),
      origin_port(request.port),
      body_limit(stack::seams::body_limit(stack::kBodyLimit)) {
  request.timeouts = capped(request.timeouts);
}
Exchange::State::~State() {
  // A multi that still holds the easy handle is not given back.
  if (in_multi && libcurl().multi_remove_handle(multi.get(), easy.get()) != CURLM_OK) return;
  if (easy_reusable) IdleEasies::give_back({std::move(headers), std::move(easy), plain});
  IdleMultis::give_back(std::move(multi));
}

// An easy handle set for `request` (from libcurl's defaults, or from a primed handle's: see
// IdleEasies), added to the multi handle.
bool Exchange::State::start_transfer() {
  if (!easy) {
    IdleEasies::Taken taken = IdleEasies::take();
    headers = std::move(taken.headers);
    easy = std::move(taken.easy);
    easy_primed = taken.primed;
  }
  easy_reusable = easy_reusable && !request.secure;
  if (!multi || !easy || !configure() ||
      libcurl().multi_add_handle(multi.get(), easy.get()) != CURLM_OK) {
    easy_reusable = false;  // options set for a transfer that never ran
    abort(CURLE_FAILED_INIT);
    return false;
  }
  in_multi = true;
  return true;
}

Clock::time_point Exchange::State::deadline() const {
  const Timeouts& t = request.timeouts;
  if (phase == Phase::receiving) return after(last_activity, t.receive_ms);
  if (!progress.resolved) return after(started, t.resolve_ms);
  if (!progress.connected) return after(progress.resolved_at, t.connect_ms);
  return after(last_activity, t.send_ms);
}

void Exchange::State::abort(CURLcode code) {
  if (in_multi) libcurl().multi_remove_handle(multi.get(), easy.get());
  in_multi = false;
  outcome.finished = true;
  outcome.result = code;
}

bool Exchange::State::fail(CURLcode code) {
  abort(code);
  return false;
}

// Lets libcurl work and waits for its sockets until `reached()`, the end of the transfer, or
// the current limit. True when `reached()`.
template <typename Goal>
bool Exchange::State::drive(Goal reached) {
  for (;;) {
    // The program is ending: the transfer is abandoned, before another byte goes out.
    if (platform::quit_requested()) {
      abort(CURLE_ABORTED_BY_CALLBACK);
      return false;
    }
    int running = 0;
    libcurl().multi_perform(multi.get(), &running);
    int left = 0;
    while (CURLMsg* message = libcurl().multi_info_read(multi.get(), &left)) {
      if (message->msg == CURLMSG_DONE && message->easy_handle == easy.get()) {
        outcome.finished = true;
        outcome.result = outcome.stopped.value_or(message->data.result);
      }
    }
    if (reached()) return true;
    if (outcome.finished) return false;
    const Clock::time_point limit = deadline();
    const Clock::time_point now = Clock::now();
    if (now >= limit) {
      abort(CURLE_OPERATION_TIMEDOUT);
      return false;
    }
    // The windows are repainted while the exchange waits, at least every 50 ms; a repaint can
    // take two rounds (the request for it, then the paint), so a round every 25 ms.
    constexpr int kRepaintEveryMs = 25;
    int wait_ms = kRepaintEveryMs;
    if (limit != Clock::time_point::max()) {
      const auto left_ms = std::chrono::ceil<std::chrono::milliseconds>(limit - now).count();
      wait_ms = static_cast<int>(std::clamp<long long>(left_ms, 1, kRepaintEveryMs));
    }
    // A socket event is a byte moved (or the end, which the next round handles), even when it
    // completes no header line and reaches no callback.
    int ready = 0;
    libcurl().multi_poll(multi.get(), nullptr, 0, wait_ms, &ready);
    if (ready > 0) last_activity = Clock::now();
    platform::repaint_while_waiting();
  }
}

// At the empty line after a response's headers. False ends the transfer there: a redirect to
// follow, or the final response to HEAD (which has no body, whatever it announces).
bool Exchange::State::end_of_headers() {
  if (response.code >= 100 && response.code < 200) {
    response.lines.clear();
    return true;
  }
  if (is_redirect_to_follow()) {
    redirect_pending = true;
    outcome.stopped = CURLE_OK;
    return false;
  }
  response.lines.append("\r\n");
  final_headers = std::move(response.lines);
  headers_complete = true;
  if (request.method != "HEAD") return true;
  outcome.stopped = CURLE_OK;
  return false;
}

// A new transfer on a new connection for the request a followed redirect made.
bool Exchange::State::next_transfer() {
  // A new transfer on a new connection. The old easy handle goes before the list it uses (or,
  // when nothing stays in it, forgets the list and every other option).
  abort(CURLE_OK);
  if (easy_reusable) {
    clear_easy(easy.get());
  } else {
    easy.reset();
  }
  easy_primed = false;
  headers = HeaderSet();
  progress = Progress();
  outcome = Outcome();
  response = Response();
  last_activity = Clock::now();
  return start_transfer();
}

size_t Exchange::State::on_header(char* data, size_t size, size_t count, void* user) {
  auto& s = *static_cast<State*>(user);
  const size_t n = size * count;
  s.last_activity = Clock::now();
  if (s.headers_complete) return n;  // trailers of a chunked body
  std::string_view line(data, n);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.empty()) return s.end_of_headers() ? n : 0;
  Response& response = s.response;
  if (line.substr(0, 5) == "HTTP/") {
    response.lines.clear();
    response.lines.reserve(512);  // most headers fit
    response.location.clear();
    const std::size_t blank_at = line.find(' ');
    response.code = blank_at == std::string_view::npos
                        ? 0
                        : std::atol(std::string(line.substr(blank_at + 1, 3)).c_str());
  } else if (stack::header_named(line, "Location") && response.location.empty()) {
    response.location = trimmed(line.substr(9));
  }
  response.lines.append(line).append("\r\n");
  return n;
}

size_t Exchange::State::on_body(char* data, size_t size, size_t count, void* user) {
  auto& s = *static_cast<State*>(user);
  const size_t n = size * count;
  s.last_activity = Clock::now();
  const size_t room = s.body_limit - s.body.received;
  const size_t taken = std::min(n, room);
  s.body.bytes.append(data, taken);
  s.body.received += taken;
  if (taken == n) return n;
  // Past the limit: what fitted is read, then the transfer ends as a failure.
  s.outcome.stopped = CURLE_FILESIZE_EXCEEDED;
  return 0;
}

size_t Exchange::State::on_upload(char* out, size_t size, size_t count, void* user) {
  auto& s = *static_cast<State*>(user);
  const std::string& body = s.request.body;
  std::size_t& offset = s.progress.upload_offset;
  const size_t n = std::min(size * count, body.size() - offset);
  std::memcpy(out, body.data() + offset, n);
  offset += n;
  s.last_activity = Clock::now();
  if (s.progress.connected && offset == body.size()) s.sent = true;
  return n;
}

int Exchange::State::on_seek(void* user, curl_off_t offset, int origin) {
  auto& s = *static_cast<State*>(user);
  if (origin != SEEK_SET || offset < 0 || static_cast<size_t>(offset) > s.request.body.size()) {
    return CURL_SEEKFUNC_CANTSEEK;
  }
  s.progress.upload_offset = static_cast<size_t>(offset);
  return CURL_SEEKFUNC_OK;
}

int Exchange::State::on_socket(void* user, curl_socket_t, curlsocktype) {
  auto& s = *static_cast<State*>(user);
  if (!s.progress.resolved) {
    s.progress.resolved = true;
    s.progress.resolved_at = Clock::now();
  }
  return CURL_SOCKOPT_OK;
}

int Exchange::State::on_prereq(void* user, char*, char*, int, int) {
  auto& s = *static_cast<State*>(user);
  s.progress.connected = true;
  s.last_activity = Clock::now();
  if (s.request.body.empty()) s.sent = true;
  return CURL_PREREQFUNC_OK;
}

Exchange::Exchange() = default;
Exchange::~Exchange() = default;
Exchange::Exchange(Exchange&&) noexcept = default;
Exchange& Exchange::operator=(Exchange&&) noexcept = default;

bool Exchange::send(ExchangeRequest request) {
  if (state_) return false;
  ensure_global_init();
  state_ = std::make_unique<State>(std::move(request));
  State& s = *state_;
  s.multi = IdleMultis::take();
  if (!s.start_transfer()) return false;
  s.started = s.last_activity = Clock::now();
  s.drive([&] { return s.sent; });
  // A redirect answered before the whole body was out: the request is over, and the next
  // one follows at `receive`.
  if (s.redirect_pending) s.sent = true;
  // A transfer that fails once the request is out (the server hangs up at once) fails later.
  return s.sent;
}

bool Exchange::receive() {
  if (!state_ || !state_->sent) return false;
  State& s = *state_;
  if (s.headers_complete) return true;
  s.phase = State::Phase::receiving;
  s.last_activity = Clock::now();
  while (!s.drive([&] { return s.headers_complete; })) {
    if (!s.redirect_pending || !s.follow()) return false;
  }
  return true;
}

const std::string& Exchange::raw_headers() const {
  static const std::string none;
  return state_ && state_->headers_complete ? state_->final_headers : none;
}

std::size_t Exchange::data_available() {
  if (!state_ || !state_->headers_complete) return 0;
  State& s = *state_;
  State::Body& body = s.body;
  if (body.pending() == 0 && !s.outcome.finished) {
    s.phase = State::Phase::receiving;
    s.last_activity = Clock::now();
    s.drive([&] { return body.pending() > 0; });
  }
  if (body.pending() > 0) return body.pending();
  return s.outcome.result == CURLE_OK ? 0 : 1;
}

bool Exchange::read(char* out, std::size_t size, std::size_t& got) {
  got = 0;
  if (!state_ || !state_->headers_complete) return false;
  State::Body& body = state_->body;
  if (size == 0) return true;
  if (data_available() == 0) return true;
  if (body.pending() == 0) return false;  // the failure after the headers
  got = std::min(size, body.pending());
  std::memcpy(out, body.bytes.data() + body.consumed, got);
  body.consumed += got;
  if (body.consumed == body.bytes.size()) {
    body.bytes.clear();
    body.consumed = 0;
  }
  return true;
}

}  // namespace platform::exchange
