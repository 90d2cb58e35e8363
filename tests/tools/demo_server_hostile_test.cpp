// The demo server against clients and surroundings that try to stall it: a second server on its
// ports, an output nobody reads, idle and dripping connections, more connections than it
// serves, oversized requests. Each row runs against the real binary on ephemeral ports.

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/demo_server_process.h"
#include "tests/tools/demo_server_client.h"

namespace {

using namespace std::chrono_literals;
using demo_client::Connection;
using demo_client::gbk;
using demo_client::get;
using test_support::kPatience;
using test_support::ServerProcess;

// A hang bound for ending on SIGTERM: the server cuts its connections after 0.3 s and gives up
// on a stalled output after 0.2 s more. Idle connections alone would hold it for 2 s, dripping
// ones for 5 s.
constexpr auto kEndBound = 1500ms;

std::unique_ptr<ServerProcess> start_server() {
  auto server = std::make_unique<ServerProcess>(
      std::vector<std::string>{"--account-port", "0", "--payment-port", "0", "--memory"});
  if (!server->started() || !server->read_ports()) return nullptr;
  return server;
}

// How long the server takes to end after SIGTERM; kPatience when it does not end cleanly.
std::chrono::milliseconds time_to_end(ServerProcess& server) {
  const auto start = std::chrono::steady_clock::now();
  server.signal(SIGTERM);
  if (server.wait_exit() != 0) return kPatience;
  const auto taken = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - start);
  ::testing::Test::RecordProperty("ms_to_end", static_cast<int>(taken.count()));
  return taken;
}

TEST(DemoServerHostile, SecondServerOnTheSamePortIsRefused) {
  const auto first = start_server();
  ASSERT_NE(first, nullptr);
  const std::string account = std::to_string(first->account_port);
  const std::string payment = std::to_string(first->payment_port);
  const std::vector<std::string> rows[] = {
      {"--account-port", account, "--payment-port", "0", "--memory"},
      {"--account-port", "0", "--payment-port", payment, "--memory"},
  };
  for (const std::vector<std::string>& args : rows) {
    SCOPED_TRACE(args[1] + " " + args[3]);
    ServerProcess second(args);
    ASSERT_TRUE(second.started());
    EXPECT_EQ(second.wait_exit(), 1);
    EXPECT_NE(second.err().all().find("in use"), std::string::npos) << second.err().all();
  }
  // Every request still reaches the first server, which holds every account.
  for (int i = 0; i < 10; ++i) {
    const std::string uid = "only" + std::to_string(i);
    EXPECT_EQ(get(first->account_port, "/zc.jsp?uid=" + uid + "&pwd=pw").body, gbk("注册成功"));
    EXPECT_FALSE(
        demo_client::token_of(get(first->account_port, "/lg.jsp?uid=" + uid + "&pwd=pw").body)
            .empty());
  }
}

TEST(DemoServerHostile, StalledOutputCostsLogLinesNotReplies) {
  const std::pair<const char*, test_support::Output> rows[] = {
      {"a pipe nobody reads", test_support::Output::pipe},
      {"a terminal paused with Ctrl+S", test_support::Output::terminal},
  };
  for (const auto& [name, output] : rows) {
    SCOPED_TRACE(name);
    ServerProcess server({"--account-port", "0", "--payment-port", "0", "--memory"}, output);
    ASSERT_TRUE(server.started());
    ASSERT_TRUE(server.read_ports()) << server.err().text();
    server.pause_output();

    // 2,000 requests whose log lines take about 2 MB: more than the output and the log's queue
    // hold.
    const std::string query = "/lg.jsp?uid=" + std::string(1000, 'u') + "&pwd=x";
    std::atomic<int> answered = 0;
    {
      std::vector<std::jthread> clients;
      for (int c = 0; c < 4; ++c) {
        clients.emplace_back([&] {
          for (int i = 0; i < 500; ++i) {
            if (get(server.account_port, query).body == gbk("账号不存在")) ++answered;
          }
        });
      }
    }
    EXPECT_EQ(answered, 2000);

    // Once the output moves again, the queued lines come out and then how many were dropped.
    server.resume_output();
    EXPECT_TRUE(server.out().wait_for(std::regex("log: [1-9][0-9]* lines dropped")))
        << server.out().text().substr(0, 2000);

    // Stalled and full again, the output does not hold up the end.
    server.pause_output();
    for (int i = 0; i < 200; ++i) get(server.account_port, query);
    EXPECT_LT(time_to_end(server), kEndBound);
  }
}

// Sends a request line and then one header line a second, under the idle limit, until the
// server closes the connection; what the server sent meanwhile.
std::string drip(const Connection& connection) {
  if (!connection.send("GET /lg.jsp?uid=dripper&pwd=pw HTTP/1.1\r\n")) return {};
  std::string reply;
  for (int line = 0; line < 30; ++line) {
    reply += connection.receive_all(1s);
    if (!connection.send("X-Drip: " + std::to_string(line) + "\r\n")) break;
  }
  return reply;
}

TEST(DemoServerHostile, IdleAndDrippingConnectionsDoNotHoldUpALogin) {
  const auto server = start_server();
  ASSERT_NE(server, nullptr);
  ASSERT_EQ(get(server->account_port, "/zc.jsp?uid=patient&pwd=pw").body, gbk("注册成功"));

  std::vector<std::unique_ptr<Connection>> idle;
  for (int i = 0; i < 64; ++i) {
    idle.push_back(std::make_unique<Connection>(server->account_port));
    ASSERT_GE(idle.back()->fd(), 0);
  }
  std::vector<std::string> drip_replies(8);
  std::vector<std::jthread> drippers;
  for (std::string& reply : drip_replies) {
    drippers.emplace_back([&] {
      const Connection connection(server->account_port);
      reply = drip(connection);
    });
  }

  EXPECT_FALSE(
      demo_client::token_of(get(server->account_port, "/lg.jsp?uid=patient&pwd=pw").body).empty());

  // The server ends each idle connection, and each dripping one before its request is whole.
  for (const auto& connection : idle) EXPECT_TRUE(connection->closed_within(kPatience));
  drippers.clear();
  for (const std::string& reply : drip_replies) {
    EXPECT_EQ(reply.find("200 OK"), std::string::npos) << reply;
  }
}

