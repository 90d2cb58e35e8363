// The demo server as a child process (the real binary, on ephemeral loopback ports), measured
// from outside the way clients meet it. Each figure stands beside its baseline from the same run:
// - BM_LoginUnderIdleAndDrippingConnections: the latency of 100 logins one after another with
//   no other connection, then of 100 more while 64 idle connections and 8 that send a header
//   line every 3 s are kept open (each reopened as soon as the server closes it): median and
//   worst of each in ms. Budget: crowded worst <= 1000 ms.
// - BM_LoginOrderCancelLoad: 8 clients at once doing login, order and cancel in turn, 10,000
//   requests in all on 8 accounts made up front, then 1,000 sign-ups, on a server with a
//   database file; the same on a server that keeps everything in memory as the baseline for the
//   cost of durability. Requests per second of each phase; the changes acknowledged but not
//   found in the file afterwards ("lost", counted in SQLite once the server has ended; must be
//   0); the server's peak resident memory before and after the load, in MiB.
#include <benchmark/benchmark.h>
#include <poll.h>
#include <signal.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/demo_server_process.h"
#include "tests/tools/demo_server_client.h"

namespace {

using Clock = std::chrono::steady_clock;
using demo_client::Connection;
using demo_client::gbk;
using demo_client::get;
using test_support::ServerProcess;

double ms(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

std::unique_ptr<ServerProcess> start_server(std::vector<std::string> storage) {
  std::vector<std::string> args = {"--account-port", "0", "--payment-port", "0"};
  args.insert(args.end(), storage.begin(), storage.end());
  auto server = std::make_unique<ServerProcess>(args);
  if (!server->started() || !server->read_ports()) return nullptr;
  return server;
}

// 64 idle connections and 8 dripping ones kept open on a port until destroyed.
class Crowd {
 public:
  explicit Crowd(int port) : port_(port) {
    threads_.emplace_back([this] { keep_idle(64); });
    for (int i = 0; i < 8; ++i) threads_.emplace_back([this] { keep_dripping(); });
  }
  ~Crowd() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    stop_.notify_all();
    threads_.clear();
  }

 private:
  // Waits `d` or until the crowd stops; false once it stops.
  bool pause(std::chrono::milliseconds d) {
    std::unique_lock lock(mutex_);
    return !stop_.wait_for(lock, d, [&] { return stopping_; });
  }

  void keep_idle(int count) {
    std::vector<std::unique_ptr<Connection>> idle;
    for (int i = 0; i < count; ++i) idle.push_back(std::make_unique<Connection>(port_));
    while (pause(std::chrono::milliseconds(20))) {
      for (auto& connection : idle) {
        pollfd closed{connection->fd(), POLLIN, 0};
        if (connection->fd() < 0 || ::poll(&closed, 1, 0) == 1) {
          connection = std::make_unique<Connection>(port_);
        }
      }
    }
  }

  void keep_dripping() {
    do {
      const Connection connection(port_);
      bool open = connection.send("GET /lg.jsp?uid=dripper&pwd=pw HTTP/1.1\r\n");
      for (int line = 0; open && pause(std::chrono::milliseconds(3000)); ++line) {
        open = connection.send("X-Drip: " + std::to_string(line) + "\r\n");
      }
    } while (pause(std::chrono::milliseconds(0)));
  }

  int port_;
  std::mutex mutex_;
  std::condition_variable stop_;
  bool stopping_ = false;
  std::vector<std::jthread> threads_;
};

// The times of `count` logins one after another; empty when one fails.
std::vector<double> login_times(int port, int count) {
  std::vector<double> times;
  for (int i = 0; i < count; ++i) {
    const Clock::time_point start = Clock::now();
    const std::string reply = get(port, "/lg.jsp?uid=bench&pwd=pw").body;
    times.push_back(ms(Clock::now() - start));
    if (demo_client::token_of(reply).empty()) return {};
  }
  std::sort(times.begin(), times.end());
  return times;
}

void BM_LoginUnderIdleAndDrippingConnections(benchmark::State& state) {
  const auto server = start_server({"--memory"});
  if (server == nullptr) return state.SkipWithError("the demo server did not start");
  get(server->account_port, "/zc.jsp?uid=bench&pwd=pw");
  for (auto _ : state) {
    const Clock::time_point start = Clock::now();
    const std::vector<double> quiet = login_times(server->account_port, 100);
    std::vector<double> crowded;
    {
      const Crowd crowd(server->account_port);
      std::this_thread::sleep_for(std::chrono::milliseconds(500));  // all of it connected
      crowded = login_times(server->account_port, 100);
    }
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    if (quiet.empty() || crowded.empty()) return state.SkipWithError("a login failed");
    state.counters["quiet_median_ms"] = quiet[quiet.size() / 2];
    state.counters["quiet_worst_ms"] = quiet.back();
    state.counters["crowded_median_ms"] = crowded[crowded.size() / 2];
    state.counters["crowded_worst_ms"] = crowded.back();
    state.counters["median_ratio"] = crowded[crowded.size() / 2] / quiet[quiet.size() / 2];
  }
}
BENCHMARK(BM_LoginUnderIdleAndDrippingConnections)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// What the clients of one load were told.
struct Tally {
  std::atomic<long> requests = 0;
  std::atomic<long> failed = 0;
  std::atomic<long> orders = 0;
  std::atomic<long> cancelled = 0;
  std::atomic<long> accounts = 0;
};

// `clients` threads at once, each running `work(client, tally)`; the seconds it took.
template <class Work>
double in_parallel(int clients, Tally* tally, Work work) {
  const Clock::time_point start = Clock::now();
  {
    std::vector<std::jthread> threads;
    for (int c = 0; c < clients; ++c) threads.emplace_back([&, c] { work(c, tally); });
  }
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Logs in, orders and cancels that order in turn, `count` requests in all.
void shop(const ServerProcess& server, const std::string& uid, int count, Tally* tally) {
  std::string token;
  std::string order;
  for (int i = 0; i < count; ++i) {
    bool ok = false;
    if (i % 3 == 0) {
      token =
          demo_client::token_of(get(server.account_port, "/lg.jsp?uid=" + uid + "&pwd=pw").body);
      ok = !token.empty();
    } else if (i % 3 == 1) {
      order = demo_client::between(
          get(server.payment_port, "/pay.jsp?uid=" + uid + "&price=5&sign=" + token).body,
          demo_client::kPayIdKey, "\"");
      ok = !order.empty();
      tally->orders += ok ? 1 : 0;
    } else {
      ok = get(server.payment_port, "/pay.jsp?uid=" + uid + "&pay_id=" + order).body ==
           gbk("订单已取消");
      tally->cancelled += ok ? 1 : 0;
    }
    ++tally->requests;
    tally->failed += ok ? 0 : 1;
  }
}

long count_rows(const std::string& path, const char* sql) {
  sqlite3* db = nullptr;
  sqlite3_stmt* statement = nullptr;
  long count = -1;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
      sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) == SQLITE_OK &&
      sqlite3_step(statement) == SQLITE_ROW) {
    count = sqlite3_column_int64(statement, 0);
  }
  sqlite3_finalize(statement);
  sqlite3_close(db);
  return count;
}

