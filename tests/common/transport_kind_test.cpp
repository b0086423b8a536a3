/*
 * Checks the kind transportKind gives each libcurl failure code, with the OS errno deciding the
 * kind for a failed connect: a refusal is cannotConnect, an unreachable or down network is
 * connectionLost. The table covers resolving, connecting, lost connections, timeouts, bad answers,
 * bad addresses, TLS and the rest.
 */
#include "common/transport_kind.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace lokka {
namespace {

TEST(CommonTransportKind, EachCurlFailureHasTheKindCallersActOn) {
  using Transport = Error::Transport;
  struct Case {
    CURLcode code;
    int osErrno;
    Transport kind;
  };
  const Case cases[] = {
      {CURLE_COULDNT_RESOLVE_HOST, 0, Transport::cannotResolve},
      {CURLE_COULDNT_CONNECT, ECONNREFUSED, Transport::cannotConnect},
      // A network that is down is no connection, which a retry may outlast.
      {CURLE_COULDNT_CONNECT, ENETUNREACH, Transport::connectionLost},
      {CURLE_COULDNT_CONNECT, ENETDOWN, Transport::connectionLost},
      {CURLE_OPERATION_TIMEDOUT, 0, Transport::timedOut},
      {CURLE_SEND_ERROR, 0, Transport::connectionLost},
      {CURLE_RECV_ERROR, ECONNRESET, Transport::connectionLost},
      {CURLE_PARTIAL_FILE, 0, Transport::connectionLost},
      {CURLE_GOT_NOTHING, 0, Transport::connectionLost},
      {CURLE_HTTP2_STREAM, 0, Transport::connectionLost},
      {CURLE_WEIRD_SERVER_REPLY, 0, Transport::badAnswer},
      {CURLE_UNSUPPORTED_PROTOCOL, 0, Transport::badAnswer},
      {CURLE_URL_MALFORMAT, 0, Transport::badAddress},
      {CURLE_SSL_CONNECT_ERROR, 0, Transport::tls},
      {CURLE_PEER_FAILED_VERIFICATION, 0, Transport::tls},
      {CURLE_SSL_CACERT_BADFILE, 0, Transport::tls},
      {CURLE_TOO_MANY_REDIRECTS, 0, Transport::other},
      {CURLE_ABORTED_BY_CALLBACK, 0, Transport::other},
      {CURLE_WRITE_ERROR, 0, Transport::other},
  };
  for (const auto& c : cases) {
    // The trace prints code and errno as numbers, so a failing row can be found in the table.
    SCOPED_TRACE(::testing::Message() << "curl code " << static_cast<int>(c.code) << ", errno " << c.osErrno);
    EXPECT_EQ(transportKind(c.code, c.osErrno), c.kind);
  }
}

}  // namespace
}  // namespace lokka
