#include "dav/dav_error.h"

#include <cerrno>

#include "common/curl_library.h"
#include "common/system_error_text.h"

namespace lokka {

Error explainStatus(long status) {
  using namespace davmessage;
  const auto refused = [status](std::string message) {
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
  const auto failed = [](Transport transport, const char* message) {
    return Error::transportFailure(transport, message);
  };
  const auto described = [&](Transport transport, const char* lead) {
    std::string detail = failure.detail.empty() ? curl().easy_strerror(failure.code) : failure.detail;
    return Error::transportFailure(transport, withCause(lead, detail));
  };
  switch (failure.code) {
    case CURLE_COULDNT_RESOLVE_HOST:
      return failed(Transport::cannotResolve, kHostNotFound);
    case CURLE_COULDNT_CONNECT:
      // No route at all is no connection, as a dropped one is, not a silent server.
      if (failure.osErrno == ENETUNREACH || failure.osErrno == ENETDOWN) {
        return failed(Transport::connectionLost, kConnectionLost);
      }
      return failed(Transport::cannotConnect, kNoAnswer);
    case CURLE_OPERATION_TIMEDOUT:
      return failed(Transport::timedOut, kNoAnswer);
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_PARTIAL_FILE:
    case CURLE_GOT_NOTHING:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
      return failed(Transport::connectionLost, kConnectionLost);
    // The base is checked to be http or https, so an unsupported protocol
    // here is an answer that is not HTTP/1.x (curl: "Received HTTP/0.9").
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_UNSUPPORTED_PROTOCOL:
      return failed(Transport::badAnswer, kStrangeAnswer);
    case CURLE_URL_MALFORMAT:
      return described(Transport::badAddress, kBadAddress);
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
      return described(Transport::tls, kNoSecureConnection);
    case CURLE_TOO_MANY_REDIRECTS:
      return described(Transport::other, kTooManyRedirects);
    default:
      return described(Transport::other, kConnectionFailed);
  }
}

Error localFileError(const char* lead, int errnum) {
  return Error::transportFailure(Error::Transport::localFile,
                                 davmessage::withCause(lead, systemErrorText(errnum)));
}

Error localFileError(std::string message) {
  return Error::transportFailure(Error::Transport::localFile, std::move(message));
}

}  // namespace lokka
