// The certificate verdict against real TLS servers with certificates the test makes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "dav/dav.h"
#include "dav/messages.h"
#include "support/dav_servers.h"

namespace lokka {
namespace {

using test::DavServer;
using test::DavServerKind;
using test::DavTls;

// Returns a copy with every byte upper-cased. Each char is cast to unsigned char before
// std::toupper, because passing a negative char value to it is undefined. The tests use it to show
// that a pin written in upper-case hex is accepted the same as the lower-case one.
std::string upper(std::string text) {
  for (auto& c : text) {
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  return text;
}

// A self-signed server is refused until pinned. The refusal carries the server's own fingerprint.
// Pinning that fingerprint, in either letter case, admits it, and a wrong pin fails while still
// reporting the real fingerprint.
TEST(DavTls, SelfSignedIsRefusedWithItsFingerprintAndAdmittedWhenPinned) {
  auto server = DavServer::start(DavServerKind::rclone, DavTls::selfSigned);
  const std::string fingerprint = test::opensslFingerprint(server->certificate());
  // Every pin in these tests is a 64-character string, so the fingerprint must have that length
  // for the comparisons below to mean anything.
  ASSERT_EQ(fingerprint.size(), 64u);

  DAV unpinned(server->baseUrl(), server->user(), server->password());
  auto refused = unpinned.check();
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message, davmessage::kCertificate);
  EXPECT_EQ(refused.error().fingerprint, fingerprint);
  // The refusal is typed as a certificate transport failure and not as a cancel, so callers can
  // tell an untrusted server apart from a request that was stopped.
  EXPECT_EQ(refused.error().transport, Error::Transport::certificate);
  EXPECT_FALSE(refused.error().isCancelled());

  // Both spellings of the same fingerprint must admit the server.
  for (const auto& pin : {fingerprint, upper(fingerprint)}) {
    SCOPED_TRACE(pin);
    DAV pinned(server->baseUrl(), server->user(), server->password(), pin);
    auto admitted = pinned.check();
    EXPECT_TRUE(admitted.ok()) << admitted.error().message;
  }

  // Sixty-four zeros have the right length but match no certificate. The error must still name the
  // certificate actually presented.
  DAV otherPin(server->baseUrl(), server->user(), server->password(), std::string(64, '0'));
  auto mismatch = otherPin.check();
  ASSERT_FALSE(mismatch.ok());
  EXPECT_EQ(mismatch.error().fingerprint, fingerprint);
}

// Six threads share one DAV object and list the same self-signed server at once. Each must find
// the fingerprint in its own error, so a verdict kept anywhere but per request would leave some
// count short of six.
TEST(DavTls, EachRequestCarriesItsOwnVerdict) {
  // Two servers on one client cannot happen, but two requests of one client
  // in parallel can: a refusal must never land in another request's error.
  auto selfSigned = DavServer::start(DavServerKind::rclone, DavTls::selfSigned);
  const std::string fingerprint = test::opensslFingerprint(selfSigned->certificate());
  DAV dav(selfSigned->baseUrl(), selfSigned->user(), selfSigned->password());
  std::vector<std::thread> threads;
  // The counter is atomic because the six threads may increment it at the same moment.
  std::atomic<int> withFingerprint{0};
  for (int i = 0; i < 6; ++i) {
    // The lambda captures dav, fingerprint and the counter by reference. They stay valid because
    // every thread is joined before the test returns.
    threads.emplace_back([&] {
      auto result = dav.list("");
      if (!result.ok() && result.error().fingerprint == fingerprint) {
        ++withFingerprint;
      }
    });
  }
  for (auto& thread : threads) {
    thread.join();
  }
  EXPECT_EQ(withFingerprint.load(), 6);
}

// SSL_CERT_FILE names the test CA as the trust store. It is set before the server starts and
// before any client is made, so every check in the loop sees it.
TEST(DavTls, CertificateFromTrustedCaIsAdmittedWhateverThePin) {
  const auto& certificates = test::TestCertificates::shared();
  ::setenv("SSL_CERT_FILE", certificates.caCert.c_str(), 1);
  auto server = DavServer::start(DavServerKind::apache, DavTls::caSigned);
  // The CA-signed leaf must be admitted under both the address and the name. The pin of 64 'f'
  // characters matches nothing, yet trust in the CA decides under the default rule.
  for (const std::string host : {"127.0.0.1", "localhost"}) {
    SCOPED_TRACE(host);
    DAV trusted(server->baseUrl(host), server->user(), server->password(), std::string(64, 'f'));
    auto result = trusted.check();
    EXPECT_TRUE(result.ok()) << result.error().message;
  }
  ::unsetenv("SSL_CERT_FILE");
  // With SSL_CERT_FILE removed, the same server is no longer trusted. It is refused, and the
  // leaf's fingerprint is reported.
  DAV untrusted(server->baseUrl(), server->user(), server->password());
  auto refused = untrusted.check();
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().fingerprint, test::opensslFingerprint(certificates.leafCert));
}

// A certificate signed by the trusted CA but issued for another host is refused as a certificate
// failure. Pinning its fingerprint still admits it.
TEST(DavTls, TrustedCertificateForAnotherHostIsRefused) {
  const auto& certificates = test::TestCertificates::shared();
  ::setenv("SSL_CERT_FILE", certificates.caCert.c_str(), 1);
  auto server = DavServer::start(DavServerKind::rclone, DavTls::wrongHost);
  const std::string fingerprint = test::opensslFingerprint(certificates.wrongHostCert);
  DAV dav(server->baseUrl(), server->user(), server->password());
  auto refused = dav.check();
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message, davmessage::kCertificate);
  EXPECT_EQ(refused.error().fingerprint, fingerprint);

