#include "dav/dav_error.h"

#include <cerrno>

namespace lokka {

Error explainStatus(long status) {
  using namespace davmessage;
  switch (status) {
    case 401:
      return Error::failure(kWrongLogin);
    case 403:
      return Error::failure(kForbidden);
    case 404:
      return Error::failure(kNotFound);
    case 405:
    case 409:
      return Error::failure(kFolderExists);
    case 413:
    case 507:
      return Error::failure(kNoSpace);
    case 423:
      return Error::failure(kLocked);
    default:
      return Error::failure(kStatusPrefix + std::to_string(status));
  }
}

Error translateFailure(const TransferFailure& failure) {
  using namespace davmessage;
  if (!failure.fingerprint.empty()) {
    return Error::failure(kCertificate, failure.fingerprint);
  }
  if (failure.cancelled) {
    return Error::cancelled();
  }
  auto described = [&](const char* lead) {
    std::string detail = failure.detail.empty() ? curl_easy_strerror(failure.code) : failure.detail;
    return Error::failure(std::string(lead) + ": " + detail);
  };
  switch (failure.code) {
    case CURLE_COULDNT_RESOLVE_HOST:
      return Error::failure(kHostNotFound);
    case CURLE_COULDNT_CONNECT:
      if (failure.osErrno == ENETUNREACH || failure.osErrno == ENETDOWN) {
        return Error::failure(kConnectionLost);
      }
      return Error::failure(kNoAnswer);
    case CURLE_OPERATION_TIMEDOUT:
      return Error::failure(kNoAnswer);
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_PARTIAL_FILE:
    case CURLE_GOT_NOTHING:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
      return Error::failure(kConnectionLost);
    // The base is checked to be http or https, so an unsupported protocol
    // here is an answer that is not HTTP/1.x (curl: "Received HTTP/0.9").
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_UNSUPPORTED_PROTOCOL:
      return Error::failure(kStrangeAnswer);
    case CURLE_URL_MALFORMAT:
      return described("Неверный адрес сервера");
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
      return described("Не удалось установить защищённое соединение");
    case CURLE_TOO_MANY_REDIRECTS:
      return described("Слишком много перенаправлений");
    default:
      return described("Ошибка соединения с сервером");
  }
}

}  // namespace lokka
