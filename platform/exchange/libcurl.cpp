/*
 * Opens libcurl at the first use and fills a Libcurl table of function pointers from its symbols.
 * libcurl() keeps that table in a function-local static, so the load runs once, at the first call.
 * When the library cannot be opened or any one symbol is missing, the whole table is kMissing, so
 * callers never get a mix of real functions and failing ones.
 */
#include "platform/exchange/libcurl.h"

#include <dlfcn.h>

namespace platform::exchange {
namespace {

// Stand-ins for a libcurl that could not be loaded.
CURLcode no_global_init(long) {
  // Each fallback fails the way libcurl reports failure: the handle makers give null, the setters
  // and the cleanups give an error code, and the frees do nothing.
  return CURLE_FAILED_INIT;
}
CURL* no_easy_init() {
  return nullptr;
}
CURLcode no_easy_setopt(CURL*, CURLoption, ...) {
  return CURLE_FAILED_INIT;
}
void no_easy_cleanup(CURL*) {}
void no_easy_reset(CURL*) {}
const char* no_easy_strerror(CURLcode) {
  return "libcurl could not be loaded";
}
CURLM* no_multi_init() {
  return nullptr;
}
CURLMcode no_multi_handle(CURLM*, CURL*) {
  return CURLM_BAD_HANDLE;
}
// The running count is set to zero, so a caller that drives the multi handle sees no transfer left
// and does not wait on one.
CURLMcode no_multi_perform(CURLM*, int* running) {
  *running = 0;
  return CURLM_BAD_HANDLE;
}
// No message is queued: zero left, and a null message.
CURLMsg* no_multi_info_read(CURLM*, int* left) {
  *left = 0;
  return nullptr;
}
// The ready count is an optional out-parameter, so it is written only when one is given.
CURLMcode no_multi_poll(CURLM*, curl_waitfd*, unsigned, int, int* ready) {
  if (ready) *ready = 0;
  return CURLM_BAD_HANDLE;
}
CURLMcode no_multi_cleanup(CURLM*) {
  return CURLM_BAD_HANDLE;
}
CURLSH* no_share_init() {
  return nullptr;
}
CURLSHcode no_share_setopt(CURLSH*, CURLSHoption, ...) {
  return CURLSHE_INVALID;
}
CURLSHcode no_share_cleanup(CURLSH*) {
  return CURLSHE_INVALID;
}
curl_slist* no_slist_append(curl_slist*, const char*) {
  return nullptr;
}
void no_slist_free_all(curl_slist*) {}
CURLU* no_url() {
  return nullptr;
}
CURLUcode no_url_set(CURLU*, CURLUPart, const char*, unsigned) {
  return CURLUE_OUT_OF_MEMORY;
}
CURLUcode no_url_get(CURLU*, CURLUPart, char**, unsigned) {
  return CURLUE_OUT_OF_MEMORY;
}
void no_url_cleanup(CURLU*) {}
void no_free(void*) {}

// The table is built with designated initializers in Libcurl's member order. A member added to
// Libcurl and left out here would be null in this table.
constexpr Libcurl kMissing{.global_init = no_global_init,
                           .easy_init = no_easy_init,
                           .easy_setopt = no_easy_setopt,
                           .easy_cleanup = no_easy_cleanup,
                           .easy_reset = no_easy_reset,
                           .easy_strerror = no_easy_strerror,
                           .multi_init = no_multi_init,
                           .multi_add_handle = no_multi_handle,
                           .multi_remove_handle = no_multi_handle,
                           .multi_perform = no_multi_perform,
                           .multi_info_read = no_multi_info_read,
                           .multi_poll = no_multi_poll,
                           .multi_cleanup = no_multi_cleanup,
                           .share_init = no_share_init,
                           .share_setopt = no_share_setopt,
                           .share_cleanup = no_share_cleanup,
                           .slist_append = no_slist_append,
                           .slist_free_all = no_slist_free_all,
                           .url = no_url,
                           .url_set = no_url_set,
                           .url_get = no_url_get,
                           .url_cleanup = no_url_cleanup,
                           .free = no_free};

// Sets `function` to the library's symbol `name`; false when there is none.
template <typename Function>
bool resolve(void* library, const char* name, Function& function) {
  // dlsym gives null for a missing symbol. The pointer is set even then, so the caller must check
  // the return value.
  void* symbol = ::dlsym(library, name);
  function = reinterpret_cast<Function>(symbol);
  return symbol != nullptr;
}

Libcurl load() {
  // Never closed: libcurl lives as long as the process, as when it was linked.
  void* library = ::dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
  // A null handle means libcurl.so.4 or one of its dependencies could not be loaded; RTLD_NOW
  // resolves them all at the open. Every later call then goes to the failing functions.
  if (!library) return kMissing;
  // Value-initialised: every pointer is null until it is resolved.
  Libcurl f{};
  // The && chain stops at the first missing symbol and leaves the later pointers null. That
  // partial table is then dropped for kMissing.
  const bool ok =
      resolve(library, "curl_global_init", f.global_init) &&
      resolve(library, "curl_easy_init", f.easy_init) &&
      resolve(library, "curl_easy_setopt", f.easy_setopt) &&
      resolve(library, "curl_easy_cleanup", f.easy_cleanup) &&
      resolve(library, "curl_easy_reset", f.easy_reset) &&
      resolve(library, "curl_easy_strerror", f.easy_strerror) &&
      resolve(library, "curl_multi_init", f.multi_init) &&
      resolve(library, "curl_multi_add_handle", f.multi_add_handle) &&
      resolve(library, "curl_multi_remove_handle", f.multi_remove_handle) &&
      resolve(library, "curl_multi_perform", f.multi_perform) &&
      resolve(library, "curl_multi_info_read", f.multi_info_read) &&
      resolve(library, "curl_multi_poll", f.multi_poll) &&
      resolve(library, "curl_multi_cleanup", f.multi_cleanup) &&
      resolve(library, "curl_share_init", f.share_init) &&
      resolve(library, "curl_share_setopt", f.share_setopt) &&
      resolve(library, "curl_share_cleanup", f.share_cleanup) &&
      resolve(library, "curl_slist_append", f.slist_append) &&
      resolve(library, "curl_slist_free_all", f.slist_free_all) &&
      resolve(library, "curl_url", f.url) && resolve(library, "curl_url_set", f.url_set) &&
      resolve(library, "curl_url_get", f.url_get) &&
      resolve(library, "curl_url_cleanup", f.url_cleanup) && resolve(library, "curl_free", f.free);
  // All or nothing: a single missing symbol makes every function fail.
  return ok ? f : kMissing;
}

}  // namespace

const Libcurl& libcurl() {
  // A local static is initialised once and thread-safely. A failed load is never retried, so the
  // process keeps kMissing for the rest of its life.
  static const Libcurl functions = load();
  return functions;
}

}  // namespace platform::exchange
