#include "platform/curl/exchange.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/bytes/bytes.h"
#include "platform/curl/cookie_store_impl.h"
#include "platform/curl/exchange_testing.h"
#include "platform/curl/handles.h"
#include "platform/curl/request_core.h"
#include "platform/events/events.h"

namespace platform::curl {

void ensure_global_init() {
  static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  (void)initialised;
}

namespace {

using Clock = std::chrono::steady_clock;

std::string_view trimmed(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") + 1 - first);
}

// A response body is held whole in memory by both request functions, which hand it to their
// caller in one piece. 256 MiB is far beyond any page or picture this client asks for, and
// keeps a server that never stops sending from taking all of the machine's memory.
constexpr std::size_t kBodyLimit = std::size_t{256} << 20;
std::atomic<std::size_t> g_body_limit{kBodyLimit};
std::atomic<int> g_longest_wait_ms{0};  // 0: no cap (see exchange_testing.h)

Timeouts capped(Timeouts t) {
  const int cap = g_longest_wait_ms.load(std::memory_order_relaxed);
  if (cap <= 0) return t;
  for (int* limit : {&t.resolve_ms, &t.connect_ms, &t.send_ms, &t.receive_ms}) {
    if (*limit <= 0 || *limit > cap) *limit = cap;
  }
  return t;
}

// A header line about the request's content, which a redirect that drops the content drops too.
bool describes_content(const std::string& line) {
  constexpr std::string_view kContentHeaders[] = {
      "Content-Encoding", "Content-Language", "Content-Location", "Content-Type",
      "Content-Length",   "Digest",           "Last-Modified"};
  return std::any_of(std::begin(kContentHeaders), std::end(kContentHeaders),
                     [&](std::string_view name) { return header_named(line, name); });
}

bool is_followed_redirect(long code) {
  return code == 301 || code == 302 || code == 303 || code == 307 || code == 308;
}

// A part of a parsed URL; nothing when it is not there.
std::optional<std::string> url_part(CURLU* url, CURLUPart what, unsigned flags = 0) {
  char* part = nullptr;
  if (curl_url_get(url, what, &part, flags) != CURLUE_OK) return std::nullopt;
  std::string out(part);
  curl_free(part);
  return out;
}

Clock::time_point after(Clock::time_point from, int ms) {
  return ms > 0 ? from + std::chrono::milliseconds(ms) : Clock::time_point::max();
}

// Multi handles are reused on their thread: making one (its connection cache's own easy handle,
// its wake-up socket pair) costs more than a small exchange. An exchange takes one that no
// other exchange is driving, so that a nested exchange (one started from a dispatch while
// another is open on the thread) never drives or reads the messages of the outer one, and
// gives it back when it ends. A reused handle carries nothing from one exchange to the next:
// no connection is kept after a transfer and no name is cached (see configure).
class IdleMultis {
 public:
  ~IdleMultis() { gone_ = true; }

  static MultiHandle take() {
    if (!gone_) {
      std::vector<MultiHandle>& idle = instance().handles_;
      if (!idle.empty()) {
        MultiHandle multi = std::move(idle.back());
        idle.pop_back();
        return multi;
      }
    }
    return MultiHandle(curl_multi_init());
  }

  // Past the few a thread needs at once, or once the thread's pool is gone, the handle ends.
  static void give_back(MultiHandle multi) {
    if (gone_ || !multi) return;
    std::vector<MultiHandle>& idle = instance().handles_;
    if (idle.size() < kKept) idle.push_back(std::move(multi));
  }

 private:
  static constexpr std::size_t kKept = 4;

  static IdleMultis& instance() {
    thread_local IdleMultis pool;
    return pool;
  }

  static thread_local bool gone_;
  std::vector<MultiHandle> handles_;
};

thread_local bool IdleMultis::gone_ = false;

// Headers libcurl would add of its own; an entry "Name:" without a value keeps them off the
// wire (and sends nothing itself).
constexpr const char* kSuppressed[] = {
    "Accept:", "Expect:", "Content-Type:", "Pragma:", "Proxy-Connection:"};

// Sets options of an easy handle and remembers whether libcurl took every one of them.
class Options {
 public:
  explicit Options(CURL* easy) : easy_(easy) {}
  template <typename Value>
  void operator()(CURLoption option, Value value) {
    ok_ = ok_ && curl_easy_setopt(easy_, option, value) == CURLE_OK;
  }
  bool ok() const { return ok_; }

