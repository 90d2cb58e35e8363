// Starts the demo server as a child process on ephemeral loopback ports and talks to it over
// HTTP, the way the client does: query values percent-encoded, replies read as CP936 bytes.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/demo_server_process.h"
#include "tests/tools/demo_server_client.h"

namespace {

using namespace std::chrono_literals;
using demo_client::between;
using demo_client::gbk;
using demo_client::get;
using demo_client::kPayIdKey;
using demo_client::Reply;
using test_support::ServerProcess;

// Only the body is kept, so a request that got no response (status 0) reads as an empty string and
// simply fails the caller's comparison.
std::string body_of(int port, const std::string& target) {
  return get(port, target).body;
}

// One server process serves every test of the suite, so accounts made by one test remain for the
// others; each test uses account names of its own (alice, buyer, payer, canceller, crowd and so
// on), so the tests do not depend on their order.
class DemoServerTest : public ::testing::Test {
 protected:
  // Port 0 for both listeners lets the system pick free ports, and read_ports learns them from the
  // process. If starting fails, server_ is left null and SetUp reports one clear failure per test
  // instead of a crash.
  static void SetUpTestSuite() {
    server_ = new ServerProcess({"--account-port", "0", "--payment-port", "0", "--memory"});
    if (!server_->started() || !server_->read_ports()) {
      delete server_;
      server_ = nullptr;
    }
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  // An ASSERT in SetUp skips the test body, so no test reaches a null server_.
  void SetUp() override { ASSERT_NE(server_, nullptr) << "the demo server did not start"; }

  static std::string account(const std::string& target) {
    return body_of(server_->account_port, target);
  }
  static std::string payment(const std::string& target) {
    return body_of(server_->payment_port, target);
  }
  // Signs up and logs in; the token, or empty.
  static std::string logged_in(const std::string& uid, const std::string& pwd) {
    // The sign-up reply is ignored, so calling this for an existing account just logs in again.
    // That returns a fresh token and replaces the earlier one, which
    // OrderWithoutTheCurrentTokenCarriesNoMarkers relies on.
    account("/zc.jsp?uid=" + uid + "&pwd=" + pwd);
    return demo_client::token_of(account("/lg.jsp?uid=" + uid + "&pwd=" + pwd));
  }

  static inline ServerProcess* server_ = nullptr;
};

TEST_F(DemoServerTest, SignUpAndLoginReplies) {
  struct Row {
    const char* name;
    const char* target;
    const char* reply;
  };
  // In order: later rows depend on the account made by the first.
  const Row rows[] = {
      {"new account", "/zc.jsp?uid=alice&pwd=secret", "注册成功"},
      {"existing account", "/zc.jsp?uid=alice&pwd=other", "账号已存在"},
      {"empty name", "/zc.jsp?uid=&pwd=secret", "账号和密码不能为空"},
      {"empty password", "/zc.jsp?uid=carol&pwd=", "账号和密码不能为空"},
      {"no values at all", "/zc.jsp", "账号和密码不能为空"},
      {"wrong password", "/lg.jsp?uid=alice&pwd=other", "密码错误"},
      {"unknown account", "/lg.jsp?uid=nobody&pwd=secret", "账号不存在"},
      {"empty name at login", "/lg.jsp?uid=&pwd=", "账号不存在"},
  };
  // Each row checks the status, the GBK content type and the exact CP936 body, so a reply with
  // extra bytes around the text fails too.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const Reply reply = get(server_->account_port, row.target);
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.content_type, "text/html; charset=gbk");
    EXPECT_EQ(reply.body, gbk(row.reply));
  }

  // Success is the marker and a hex token, nothing else; each login makes a new token.
  const std::string marker = gbk("登陆成功|");
  // A token is exactly 32 lowercase hex digits; regex_match needs the whole string to match, so a
  // trailing newline or blank would fail.
  const std::regex hex_token("[0-9a-f]{32}");
  std::set<std::string> tokens;
  for (int i = 0; i < 2; ++i) {
    const std::string reply = account("/lg.jsp?uid=alice&pwd=secret");
    // ASSERT stops the loop here, so the token is never cut from a reply that lacks the marker.
    ASSERT_EQ(reply.substr(0, marker.size()), marker);
    const std::string token = reply.substr(marker.size());
    EXPECT_TRUE(std::regex_match(token, hex_token)) << token;
    tokens.insert(token);
  }
  // Two logins of the same account must give two different tokens.
  EXPECT_EQ(tokens.size(), 2u);
}

