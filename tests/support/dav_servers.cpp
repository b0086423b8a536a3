/*
 * Starts real WebDAV servers (rclone, Apache, nginx or lighttpd) on loopback ports for tests, and
 * makes the TLS certificates and fingerprints they need by calling openssl. `DavServer::start` and
 * its variants retry `launch`. `launch` picks a port, writes a config into a fresh temporary
 * folder, execs the server in its own process group, and polls until it answers. A forked watchdog
 * kills that group if the test process dies; `stop` and the destructor end it in order. `shared`
 * keeps one server per kind and TLS mode for the whole process, guarded by a mutex. Certificates
 * are made once, on first use.
 */
#include "support/dav_servers.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "support/sandbox.h"

namespace lokka::test {
namespace fs = std::filesystem;
namespace {

// Runs a command to its end; gives its exit status. Output goes to `log`.
int runCommand(const std::vector<std::string>& arguments, const fs::path& log) {
  // `execvp` takes non-const `char*`, so the arguments are copied into strings that stay alive
  // until the exec.
  std::vector<char*> argv;
  std::vector<std::string> copies(arguments);
  for (auto& text : copies) {
    argv.push_back(text.data());
  }
  argv.push_back(nullptr);
  pid_t pid = ::fork();
  if (pid == 0) {
    // In the child, stdout and stderr go to the log file, appended. If the log cannot be opened,
    // the child keeps the parent's output.
    int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (out >= 0) {
      ::dup2(out, 1);
      ::dup2(out, 2);
    }
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  if (pid < 0) {
    return -1;
  }
  // A status of -1 covers a failed fork and a child ended by a signal. 127 means the exec itself
  // failed.
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void mustRun(const std::vector<std::string>& arguments, const fs::path& log) {
  if (runCommand(arguments, log) != 0) {
    // The error names only the program and the log to read; the output stays in the log.
    throw std::runtime_error("command failed: " + arguments[0] + " (see " + log.string() + ")");
  }
}

fs::path makeTempDir(const char* pattern) {
  // `mkdtemp` replaces the trailing `XXXXXX` in the string in place, so the pattern must end with
  // them.
  std::string path = (fs::temp_directory_path() / pattern).string();
  if (!::mkdtemp(path.data())) {
    throw std::runtime_error("mkdtemp failed");
  }
  return path;
}

// Binds port 0 on loopback so the kernel picks a free port, reads it back, then closes the socket.
// The port is free only at that moment, which is why `launch` checks it again and `start` retries.
int freePort() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    throw std::runtime_error("no free port");
  }
  ::close(fd);
  return ntohs(address.sin_port);
}

// True once something on the port answers a request with any bytes; over
// TLS, once it accepts a connection (Apache keeps a plain request waiting).
bool answers(int port, bool tls) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = false;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
    if (tls) {
      ::close(fd);
      return true;
    }
    // `sizeof - 1` leaves out the string's terminating NUL.
    static constexpr char kRequest[] = "OPTIONS / HTTP/1.0\r\n\r\n";
    if (::write(fd, kRequest, sizeof kRequest - 1) > 0) {
      pollfd poller{fd, POLLIN, 0};
      char byte;
      // Waits at most 2000 ms for the first byte; one byte is enough.
      ok = ::poll(&poller, 1, 2000) > 0 && ::read(fd, &byte, 1) == 1;
    }
  }
  ::close(fd);
  return ok;
}

// True if anything accepts a connection on the loopback port, used to spot a port taken since
// `freePort` chose it.
bool isListening(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool listening = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return listening;
}

