// An in-memory cookie store that exchanges can share (libcurl's cookie engine behind a share
// handle). An exchange without a store neither sends nor stores any cookie of its own.
#pragma once

#include <memory>
#include <mutex>

namespace platform::exchange {

class CookieStore {
 public:
  CookieStore();
  ~CookieStore();
  CookieStore(const CookieStore&) = delete;
  CookieStore& operator=(const CookieStore&) = delete;

  // False when libcurl could not make the share handle; exchanges then ignore the store.
  [[nodiscard]] bool valid() const;

  // Contract: the store outlives every exchange it is attached to. Safe to share between
  // threads (libcurl locks it through the store's own mutexes).
  struct Impl;
  Impl& impl() const { return *impl_; }

 private:
  std::unique_ptr<Impl> impl_;
};

// A store made at its first use. Each exchange keeps the store it attached until it ends, so
// that `clear` can drop the store without pulling it from under a running exchange: later
// exchanges get a fresh one. Safe to use from several threads.
class LazyCookieStore {
 public:
  [[nodiscard]] std::shared_ptr<CookieStore> get();
  void clear();

 private:
  std::mutex mutex_;
  std::shared_ptr<CookieStore> store_;  // guarded by mutex_
};

}  // namespace platform::exchange