TEST_F(DemoServerTest, AccountNamesArePercentDecodedBytes) {
  struct Row {
    const char* name;
    const char* uid;            // as sent at sign-up
    const char* same_account;   // another spelling of the same bytes
    const char* other_account;  // bytes that must name a different account
  };
  // same_account spells the uid differently but decodes to the same bytes: "+" and %20 are both a
  // blank, and hex digits may be either case. other_account is what a wrong split would give: "a"
  // if %26 were taken as a separator after decoding, "p q" if %2B decoded to a blank, and the
  // first two bytes if the server cut the name at the 0x7C trail byte.
  const Row rows[] = {
      {"ampersand and blank", "a%26b%20c", "a%26b+c", "a"},
      {"plus sign", "p%2Bq", "p%2bq", "p%20q"},
      {"GBK with a bar as trail byte", "%D5%C5%81%7C", "%d5%c5%81%7c", "%D5%C5"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string uid = row.uid;
    EXPECT_EQ(account("/zc.jsp?uid=" + uid + "&pwd=pw"), gbk("注册成功"));
    EXPECT_EQ(account("/zc.jsp?uid=" + std::string(row.same_account) + "&pwd=pw"),
              gbk("账号已存在"));
    // rfind with position 0 is a prefix test: the login reply must start with the success marker.
    EXPECT_EQ(account("/lg.jsp?uid=" + std::string(row.same_account) + "&pwd=pw")
                  .rfind(gbk("登陆成功|"), 0),
              0u);
    EXPECT_EQ(account("/lg.jsp?uid=" + std::string(row.other_account) + "&pwd=pw"),
              gbk("账号不存在"));
  }
}

TEST_F(DemoServerTest, OrderWithTheCurrentTokenCarriesAmountAndId) {
  const std::string token = logged_in("buyer", "pw");
  ASSERT_FALSE(token.empty());

  const Reply reply = get(server_->payment_port, "/pay.jsp?uid=buyer&price=5&sign=" + token);
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.content_type, "text/html; charset=gbk");
  // The amount is cut from between the yen marker and </b>, as the client reads it.
  EXPECT_EQ(between(reply.body, gbk("<b>￥"), "</b>"), "5");
  // The local date, then 20 digits of a random number.
  const std::string id = between(reply.body, kPayIdKey, "\"");
  EXPECT_TRUE(std::regex_match(id, std::regex("[0-9]{28}"))) << id;
  char today[16];
  const std::time_t now = std::time(nullptr);
  // The server is expected to stamp the id with the local date, so the expected value uses
  // localtime as well.
  std::strftime(today, sizeof today, "%Y%m%d", std::localtime(&now));
  EXPECT_EQ(id.substr(0, 8), today);

  // "12.50" must come back exactly as sent, with its trailing zero, not as a reformatted number.
  const std::string again = payment("/pay.jsp?uid=buyer&price=12.50&sign=" + token);
  EXPECT_EQ(between(again, gbk("<b>￥"), "</b>"), "12.50");
  const std::string second_id = between(again, kPayIdKey, "\"");
  EXPECT_FALSE(second_id.empty());
  EXPECT_NE(second_id, id);
}

