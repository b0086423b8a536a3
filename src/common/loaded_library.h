#pragma once

#include <dlfcn.h>

namespace lokka {

// What libcurl's and OpenSSL's loaders share.

// Opens a library by its soname, or says why not on stderr and gives null.
void* openLibrary(const char* soname);

// Finds the function `name` in `library` (or in what it brings) as `out`'s
// type; false when it is missing.
template <class Function>
bool findFunction(void* library, const char* name, Function& out) {
  out = reinterpret_cast<Function>(dlsym(library, name));
  return out != nullptr;
}

// Ends the process, naming `what`: a library used before it was loaded is a
// mistake in the code, which every path to it guards against.
[[noreturn]] void usedBeforeLoaded(const char* what);

}  // namespace lokka
