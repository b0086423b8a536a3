#include "common/transport_kind.h"

#include <cerrno>

namespace lokka {

Error::Transport transportKind(CURLcode code, int osErrno) {
  using Transport = Error::Transport;
  switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
      return Transport::cannotResolve;
    case CURLE_COULDNT_CONNECT:
      // No route at all is no connection, as a dropped one is, not a silent server.
      if (osErrno == ENETUNREACH || osErrno == ENETDOWN) {
        return Transport::connectionLost;
      }
      return Transport::cannotConnect;
    case CURLE_OPERATION_TIMEDOUT:
      return Transport::timedOut;
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_PARTIAL_FILE:
    case CURLE_GOT_NOTHING:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
      return Transport::connectionLost;
    // With the scheme checked beforehand, an unsupported protocol is an
    // answer that is not HTTP/1.x (curl: "Received HTTP/0.9").
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_UNSUPPORTED_PROTOCOL:
      return Transport::badAnswer;
    case CURLE_URL_MALFORMAT:
      return Transport::badAddress;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
      return Transport::tls;
    default:
      return Transport::other;
  }
}

}  // namespace lokka