TEST_F(DemoServerTest, OrderWithoutTheCurrentTokenCarriesNoMarkers) {
  const std::string stale = logged_in("payer", "pw");
  const std::string token = logged_in("payer", "pw");  // replaces the first token
  const std::string other = logged_in("stranger", "pw");
  ASSERT_FALSE(stale.empty());
  ASSERT_FALSE(token.empty());
  ASSERT_FALSE(other.empty());
  ASSERT_NE(stale, token);
  logged_in("fresh", "pw");
  account("/zc.jsp?uid=never&pwd=pw");  // an account that never logged in

  struct Row {
    const char* name;
    std::string query;
    const char* reply;
  };
  // Every row must get only the plain error text, with neither the amount marker nor "pay_id", so
  // the client finds no order in it. The rows with a bad price carry the current token, so the
  // sign check passes and the price check is what refuses them.
  const Row rows[] = {
      {"wrong sign", "uid=payer&price=5&sign=0123456789abcdef0123456789abcdef",
       "登陆已失效，请重新登陆"},
      {"empty sign", "uid=payer&price=5&sign=", "登陆已失效，请重新登陆"},
      {"no sign", "uid=payer&price=5", "登陆已失效，请重新登陆"},
      {"replaced token", "uid=payer&price=5&sign=" + stale, "登陆已失效，请重新登陆"},
      {"another account's token", "uid=payer&price=5&sign=" + other, "登陆已失效，请重新登陆"},
      {"unknown account", "uid=ghost&price=5&sign=" + token, "登陆已失效，请重新登陆"},
      {"account never logged in, empty sign", "uid=never&price=5&sign=", "登陆已失效，请重新登陆"},
      {"price not a number", "uid=payer&price=%3Cb%3E&sign=" + token, "金额无效"},
      {"zero price", "uid=payer&price=0.00&sign=" + token, "金额无效"},
      {"empty price", "uid=payer&price=&sign=" + token, "金额无效"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The query is sent as written; the price row with %3C and %3E sends an encoded markup tag,
    // which must not come back.
    const std::string body = payment("/pay.jsp?" + row.query);
    EXPECT_EQ(body, gbk(row.reply));
    EXPECT_EQ(body.find(gbk("<b>￥")), std::string::npos);
    EXPECT_EQ(body.find("pay_id"), std::string::npos);
  }
  // The current token still works after all that.
  EXPECT_FALSE(
      between(payment("/pay.jsp?uid=payer&price=5&sign=" + token), kPayIdKey, "\"").empty());
}

TEST_F(DemoServerTest, CancelsOnlyTheAccountsOwnOpenOrder) {
  const std::string token = logged_in("canceller", "pw");
  ASSERT_FALSE(token.empty());
  const std::string id =
      between(payment("/pay.jsp?uid=canceller&price=20&sign=" + token), kPayIdKey, "\"");
  ASSERT_FALSE(id.empty());

  // The other account's attempt comes first, while the order is still open, so its "not found"
  // reply shows the owner check. The final repeat shows that a cancelled order no longer counts as
  // open.
  EXPECT_EQ(payment("/pay.jsp?uid=someone&pay_id=" + id), gbk("订单不存在"));
  EXPECT_EQ(payment("/pay.jsp?uid=canceller&pay_id=unknown"), gbk("订单不存在"));
  EXPECT_EQ(payment("/pay.jsp?uid=canceller&pay_id="), gbk("订单不存在"));
  EXPECT_EQ(payment("/pay.jsp?uid=canceller&pay_id=" + id), gbk("订单已取消"));
  EXPECT_EQ(payment("/pay.jsp?uid=canceller&pay_id=" + id), gbk("订单不存在"));
}

TEST_F(DemoServerTest, ServesThreeQrPicturesAsPng) {
  const std::string signature("\x89PNG\r\n\x1a\n", 8);
  std::set<std::string> bodies;
  for (const char* path : {"/images/alipay.png", "/images/weixin.png", "/images/qq.png"}) {
    SCOPED_TRACE(path);
    const Reply reply = get(server_->account_port, path);
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.content_type, "image/png");
    // 24 bytes cover the 8-byte signature, the chunk length and type (8 more), then width and
    // height (4 each) at offsets 16 and 20.
    ASSERT_GT(reply.body.size(), 24u);
    EXPECT_EQ(reply.body.substr(0, 8), signature);
    // The first chunk is IHDR: big-endian width and height follow its type.
    ASSERT_EQ(reply.body.substr(12, 4), "IHDR");
    // Reads four bytes as a big-endian number: bytes 00 00 00 A0 give 160.
    auto be32 = [&](size_t at) {
      const auto* p = reinterpret_cast<const unsigned char*>(reply.body.data() + at);
      return (p[0] << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
    };
    // Square, and within the client's 176 x 160 box, so that it is shown without a fraction.
    EXPECT_EQ(be32(16), be32(20));
    EXPECT_GE(be32(16), 120);
    EXPECT_LE(be32(16), 160);
    bodies.insert(reply.body);
  }
  EXPECT_EQ(bodies.size(), 3u) << "each channel has its own code";

  // Pictures are served only by the account port; the payment port answers 404 for the same path.
  EXPECT_EQ(get(server_->account_port, "/images/other.png").status, 404);
  EXPECT_EQ(get(server_->payment_port, "/images/qq.png").status, 404);
}

// `text` as a regular expression that matches it literally.
std::string literal(const std::string& text) {
  // Each special character is replaced by itself with a backslash in front ($& is the match), so
  // "a.b" becomes "a\.b".
  static const std::regex special(R"([.^$|()\[\]{}*+?\\])");
  return std::regex_replace(text, special, R"(\$&)");
}

TEST_F(DemoServerTest, LogsEachReplyStampedWithSecretsMaskedAndBytesEscaped) {
  struct Row {
    const char* name;
    bool payment;
    std::string request_line;  // sent byte for byte
    std::string logged;        // the log line after its time stamp
  };
  // In these rows, a pwd value is replaced by "***", whether or not its name is percent-encoded,
  // and so is everything after it up to the space. A pair with no name, or with neither name nor
  // value, is masked too, while uid and price stay readable. Bytes outside printable ASCII are
  // logged as %XX, so a terminal escape cannot reach whoever reads the log.
  const Row rows[] = {
      {"password", false, "GET /lg.jsp?uid=logger&pwd=Secret-1 HTTP/1.1",
       "account GET /lg.jsp?uid=logger&pwd=*** 200"},
      {"password under an encoded name", false, "GET /lg.jsp?uid=logger&p%77d=Secret-2 HTTP/1.1",
       "account GET /lg.jsp?uid=logger&p%77d=*** 200"},
      {"name after an equals sign", false, "GET /lg.jsp?uid=logger&=pwd=Secret-3 HTTP/1.1",
       "account GET /lg.jsp?uid=logger&=*** 200"},
      {"password holding '&' and a shown name", false,
       "GET /lg.jsp?uid=logger&pwd=Secret-6&uid=Secret-7&Secret-8 HTTP/1.1",
       "account GET /lg.jsp?uid=logger&pwd=*** 200"},
      {"pair without a name or value", false, "GET /lg.jsp?uid=logger&Secret-9 HTTP/1.1",
       "account GET /lg.jsp?uid=logger&*** 200"},
      {"token", true, "GET /pay.jsp?uid=logger&price=5&sign=Secret-4 HTTP/1.1",
       "payment GET /pay.jsp?uid=logger&price=5&sign=*** 200"},
      {"GBK bytes", false, "GET /zc.jsp?uid=\xD5\xC5log&pwd=Secret-5 HTTP/1.1",
       "account GET /zc.jsp?uid=%D5%C5log&pwd=*** 200"},
      {"escape sequence in the method", false, "G\x1b[2JET /x HTTP/1.1",
       "account G%1B[2JET /x 400"},
      {"control bytes in the target", true, "GET /x\x1b]0;owned\x07 HTTP/1.1",
       "payment GET /x%1B]0;owned%07 404"},
  };
  // The date, then "T", the time to milliseconds and a numeric +hhmm or -hhmm offset.
  const std::string stamp = R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}[+-]\d{4})";
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const int port = row.payment ? server_->payment_port : server_->account_port;
    // exchange sends the bytes as they stand, so raw GBK and control bytes reach the server
    // unencoded. "Connection: close" makes the server end the connection, so the read returns
    // before its patience runs out.
    const std::string reply = demo_client::exchange(
        port, row.request_line + "\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(reply.rfind("HTTP/1.1 ", 0), 0u) << reply;
    // The log line may be written after the reply, so the test waits for it. The newlines on both
    // sides make the pattern match one whole line.
    EXPECT_TRUE(
        server_->out().wait_for(std::regex("\n" + stamp + " " + literal(row.logged) + "\n")))
        << server_->out().text();
  }
  const std::string log = server_->out().text();
  EXPECT_EQ(log.find("Secret-"), std::string::npos) << log;
  // Checks the whole log as written so far: after every row, nothing but newlines and printable
  // ASCII may appear.
  for (const char c : log) {
    ASSERT_TRUE(c == '\n' || (c >= 0x20 && c < 0x7F)) << "byte " << int(c) << " in\n" << log;
  }
}

