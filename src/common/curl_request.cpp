#include "common/curl_request.h"

#include <cstdlib>
#include <string_view>

namespace lokka {
namespace {

constexpr long kMaxRedirects = 10;

// HTTP/2 over TLS, with one connection per file in flight, measured no faster
// on small files and slower on large uploads (README, Benchmarks), so requests
// stay on HTTP/1.1. Only bench/http2.sh sets this variable, to measure again;
// it is no setting for users.
long httpVersion() {
  static const long version = [] {
    const char* chosen = std::getenv("LOKKA_BENCH_HTTP2");
    return chosen && std::string_view(chosen) == "1" ? static_cast<long>(CURL_HTTP_VERSION_2TLS)
                                                     : static_cast<long>(CURL_HTTP_VERSION_1_1);
  }();
  return version;
}

}  // namespace

void RequestHeaders::add(const std::string& line) {
  if (curl_slist* grown = curl().slist_append(list_.get(), line.c_str())) {
    static_cast<void>(list_.release());
    list_.reset(grown);
  }
}

void configureRequest(CURL* handle, const RequestRules& rules, RequestHeaders& headers) {
  const CurlLibrary& lib = curl();
  if (rules.sendBodyAtOnce) {
    headers.add("Expect:");
  }
  lib.easy_setopt(handle, CURLOPT_URL, rules.url.c_str());
  lib.easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  lib.easy_setopt(handle, CURLOPT_PROTOCOLS_STR, rules.protocols);
  if (rules.followRedirects) {
    lib.easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, rules.protocols);
    lib.easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
    lib.easy_setopt(handle, CURLOPT_MAXREDIRS, kMaxRedirects);
    lib.easy_setopt(handle, CURLOPT_UNRESTRICTED_AUTH, 0L);
    // A redirected PROPFIND keeps its method and body.
    lib.easy_setopt(handle, CURLOPT_POSTREDIR, static_cast<long>(CURL_REDIR_POST_ALL));
  } else {
    lib.easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
  }
  if (rules.pathAsIs) {
    lib.easy_setopt(handle, CURLOPT_PATH_AS_IS, 1L);
  }
  lib.easy_setopt(handle, CURLOPT_HTTP_VERSION, httpVersion());
  lib.easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());
  if (rules.errorBuffer) {
    lib.easy_setopt(handle, CURLOPT_ERRORBUFFER, rules.errorBuffer);
  }
  if (rules.connectTimeoutSeconds > 0) {
    lib.easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, rules.connectTimeoutSeconds);
  }
  if (rules.totalTimeoutSeconds > 0) {
    lib.easy_setopt(handle, CURLOPT_TIMEOUT, rules.totalTimeoutSeconds);
  }
  if (rules.idleTimeoutSeconds > 0) {
    lib.easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
    lib.easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, rules.idleTimeoutSeconds);
  }
  // Without a check of the client's own, curl's stay on.
  if (rules.tlsCheck) {
    lib.easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 0L);
    lib.easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 0L);
    lib.easy_setopt(handle, CURLOPT_SSL_CTX_FUNCTION, rules.tlsCheck);
    lib.easy_setopt(handle, CURLOPT_SSL_CTX_DATA, rules.tlsCheckData);
  }
}

}  // namespace lokka
