/*
 * Wraps a libcurl share handle that shares cookies between the transfers using it, guarding each
 * kind of shared data with its own mutex from the Impl, indexed by the kind libcurl passes. If
 * libcurl gives no handle or rejects any option, the store stays without a share and valid reports
 * false. LazyCookieStore builds one store on the first get, and clear drops it so the next get
 * builds a fresh one.
 */
#include "platform/exchange/cookie_store.h"

#include <array>
#include <mutex>

#include "platform/exchange/cookie_store_impl.h"

namespace platform::exchange {
namespace {

void lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
  static_cast<CookieStore::Impl*>(user)->mutexes[data].lock();
}

void unlock(CURL*, curl_lock_data data, void* user) {
  static_cast<CookieStore::Impl*>(user)->mutexes[data].unlock();
}

}  // namespace

CookieStore::CookieStore() : impl_(std::make_unique<Impl>()) {
  ensure_global_init();
  ShareHandle share(libcurl().share_init());
  if (!share) return;
  // The && chain stops at the first option libcurl rejects, and the rest are not set.
  const bool ok =
      libcurl().share_setopt(share.get(), CURLSHOPT_LOCKFUNC, lock) == CURLSHE_OK &&
      libcurl().share_setopt(share.get(), CURLSHOPT_UNLOCKFUNC, unlock) == CURLSHE_OK &&
      libcurl().share_setopt(share.get(), CURLSHOPT_USERDATA, impl_.get()) == CURLSHE_OK &&
      libcurl().share_setopt(share.get(), CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE) == CURLSHE_OK;
  if (ok) impl_->share = std::move(share);
}

CookieStore::~CookieStore() = default;

bool CookieStore::valid() const {
  return static_cast<bool>(impl_->share);
}

std::shared_ptr<CookieStore> LazyCookieStore::get() {
  std::lock_guard lock(mutex_);
  if (!store_) store_ = std::make_shared<CookieStore>();
  return store_;
}

void LazyCookieStore::clear() {
  std::lock_guard lock(mutex_);
  // Holders of a store handed out earlier keep it alive; clear only stops get from returning it.
  store_.reset();
}

}  // namespace platform::exchange
