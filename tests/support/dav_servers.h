#pragma once

#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace lokka::test {

// Certificates for TLS tests, made once per test process with the openssl
// command and removed at exit. EC keys keep the making fast.
struct TestCertificates {
  std::filesystem::path selfSignedCert;  // CN=localhost, for localhost and 127.0.0.1
  std::filesystem::path selfSignedKey;
  std::filesystem::path caCert;    // a test CA; point SSL_CERT_FILE here to trust it
  std::filesystem::path leafCert;  // signed by the CA, for localhost and 127.0.0.1
  std::filesystem::path leafKey;
  std::filesystem::path wrongHostCert;  // signed by the CA, for wrong.example only
  std::filesystem::path wrongHostKey;

  static const TestCertificates& shared();
};

// What `openssl x509 -fingerprint -sha256` says of a PEM file, written as
// 64 lower-case hex digits without colons.
std::string opensslFingerprint(const std::filesystem::path& pem);

enum class DavServerKind { rclone, apache, nginx, lighttpd };
inline constexpr DavServerKind kEveryDavServer[] = {DavServerKind::rclone, DavServerKind::apache,
                                                    DavServerKind::nginx, DavServerKind::lighttpd};
// "rclone", "apache", "nginx" or "lighttpd", as test names carry it.
std::string_view nameOf(DavServerKind kind);
enum class DavTls { none, selfSigned, caSigned, wrongHost };

// A real WebDAV server on a free loopback port, serving a fresh data folder
// with Basic authentication: rclone, Apache mod_dav, nginx with its dav and
// dav-ext modules, or lighttpd mod_webdav, each with a private configuration
// in its own folder. The process (and, for Apache and nginx, its workers) is
// stopped and reaped by stop() or the destructor; a watchdog kills it should
// the test process die without either.
class DavServer {
 public:
  static std::unique_ptr<DavServer> start(DavServerKind kind, DavTls tls = DavTls::none);
  // The same with another password than the usual one.
  static std::unique_ptr<DavServer> startWithPassword(DavServerKind kind, const std::string& password);
  // An rclone server that sends at most `rate` bytes a second (rclone's
  // --bwlimit, such as "1M"), so that a download stays in flight a while.
  static std::unique_ptr<DavServer> startThrottled(const std::string& rate);
  // One server of each kind and TLS mode per test process, started on first
  // use and stopped at exit.
  static DavServer& shared(DavServerKind kind, DavTls tls = DavTls::none);
  ~DavServer();
  DavServer(const DavServer&) = delete;
  DavServer& operator=(const DavServer&) = delete;

  DavServerKind kind() const { return kind_; }
  const std::filesystem::path& dataDir() const { return dataDir_; }
  int port() const { return port_; }
  // "http(s)://HOST:PORT/", with HOST 127.0.0.1 unless given.
  std::string baseUrl(std::string_view host = "127.0.0.1") const;
  const std::string& user() const { return user_; }
  const std::string& password() const { return password_; }
  const std::filesystem::path& certificate() const { return certificate_; }  // empty without TLS

  // Files made by the test in the data folder, owned so the server may change them.
  void writeFile(std::string_view relative, std::string_view content) const;
  void makeDir(std::string_view relative) const;
  // Empties the data folder.
  void clear() const;

  void stop();

 private:
  DavServer() = default;
  bool launch(DavTls tls);
  void handOver(const std::filesystem::path& path) const;

  DavServerKind kind_ = DavServerKind::rclone;
  std::filesystem::path stateDir_;
  std::filesystem::path dataDir_;
  std::filesystem::path certificate_;
  std::string rate_;
  std::string scheme_ = "http";
  std::string user_ = "tester";
  std::string password_ = "pa:ss word";
  int port_ = 0;
  pid_t pid_ = -1;
  pid_t watchdog_ = -1;
  int watchdogPipe_ = -1;
};

}  // namespace lokka::test
