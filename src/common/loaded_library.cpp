/*
 * Helpers the libcurl and OpenSSL loaders share for opening a library and for failing loudly.
 */
#include "common/loaded_library.h"

#include <cstdio>
#include <cstdlib>

namespace lokka {

void* openLibrary(const char* soname) {
  // RTLD_NOW resolves every symbol at once, so a library missing one fails here.
  void* library = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    std::fprintf(stderr, "lokka: %s\n", dlerror());
  }
  return library;
}

void usedBeforeLoaded(const char* what) {
  std::fprintf(stderr, "lokka: %s used before it was loaded\n", what);
  std::abort();
}

}  // namespace lokka