TEST_F(DemoServerTest, ParallelRequestsKeepAccountsAndOrdersConsistent) {
  constexpr int kThreads = 4;
  constexpr int kOrdersPerThread = 20;
  std::vector<std::string> sign_ups(kThreads);
  std::vector<std::vector<std::string>> ids(kThreads);
  {
    // A jthread joins when it is destroyed, so the block ends only after all four sign-ups have
    // their replies.
    std::vector<std::jthread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] { sign_ups[t] = account("/zc.jsp?uid=crowd&pwd=pw"); });
    }
  }
  int created = 0;
  for (const std::string& reply : sign_ups) created += reply == gbk("注册成功") ? 1 : 0;
  // Exactly one of the four simultaneous sign-ups of the same uid may succeed; two successes would
  // mean the check for an existing account and the insert are not one step.
  EXPECT_EQ(created, 1);

  const std::string token = logged_in("crowd", "pw");
  ASSERT_FALSE(token.empty());
  {
    std::vector<std::jthread> threads;
    for (int t = 0; t < kThreads; ++t) {
      // All threads share one token, so 80 orders must give 80 distinct, non-empty ids.
      threads.emplace_back([&, t] {
        for (int i = 0; i < kOrdersPerThread; ++i) {
          ids[t].push_back(
              between(payment("/pay.jsp?uid=crowd&price=5&sign=" + token), kPayIdKey, "\""));
        }
      });
    }
  }
  std::set<std::string> unique;
  for (const auto& list : ids) {
    for (const std::string& id : list) {
      EXPECT_FALSE(id.empty());
      unique.insert(id);
    }
  }
  EXPECT_EQ(unique.size(), static_cast<size_t>(kThreads * kOrdersPerThread));
}

