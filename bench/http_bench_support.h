// What the request benchmarks share: a loopback server that answers every connection with one
// response, the bare libcurl baseline (one easy handle per request), the peak-memory
// measurement in a forked child, and the three comparisons against the baseline:
// - 1,000 small GETs per client and iteration, in blocks of 50 that alternate between the
//   clients: the ratio of the median block times (a burst of load on the shared machine spoils
//   a block of each rather than the whole figure), and beside it the CPU time of the calling
//   thread (user and system) per request and its ratio. A second baseline sends the client's
//   own header lines of a plain GET with bare libcurl ("headers_ratio"): libcurl formats every
//   header line it sends, a cost bare_get without a line of ours never pays;
// - a 64 MiB body: the best throughput of each over the iterations, alternating, and the ratio
//   client / bare in throughput;
// - a 64 MiB body: the peak resident memory of one call in a freshly forked child that starts
//   its own server thread: getrusage(RUSAGE_SELF).ru_maxrss after the call, less the resident
//   size (/proc/self/statm) just before it, over the body size;
// - a body that never ends: the same peak over the body limit at which the client stops, beside
//   bare libcurl reading up to the same limit.
// Counters are named after the client ("<client>_us", "bare_us", "ratio", ...).
#pragma once

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace bench_support {

using Clock = std::chrono::steady_clock;

inline constexpr std::size_t kLargeBody = 64u << 20;
// A body size: the server sends until the client hangs up.
inline constexpr std::size_t kEndless = static_cast<std::size_t>(-1);

inline double seconds(Clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

// Answers every connection with one response and closes it. The body is `body_size` bytes of
// 'a' (kEndless: no length, and bytes until the client hangs up), written from one block of at
// most 1 MiB, so the server holds no copy of a large body.
class LoopbackServer {
 public:
  explicit LoopbackServer(std::size_t body_size) : body_size_(body_size) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(fd_, 128);
    socklen_t size = sizeof address;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~LoopbackServer() {
    stopping_ = true;
    ::shutdown(fd_, SHUT_RDWR);
    thread_.join();
    ::close(fd_);
  }
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/data"; }

 private:
  void serve() {
    const std::string length = body_size_ == kEndless
                                   ? std::string()
                                   : "Content-Length: " + std::to_string(body_size_) + "\r\n";
    const std::string head = "HTTP/1.1 200 OK\r\n" + length + "Connection: close\r\n\r\n";
    const std::string block(std::min<std::size_t>(body_size_, 1u << 20), 'a');
    std::string request;
    char chunk[4096];
    while (!stopping_) {
      const int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) continue;
      request.clear();
      while (request.find("\r\n\r\n") == std::string::npos) {
        const ssize_t n = ::recv(client, chunk, sizeof chunk, 0);
        if (n <= 0) break;
        request.append(chunk, static_cast<std::size_t>(n));
      }
      bool ok = ::send(client, head.data(), head.size(), MSG_NOSIGNAL) > 0;
      for (std::size_t left = body_size_; ok && left > 0;) {
        const std::size_t n = std::min(left, block.size());
        const ssize_t sent = ::send(client, block.data(), n, MSG_NOSIGNAL);
        ok = sent > 0;
        if (ok && body_size_ != kEndless) left -= static_cast<std::size_t>(sent);
      }
      ::close(client);
    }
  }

  std::size_t body_size_;
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

inline std::size_t append_body(char* data, std::size_t size, std::size_t count, void* user) {
  static_cast<std::string*>(user)->append(data, size * count);
  return size * count;
}

struct LimitedBody {
  std::string bytes;
  std::size_t limit;
};

// Appends up to the limit; past it, ends the transfer.
inline std::size_t append_up_to_limit(char* data, std::size_t size, std::size_t count, void* user) {
  auto& body = *static_cast<LimitedBody*>(user);
  const std::size_t n = std::min(size * count, body.limit - body.bytes.size());
  body.bytes.append(data, n);
  return n;
}

// The baseline: one easy handle per request, the body accumulated in a string. Returns the
// body's size.
inline std::size_t bare_get(const std::string& url) {
  std::string body;
  CURL* curl = curl_easy_init();
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, append_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_perform(curl);
  curl_easy_cleanup(curl);
  return body.size();
}

// The second baseline: as bare_get, with `lines` ("Name: value") sent as libcurl takes them, one
// list entry per line, the list built and freed per request.
inline std::size_t bare_get_with_headers(const std::string& url,
                                         const std::vector<std::string>& lines) {
  std::string body;
  CURL* curl = curl_easy_init();
  curl_slist* list = nullptr;
  for (const std::string& line : lines) list = curl_slist_append(list, line.c_str());
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, append_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_perform(curl);
  curl_easy_cleanup(curl);
  curl_slist_free_all(list);
  return body.size();
}

// The header lines each client sends on a plain GET of `url` beside Host, in its order.
inline std::vector<std::string> winhttp_get_lines() {
  return {"User-Agent: Mozilla/5.0 (compatible; MSIE 9.0; Windows NT 6.1; WOW64; Trident/5.0)",
          "Accept: text/html, application/xhtml+xml, */*", "Accept-Encoding: gbk, GB2312",
          "Accept-Language: zh-cn", "Cache-Control: no-cache"};
}
inline std::vector<std::string> wininet_get_lines(const std::string& url) {
  return {"Accept: */*", "Referer: " + url, "Accept-Language: zh-cn",
          "User-Agent: Mozilla/4.0 (compatible; MSIE 9.0; Windows NT 6.1)"};
}

// The baseline for a body that never ends: as bare_get, up to `limit` bytes.
inline std::size_t bare_get_up_to(const std::string& url, std::size_t limit) {
  LimitedBody body{{}, limit};
  CURL* curl = curl_easy_init();
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, append_up_to_limit);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_perform(curl);
  curl_easy_cleanup(curl);
  return body.bytes.size();
}

inline double resident_mib() {
  long pages = 0, resident = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1 << 20);
}

