/*
 * Turns refused HTTP statuses, failed transfers and failed local files into Error values that
 * carry both the user's message and a kind callers can test: the HTTP status for refusals, a
 * Transport kind for everything else.
 */
#include "dav/dav_error.h"

#include "common/curl_library.h"
#include "common/system_error_text.h"
#include "common/transport_kind.h"

namespace lokka {

Error explainStatus(long status) {
  using namespace davmessage;
  const auto refused = [status](std::string message) {
    // The status travels with the message, so callers such as isTaken can test 412 without reading
    // the text.
    return Error::refusedStatus(static_cast<int>(status), std::move(message));
  };
  switch (status) {
    case 401:
      return refused(kWrongLogin);
    case 403:
      return refused(kForbidden);
    case 404:
      return refused(kNotFound);
    case 405:
    case 409:
      return refused(kFolderExists);
    case 412:
      return refused(kNameTaken);
    case 413:
    case 507:
      return refused(kNoSpace);
    case 423:
      return refused(kLocked);
    default:
      // Any status without its own text reads as the prefix plus the number, e.g. 502 gives
      // kStatusPrefix followed by "502".
      return refused(kStatusPrefix + std::to_string(status));
  }
}

Error translateFailure(const TransferFailure& failure) {
  using namespace davmessage;
  using Transport = Error::Transport;
  if (!failure.fingerprint.empty()) {
    return Error::transportFailure(Transport::certificate, kCertificate, failure.fingerprint);
  }
  if (failure.cancelled) {
    return Error::cancelled();
  }
  // The kind comes from both the curl code and the connect's errno.
  const Transport transport = transportKind(failure.code, failure.osErrno);
  const auto described = [&](const char* lead) {
    // An empty error buffer falls back to curl's generic description of the code.
    std::string detail = failure.detail.empty() ? curl().easy_strerror(failure.code) : failure.detail;
    return Error::transportFailure(transport, withCause(lead, detail));
  };
  switch (transport) {
    case Transport::cannotResolve:
      return Error::transportFailure(transport, kHostNotFound);
    case Transport::cannotConnect:
    case Transport::timedOut:
      return Error::transportFailure(transport, kNoAnswer);
    case Transport::connectionLost:
      return Error::transportFailure(transport, kConnectionLost);
    case Transport::badAnswer:
      return Error::transportFailure(transport, kStrangeAnswer);
    case Transport::badAddress:
      return described(kBadAddress);
    case Transport::tls:
      return described(kNoSecureConnection);
    default:
      // Too many redirects gets its own lead; every other kind keeps the generic one, with the
      // cause appended.
      return described(failure.code == CURLE_TOO_MANY_REDIRECTS ? kTooManyRedirects : kConnectionFailed);
  }
}

Error localFileError(const char* lead, int errnum) {
  return Error::transportFailure(Error::Transport::localDisk,
                                 davmessage::withCause(lead, systemErrorText(errnum)));
}

Error localFileError(std::string message) {
  return Error::transportFailure(Error::Transport::localDisk, std::move(message));
}

}  // namespace lokka
