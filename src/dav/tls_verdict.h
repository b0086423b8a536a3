#pragma once

#include <curl/curl.h>

#include <string>
#include <string_view>

#include "dav/pin_rule.h"

namespace lokka {

// The certificate verdict of one easy handle. curl keeps its address, and the
// OpenSSL callbacks write `refused` on the thread that runs the handle, so the
// refusal belongs to the request that handle is carrying and to no other.
struct TlsCheck {
  std::string pin;  // lower-case fingerprint, or ""
  PinRule rule = PinRule::admitsRefused;
  std::string refused;  // fingerprint of the leaf refused during the current request
};

// CURLOPT_SSL_CTX_FUNCTION with a TlsCheck as its data: the system's trust
// (OpenSSL default verify paths, so SSL_CERT_FILE counts) including the host
// name decides; a leaf the system refuses is admitted only when its SHA-256
// equals the pin. Under PinRule::alone a set pin is the whole verdict, and a
// leaf the system trusts is refused when it differs. curl's own peer and host
// checks must be off.
CURLcode installTlsCheck(CURL* handle, void* sslContext, void* check);

}  // namespace lokka
