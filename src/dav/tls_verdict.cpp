#include "dav/tls_verdict.h"

#include "common/curl_handles.h"
#include "common/openssl_library.h"

namespace lokka {
namespace {

int verifyChain(X509_STORE_CTX* store, void* arg) {
  auto* check = static_cast<TlsCheck*>(arg);
  const bool pinAlone = check->rule == PinRule::alone && !check->pin.empty();
  if (!pinAlone && openssl().X509_verify_cert(store) == 1) {
    return 1;  // trusted by the system: the pin is not consulted
  }
  X509* leaf = openssl().X509_STORE_CTX_get0_cert(store);
  if (!leaf) {
    return 0;
  }
  std::string fingerprint = certificateFingerprint(leaf);
  if (fingerprint.empty()) {
    return 0;
  }
  if (!check->pin.empty() && check->pin == fingerprint) {
    openssl().X509_STORE_CTX_set_error(store, X509_V_OK);
    return 1;
  }
  if (pinAlone) {
    openssl().X509_STORE_CTX_set_error(store, X509_V_ERR_CERT_REJECTED);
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
  const OpenSslLibrary& ssl = openssl();
  auto* context = static_cast<SSL_CTX*>(sslContext);
  if (ssl.SSL_CTX_set_default_verify_paths(context) != 1) {
    return CURLE_SSL_CACERT_BADFILE;
  }
  std::string host = connectionHost(handle);
  X509_VERIFY_PARAM* param = ssl.SSL_CTX_get0_param(context);
  // An IP literal must match an IP address entry, a name a DNS entry.
  if (host.empty() || (ssl.X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str()) != 1 &&
                       ssl.X509_VERIFY_PARAM_set1_host(param, host.c_str(), host.size()) != 1)) {
    return CURLE_SSL_CONNECT_ERROR;
  }
  ssl.SSL_CTX_set_verify(context, SSL_VERIFY_PEER, nullptr);
  ssl.SSL_CTX_set_cert_verify_callback(context, verifyChain, check);
  // The callback's data is bound to the handle's current request; a
  // renegotiation later in the connection's life must not reach it.
  ssl.SSL_CTX_set_options(context, SSL_OP_NO_RENEGOTIATION);
  return CURLE_OK;
}

}  // namespace lokka
