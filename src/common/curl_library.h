#pragma once

#include <curl/curl.h>

namespace lokka {

// libcurl, loaded on the first request rather than with the program: it and
// the two dozen libraries it brings took a third of the start-up, and most
// sessions begin with local folders. The members are libcurl's own functions
// under their names without the "curl_" prefix.
// NOLINTBEGIN(readability-identifier-naming)
struct CurlLibrary {
  decltype(&::curl_easy_init) easy_init;
  decltype(&::curl_easy_setopt) easy_setopt;
  decltype(&::curl_easy_getinfo) easy_getinfo;
  decltype(&::curl_easy_perform) easy_perform;
  decltype(&::curl_easy_reset) easy_reset;
  decltype(&::curl_easy_cleanup) easy_cleanup;
  decltype(&::curl_easy_strerror) easy_strerror;
  decltype(&::curl_multi_init) multi_init;
  decltype(&::curl_multi_setopt) multi_setopt;
  decltype(&::curl_multi_add_handle) multi_add_handle;
  decltype(&::curl_multi_remove_handle) multi_remove_handle;
  decltype(&::curl_multi_perform) multi_perform;
  decltype(&::curl_multi_poll) multi_poll;
  decltype(&::curl_multi_info_read) multi_info_read;
  decltype(&::curl_multi_cleanup) multi_cleanup;
  decltype(&::curl_slist_append) slist_append;
  decltype(&::curl_slist_free_all) slist_free_all;
  decltype(&::curl_url) url;
  decltype(&::curl_url_set) url_set;
  decltype(&::curl_url_get) url_get;
  decltype(&::curl_url_cleanup) url_cleanup;
  decltype(&::curl_free) free;
};
// NOLINTEND(readability-identifier-naming)

// Loads and initialises libcurl, and OpenSSL with it, on the first call, from
// any thread; null when either cannot be loaded. Blocks while loading: call
// it off the main loop.
const CurlLibrary* loadCurl();

// The library loadCurl() returned; for code that runs only after it did.
const CurlLibrary& curl();

}  // namespace lokka