struct Peak {
  double baseline_mib = 0;  // resident size just before the call
  double peak_mib = 0;      // the child's peak resident size (ru_maxrss) after the call
  bool ok = false;          // the whole body arrived
};

// Runs `get` on a response of `body_size` bytes in a freshly forked child that starts its own
// server, and reports the child's memory. `get` returns the body's size, which must come to
// `expected`.
template <typename Get>
Peak measure_in_child(Get get, std::size_t body_size = kLargeBody,
                      std::size_t expected = kLargeBody) {
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return {};
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipe_fds[0]);
    Peak peak;
    {
      LoopbackServer server(body_size);
      const std::string url = server.url();
      peak.baseline_mib = resident_mib();
      peak.ok = get(url) == expected;
      rusage usage{};
      ::getrusage(RUSAGE_SELF, &usage);
      peak.peak_mib = static_cast<double>(usage.ru_maxrss) / 1024;
    }
    const ssize_t written = ::write(pipe_fds[1], &peak, sizeof peak);
    ::_exit(written == sizeof peak ? 0 : 1);
  }
  ::close(pipe_fds[1]);
  Peak peak;
  if (::read(pipe_fds[0], &peak, sizeof peak) != sizeof peak) peak = {};
  ::close(pipe_fds[0]);
  ::waitpid(child, nullptr, 0);
  return peak;
}

inline double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