TEST(DemoServerHostile, EndsPromptlyWhateverItsConnectionsAreDoing) {
  const auto server = start_server();
  ASSERT_NE(server, nullptr);
  std::vector<std::unique_ptr<Connection>> connections;
  const struct {
    const char* start;
    int count;
  } kinds[] = {
      {"", 30},                                                          // idle
      {"GET /lg.jsp?uid=x&pwd=y HTTP/1.1\r\nX-Drip: 1\r\n", 30},         // headers unfinished
      {"POST /zc.jsp HTTP/1.1\r\nContent-Length: 1000\r\n\r\nabc", 30},  // body unfinished
      // Whole sign-ups, queued for the password hash (about 11 ms of CPU each).
      {"GET /zc.jsp?uid=queued&pwd=p HTTP/1.1\r\n\r\n", 36},
  };
  for (const auto& kind : kinds) {
    for (int i = 0; i < kind.count; ++i) {
      connections.push_back(std::make_unique<Connection>(server->account_port));
      ASSERT_TRUE(connections.back()->send(kind.start));
    }
  }
  // Answered after all of them were accepted: they are being served.
  ASSERT_EQ(get(server->account_port, "/lg.jsp?uid=x&pwd=y").body, gbk("账号不存在"));
  EXPECT_LT(time_to_end(*server), kEndBound);
}

TEST(DemoServerHostile, ConnectionsBeyondTheCapAreRefusedAtOnce) {
  constexpr int kCap = 128;  // Listener::kMaxConnections
  const auto server = start_server();
  ASSERT_NE(server, nullptr);
  std::vector<std::unique_ptr<Connection>> connections;
  for (int i = 0; i < kCap + 8; ++i) {
    connections.push_back(std::make_unique<Connection>(server->account_port));
    ASSERT_GE(connections.back()->fd(), 0);
  }
  // The refused ones hear 503 at once; the others are closed as idle, without a word.
  int refused = 0;
  int closed_idle = 0;
  for (const auto& connection : connections) {
    const std::string reply = connection->receive_all(kPatience);
    refused += reply.rfind("HTTP/1.1 503", 0) == 0 ? 1 : 0;
    closed_idle += reply.empty() ? 1 : 0;
  }
  EXPECT_EQ(refused, 8);
  EXPECT_EQ(closed_idle, kCap);
  EXPECT_TRUE(server->out().wait_for(std::regex("account refused a connection: all connections")));
  EXPECT_EQ(get(server->account_port, "/zc.jsp?uid=after&pwd=pw").body, gbk("注册成功"));
}

struct Flood {
  size_t sent = 0;
  std::string reply;
};

// Sends `head`, then `filler` over and over until `total` bytes are sent or the server answers,
// closes the connection or takes nothing more for a second; then reads what the server says.
Flood flood(int port, const std::string& head, size_t total) {
  const std::string filler(64 * 1024, 'z');
  const Connection connection(port);
  Flood result;
  if (connection.fd() < 0 || !connection.send(head)) return result;
  while (result.sent < total) {
    pollfd ready{connection.fd(), POLLIN | POLLOUT, 0};
    if (::poll(&ready, 1, 1000) != 1 || (ready.revents & ~POLLOUT) != 0) break;
    const ssize_t n =
        ::send(connection.fd(), filler.data(), filler.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && errno != EAGAIN) break;
    result.sent += n > 0 ? static_cast<size_t>(n) : 0;
  }
  result.reply = connection.receive_all(kPatience);
  return result;
}

TEST(DemoServerHostile, OversizedRequestsAreRefusedUnread) {
  constexpr size_t k300MB = size_t{300} << 20;
  const auto server = start_server();
  ASSERT_NE(server, nullptr);
  const long peak_before = server->peak_rss_kib();
  ASSERT_GT(peak_before, 0);
  struct Row {
    const char* name;
    std::string head;
    const char* status;  // the reply's first line starts so; empty: no reply, only a close
  };
  const std::string declared = "Host: x\r\nContent-Length: " + std::to_string(k300MB) + "\r\n\r\n";
  const Row rows[] = {
      {"POST with a declared 300 MB body", "POST /zc.jsp HTTP/1.1\r\n" + declared, "HTTP/1.1 413"},
      {"GET with a declared 300 MB body", "GET /zc.jsp?uid=a&pwd=b HTTP/1.1\r\n" + declared,
       "HTTP/1.1 413"},
      {"chunked body", "POST /zc.jsp HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n12c00000\r\n",
       "HTTP/1.1 411"},
      {"request line without end", "GET /zc.jsp?uid=", ""},
      {"header line without end", "GET / HTTP/1.1\r\nX-Long: ", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const Flood result = flood(server->account_port, row.head, k300MB);
    EXPECT_LT(result.sent, k300MB / 4) << "the server read it whole";
    if (*row.status != '\0') {
      EXPECT_EQ(result.reply.rfind(row.status, 0), 0u) << result.reply;
    }
  }
  EXPECT_LT(server->peak_rss_kib() - peak_before, 32 * 1024) << "KiB more at the peak";
  EXPECT_EQ(get(server->account_port, "/zc.jsp?uid=after&pwd=pw").body, gbk("注册成功"));
}

}  // namespace