 private:
  CURL* easy_;
  bool ok_ = true;
};

}  // namespace

struct Exchange::State {
  enum class Phase { sending, receiving };

  explicit State(ExchangeRequest r)
      : request(std::move(r)),
        origin_secure(request.secure),
        origin_host(request.host),
        origin_port(request.port),
        body_limit(g_body_limit.load()) {
    request.timeouts = capped(request.timeouts);
  }
  ~State() {
    // A multi that still holds the easy handle is not given back.
    if (in_multi && curl_multi_remove_handle(multi.get(), easy.get()) != CURLM_OK) return;
    easy.reset();
    IdleMultis::give_back(std::move(multi));
  }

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
  // The lists outlive the easy handle that points to them.
  HeaderList headers;
  HeaderList proxy_headers;
  MultiHandle multi;
  EasyHandle easy;
  bool in_multi = false;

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
  // The request carries a body: one of its own, or an empty one for POST and PUT.
  bool uploads() const {
    return !request.body.empty() || request.method == "POST" || request.method == "PUT";
  }

  bool start_transfer();
  bool configure();
  void set_url_and_method(Options& set);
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

  static size_t on_header(char* data, size_t size, size_t count, void* user);
  static size_t on_body(char* data, size_t size, size_t count, void* user);
  static size_t on_upload(char* out, size_t size, size_t count, void* user);
  static int on_seek(void* user, curl_off_t offset, int origin);
  static int on_socket(void* user, curl_socket_t, curlsocktype);
  static int on_prereq(void* user, char*, char*, int, int);
};

// A fresh easy handle for `request`, added to the multi handle.
bool Exchange::State::start_transfer() {
  easy = EasyHandle(curl_easy_init());
  if (!multi || !easy || !configure() ||
      curl_multi_add_handle(multi.get(), easy.get()) != CURLM_OK) {
    abort(CURLE_FAILED_INIT);
    return false;
  }
  in_multi = true;
  return true;
}

bool Exchange::State::configure() {
  Options set(easy.get());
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

void Exchange::State::set_options(Options& set) {
  const ExchangeRequest& r = request;
  set(CURLOPT_PATH_AS_IS, 1L);
  set(CURLOPT_PROTOCOLS_STR, "http,https");
  set(CURLOPT_HTTP_VERSION, long{CURL_HTTP_VERSION_1_1});
  set(CURLOPT_HTTP_CONTENT_DECODING, 0L);
  set(CURLOPT_NOSIGNAL, 1L);
  // An aborted name lookup must not block the caller until the resolver thread ends.
  set(CURLOPT_QUICK_EXIT, 1L);
  // An empty proxy and no-proxy list also keep the environment's proxy settings out.
  const std::string proxy = r.proxy.empty() ? std::string() : "http://" + r.proxy;
  set(CURLOPT_PROXY, proxy.c_str());
  set(CURLOPT_NOPROXY, "");
  set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  // The multi handle is reused (see IdleMultis): no connection outlives its transfer, and no
  // name lookup is kept for a later one.
  set(CURLOPT_FORBID_REUSE, 1L);
  set(CURLOPT_FRESH_CONNECT, 1L);
  set(CURLOPT_DNS_CACHE_TIMEOUT, 0L);
  // Redirects are followed here (see follow), one transfer each, so that every step of it
  // keeps to the rules above.
  set(CURLOPT_FOLLOWLOCATION, 0L);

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

// The caller's header lines, and the entries that keep libcurl's own headers off the wire.
// False when a list could not grow.
bool Exchange::State::set_header_lists(Options& set) {
  const ExchangeRequest& r = request;
  // Past a redirect to elsewhere, the caller's cookies and credentials stay behind.
  const bool own_origin = same_origin();
  const bool store = r.cookie_store && r.cookie_store->valid();
  std::string caller_cookies;
  bool ok = true;
  for (const std::string& line : r.header_lines) {
    if (!own_origin && (header_named(line, "Cookie") || header_named(line, "Authorization"))) {
      continue;
    }
    const std::size_t colon = line.find(':');
    const std::string_view value =
        colon == std::string::npos ? std::string_view() : std::string_view(line).substr(colon + 1);
    if (store && header_named(line, "Cookie")) {
      // Joined to the store's cookies in libcurl's one Cookie line; a blank one adds nothing.
      if (blank(value)) continue;
      if (!caller_cookies.empty()) caller_cookies.append("; ");
      caller_cookies.append(trimmed(value));
    } else if (colon != std::string::npos && blank(value)) {
      // libcurl reads "Name:" as a removal; "Name;" sends the header with an empty value.
      ok = ok && headers.append((line.substr(0, colon) + ";").c_str());
    } else {
      ok = ok && headers.append(line.c_str());
    }
  }
  if (!caller_cookies.empty()) set(CURLOPT_COOKIE, caller_cookies.c_str());
  for (const char* entry : kSuppressed) ok = ok && headers.append(entry);
  ok = ok && proxy_headers.append("Proxy-Connection:");
  set(CURLOPT_HTTPHEADER, headers.get());
  set(CURLOPT_PROXYHEADER, proxy_headers.get());
  return ok;
}

void Exchange::State::set_callbacks(Options& set) {
  if (uploads()) {
    set(CURLOPT_READFUNCTION, &State::on_upload);
    set(CURLOPT_READDATA, this);
    set(CURLOPT_SEEKFUNCTION, &State::on_seek);
    set(CURLOPT_SEEKDATA, this);
  }
  set(CURLOPT_HEADERFUNCTION, &State::on_header);
  set(CURLOPT_HEADERDATA, this);
  set(CURLOPT_WRITEFUNCTION, &State::on_body);
  set(CURLOPT_WRITEDATA, this);
  set(CURLOPT_SOCKOPTFUNCTION, &State::on_socket);
  set(CURLOPT_SOCKOPTDATA, this);
  set(CURLOPT_PREREQFUNCTION, &State::on_prereq);
  set(CURLOPT_PREREQDATA, this);
}

Clock::time_point Exchange::State::deadline() const {
  const Timeouts& t = request.timeouts;
  if (phase == Phase::receiving) return after(last_activity, t.receive_ms);
  if (!progress.resolved) return after(started, t.resolve_ms);
  if (!progress.connected) return after(progress.resolved_at, t.connect_ms);
  return after(last_activity, t.send_ms);
}

void Exchange::State::abort(CURLcode code) {
  if (in_multi) curl_multi_remove_handle(multi.get(), easy.get());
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
    curl_multi_perform(multi.get(), &running);
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi.get(), &left)) {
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
    curl_multi_poll(multi.get(), nullptr, 0, wait_ms, &ready);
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
  if (request.max_redirects > 0 && is_followed_redirect(response.code) &&
      !response.location.empty()) {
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

// The request that the redirect just received asks for, as the next transfer. False, with the
// exchange failed, when there is one redirect too many or the target cannot be reached here.
bool Exchange::State::follow() {
  redirect_pending = false;
  if (redirects == request.max_redirects) return fail(CURLE_TOO_MANY_REDIRECTS);
  ++redirects;
  UrlHandle next(curl_url());
  if (!next ||
      curl_url_set(next.get(), CURLUPART_URL, url.c_str(), CURLU_PATH_AS_IS) != CURLUE_OK ||
      curl_url_set(next.get(), CURLUPART_URL, response.location.c_str(),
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

  // 303 points at another resource to retrieve; 301 and 302 turn POST into GET, as every
  // user agent has done. Otherwise the method and its body go on unchanged.
  if (response.code == 303 ||
      ((response.code == 301 || response.code == 302) && request.method == "POST")) {
    if (request.method != "HEAD") request.method = "GET";
    request.body.clear();
    // The lines that describe the content go with it (RFC 9110, section 15.4).
    std::erase_if(request.header_lines, describes_content);
  }
  request.secure = bytes::starts_with_case_blind(*scheme, "https");
  request.host = *host;
  request.port = std::atoi(port->c_str());
  request.target = request_target(query ? *path + "?" + *query : *path);

  // A new transfer on a new connection. The old easy handle goes before the lists it uses.
  abort(CURLE_OK);
  easy.reset();
  headers = HeaderList();
  proxy_headers = HeaderList();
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
    response.location.clear();
    const std::size_t blank_at = line.find(' ');
    response.code = blank_at == std::string_view::npos
                        ? 0
                        : std::atol(std::string(line.substr(blank_at + 1, 3)).c_str());
  } else if (header_named(line, "Location") && response.location.empty()) {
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

std::string Exchange::failure() const {
  if (!state_ || state_->outcome.result == CURLE_OK) return {};
  return curl_easy_strerror(state_->outcome.result);
}

namespace testing {

std::size_t set_body_limit(std::size_t bytes) {
  return g_body_limit.exchange(bytes);
}

int set_longest_wait(int ms) {
  return g_longest_wait_ms.exchange(ms);
}

}  // namespace testing

}  // namespace platform::curl
