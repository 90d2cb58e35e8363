// The inside of CookieStore, for the exchange that attaches it.
#pragma once

#include <array>
#include <mutex>

#include "platform/exchange/cookie_store.h"
#include "platform/exchange/curl_handles.h"

namespace platform::exchange {

struct CookieStore::Impl {
  // One mutex per kind of shared data, as libcurl may hold two kinds at once. Declared before
  // the share handle, which is cleaned up first and may still lock.
  std::array<std::mutex, CURL_LOCK_DATA_LAST> mutexes;
  ShareHandle share;
};

}  // namespace platform::exchange