void writeText(const fs::path& path, std::string_view text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

// Holds the certificate folder for the life of the process; its destructor deletes the folder when
// the static is destroyed at exit.
struct CertificateFolder {
  fs::path dir;
  TestCertificates certificates;
  ~CertificateFolder() {
    std::error_code error;
    fs::remove_all(dir, error);
  }
};

// Makes an EC P-256 key and a request, then signs it with `ca.pem` and `ca.key` from the same
// folder, so the CA must exist first. The serial is random, from 1000 to 100999, so leaves signed
// by one CA get different serials.
void makeSignedLeaf(const fs::path& dir, const std::string& name, const std::string& altNames, fs::path& cert,
                    fs::path& key) {
  const fs::path log = dir / "openssl.log";
  cert = dir / (name + ".pem");
  key = dir / (name + ".key");
  const fs::path request = dir / (name + ".csr");
  const fs::path extensions = dir / (name + ".ext");
  writeText(extensions,
            "basicConstraints=CA:FALSE\nkeyUsage=digitalSignature,keyEncipherment\n"
            "extendedKeyUsage=serverAuth\nsubjectAltName=" +
                altNames + "\n");
  mustRun({"openssl", "req", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
           "-keyout", key.string(), "-out", request.string(), "-subj", "/CN=" + name},
          log);
  mustRun({"openssl", "x509", "-req", "-in", request.string(), "-CA", (dir / "ca.pem").string(), "-CAkey",
           (dir / "ca.key").string(), "-set_serial", std::to_string(1000 + std::rand() % 100000), "-days",
           "3650", "-out", cert.string(), "-extfile", extensions.string()},
          log);
}

// Servers of the test process, stopped at exit in the order they started.
struct SharedServers {
  // Guards `servers` so that concurrent calls to `shared` start each kind and TLS pair only once.
  std::mutex mutex;
  std::map<std::pair<DavServerKind, DavTls>, std::unique_ptr<DavServer>> servers;
};

// A function-local static, built on first use and destroyed at exit, which stops each stored
// server through its destructor.
SharedServers& sharedServers() {
  static SharedServers servers;
  return servers;
}

}  // namespace

std::string_view nameOf(DavServerKind kind) {
  switch (kind) {
    case DavServerKind::rclone:
      return "rclone";
    case DavServerKind::apache:
      return "apache";
    case DavServerKind::nginx:
      return "nginx";
    case DavServerKind::lighttpd:
      return "lighttpd";
  }
  // Reached only for a value outside the enumerators.
  return "unknown";
}

const TestCertificates& TestCertificates::shared() {
  // Built once, on the first call, in this order: a self-signed localhost certificate, a CA, a
  // localhost leaf signed by the CA, and a leaf for `wrong.example` that does not match localhost.
  static CertificateFolder folder = [] {
    CertificateFolder made;
    made.dir = makeTempDir("lokka-certs-XXXXXX");
    ::chmod(made.dir.c_str(), 0755);  // Apache's workers read them as www-data
    const fs::path log = made.dir / "openssl.log";
    auto& c = made.certificates;
    c.selfSignedCert = made.dir / "self.pem";
    c.selfSignedKey = made.dir / "self.key";
    mustRun({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
             "-keyout", c.selfSignedKey.string(), "-out", c.selfSignedCert.string(), "-days", "3650", "-subj",
             "/CN=localhost", "-addext", "subjectAltName=DNS:localhost,IP:127.0.0.1"},
            log);
    c.caCert = made.dir / "ca.pem";
    mustRun({"openssl",
             "req",
             "-x509",
             "-newkey",
             "ec",
             "-pkeyopt",
             "ec_paramgen_curve:prime256v1",
             "-nodes",
             "-keyout",
             (made.dir / "ca.key").string(),
             "-out",
             c.caCert.string(),
             "-days",
             "3650",
             "-subj",
             "/CN=Lokka Test CA",
             "-addext",
             "basicConstraints=critical,CA:TRUE",
             "-addext",
             "keyUsage=critical,keyCertSign,cRLSign"},
            log);
    makeSignedLeaf(made.dir, "localhost", "DNS:localhost,IP:127.0.0.1", c.leafCert, c.leafKey);
    makeSignedLeaf(made.dir, "wrong.example", "DNS:wrong.example", c.wrongHostCert, c.wrongHostKey);
    // Every file, keys included, is made readable by all, so the server's workers can read them
    // under another user.
    for (const auto& entry : fs::directory_iterator(made.dir)) {
      ::chmod(entry.path().c_str(), 0644);
    }
    return made;
  }();
  return folder.certificates;
}

