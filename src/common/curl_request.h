#pragma once

#include <curl/curl.h>

#include <string>

#include "common/curl_handles.h"

namespace lokka {

// What a client decides about each of its requests; configureRequest() sets
// the rest the same way for every client.
struct RequestRules {
  std::string url;
  // Schemes curl may use, as CURLOPT_PROTOCOLS_STR takes them.
  const char* protocols = "http,https";
  // Redirects are followed on the same protocols, with the method and body
  // kept; curl carries credentials to no other host or port.
  bool followRedirects = false;
  // The path goes out as written: curl resolves no "." or "..".
  bool pathAsIs = false;
  long connectTimeoutSeconds = 0;  // 0: curl's own
  long totalTimeoutSeconds = 0;    // 0: none
  long idleTimeoutSeconds = 0;     // fails below one byte a second for this long; 0: never
  // Sends the body at once rather than after a round trip for "100 Continue",
  // which some servers never send (curl then waits a second).
  bool sendBodyAtOnce = false;
  // The client's own OpenSSL check decides on the certificate; curl's checks
  // stay off, since they would ask the system's trust even of a pinned leaf.
  curl_ssl_ctx_callback tlsCheck = nullptr;
  void* tlsCheckData = nullptr;
  // CURL_ERROR_SIZE bytes for curl's own words on a failure, or null.
  char* errorBuffer = nullptr;
};

// Request header lines ("Name: value"), kept for as long as the request runs.
class RequestHeaders {
 public:
  void add(const std::string& line);
  curl_slist* get() const { return list_.get(); }

 private:
  CurlList list_;
};

// Sets `rules` and `headers` on `handle`; the method, the body and the
// callbacks for the answer stay the client's. `headers` must outlive the
// request, and gains the lines the rules imply.
void configureRequest(CURL* handle, const RequestRules& rules, RequestHeaders& headers);

}  // namespace lokka