TEST(DemoServerProcess, EndsCleanlyOnInterruptAndTerminate) {
  // Both signals must end the process with exit code 0, not by the signal.
  for (int number : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(strsignal(number));
    ServerProcess server({"--account-port", "0", "--payment-port", "0", "--memory"});
    ASSERT_TRUE(server.started());
    ASSERT_TRUE(server.read_ports()) << server.err().text();
    server.signal(number);
    EXPECT_EQ(server.wait_exit(), 0);
  }
}

// A socket listening on an ephemeral loopback port, to make that port busy.
class BusyPort {
 public:
  // Binding to port 0 lets the kernel choose a port, and getsockname reads it back; listen is what
  // makes it busy for a server. If any step fails, port_ stays 0, which ExplainsWhyItCannotStart
  // rejects before running its rows.
  BusyPort() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof addr;
    if (fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        ::listen(fd_, 1) == 0 &&
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &length) == 0) {
      port_ = ntohs(addr.sin_port);
    }
  }
  ~BusyPort() {
    if (fd_ >= 0) ::close(fd_);
  }
  BusyPort(const BusyPort&) = delete;
  BusyPort& operator=(const BusyPort&) = delete;

  std::string port() const { return std::to_string(port_); }

 private:
  int fd_;
  int port_ = 0;
};

// A database file whose schema version is `version`; false when it cannot be made.
bool make_database(const std::string& path, int version) {
  // Opening creates the file, and setting user_version writes the version into the database
  // header, so the file carries that number and nothing else.
  sqlite3* db = nullptr;
  const bool made = sqlite3_open(path.c_str(), &db) == SQLITE_OK &&
                    sqlite3_exec(db, ("PRAGMA user_version = " + std::to_string(version)).c_str(),
                                 nullptr, nullptr, nullptr) == SQLITE_OK;
  sqlite3_close(db);
  return made;
}

