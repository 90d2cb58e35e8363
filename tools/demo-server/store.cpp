/*
 * Keeps accounts and orders in SQLite and hashes passwords and tokens with libsodium. open
 * prepares the connection and creates or checks the schema inside one immediate transaction; the
 * Store then owns the connection and one worker thread. Each public operation passes its database
 * work as a closure to transact, which queues it and blocks until run_jobs has run it in a shared
 * transaction. After open only the worker thread uses the connection. Password hashing runs on the
 * caller's thread outside the queue, limited by hash_slots_.
 */
#include "tools/demo-server/store.h"

#include <sodium.h>
#include <sqlite3.h>

#include <algorithm>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <optional>
#include <string_view>

namespace demo {
namespace {

// How long a statement waits for another process that holds the database's write lock.
constexpr int kBusyTimeoutMs = 2000;

// STRICT makes SQLite reject values of the wrong type; uid is a BLOB, so names are stored and
// compared byte for byte.
constexpr const char* kSchema = R"(
CREATE TABLE accounts (
  uid BLOB PRIMARY KEY NOT NULL,  -- the account name's bytes, as the client sends them
  password_hash TEXT NOT NULL,    -- argon2id in libsodium's string form (salt and limits inside)
  token_hash BLOB                 -- BLAKE2b of the current session token; NULL before a login
) STRICT;
CREATE TABLE orders (
  id TEXT PRIMARY KEY NOT NULL,
  uid BLOB NOT NULL REFERENCES accounts (uid),
  price TEXT NOT NULL,
  created INTEGER NOT NULL,       -- Unix time
  cancelled INTEGER               -- Unix time of the cancellation; NULL while the order is open
) STRICT;
)";

// Gives only success or failure; the message stays on the connection, where fail in open reads it
// with sqlite3_errmsg.
bool exec(sqlite3* db, const char* sql) {
  return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

// One prepared statement. A statement that failed to prepare fails every later call.
class Statement {
 public:
  Statement(sqlite3* db, const char* sql) {
    // On failure stmt_ becomes null and finalize on null does nothing, so every later bind or step
    // fails the same way a bad bind would.
    if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK) {
      sqlite3_finalize(stmt_);
      stmt_ = nullptr;
    }
  }
  ~Statement() { sqlite3_finalize(stmt_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  // The parameters ?1, ?2, ... The bytes must stay alive until the statement is done.
  bool bind_blob(int index, std::string_view bytes) {
    // SQLITE_STATIC means SQLite keeps the pointer without copying it; callers bind strings that
    // outlive the step, such as uid and hash in sign_up.
    return stmt_ != nullptr && sqlite3_bind_blob64(stmt_, index, bytes.data(), bytes.size(),
                                                   SQLITE_STATIC) == SQLITE_OK;
  }
  bool bind_text(int index, std::string_view text) {
    return stmt_ != nullptr && sqlite3_bind_text64(stmt_, index, text.data(), text.size(),
                                                   SQLITE_STATIC, SQLITE_UTF8) == SQLITE_OK;
  }
  bool bind_int(int index, std::int64_t value) {
    return stmt_ != nullptr && sqlite3_bind_int64(stmt_, index, value) == SQLITE_OK;
  }

  // SQLITE_ROW, SQLITE_DONE or an error code.
  int step() { return stmt_ != nullptr ? sqlite3_step(stmt_) : SQLITE_ERROR; }

  std::int64_t column_int(int index) const { return sqlite3_column_int64(stmt_, index); }

  // A column of the current row as bytes; empty for NULL.
  std::string column(int index) const {
    // The blob is read before its size; NULL and a zero-length value both come back as an empty
    // string.
    const void* bytes = sqlite3_column_blob(stmt_, index);
    const int size = sqlite3_column_bytes(stmt_, index);
    return bytes != nullptr ? std::string(static_cast<const char*>(bytes), size) : std::string();
  }

 private:
  sqlite3_stmt* stmt_ = nullptr;
};

// The database's schema version, or -1 when it cannot be read.
int schema_version(sqlite3* db) {
  // A new database reads 0 here, which is what open tests to decide whether to create the tables.
  Statement version(db, "PRAGMA user_version");
  return version.step() == SQLITE_ROW ? static_cast<int>(version.column_int(0)) : -1;
}

// Unkeyed BLAKE2b of the default length; only this hash is stored, and a presented sign is hashed
// the same way before it is compared.
std::string token_hash(std::string_view token) {
  unsigned char hash[crypto_generichash_BYTES];
  crypto_generichash(hash, sizeof hash, reinterpret_cast<const unsigned char*>(token.data()),
                     token.size(), nullptr, 0);
  return std::string(reinterpret_cast<const char*>(hash), sizeof hash);
}

bool same_hash(const std::string& a, const std::string& b) {
  // The size test comes first because sodium_memcmp compares a fixed length; the empty string read
  // from a NULL token_hash fails here.
  return a.size() == b.size() && sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::string random_token() {
  unsigned char bytes[16];
  randombytes_buf(bytes, sizeof bytes);
  // 16 random bytes become 32 hex digits plus the terminator.
  char hex[2 * sizeof bytes + 1];
  sodium_bin2hex(hex, sizeof hex, bytes, sizeof bytes);
  return hex;
}

// The local date and a 64-bit random number: 20240501 + 20 digits.
std::string new_order_id() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  std::uint64_t number = 0;
  randombytes_buf(&number, sizeof number);
  char id[40];
  // strftime writes 8 date digits, then the number is zero-padded to 20, giving 28 characters in
  // the 40-byte buffer.
  const std::size_t date_len = std::strftime(id, sizeof id, "%Y%m%d", &local);
  std::snprintf(id + date_len, sizeof id - date_len, "%020" PRIu64, number);
  return id;
}

}  // namespace

std::unique_ptr<Store> Store::open(const std::string& path, std::string* error) {
  // sodium_init succeeds again when already started; only a negative result is a failure.
  if (sodium_init() < 0) {
    *error = "libsodium cannot start";
    return nullptr;
  }
  sqlite3* raw = nullptr;
  // An empty path opens a private in-memory database. NOMUTEX leaves locking to the code, which
  // relies on the single worker thread.
  const int opened =
      sqlite3_open_v2(path.empty() ? ":memory:" : path.c_str(), &raw,
                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  // The guard closes the connection on every early return, which also rolls back the open
  // transaction; release hands it to the Store only at the end.
  std::unique_ptr<sqlite3, int (*)(sqlite3*)> db(raw, sqlite3_close);
  auto fail = [&](const char* what) {
    *error = std::string(what) + ": " + (raw != nullptr ? sqlite3_errmsg(raw) : "out of memory");
    return nullptr;
  };
  if (opened != SQLITE_OK) return fail("cannot open the database");
  sqlite3_busy_timeout(raw, kBusyTimeoutMs);

  if (!path.empty()) {
    Statement wal(raw, "PRAGMA journal_mode = WAL");
    if (wal.step() != SQLITE_ROW) return fail("cannot read the database");
    if (wal.column(0) != "wal") {
      *error = "the database cannot use a write-ahead log (journal mode " + wal.column(0) + ")";
      return nullptr;
    }
  }
  // BEGIN IMMEDIATE takes the write lock, so reading the version and creating the tables cannot
  // interleave with another process doing the same.
  if (!exec(raw, "PRAGMA synchronous = FULL; PRAGMA foreign_keys = ON; BEGIN IMMEDIATE")) {
    return fail("cannot use the database");
  }
  const int version = schema_version(raw);
  const std::string stamp = "PRAGMA user_version = " + std::to_string(kSchemaVersion);
  // The tables and the version stamp are made in the same transaction, so a failure leaves neither
  // behind.
  if (version == 0 && !(exec(raw, kSchema) && exec(raw, stamp.c_str()))) {
    return fail("cannot create the tables");
  }
  if (version > kSchemaVersion) {
    *error = "the database was made by a newer version of demo-server (schema " +
             std::to_string(version) + ")";
    return nullptr;
  }
  // A version of -1 passes both checks above and fails here.
  if (version < 0 || !exec(raw, "COMMIT")) return fail("cannot set up the database");
  return std::unique_ptr<Store>(new Store(db.release()));
}

// hardware_concurrency gives 0 when unknown, so the clamp keeps between 1 and kHashSlots slots.
Store::Store(sqlite3* db)
    : db_(db, sqlite3_close),
      hash_slots_(std::clamp<std::ptrdiff_t>(std::thread::hardware_concurrency(), 1, kHashSlots)),
      thread_([this] { run_jobs(); }) {}

Store::~Store() {
  {
    // closing_ is set under the lock so the worker cannot miss it between testing its predicate
    // and waiting; it still runs any queued jobs before it returns.
    std::lock_guard lock(mutex_);
    closing_ = true;
  }
  queued_.notify_one();
  thread_.join();
}

bool Store::transact(std::function<bool(sqlite3*)> run) {
  // The Job lives on this stack frame; the pointer in pending_ stays valid because this call does
  // not return until done is set.
  Job job{std::move(run)};
  std::unique_lock lock(mutex_);
  pending_.push_back(&job);
  queued_.notify_one();
  // notify_all wakes every waiting caller after each batch, so each one rechecks its own done
  // flag.
  committed_.wait(lock, [&] { return job.done; });
  return job.ok;
}

void Store::run_jobs() {
  sqlite3* db = db_.get();
  std::vector<Job*> batch;
  for (;;) {
    {
      std::unique_lock lock(mutex_);
      queued_.wait(lock, [&] { return !pending_.empty() || closing_; });
      if (pending_.empty()) return;
      // The swap takes every queued job at once and leaves pending_ empty, so new callers can
      // queue for the next round while this batch runs.
      batch.swap(pending_);
    }
    // One transaction, one fsync, for every job that came in meanwhile; a job that fails is
    // rolled back to its savepoint without touching the others.
    const bool began = exec(db, "BEGIN IMMEDIATE");
    for (Job* job : batch) {
      // If BEGIN failed, no job runs and all of them fail; a failing job is undone by ROLLBACK TO
      // and its savepoint released, so with three jobs where the second fails, the first and third
      // still commit.
      job->ok = began && exec(db, "SAVEPOINT job") && job->run(db);
      if (began && !job->ok) exec(db, "ROLLBACK TO job");
      if (began) exec(db, "RELEASE job");
    }
    const bool committed = began && exec(db, "COMMIT");
    if (began && !committed) exec(db, "ROLLBACK");
    {
      // done is set under the mutex so no waiter checks its predicate and sleeps past the notify.
      std::lock_guard lock(mutex_);
      for (Job* job : batch) {
        // A failed COMMIT turns every job of the batch into a failure, even one whose own work
        // succeeded.
        job->ok = job->ok && committed;
        job->done = true;
      }
    }
    committed_.notify_all();
    batch.clear();
  }
}

bool Store::hash_password(const std::string& pwd, std::string* hash) {
  char text[crypto_pwhash_STRBYTES];
  // hashing_stopped_ is read after a slot is taken, so callers still waiting for a slot when it is
  // set return without hashing.
  hash_slots_.acquire();
  const int result = hashing_stopped_
                         ? -1
                         : crypto_pwhash_str_alg(text, pwd.data(), pwd.size(), kHashPasses,
                                                 kHashMemory, crypto_pwhash_ALG_ARGON2ID13);
  hash_slots_.release();
  if (result != 0) return false;
  *hash = text;
  return true;
}

// nullopt means no answer because hashing has stopped, as against false for a wrong password;
// login turns it into failed.
std::optional<bool> Store::password_matches(const std::string& hash, const std::string& pwd) {
  hash_slots_.acquire();
  std::optional<bool> matches;
  if (!hashing_stopped_) {
    matches = crypto_pwhash_str_verify(hash.c_str(), pwd.data(), pwd.size()) == 0;
  }
  hash_slots_.release();
  return matches;
}

// Accepts one to nine integer digits, optionally a point and one or two digits, with at least one
// non-zero digit: "12.5" and "007" pass, while "0.00", ".5" and "1." fail.
bool Store::valid_price(const std::string& price) {
  size_t i = 0;
  while (i < price.size() && price[i] >= '0' && price[i] <= '9') ++i;
  const size_t int_digits = i;
  if (int_digits == 0 || int_digits > 9) return false;
  size_t frac_digits = 0;
  if (i < price.size() && price[i] == '.') {
    ++i;
    while (i < price.size() && price[i] >= '0' && price[i] <= '9') ++i, ++frac_digits;
    if (frac_digits == 0 || frac_digits > 2) return false;
  }
  if (i != price.size()) return false;
  return price.find_first_of("123456789") != std::string::npos;
}

Store::SignUp Store::sign_up(const std::string& uid, const std::string& pwd) {
  if (uid.empty() || pwd.empty()) return SignUp::empty_value;
  std::string hash;
  // The hash is made before the job is queued, so the slow argon2id does not hold up the worker.
  if (!hash_password(pwd, &hash)) return SignUp::failed;
  bool created = false;
  const bool ok = transact([&](sqlite3* db) {
    Statement insert(db,
                     "INSERT INTO accounts (uid, password_hash) VALUES (?1, ?2) "
                     "ON CONFLICT (uid) DO NOTHING");
    if (!insert.bind_blob(1, uid) || !insert.bind_text(2, hash) || insert.step() != SQLITE_DONE) {
      return false;
    }
    // A taken uid inserts nothing, so zero changes means exists; of two sign-ups for one name, the
    // job run first creates it.
    created = sqlite3_changes(db) == 1;
    return true;
  });
  if (!ok) return SignUp::failed;
  return created ? SignUp::created : SignUp::exists;
}

Store::Login Store::login(const std::string& uid, const std::string& pwd, std::string* token) {
  std::string hash;
  bool found = false;
  // Reading the hash, checking the password and writing the token are three steps, and only the
  // reads and writes go through the worker.
  const bool read = transact([&](sqlite3* db) {
    Statement account(db, "SELECT password_hash FROM accounts WHERE uid = ?1");
    if (!account.bind_blob(1, uid)) return false;
    const int step = account.step();
    found = step == SQLITE_ROW;
    if (found) hash = account.column(0);
    return step == SQLITE_ROW || step == SQLITE_DONE;
  });
  if (!read) return Login::failed;
  if (!found) return Login::unknown_account;
  const std::optional<bool> matches = password_matches(hash, pwd);
  if (!matches) return Login::failed;
  if (!*matches) return Login::wrong_password;

  std::string fresh = random_token();
  const std::string fresh_hash = token_hash(fresh);
  const bool written = transact([&](sqlite3* db) {
    // Each login replaces token_hash, so a token from an earlier login no longer matches in
    // create_order.
    Statement update(db, "UPDATE accounts SET token_hash = ?2 WHERE uid = ?1");
    return update.bind_blob(1, uid) && update.bind_blob(2, fresh_hash) &&
           update.step() == SQLITE_DONE;
  });
  if (!written) return Login::failed;
  *token = std::move(fresh);
  return Login::ok;
}

Store::Order Store::create_order(const std::string& uid, const std::string& sign,
                                 const std::string& price, std::string* order_id) {
  const std::string sign_hash = token_hash(sign);
  Order outcome = Order::failed;
  std::string id;
  const bool ok = transact([&](sqlite3* db) {
    Statement account(db, "SELECT token_hash FROM accounts WHERE uid = ?1");
    if (!account.bind_blob(1, uid)) return false;
    const int step = account.step();
    if (step != SQLITE_ROW && step != SQLITE_DONE) return false;
    // The sign is checked before the price, so a request with a bad sign and a bad price gets
    // bad_sign; both outcomes return true and write nothing.
    if (step == SQLITE_DONE || !same_hash(account.column(0), sign_hash)) {
      outcome = Order::bad_sign;
      return true;
    }
    if (!valid_price(price)) {
      outcome = Order::bad_price;
      return true;
    }
    const std::int64_t now = std::time(nullptr);
    // Only a constraint error, taken as a repeated id, leads to another draw; any other error
    // fails the job.
    for (int attempt = 0; attempt < 3; ++attempt) {  // a repeated id: draw another
      id = new_order_id();
      Statement insert(db, "INSERT INTO orders (id, uid, price, created) VALUES (?1, ?2, ?3, ?4)");
      if (!insert.bind_text(1, id) || !insert.bind_blob(2, uid) || !insert.bind_text(3, price) ||
          !insert.bind_int(4, now)) {
        return false;
      }
      const int inserted = insert.step();
      if (inserted == SQLITE_DONE) {
        outcome = Order::created;
        return true;
      }
      if (inserted != SQLITE_CONSTRAINT) return false;
    }
    // Three repeated ids in a row fail the job, which becomes Order::failed.
    return false;
  });
  if (!ok) return Order::failed;
  if (outcome == Order::created) *order_id = std::move(id);
  return outcome;
}

Store::Cancel Store::cancel_order(const std::string& uid, const std::string& order_id) {
  bool cancelled = false;
  const bool ok = transact([&](sqlite3* db) {
    Statement update(db,
                     "UPDATE orders SET cancelled = ?3 "
                     "WHERE id = ?1 AND uid = ?2 AND cancelled IS NULL");
    if (!update.bind_text(1, order_id) || !update.bind_blob(2, uid) ||
        !update.bind_int(3, std::time(nullptr)) || update.step() != SQLITE_DONE) {
      return false;
    }
    // Unknown ids, another account's orders and already cancelled orders all change no row and
    // give no_such_order.
    cancelled = sqlite3_changes(db) == 1;
    return true;
  });
  if (!ok) return Cancel::failed;
  return cancelled ? Cancel::cancelled : Cancel::no_such_order;
}

}  // namespace demo
