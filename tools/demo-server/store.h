#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <semaphore>
#include <string>
#include <thread>
#include <vector>

struct sqlite3;

namespace demo {

// Accounts and payment orders in one SQLite database: a file in WAL mode, or memory only.
//
// Durability: a call that reports a change returns only once the change is committed with
// synchronous=FULL, that is written and fsync'ed; nothing it acknowledged is lost when the
// process is killed or the machine stops. One thread runs every statement; the changes that
// callers hand in while a commit is on its way go into the next one together, so concurrent
// callers share one fsync (group commit) instead of queueing for one each.
//
// Secrets: a password is kept only as an argon2id hash (libsodium's crypto_pwhash, with its own
// random salt and the limits below), a session token only as its BLAKE2b hash.
//
// Every member may be called from any thread. Account names, passwords, tokens and prices are
// plain bytes.
class Store {
 public:
  // argon2id limits: 2 passes over 19 MiB, about 11 ms of CPU per hash on a 2020s x86 core, so
  // that a login costs well under 100 ms. At most one hash per processor core and at most
  // kHashSlots run at once, which bounds the memory they take to kHashSlots x 19 MiB.
  static constexpr unsigned long long kHashPasses = 2;
  static constexpr std::size_t kHashMemory = std::size_t{19} << 20;
  static constexpr std::ptrdiff_t kHashSlots = 4;

  static constexpr int kSchemaVersion = 1;

  enum class SignUp { created, exists, empty_value, failed };
  enum class Login { ok, wrong_password, unknown_account, failed };
  enum class Order { created, bad_sign, bad_price, failed };
  enum class Cancel { cancelled, no_such_order, failed };

  // Opens the database file at `path`, creating it and its tables when missing; an empty `path`
  // gives a database in memory. Null, with the reason in *error, when the file cannot be opened
  // or written, is not such a database, or was made by a newer version of this program.
  static std::unique_ptr<Store> open(const std::string& path, std::string* error);

  // Finishes the changes already handed in, then closes the database.
  ~Store();
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  // An account with a name and a password, both non-empty.
  SignUp sign_up(const std::string& uid, const std::string& pwd);

  // On `ok`, *token holds the account's fresh token (32 lower-case hex digits), which replaces
  // any earlier one; otherwise *token is left unchanged.
  Login login(const std::string& uid, const std::string& pwd, std::string* token);

  // Requires the account's current token as `sign` (checked first) and a price of the form 12,
  // 12.5 or 12.50 above zero. On `created`, *order_id holds the new order's id: the local date
  // (YYYYMMDD) and 20 digits of a 64-bit random number; otherwise *order_id is unchanged.
  Order create_order(const std::string& uid, const std::string& sign, const std::string& price,
                     std::string* order_id);

  // Cancels an open order of that account; `no_such_order` when the account has no open order
  // with that id (another account's order included). Cancelled orders stay in the database.
  Cancel cancel_order(const std::string& uid, const std::string& order_id);

  static bool valid_price(const std::string& price);

  // From now on no password is hashed or checked: a sign-up or login waiting for a hash fails at
  // once instead, so that the server ends promptly however many of them are queued.
  void stop_hashing() { hashing_stopped_ = true; }

 private:
  // Statements handed to the database thread, run inside one savepoint of a transaction.
  struct Job {
    std::function<bool(sqlite3*)> run;  // false: a statement failed; the job is rolled back
    bool done = false;
    bool ok = false;  // run succeeded and the transaction was committed
  };

  explicit Store(sqlite3* db);
  // Runs `run` on the database thread and waits until its transaction is committed; false when
  // a statement or the commit failed.
  bool transact(std::function<bool(sqlite3*)> run);
  void run_jobs();
  bool hash_password(const std::string& pwd, std::string* hash);
  // Nothing once hashing has stopped.
  std::optional<bool> password_matches(const std::string& hash, const std::string& pwd);

  std::unique_ptr<sqlite3, int (*)(sqlite3*)> db_;
  std::counting_semaphore<kHashSlots> hash_slots_;
  std::atomic<bool> hashing_stopped_ = false;
  std::mutex mutex_;
  std::condition_variable queued_;
  std::condition_variable committed_;
  std::vector<Job*> pending_;
  bool closing_ = false;
  std::thread thread_;
};

}  // namespace demo