TEST(DemoServerProcess, ExplainsWhyItCannotStart) {
  BusyPort busy;
  ASSERT_NE(busy.port(), "0");
  test_support::DataDir dir;
  const std::string garbage = dir.file("garbage.sqlite3");
  std::FILE* file = std::fopen(garbage.c_str(), "w");
  ASSERT_NE(file, nullptr);
  std::fputs("these bytes are no SQLite database, not even at the start of one\n", file);
  std::fclose(file);
  const std::string newer = dir.file("newer.sqlite3");
  // 99 is above the version 1 that the server writes, so the server must refuse the file as newer.
  ASSERT_TRUE(make_database(newer, 99));

  struct Row {
    const char* name;
    std::vector<std::string> args;
    int exit_code;
    std::vector<std::string> in_stderr;
    std::vector<std::string> not_in_stderr = {};
  };
  // The client's ports are fixed: no message may suggest another one.
  const std::vector<std::string> no_other_port = {"--account-port", "--payment-port"};
  // Exit code 1 marks a failure at run time (a busy port, a bad database file), and 2 marks a
  // wrong command line, which also prints the usage.
  const Row rows[] = {
      {"account port in use",
       {"--account-port", busy.port(), "--payment-port", "0", "--memory"},
       1,
       {"127.0.0.1:" + busy.port(), "account port", "in use", "8012 and 999"},
       no_other_port},
      {"payment port in use",
       {"--account-port", "0", "--payment-port", busy.port(), "--memory"},
       1,
       {"127.0.0.1:" + busy.port(), "payment port", "in use", "8012 and 999"},
       no_other_port},
      {"same port twice",
       {"--account-port", "4321", "--payment-port", "4321"},
       2,
       {"must differ", "usage:"}},
      {"not a database",
       {"--account-port", "0", "--payment-port", "0", "--data", garbage},
       1,
       {garbage, "not a database"}},
      {"database of a newer version",
       {"--account-port", "0", "--payment-port", "0", "--data", newer},
       1,
       {newer, "newer version"}},
      {"no folder for the file",
       {"--account-port", "0", "--payment-port", "0", "--data", dir.file("missing/x.sqlite3")},
       1,
       {dir.file("missing/x.sqlite3"), "cannot open"}},
      {"file and memory", {"--data", "x.sqlite3", "--memory"}, 2, {"--memory", "usage:"}},
      {"file missing", {"--data"}, 2, {"--data", "usage:"}},
      {"port out of range", {"--payment-port", "70000"}, 2, {"70000", "usage:"}},
      {"port not a number", {"--account-port", "80x"}, 2, {"80x", "usage:"}},
      {"port missing", {"--account-port"}, 2, {"--account-port", "usage:"}},
      {"unknown option", {"--port", "5"}, 2, {"--port", "usage:"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ServerProcess server(row.args);
    ASSERT_TRUE(server.started());
    EXPECT_EQ(server.wait_exit(), row.exit_code);
    // all() collects the whole standard error of the ended process, so every row's text is checked
    // against the complete message.
    const std::string err = server.err().all();
    for (const std::string& text : row.in_stderr) {
      EXPECT_NE(err.find(text), std::string::npos) << "missing '" << text << "' in:\n" << err;
    }
    for (const std::string& text : row.not_in_stderr) {
      EXPECT_EQ(err.find(text), std::string::npos) << "'" << text << "' in:\n" << err;
    }
  }
}

TEST(DemoServerProcess, HelpNamesTheOptions) {
  ServerProcess server({"--help"});
  ASSERT_TRUE(server.started());
  EXPECT_EQ(server.wait_exit(), 0);
  // Help goes to standard output with exit code 0, unlike the usage errors above, which go to
  // standard error with exit code 2.
  const std::string out = server.out().all();
  EXPECT_NE(out.find("--account-port N"), std::string::npos) << out;
  EXPECT_NE(out.find("--payment-port N"), std::string::npos) << out;
  EXPECT_NE(out.find("--data FILE"), std::string::npos) << out;
  EXPECT_NE(out.find("--memory"), std::string::npos) << out;
}

}  // namespace
