// The owners of the libcurl handles (platform/handle/owned.h), and the once-per-process library
// initialisation. Internal to platform/exchange (tests and benchmarks may use it too).
#pragma once

#include <curl/curl.h>

#include "platform/handle/owned.h"

#include "platform/exchange/libcurl.h"

namespace platform::exchange {

// curl_global_init, once per process and thread-safe. libcurl is never cleaned up: it lives
// as long as the process.
void ensure_global_init();

// The close functions of libcurl's handles, through the library loaded at the first exchange.
inline void close_easy(CURL* h) {
  libcurl().easy_cleanup(h);
}
inline void close_multi(CURLM* h) {
  libcurl().multi_cleanup(h);
}
inline void close_share(CURLSH* h) {
  libcurl().share_cleanup(h);
}
inline void close_url(CURLU* h) {
  libcurl().url_cleanup(h);
}
inline void close_list(curl_slist* h) {
  libcurl().slist_free_all(h);
}

using EasyHandle = handle::OwnedPtr<CURL, close_easy>;
using MultiHandle = handle::OwnedPtr<CURLM, close_multi>;
using ShareHandle = handle::OwnedPtr<CURLSH, close_share>;
using UrlHandle = handle::OwnedPtr<CURLU, close_url>;
using ListHandle = handle::OwnedPtr<curl_slist, close_list>;

// A curl_slist that grows at its end.
class HeaderList {
 public:
  // False when libcurl could not add the line; the list is unchanged then.
  [[nodiscard]] bool append(const char* line) {
    curl_slist* grown = libcurl().slist_append(list_.get(), line);
    if (!grown) return false;
    if (!list_) list_ = ListHandle(grown);
    return true;
  }
  curl_slist* get() const { return list_.get(); }

 private:
  ListHandle list_;
};

}  // namespace platform::exchange
