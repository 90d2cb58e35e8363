// The owners of the libcurl handles (platform/handle/owned.h), and the once-per-process library
// initialisation. Internal to platform/exchange (tests and benchmarks may use it too).
#pragma once

#include <curl/curl.h>

#include "platform/handle/owned.h"

namespace platform::exchange {

// curl_global_init, once per process and thread-safe. libcurl is never cleaned up: it lives
// as long as the process.
void ensure_global_init();

using EasyHandle = handle::OwnedPtr<CURL, curl_easy_cleanup>;
using MultiHandle = handle::OwnedPtr<CURLM, curl_multi_cleanup>;
using ShareHandle = handle::OwnedPtr<CURLSH, curl_share_cleanup>;
using UrlHandle = handle::OwnedPtr<CURLU, curl_url_cleanup>;
using ListHandle = handle::OwnedPtr<curl_slist, curl_slist_free_all>;

// A curl_slist that grows at its end.
class HeaderList {
 public:
  // False when libcurl could not add the line; the list is unchanged then.
  [[nodiscard]] bool append(const char* line) {
    curl_slist* grown = curl_slist_append(list_.get(), line);
    if (!grown) return false;
    if (!list_) list_ = ListHandle(grown);
    return true;
  }
  curl_slist* get() const { return list_.get(); }

 private:
  ListHandle list_;
};

}  // namespace platform::exchange
