#include "dav/tls_verdict.h"

#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>

#include "common/curl_handles.h"

namespace lokka {
namespace {

std::string derFingerprint(X509* certificate) {
  unsigned char* der = nullptr;
  int length = i2d_X509(certificate, &der);
  if (length <= 0) {
    return {};
  }
  std::unique_ptr<unsigned char, void (*)(unsigned char*)> owned(der,
                                                                 [](unsigned char* p) { OPENSSL_free(p); });
  return sha256Hex(std::string_view(reinterpret_cast<const char*>(der), static_cast<size_t>(length)));
}

int verifyChain(X509_STORE_CTX* store, void* arg) {
  auto* check = static_cast<TlsCheck*>(arg);
  if (X509_verify_cert(store) == 1) {
    return 1;  // trusted by the system: the pin is not consulted
  }
  X509* leaf = X509_STORE_CTX_get0_cert(store);
  if (!leaf) {
    return 0;
  }
  std::string fingerprint = derFingerprint(leaf);
  if (fingerprint.empty()) {
    return 0;
  }
  if (!check->pin.empty() && check->pin == fingerprint) {
    X509_STORE_CTX_set_error(store, X509_V_OK);
    return 1;
  }
  check->refused = std::move(fingerprint);
  return 0;
}

// The host this connection is for; after a redirect that is the new URL's host.
std::string connectionHost(CURL* handle) {
  char* effective = nullptr;
  if (curl().easy_getinfo(handle, CURLINFO_EFFECTIVE_URL, &effective) != CURLE_OK || !effective) {
    return {};
  }
  CurlUrl url(curl().url());
  char* host = nullptr;
  if (!url || curl().url_set(url.get(), CURLUPART_URL, effective, 0) != CURLUE_OK ||
      curl().url_get(url.get(), CURLUPART_HOST, &host, 0) != CURLUE_OK) {
    return {};
  }
  CurlText owned(host);
  std::string text = host;
  if (text.size() >= 2 && text.front() == '[' && text.back() == ']') {
    text = text.substr(1, text.size() - 2);
  }
  return text;
}

}  // namespace

CURLcode installTlsCheck(CURL* handle, void* sslContext, void* check) {
  auto* context = static_cast<SSL_CTX*>(sslContext);
  if (SSL_CTX_set_default_verify_paths(context) != 1) {
    return CURLE_SSL_CACERT_BADFILE;
  }
  std::string host = connectionHost(handle);
  X509_VERIFY_PARAM* param = SSL_CTX_get0_param(context);
  // An IP literal must match an IP address entry, a name a DNS entry.
  if (host.empty() || (X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str()) != 1 &&
                       X509_VERIFY_PARAM_set1_host(param, host.c_str(), host.size()) != 1)) {
    return CURLE_SSL_CONNECT_ERROR;
  }
  SSL_CTX_set_verify(context, SSL_VERIFY_PEER, nullptr);
  SSL_CTX_set_cert_verify_callback(context, verifyChain, check);
  // The callback's data is bound to the handle's current request; a
  // renegotiation later in the connection's life must not reach it.
  SSL_CTX_set_options(context, SSL_OP_NO_RENEGOTIATION);
  return CURLE_OK;
}

std::string sha256Hex(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr) != 1) {
    return {};
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < length; ++i) {
    out.push_back(kHex[digest[i] >> 4]);
    out.push_back(kHex[digest[i] & 15]);
  }
  return out;
}

}  // namespace lokka
