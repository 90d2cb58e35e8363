// libcurl's functions, loaded when the first exchange needs them instead of when the program
// starts. Linked directly, libcurl and the two dozen libraries it brings along (TLS, Kerberos,
// LDAP, SSH, ...) are loaded and relocated before the first window can show, for a program that
// makes its first request only when the user asks for one. Internal to platform/exchange.
#pragma once

#include <curl/curl.h>

namespace platform::exchange {

struct Libcurl {
  decltype(&::curl_global_init) global_init;
  decltype(&::curl_easy_init) easy_init;
  decltype(&::curl_easy_setopt) easy_setopt;
  decltype(&::curl_easy_cleanup) easy_cleanup;
  decltype(&::curl_easy_reset) easy_reset;
  decltype(&::curl_easy_strerror) easy_strerror;
  decltype(&::curl_multi_init) multi_init;
  decltype(&::curl_multi_add_handle) multi_add_handle;
  decltype(&::curl_multi_remove_handle) multi_remove_handle;
  decltype(&::curl_multi_perform) multi_perform;
  decltype(&::curl_multi_info_read) multi_info_read;
  decltype(&::curl_multi_poll) multi_poll;
  decltype(&::curl_multi_cleanup) multi_cleanup;
  decltype(&::curl_share_init) share_init;
  decltype(&::curl_share_setopt) share_setopt;
  decltype(&::curl_share_cleanup) share_cleanup;
  decltype(&::curl_slist_append) slist_append;
  decltype(&::curl_slist_free_all) slist_free_all;
  decltype(&::curl_url) url;
  decltype(&::curl_url_set) url_set;
  decltype(&::curl_url_get) url_get;
  decltype(&::curl_url_cleanup) url_cleanup;
  decltype(&::curl_free) free;
};

// The functions, loaded at the first call (once per process, thread-safe). Where libcurl cannot
// be loaded, every function fails as libcurl does when it runs out of memory: the handle makers
// give null, the others an error, so each exchange fails at its send.
const Libcurl& libcurl();

}  // namespace platform::exchange