  DAV pinned(server->baseUrl(), server->user(), server->password(), fingerprint);
  EXPECT_TRUE(pinned.check().ok());
}

// The hub's storage: with a pin, the leaf's fingerprint alone decides, the
// system's trust is not asked; without one the system's trust does.
TEST(DavTls, UnderThePinAloneRuleOnlyThePinnedLeafIsTaken) {
  // The rule tested here is PinRule::alone. When a pin is given, only a leaf with that fingerprint
  // passes, even one the CA vouches for. Without a pin, system trust decides.
  const auto& certificates = test::TestCertificates::shared();
  ::setenv("SSL_CERT_FILE", certificates.caCert.c_str(), 1);
  auto trusted = DavServer::start(DavServerKind::rclone, DavTls::caSigned);
  auto selfSigned = DavServer::start(DavServerKind::rclone, DavTls::selfSigned);
  const std::string trustedLeaf = test::opensslFingerprint(certificates.leafCert);
  const std::string selfSignedLeaf = test::opensslFingerprint(selfSigned->certificate());
  struct Case {
    const char* name;
    DavServer* server;
    std::string pin;
    bool admitted;
  };
  // Traced per row: trusted with another pin is refused; trusted with its own pin in upper case is
  // admitted; trusted without a pin passes through the CA; self-signed with its pin is admitted;
  // self-signed without a pin is refused.
  const Case cases[] = {
      {"trusted, another pin", trusted.get(), selfSignedLeaf, false},
      {"trusted, its own pin", trusted.get(), upper(trustedLeaf), true},
      {"trusted, no pin", trusted.get(), "", true},
      {"self-signed, its pin", selfSigned.get(), selfSignedLeaf, true},
      {"self-signed, no pin", selfSigned.get(), "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DAV dav(c.server->baseUrl(), c.server->user(), c.server->password(), c.pin, DAV::kNoDataTimeout,
            PinRule::alone);
    auto result = dav.check();
    EXPECT_EQ(result.ok(), c.admitted) << (result.ok() ? "" : result.error().message);
    // The error details are checked only when a refusal was expected and actually happened. An
    // unexpected success has already failed the line above.
    if (!c.admitted && !result.ok()) {
      EXPECT_EQ(result.error().message, davmessage::kCertificate);
      // The reported fingerprint is always the leaf of the server asked, never the pin that was
      // given.
      EXPECT_EQ(result.error().fingerprint, c.server == trusted.get() ? trustedLeaf : selfSignedLeaf);
    }
  }
  ::unsetenv("SSL_CERT_FILE");
}

}  // namespace
}  // namespace lokka
