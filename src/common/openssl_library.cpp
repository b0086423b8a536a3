#include "common/openssl_library.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

namespace lokka {

namespace {

// The soname of the OpenSSL whose headers we were built with; its
// libcrypto comes with it, and a lookup in it finds that library's names too.
constexpr const char* kSoname = "libssl.so.3";

template <class Function>
bool find(void* library, const char* name, Function& out) {
  out = reinterpret_cast<Function>(dlsym(library, name));
  return out != nullptr;
}

const OpenSslLibrary* open() {
  void* library = dlopen(kSoname, RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    std::fprintf(stderr, "lokka: %s\n", dlerror());
    return nullptr;
  }
  static OpenSslLibrary loaded;
#define LOKKA_FIND(name) find(library, #name, loaded.name)
  const bool found = LOKKA_FIND(i2d_X509) && LOKKA_FIND(CRYPTO_free) && LOKKA_FIND(X509_verify_cert) &&
                     LOKKA_FIND(X509_STORE_CTX_get0_cert) && LOKKA_FIND(X509_STORE_CTX_set_error) &&
                     LOKKA_FIND(X509_VERIFY_PARAM_set1_ip_asc) && LOKKA_FIND(X509_VERIFY_PARAM_set1_host) &&
                     LOKKA_FIND(SSL_CTX_set_default_verify_paths) && LOKKA_FIND(SSL_CTX_get0_param) &&
                     LOKKA_FIND(SSL_CTX_set_verify) && LOKKA_FIND(SSL_CTX_set_cert_verify_callback) &&
                     LOKKA_FIND(SSL_CTX_set_options) && LOKKA_FIND(PKCS5_PBKDF2_HMAC) &&
                     LOKKA_FIND(EVP_sha256);
#undef LOKKA_FIND
  if (!found) {
    std::fprintf(stderr, "lokka: %s lacks a function it should have\n", kSoname);
    return nullptr;
  }
  // Never closed: curl holds contexts of it to the end.
  return &loaded;
}

}  // namespace

const OpenSslLibrary* loadOpenSsl() {
  static const OpenSslLibrary* const library = open();
  return library;
}

const OpenSslLibrary& openssl() {
  const OpenSslLibrary* library = loadOpenSsl();
  if (!library) {
    // Every path here has checked loadOpenSsl() (through loadCurl()) first.
    std::fputs("lokka: OpenSSL used before it was loaded\n", stderr);
    std::abort();
  }
  return *library;
}

}  // namespace lokka
