#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace lokka::test {

// One request as the scripted server read it. Header names are lower-case.
struct RecordedRequest {
  std::string method;
  std::string target;
  std::map<std::string, std::string> headers;
  std::string body;
};

// What the scripted server sends back: raw bytes (so an answer may be cut
// short or malformed on purpose), then whether to close the connection, or
// to hold it open, sending nothing more, until the server stops.
struct ScriptedAnswer {
  std::string bytes;
  bool close = false;
  bool hang = false;

  // A complete answer with Content-Length.
  static ScriptedAnswer http(int status, std::string_view body = {},
                             const std::vector<std::string>& headers = {});
};

// The certificate (PEM) and key a scripted server presents over TLS.
struct ScriptedTls {
  std::filesystem::path certificate;
  std::filesystem::path key;
};

// A server on a free loopback port for answers no real server gives on
// demand, over plain HTTP or, given a certificate, over TLS. Each connection
// runs on its own thread; the handler may be called from several at once.
// Stopped and joined by the destructor.
class ScriptedServer {
 public:
  using Handler = std::function<ScriptedAnswer(const RecordedRequest&)>;

  explicit ScriptedServer(Handler handler);
  ScriptedServer(Handler handler, const ScriptedTls& tls);
  ~ScriptedServer();
  ScriptedServer(const ScriptedServer&) = delete;
  ScriptedServer& operator=(const ScriptedServer&) = delete;

  int port() const { return port_; }
  // "http://127.0.0.1:PORT" (https with TLS) followed by `path`.
  std::string url(std::string_view path = "/") const;
  std::vector<RecordedRequest> requests() const;
  // Connections accepted so far.
  int connections() const { return connections_.load(); }
  // From now on a request that asks for "100 Continue" never gets it, as
  // with some servers: the client must send its body unasked or wait.
  void neverContinue() { continues_ = false; }

 private:
  void acceptLoop();
  void serve(int fd);

  struct TlsContext;

  Handler handler_;
  std::unique_ptr<TlsContext> tls_;  // only for a TLS server
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<int> connections_{0};
  std::atomic<bool> continues_{true};
  mutable std::mutex mutex_;
  std::condition_variable stopped_;
  std::vector<RecordedRequest> requests_;
  std::vector<int> openFds_;
  std::vector<std::thread> threads_;
  std::thread acceptor_;
};

}  // namespace lokka::test