std::string opensslFingerprint(const fs::path& pem) {
  const fs::path output = makeTempDir("lokka-fp-XXXXXX");
  // The shell redirects openssl's output into a file. The PEM path and output path are passed as
  // `$0` and `$1` rather than spliced into the command text.
  mustRun({"sh", "-c", "openssl x509 -in \"$0\" -noout -fingerprint -sha256 > \"$1\"", pem.string(),
           (output / "fp").string()},
          output / "log");
  std::string text = readFile(output / "fp");
  std::error_code error;
  fs::remove_all(output, error);
  // "sha256 Fingerprint=AB:CD:..."
  auto equals = text.find('=');
  std::string hex;
  for (char c : text.substr(equals == std::string::npos ? 0 : equals + 1)) {
    if (std::isxdigit(static_cast<unsigned char>(c))) {
      hex.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    }
  }
  return hex;
}

std::unique_ptr<DavServer> DavServer::start(DavServerKind kind, DavTls tls) {
  // Each attempt uses a new object, because a failed `launch` leaves behind the state of that
  // attempt; after three failures it throws.
  for (int attempt = 0; attempt < 3; ++attempt) {
    std::unique_ptr<DavServer> server(new DavServer());
    server->kind_ = kind;
    if (server->launch(tls)) {
      return server;
    }
  }
  throw std::runtime_error("the test WebDAV server did not start");
}

// Same retries as `start`, with the given password and always without TLS.
std::unique_ptr<DavServer> DavServer::startWithPassword(DavServerKind kind, const std::string& password) {
  for (int attempt = 0; attempt < 3; ++attempt) {
    std::unique_ptr<DavServer> server(new DavServer());
    server->kind_ = kind;
    server->password_ = password;
    if (server->launch(DavTls::none)) {
      return server;
    }
  }
  throw std::runtime_error("the test WebDAV server did not start");
}

// Without TLS; `rate_` only reaches the rclone command line, as `--bwlimit`.
std::unique_ptr<DavServer> DavServer::startThrottled(const std::string& rate) {
  for (int attempt = 0; attempt < 3; ++attempt) {
    std::unique_ptr<DavServer> server(new DavServer());
    server->rate_ = rate;
    if (server->launch(DavTls::none)) {
      return server;
    }
  }
  throw std::runtime_error("the test WebDAV server did not start");
}

DavServer& DavServer::shared(DavServerKind kind, DavTls tls) {
  auto& shared = sharedServers();
  std::lock_guard lock(shared.mutex);
  // `operator[]` creates an empty slot on first use. Starting happens under the lock, so other
  // callers for any kind wait. The returned reference lives until exit.
  auto& slot = shared.servers[{kind, tls}];
  if (!slot) {
    slot = start(kind, tls);
  }
  return *slot;
}

