#include "common/openssl_library.h"

#include <cstdio>

#include "common/loaded_library.h"
#include "common/sha256.h"

namespace lokka {

namespace {

// The soname of the OpenSSL whose headers we were built with; its
// libcrypto comes with it, and a lookup in it finds that library's names too.
constexpr const char* kSoname = "libssl.so.3";

const OpenSslLibrary* open() {
  void* library = openLibrary(kSoname);
  if (!library) {
    return nullptr;
  }
  static OpenSslLibrary loaded;
#define LOKKA_FIND(name) findFunction(library, #name, loaded.name)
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
    usedBeforeLoaded("OpenSSL");  // every path here has checked loadOpenSsl() (through loadCurl()) first
  }
  return *library;
}

std::string certificateFingerprint(X509* certificate) {
  unsigned char* der = nullptr;
  const int length = openssl().i2d_X509(certificate, &der);
  if (length <= 0) {
    return {};
  }
  std::string hex =
      sha256Hex(std::string_view(reinterpret_cast<const char*>(der), static_cast<size_t>(length)));
  openssl().CRYPTO_free(der, __FILE__, __LINE__);
  return hex;
}

}  // namespace lokka
