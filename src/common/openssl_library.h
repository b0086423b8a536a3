#pragma once

#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <string>

namespace lokka {

// OpenSSL, loaded with libcurl (it is curl's TLS library) rather than with
// the program: loading it took a fifth of the start-up, and only requests
// and the sign-in key need it. The members are OpenSSL's own functions under
// their own names.
// NOLINTBEGIN(readability-identifier-naming)
struct OpenSslLibrary {
  decltype(&::i2d_X509) i2d_X509;
  decltype(&::CRYPTO_free) CRYPTO_free;
  decltype(&::X509_verify_cert) X509_verify_cert;
  decltype(&::X509_STORE_CTX_get0_cert) X509_STORE_CTX_get0_cert;
  decltype(&::X509_STORE_CTX_set_error) X509_STORE_CTX_set_error;
  decltype(&::X509_VERIFY_PARAM_set1_ip_asc) X509_VERIFY_PARAM_set1_ip_asc;
  decltype(&::X509_VERIFY_PARAM_set1_host) X509_VERIFY_PARAM_set1_host;
  decltype(&::SSL_CTX_set_default_verify_paths) SSL_CTX_set_default_verify_paths;
  decltype(&::SSL_CTX_get0_param) SSL_CTX_get0_param;
  decltype(&::SSL_CTX_set_verify) SSL_CTX_set_verify;
  decltype(&::SSL_CTX_set_cert_verify_callback) SSL_CTX_set_cert_verify_callback;
  decltype(&::SSL_CTX_set_options) SSL_CTX_set_options;
  decltype(&::PKCS5_PBKDF2_HMAC) PKCS5_PBKDF2_HMAC;
  decltype(&::EVP_sha256) EVP_sha256;
};
// NOLINTEND(readability-identifier-naming)

// Loads OpenSSL on the first call, from any thread; null when it cannot be
// loaded. Blocks while loading: call it off the main loop. loadCurl() calls it.
const OpenSslLibrary* loadOpenSsl();

// The library loadOpenSsl() returned; for code that runs only after it did.
const OpenSslLibrary& openssl();

// SHA-256 of a certificate's DER form, as a pin is written: 64 lower-case
// hexadecimal digits; empty when it cannot be encoded. OpenSSL must be loaded.
std::string certificateFingerprint(X509* certificate);

}  // namespace lokka