inline double thread_cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// `get(url)` makes one request and returns the body's size; `lines(url)` gives the header lines
// it sends (the second baseline).
template <typename Get, typename Lines>
void compare_small_gets(benchmark::State& state, const std::string& client, Get get, Lines lines) {
  LoopbackServer server(12);
  const std::string url = server.url();
  const std::vector<std::string> client_lines = lines(url);
  struct Series {
    std::vector<double> blocks;
    double cpu = 0;
  } measured, bare, bare_headers;
  const auto time_block = [&](Series& series, auto one_get) {
    const double cpu = thread_cpu_seconds();
    const auto start = Clock::now();
    for (int i = 0; i < 50; ++i) one_get();
    series.blocks.push_back(seconds(Clock::now() - start) / 50);
    series.cpu += thread_cpu_seconds() - cpu;
  };
  for (auto _ : state) {
    for (int block = 0; block < 20; ++block) {
      time_block(measured, [&] { get(url); });
      time_block(bare, [&] { bare_get(url); });
      time_block(bare_headers, [&] { bare_get_with_headers(url, client_lines); });
    }
  }
  const double client_us = median(measured.blocks) * 1e6, bare_us = median(bare.blocks) * 1e6;
  const double bare_headers_us = median(bare_headers.blocks) * 1e6;
  const double requests = static_cast<double>(measured.blocks.size()) * 50;
  state.counters[client + "_us"] = client_us;
  state.counters["bare_us"] = bare_us;
  state.counters["ratio"] = client_us / bare_us;
  state.counters["bare_headers_us"] = bare_headers_us;
  state.counters["headers_ratio"] = client_us / bare_headers_us;
  state.counters[client + "_cpu_us"] = measured.cpu / requests * 1e6;
  state.counters["bare_cpu_us"] = bare.cpu / requests * 1e6;
  state.counters["cpu_ratio"] = measured.cpu / bare.cpu;
  state.counters["headers_cpu_ratio"] = measured.cpu / bare_headers.cpu;
}

template <typename Get>
void compare_large_throughput(benchmark::State& state, const std::string& client, Get get) {
  LoopbackServer server(kLargeBody);
  const std::string url = server.url();
  double client_best = 1e9, bare_best = 1e9;
  for (auto _ : state) {
    auto start = Clock::now();
    if (get(url) != kLargeBody) state.SkipWithError("short body");
    client_best = std::min(client_best, seconds(Clock::now() - start));
    start = Clock::now();
    if (bare_get(url) != kLargeBody) state.SkipWithError("short bare body");
    bare_best = std::min(bare_best, seconds(Clock::now() - start));
  }
  const double mib = static_cast<double>(kLargeBody) / (1 << 20);
  state.counters[client + "_MiB_s"] = mib / client_best;
  state.counters["bare_MiB_s"] = mib / bare_best;
  state.counters["ratio"] = bare_best / client_best;
}

template <typename Get>
void compare_peak_memory(benchmark::State& state, const std::string& client, Get get) {
  Peak measured, bare;
  for (auto _ : state) {
    measured = measure_in_child(get);
    bare = measure_in_child(bare_get);
  }
  if (!measured.ok || !bare.ok) state.SkipWithError("short body");
  const double body_mib = static_cast<double>(kLargeBody) / (1 << 20);
  state.counters[client + "_peak_MiB"] = measured.peak_mib;
  state.counters[client + "_baseline_MiB"] = measured.baseline_mib;
  state.counters[client + "_x_body"] = (measured.peak_mib - measured.baseline_mib) / body_mib;
  state.counters["bare_peak_MiB"] = bare.peak_mib;
  state.counters["bare_x_body"] = (bare.peak_mib - bare.baseline_mib) / body_mib;
}

// A body that never ends: the client's peak over `limit`, the body limit it stops at, beside
// bare libcurl stopping at the same limit.
template <typename Get>
void compare_endless_peak_memory(benchmark::State& state, const std::string& client, Get get,
                                 std::size_t limit) {
  Peak measured, bare;
  for (auto _ : state) {
    measured = measure_in_child(get, kEndless, limit);
    bare = measure_in_child([&](const std::string& url) { return bare_get_up_to(url, limit); },
                            kEndless, limit);
  }
  if (!measured.ok || !bare.ok) state.SkipWithError("the body did not end at the limit");
  const double limit_mib = static_cast<double>(limit) / (1 << 20);
  state.counters[client + "_peak_MiB"] = measured.peak_mib;
  state.counters[client + "_x_limit"] = (measured.peak_mib - measured.baseline_mib) / limit_mib;
  state.counters["bare_peak_MiB"] = bare.peak_mib;
  state.counters["bare_x_limit"] = (bare.peak_mib - bare.baseline_mib) / limit_mib;
}

}  // namespace bench_support