struct LoadFigures {
  double mixed_rps = 0;
  double sign_up_rps = 0;
  long failed = 0;
  long lost = 0;
  double peak_before_mib = 0;
  double peak_after_mib = 0;
};

// The load on a server started with `storage`; `path` is its database file, or empty.
bool run_load(const std::vector<std::string>& storage, const std::string& path,
              LoadFigures* figures) {
  constexpr int kClients = 8;
  constexpr int kRequests = 10'000;
  constexpr int kSignUps = 1'000;
  const auto server = start_server(storage);
  if (server == nullptr) return false;
  Tally tally;
  for (int c = 0; c < kClients; ++c) {
    tally.accounts +=
        get(server->account_port, "/zc.jsp?uid=shopper" + std::to_string(c) + "&pwd=pw").body ==
        gbk("注册成功");
  }
  figures->peak_before_mib = server->peak_rss_kib() / 1024.0;
  const double mixed = in_parallel(kClients, &tally, [&](int c, Tally* t) {
    shop(*server, "shopper" + std::to_string(c), kRequests / kClients, t);
  });
  const double sign_ups = in_parallel(kClients, &tally, [&](int c, Tally* t) {
    for (int i = 0; i < kSignUps / kClients; ++i) {
      const std::string uid = "new" + std::to_string(c) + "_" + std::to_string(i);
      const bool ok =
          get(server->account_port, "/zc.jsp?uid=" + uid + "&pwd=pw").body == gbk("注册成功");
      t->accounts += ok ? 1 : 0;
      t->failed += ok ? 0 : 1;
    }
  });
  figures->peak_after_mib = server->peak_rss_kib() / 1024.0;
  figures->mixed_rps = kRequests / mixed;
  figures->sign_up_rps = kSignUps / sign_ups;
  figures->failed = tally.failed;
  server->signal(SIGTERM);
  if (server->wait_exit() != 0) return false;
  if (!path.empty()) {
    figures->lost = (tally.accounts - count_rows(path, "SELECT count(*) FROM accounts")) +
                    (tally.orders - count_rows(path, "SELECT count(*) FROM orders")) +
                    (tally.cancelled - count_rows(path,
                                                  "SELECT count(*) FROM orders "
                                                  "WHERE cancelled IS NOT NULL"));
  }
  return true;
}

void BM_LoginOrderCancelLoad(benchmark::State& state) {
  for (auto _ : state) {
    const Clock::time_point start = Clock::now();
    test_support::DataDir dir;
    const std::string path = dir.file("bench.sqlite3");
    LoadFigures memory;
    LoadFigures file;
    if (!run_load({"--memory"}, {}, &memory) || !run_load({"--data", path}, path, &file)) {
      return state.SkipWithError("the demo server did not start or end");
    }
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    state.counters["file_mixed_rps"] = file.mixed_rps;
    state.counters["memory_mixed_rps"] = memory.mixed_rps;
    state.counters["file_sign_up_rps"] = file.sign_up_rps;
    state.counters["memory_sign_up_rps"] = memory.sign_up_rps;
    state.counters["mixed_ratio"] = file.mixed_rps / memory.mixed_rps;
    state.counters["failed"] = static_cast<double>(file.failed + memory.failed);
    state.counters["lost"] = static_cast<double>(file.lost);
    state.counters["peak_before_MiB"] = file.peak_before_mib;
    state.counters["peak_after_MiB"] = file.peak_after_mib;
  }
}
BENCHMARK(BM_LoginOrderCancelLoad)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace
