// The demo server's database file: what a reply acknowledged is on disk when the server is
// killed at any moment, and no password or token is there in clear.

#include <signal.h>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/demo_server_process.h"
#include "tests/tools/demo_server_client.h"

namespace {

using demo_client::between;
using demo_client::gbk;
using demo_client::get;
using demo_client::kPayIdKey;
using test_support::DataDir;
using test_support::ServerProcess;

std::string file_bytes(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), {});
}

// What the server acknowledged before it was killed.
struct Acknowledged {
  std::mutex mutex;
  std::map<std::string, std::string> passwords;  // by account
  std::map<std::string, std::string> tokens;     // by account, the last login's
  std::set<std::string> orders;
  std::set<std::string> cancelled;
  std::atomic<int> count = 0;

  void add(std::set<std::string>* set, const std::string& value) {
    std::lock_guard lock(mutex);
    set->insert(value);
    ++count;
  }
};

// Signs up, logs in, orders three times and cancels the first order, for each of `accounts`,
// until a request goes unanswered; records every acknowledged change.
void shop(int account_port, int payment_port, const std::vector<std::string>& accounts,
          Acknowledged* done) {
  for (const std::string& uid : accounts) {
    const std::string pwd = "Clear-" + uid + "-password";
    if (get(account_port, "/zc.jsp?uid=" + uid + "&pwd=" + pwd).body != gbk("注册成功")) return;
    {
      std::lock_guard lock(done->mutex);
      done->passwords[uid] = pwd;
      ++done->count;
    }
    const std::string token =
        demo_client::token_of(get(account_port, "/lg.jsp?uid=" + uid + "&pwd=" + pwd).body);
    if (token.empty()) return;
    {
      std::lock_guard lock(done->mutex);
      done->tokens[uid] = token;
      ++done->count;
    }
    std::vector<std::string> ids;
    for (const char* price : {"5", "20", "50"}) {
      const std::string page =
          get(payment_port, "/pay.jsp?uid=" + uid + "&price=" + price + "&sign=" + token).body;
      const std::string id = between(page, kPayIdKey, "\"");
      if (id.empty()) return;
      done->add(&done->orders, id);
      ids.push_back(id);
    }
    if (get(payment_port, "/pay.jsp?uid=" + uid + "&pay_id=" + ids[0]).body != gbk("订单已取消")) {
      return;
    }
    done->add(&done->cancelled, ids[0]);
  }
}

class Database {
 public:
  explicit Database(const std::string& path) {
    if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
      ADD_FAILURE() << "cannot open " << path;
    }
  }
  ~Database() { sqlite3_close(db_); }
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  // The first column of every row of `sql`, as bytes.
  std::vector<std::string> column(const char* sql) const {
    std::vector<std::string> values;
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db_, sql, -1, &statement, nullptr) != SQLITE_OK) {
      ADD_FAILURE() << sql << ": " << sqlite3_errmsg(db_);
      return values;
    }
    while (sqlite3_step(statement) == SQLITE_ROW) {
      const auto* bytes = static_cast<const char*>(sqlite3_column_blob(statement, 0));
      values.emplace_back(bytes != nullptr ? bytes : "",
                          static_cast<size_t>(sqlite3_column_bytes(statement, 0)));
    }
    sqlite3_finalize(statement);
    return values;
  }

 private:
  sqlite3* db_ = nullptr;
};

// GCC 12 at -O3 reports that the memcpy std::string inlines for `"literal" + std::string` may
// overlap (-Wrestrict), with sizes past any string's: a false positive of that compiler.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
TEST(DemoServerStorage, EverythingAcknowledgedSurvivesKillNine) {
  constexpr int kClients = 8;
  constexpr int kAccountsPerClient = 6;
  // Sign-up, login, three orders and a cancellation per account.
  constexpr int kChanges = kClients * kAccountsPerClient * 6;
  DataDir dir;
  const std::string path = dir.file("demo.sqlite3");
  Acknowledged done;
  {
    ServerProcess server({"--account-port", "0", "--payment-port", "0", "--data", path});
    ASSERT_TRUE(server.started());
    ASSERT_TRUE(server.read_ports()) << server.err().text();
    std::vector<std::jthread> clients;
    for (int c = 0; c < kClients; ++c) {
      std::vector<std::string> accounts;
      for (int a = 0; a < kAccountsPerClient; ++a) {
        // Appended piece by piece: at -O3 GCC 12 reports a false -Wrestrict overlap in
        // `"c" + std::to_string(c)`, which inserts the literal in front.
        std::string account = "c";
        account.append(std::to_string(c)).append("a").append(std::to_string(a));
        accounts.push_back(std::move(account));
      }
      clients.emplace_back(shop, server.account_port, server.payment_port, accounts, &done);
    }
    // Killed in the middle of the load: requests on their way get no reply.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (done.count < kChanges / 2 && std::chrono::steady_clock::now() < give_up) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_GE(done.count, kChanges / 2) << "the load stalled before the kill";
    server.signal(SIGKILL);
    EXPECT_EQ(server.wait_exit(), std::nullopt) << "ended by SIGKILL";
  }
  ASSERT_GT(done.passwords.size(), 0u);
  ASSERT_LT(done.count, kChanges) << "the kill came after all the work";
  RecordProperty("acknowledged_changes", done.count.load());

  // No password and no token in clear, in the database or its write-ahead log.
  const std::string files = file_bytes(path) + file_bytes(path + "-wal");
  ASSERT_GT(files.size(), 0u);
  for (const auto& [uid, pwd] : done.passwords) {
    EXPECT_EQ(files.find(pwd), std::string::npos) << pwd;
  }
  for (const auto& [uid, token] : done.tokens) {
    EXPECT_EQ(files.find(token), std::string::npos) << token;
  }

  {
    ServerProcess server({"--account-port", "0", "--payment-port", "0", "--data", path});
    ASSERT_TRUE(server.started());
    ASSERT_TRUE(server.read_ports()) << server.err().text();
    EXPECT_NE(server.out().text().find(path), std::string::npos) << "says where the data lives";
    for (const auto& [uid, token] : done.tokens) {
      SCOPED_TRACE(uid);
      const std::string page =
          get(server.payment_port, "/pay.jsp?uid=" + uid + "&price=5&sign=" + token).body;
      EXPECT_FALSE(between(page, kPayIdKey, "\"").empty()) << "the token of before the kill";
    }
    for (const auto& [uid, pwd] : done.passwords) {
      SCOPED_TRACE(uid);
      EXPECT_FALSE(
          demo_client::token_of(get(server.account_port, "/lg.jsp?uid=" + uid + "&pwd=" + pwd).body)
              .empty());
      EXPECT_EQ(get(server.account_port, "/zc.jsp?uid=" + uid + "&pwd=other").body,
                gbk("账号已存在"));
    }
    server.signal(SIGTERM);
    EXPECT_EQ(server.wait_exit(), 0);
  }

  // Counted in the file itself.
  const Database db(path);
  EXPECT_EQ(db.column("PRAGMA user_version"), std::vector<std::string>{"1"});
  EXPECT_EQ(db.column("PRAGMA journal_mode"), std::vector<std::string>{"wal"});
  const std::vector<std::string> uids = db.column("SELECT uid FROM accounts");
  const std::set<std::string> accounts(uids.begin(), uids.end());
  for (const auto& [uid, pwd] : done.passwords) EXPECT_TRUE(accounts.count(uid)) << uid;
  const std::vector<std::string> ids = db.column("SELECT id FROM orders");
  const std::set<std::string> orders(ids.begin(), ids.end());
  for (const std::string& id : done.orders) EXPECT_TRUE(orders.count(id)) << id;
  const std::vector<std::string> cancelled_ids =
      db.column("SELECT id FROM orders WHERE cancelled IS NOT NULL");
  const std::set<std::string> cancelled(cancelled_ids.begin(), cancelled_ids.end());
  for (const std::string& id : done.cancelled) EXPECT_TRUE(cancelled.count(id)) << id;
  RecordProperty("accounts_counted", static_cast<int>(accounts.size()));
  RecordProperty("orders_counted", static_cast<int>(orders.size()));

  const std::string file = file_bytes(path);
  for (const auto& [uid, pwd] : done.passwords) {
    EXPECT_EQ(file.find(pwd), std::string::npos) << pwd;
  }
}
#pragma GCC diagnostic pop

}  // namespace