// Returns false if the chosen port is already taken, if the server exits early, or if it does not
// answer within 15 seconds. It throws if setup commands, the pipe or the fork fail.
bool DavServer::launch(DavTls tls) {
  stateDir_ = makeTempDir("lokka-dav-XXXXXX");
  ::chmod(stateDir_.c_str(), 0755);
  dataDir_ = stateDir_ / "data";
  fs::create_directories(dataDir_);
  port_ = freePort();
  if (isListening(port_)) {
    return false;
  }
  // Certificates are made on the first launch even without TLS.
  const auto& certificates = TestCertificates::shared();
  fs::path key;
  switch (tls) {
    case DavTls::none:
      break;
    case DavTls::selfSigned:
      certificate_ = certificates.selfSignedCert;
      key = certificates.selfSignedKey;
      break;
    case DavTls::caSigned:
      certificate_ = certificates.leafCert;
      key = certificates.leafKey;
      break;
    case DavTls::wrongHost:
      certificate_ = certificates.wrongHostCert;
      key = certificates.wrongHostKey;
      break;
  }
  scheme_ = tls == DavTls::none ? "http" : "https";
  const fs::path log = stateDir_ / "server.log";

  std::vector<std::string> arguments;
  // The server gets this fixed environment, not the test's, so its home, caches and configs stay
  // inside the state folder.
  std::vector<std::string> environment{"PATH=/usr/sbin:/usr/bin:/sbin:/bin",
                                       "HOME=" + stateDir_.string(),
                                       "XDG_CACHE_HOME=" + (stateDir_ / "cache").string(),
                                       "XDG_CONFIG_HOME=" + (stateDir_ / "config").string(),
                                       "RCLONE_CONFIG=/dev/null",
                                       "LANG=C"};
  const std::string s = stateDir_.string();
  const std::string port = std::to_string(port_);
  // Running as root, Apache is told to switch to www-data and nginx to stay root; otherwise
  // neither gets a user line.
  const bool root = ::geteuid() == 0;
  std::string program;
  switch (kind_) {
    case DavServerKind::rclone:
      program = "/usr/bin/rclone";
      arguments = {
          "rclone",     "serve",      "webdav", dataDir_.string(), "--addr",           "127.0.0.1:" + port,
          "--user",     user_,        "--pass", password_,         "--dir-cache-time", "100ms",
          "--log-file", log.string(), "-v"};
      if (tls != DavTls::none) {
        arguments.insert(arguments.end(), {"--cert", certificate_.string(), "--key", key.string()});
      }
      if (!rate_.empty()) {
        arguments.insert(arguments.end(), {"--bwlimit", rate_});
      }
      break;
    case DavServerKind::apache: {
      program = "/usr/sbin/apache2";
      fs::create_directories(stateDir_ / "davlock");
      // `-c` creates the file, `-b` takes the password from the command line, and `-m` uses MD5
      // hashing.
      mustRun({"htpasswd", "-cbm", (stateDir_ / "htpasswd").string(), user_, password_},
              stateDir_ / "setup.log");
      std::string modules;
      for (const char* module : {"mpm_event", "authz_core", "authn_core", "authn_file", "auth_basic",
                                 "authz_user", "dav", "dav_fs"}) {
        modules +=
            std::string("LoadModule ") + module + "_module /usr/lib/apache2/modules/mod_" + module + ".so\n";
      }
      std::string ssl;
      if (tls != DavTls::none) {
        modules +=
            "LoadModule ssl_module /usr/lib/apache2/modules/mod_ssl.so\n"
            "LoadModule socache_shmcb_module /usr/lib/apache2/modules/mod_socache_shmcb.so\n";
        ssl = "SSLEngine on\nSSLCertificateFile " + certificate_.string() + "\nSSLCertificateKeyFile " +
              key.string() + "\nSSLSessionCache shmcb:" + s + "/ssl_scache(512000)\n";
      }
      // Apache gets everything from this one file: its modules, a single listener on the chosen
      // port, its state files in the state folder, and basic auth over the data folder.
      writeText(stateDir_ / "httpd.conf",
                "ServerRoot " + s + "\nServerName localhost\nListen 127.0.0.1:" + port + "\nPidFile " + s +
                    "/apache.pid\nDefaultRuntimeDir " + s + "\nMutex file:" + s + " default\nErrorLog " + s +
                    "/error.log\nLogLevel warn\n" + modules +
                    (root ? "User www-data\nGroup www-data\n" : "") +
                    "StartServers 1\nServerLimit 4\nThreadsPerChild 16\nMaxRequestWorkers 64\n"
                    "LimitRequestBody 0\nDavLockDB " +
                    s + "/davlock/DavLock\nDocumentRoot " + dataDir_.string() + "\n" + ssl + "<Directory " +
                    dataDir_.string() + ">\n  Dav On\n  AuthType Basic\n  AuthName dav\n  AuthUserFile " + s +
                    "/htpasswd\n  Require valid-user\n</Directory>\n");
      // Only acts for Apache under root, so its www-data workers can write the lock database and
      // the data.
      handOver(stateDir_ / "davlock");
      handOver(dataDir_);
      arguments = {"apache2", "-f", (stateDir_ / "httpd.conf").string(), "-DFOREGROUND"};
      break;
    }
    case DavServerKind::nginx: {
      program = "/usr/sbin/nginx";
      fs::create_directories(stateDir_ / "tmp");
      mustRun({"htpasswd", "-cbm", (stateDir_ / "htpasswd").string(), user_, password_},
              stateDir_ / "setup.log");
      std::string temporaries;
      for (const char* kind : {"client_body", "proxy", "fastcgi", "uwsgi", "scgi"}) {
        temporaries += std::string("  ") + kind + "_temp_path " + s + "/tmp/" + kind + ";\n";
      }
      // With TLS the listener is marked `ssl`, and the certificate and key lines follow.
      const std::string listen = "    listen 127.0.0.1:" + port + (tls != DavTls::none ? " ssl" : "") + ";\n";
      const std::string ssl = tls == DavTls::none ? ""
                                                  : "    ssl_certificate " + certificate_.string() +
                                                        ";\n    ssl_certificate_key " + key.string() + ";\n";
      // As root the workers may stay root, so the data folder needs no new owner.
      writeText(stateDir_ / "nginx.conf",
                "load_module /usr/lib/nginx/modules/ngx_http_dav_ext_module.so;\n" +
                    std::string(root ? "user root root;\n" : "") + "worker_processes 1;\npid " + s +
                    "/nginx.pid;\nerror_log " + s + "/error.log warn;\nevents { worker_connections 256; }\n" +
                    "http {\n  access_log off;\n  client_max_body_size 0;\n" + temporaries + "  server {\n" +
                    listen + ssl + "    root " + dataDir_.string() +
                    ";\n    location / {\n      auth_basic dav;\n      auth_basic_user_file " + s +
                    "/htpasswd;\n      dav_methods PUT DELETE MKCOL COPY MOVE;\n"
                    "      dav_ext_methods PROPFIND OPTIONS;\n      dav_access user:rw group:rw all:r;\n"
                    "      create_full_put_path off;\n    }\n  }\n}\n");
      // `daemon off` keeps the nginx master in the foreground, so `pid_` is the master process.
      arguments = {"nginx", "-p", s, "-e", s + "/error.log", "-c", s + "/nginx.conf", "-g", "daemon off;"};
      break;
    }
    case DavServerKind::lighttpd: {
      program = "/usr/sbin/lighttpd";
      fs::create_directories(stateDir_ / "uploads");
      // The plain back end reads "user:password" lines; the password runs to the end of its line.
      writeText(stateDir_ / "users", user_ + ":" + password_ + "\n");
      std::string ssl;
      if (tls != DavTls::none) {
        ssl = "ssl.engine = \"enable\"\nssl.pemfile = \"" + certificate_.string() + "\"\nssl.privkey = \"" +
              key.string() + "\"\n";
      }
      writeText(stateDir_ / "lighttpd.conf",
                std::string("server.modules = (\"mod_auth\", \"mod_authn_file\", \"mod_webdav\"") +
                    (tls != DavTls::none ? ", \"mod_openssl\"" : "") +
                    ")\nserver.bind = \"127.0.0.1\"\nserver.port = " + port + "\nserver.document-root = \"" +
                    dataDir_.string() + "\"\nserver.errorlog = \"" + s +
                    "/error.log\"\nserver.upload-dirs = (\"" + s +
                    "/uploads\")\nwebdav.activate = \"enable\"\nwebdav.is-readonly = \"disable\"\n"
                    "webdav.sqlite-db-name = \"" +
                    s + "/webdav.db\"\nauth.backend = \"plain\"\nauth.backend.plain.userfile = \"" + s +
                    "/users\"\nauth.require = (\"\" => (\"method\" => \"basic\", \"realm\" => \"dav\", "
                    "\"require\" => \"valid-user\"))\n" +
                    ssl);
      // `-D` keeps lighttpd in the foreground.
      arguments = {"lighttpd", "-D", "-f", s + "/lighttpd.conf"};
      break;
    }
  }

  // A watchdog that outlives nothing: it kills the server's process group as
  // soon as the test process is gone, however it ended.
  int pipeFds[2];
  // Close-on-exec keeps the pipe out of the exec'd server. Only the watchdog, which never execs,
  // holds the read end.
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  std::vector<char*> argv;
  for (auto& text : arguments) {
    argv.push_back(text.data());
  }
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (auto& text : environment) {
    envp.push_back(text.data());
  }
  envp.push_back(nullptr);
  // `dup2` in the child clears close-on-exec on descriptors 1 and 2, so only those copies of the
  // log reach the server.
  int logFd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);

  pid_ = ::fork();
  // The child makes its own process group, so `kill(-pid_)` later reaches the server's workers
  // too.
  if (pid_ == 0) {
    ::setpgid(0, 0);
    ::dup2(logFd, 1);
    ::dup2(logFd, 2);
    ::execve(program.c_str(), argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(logFd);
  if (pid_ < 0) {
    throw std::runtime_error("fork failed");
  }
  ::setpgid(pid_, pid_);
  watchdog_ = ::fork();
  if (watchdog_ == 0) {
    // It never execs, so it would keep every descriptor of the test process
    // open, among them the input pipe of a program under test, which would
    // then never see its end.
    const auto keep = static_cast<unsigned>(pipeFds[0]);
    ::close_range(3, keep - 1, 0);
    ::close_range(keep + 1, ~0U, 0);
    char byte;
    // `read` returns only when every write end is closed, that is, when `stop` closes it or the
    // test process ends; it retries when a signal interrupts it.
    while (::read(pipeFds[0], &byte, 1) < 0 && errno == EINTR) {
    }
    ::kill(-pid_, SIGKILL);
    ::_exit(0);
  }
  ::close(pipeFds[0]);
  // The test keeps the write end; closing it is what releases the watchdog.
  watchdogPipe_ = pipeFds[1];

  // Polls every 20 ms for up to 15 seconds. If the server has already exited, `pid_` is cleared
  // before `stop`, so no signal goes to a reaped pid.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  while (std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      stop();
      return false;
    }
    if (answers(port_, tls != DavTls::none)) {
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  stop();
  return false;
}

DavServer::~DavServer() {
  stop();
  std::error_code error;
  fs::remove_all(stateDir_, error);
}

// Sends SIGTERM to the group and waits up to 3 seconds for the main process, then SIGKILLs the
// group. Blocks on `waitpid` if the process was not reaped yet. Safe to call twice, because each
// field is reset after use.
void DavServer::stop() {
  if (pid_ > 0) {
    ::kill(-pid_, SIGTERM);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    int status = 0;
    bool reaped = false;
    while (std::chrono::steady_clock::now() < deadline) {
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        reaped = true;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Workers share the group; none may outlive the test.
    ::kill(-pid_, SIGKILL);
    if (!reaped) {
      ::waitpid(pid_, &status, 0);
    }
    pid_ = -1;
  }
  if (watchdogPipe_ >= 0) {
    ::close(watchdogPipe_);
    watchdogPipe_ = -1;
  }
  if (watchdog_ > 0) {
    // Watchdogs forked later hold this pipe too, so it may never see its end.
    ::kill(watchdog_, SIGKILL);
    int status = 0;
    ::waitpid(watchdog_, &status, 0);
    watchdog_ = -1;
  }
}

std::string DavServer::baseUrl(std::string_view host) const {
  return scheme_ + "://" + std::string(host) + ":" + std::to_string(port_) + "/";
}

void DavServer::handOver(const fs::path& path) const {
  // A no-op unless this is Apache running as root, and also when no www-data user exists.
  if (kind_ != DavServerKind::apache || ::geteuid() != 0) {
    return;
  }
  passwd* user = ::getpwnam("www-data");
  if (!user) {
    return;
  }
  ::chown(path.c_str(), user->pw_uid, user->pw_gid);
  if (fs::is_directory(path)) {
    // `lchown` changes symlinks themselves rather than what they point to.
    for (const auto& entry : fs::recursive_directory_iterator(path)) {
      ::lchown(entry.path().c_str(), user->pw_uid, user->pw_gid);
    }
  }
}

void DavServer::writeFile(std::string_view relative, std::string_view content) const {
  fs::path path = dataDir_ / relative;
  fs::create_directories(path.parent_path());
  test::writeFile(path, content);
  // Hands over the file and each parent up to, but not including, the data folder. For `a/b.txt`
  // that means `data/a/b.txt`, then `data/a`.
  for (fs::path at = path; at != dataDir_ && !at.empty(); at = at.parent_path()) {
    handOver(at);
  }
}

void DavServer::makeDir(std::string_view relative) const {
  fs::path path = dataDir_ / relative;
  fs::create_directories(path);
  for (fs::path at = path; at != dataDir_ && !at.empty(); at = at.parent_path()) {
    handOver(at);
  }
}

void DavServer::clear() const {
  // Removes what is inside the data folder but keeps the folder itself; errors on single entries
  // are ignored.
  for (const auto& entry : fs::directory_iterator(dataDir_)) {
    std::error_code error;
    fs::remove_all(entry.path(), error);
  }
}

}  // namespace lokka::test
