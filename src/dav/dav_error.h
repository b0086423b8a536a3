#pragma once

#include <curl/curl.h>

#include <string>

#include "common/error.h"
#include "dav/messages.h"

namespace lokka {

// The error for an HTTP status the operation does not accept: the user's
// message, and the status for callers to decide on.
Error explainStatus(long status);

// What ended a transfer, as far as the user's message depends on it.
struct TransferFailure {
  CURLcode code = CURLE_OK;
  int osErrno = 0;          // CURLINFO_OS_ERRNO of a failed connect
  std::string fingerprint;  // the leaf this request's TLS check refused, if any
  bool cancelled = false;   // the caller's token was set
  std::string detail;       // curl's error buffer, for messages passed on
};

// Transport layer to error kind and user message: the refused certificate
// first (a refusal surfaces from curl as a plain TLS failure), then
// cancellation, then the kinds the user can act on; anything else keeps
// curl's own description.
Error translateFailure(const TransferFailure& failure);

// A local file of a transfer failed: `lead` (a davmessage text) and the
// cause of `errnum`.
Error localFileError(const char* lead, int errnum);
// The same with a message of our own.
Error localFileError(std::string message);

}  // namespace lokka
