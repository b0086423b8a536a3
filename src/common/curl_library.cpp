#include "common/curl_library.h"

#include <cstdio>

#include "common/loaded_library.h"
#include "common/openssl_library.h"

namespace lokka {

namespace {

// The soname of the libcurl whose headers we were built with.
constexpr const char* kSoname = "libcurl.so.4";

const CurlLibrary* open() {
  void* library = openLibrary(kSoname);
  if (!library) {
    return nullptr;
  }
  static CurlLibrary loaded;
#define LOKKA_FIND(name) findFunction(library, "curl_" #name, loaded.name)
  const bool found = LOKKA_FIND(easy_init) && LOKKA_FIND(easy_setopt) && LOKKA_FIND(easy_getinfo) &&
                     LOKKA_FIND(easy_perform) && LOKKA_FIND(easy_reset) && LOKKA_FIND(easy_cleanup) &&
                     LOKKA_FIND(easy_strerror) && LOKKA_FIND(multi_init) && LOKKA_FIND(multi_setopt) &&
                     LOKKA_FIND(multi_add_handle) && LOKKA_FIND(multi_remove_handle) &&
                     LOKKA_FIND(multi_perform) && LOKKA_FIND(multi_poll) && LOKKA_FIND(multi_info_read) &&
                     LOKKA_FIND(multi_cleanup) && LOKKA_FIND(slist_append) && LOKKA_FIND(slist_free_all) &&
                     LOKKA_FIND(url) && LOKKA_FIND(url_set) && LOKKA_FIND(url_get) &&
                     LOKKA_FIND(url_cleanup) && LOKKA_FIND(free);
#undef LOKKA_FIND
  using GlobalInit = decltype(&::curl_global_init);
  GlobalInit globalInit = nullptr;
  if (!found || !findFunction(library, "curl_global_init", globalInit) ||
      globalInit(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
    std::fprintf(stderr, "lokka: %s is too old or failed to start\n", kSoname);
    return nullptr;
  }
  // Our certificate checks and curl's connections share it.
  if (!loadOpenSsl()) {
    return nullptr;
  }
  // Never closed: curl's global state and its TLS library live to the end.
  return &loaded;
}

}  // namespace

const CurlLibrary* loadCurl() {
  static const CurlLibrary* const library = open();
  return library;
}

const CurlLibrary& curl() {
  const CurlLibrary* library = loadCurl();
  if (!library) {
    usedBeforeLoaded("libcurl");  // every path to a request checks loadCurl() first
  }
  return *library;
}

}  // namespace lokka
