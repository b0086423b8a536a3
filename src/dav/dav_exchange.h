#pragma once

#include <curl/curl.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/cancel_token.h"
#include "common/error.h"
#include "dav/dav.h"

namespace lokka {

// A local file sent as a request body, read as it is sent.
struct UploadFile {
  int fd = -1;
  int64_t size = 0;
  int64_t offset = 0;
};

// One request and what its curl callbacks need; lives on the caller's stack
// for the length of the request, and only that request's thread touches it.
struct DavExchange {
  std::string method;
  std::string url;
  std::vector<std::string> headers;  // "Name: value"
  std::optional<std::string_view> body;
  UploadFile* uploadFile = nullptr;
  // Receives the body of an accepted answer as it arrives; false aborts.
  std::function<bool(std::string_view)> sink;
  // Receives every header line of every answer, status lines included, as it arrives.
  std::function<void(std::string_view)> onHeader;
  std::vector<long> ok;
  // Seconds without a byte either way before the request fails; 0: the client's own.
  long idleTimeoutSeconds = 0;
  // Seconds the whole request may take, waiting for a connection included; 0: no bound of its own.
  long totalTimeoutSeconds = 0;
  TransferProgress onSend;
  // Called with the bytes of the accepted answer's body taken by `sink`.
  TransferProgress onReceive;
  const CancelToken* cancel = nullptr;

  CURL* handle = nullptr;
  curl_off_t lastSent = 0;
  // The status of the answer whose body `sink` receives.
  long bodyStatus = 0;
  int64_t received = 0;
  // Our side ended the request (a local file failed, the answer grew too
  // large); this error stands instead of curl's.
  std::optional<Error> localError;

  bool accepts(long status) const { return std::find(ok.begin(), ok.end(), status) != ok.end(); }
};

}  // namespace lokka
