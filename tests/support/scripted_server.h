#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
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
// to hold it open without answering until the server stops.
struct ScriptedAnswer {
  std::string bytes;
  bool close = false;
  bool hang = false;

  // A complete answer with Content-Length.
  static ScriptedAnswer http(int status, std::string_view body = {},
                             const std::vector<std::string>& headers = {});
};

// A plain-HTTP server on a free loopback port for answers no real server
// gives on demand. Each connection runs on its own thread; the handler may be
// called from several at once. Stopped and joined by the destructor.
class ScriptedServer {
 public:
  using Handler = std::function<ScriptedAnswer(const RecordedRequest&)>;

  explicit ScriptedServer(Handler handler);
  ~ScriptedServer();
  ScriptedServer(const ScriptedServer&) = delete;
  ScriptedServer& operator=(const ScriptedServer&) = delete;

  int port() const { return port_; }
  // "http://127.0.0.1:PORT" followed by `path`.
  std::string url(std::string_view path = "/") const;
  std::vector<RecordedRequest> requests() const;
  // Connections accepted so far.
  int connections() const { return connections_.load(); }

 private:
  void acceptLoop();
  void serve(int fd);

  Handler handler_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<int> connections_{0};
  mutable std::mutex mutex_;
  std::condition_variable stopped_;
  std::vector<RecordedRequest> requests_;
  std::vector<int> openFds_;
  std::vector<std::thread> threads_;
  std::thread acceptor_;
};

}  // namespace lokka::test
