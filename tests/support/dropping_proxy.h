#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace lokka::test {

// A TCP proxy on a free loopback port in front of a loopback server that cuts
// the connection once the server has sent `dropAfter` bytes through it, the
// first time only: a link that breaks mid-answer, in front of a real server.
// Stopped and joined by the destructor.
class DroppingProxy {
 public:
  DroppingProxy(int upstreamPort, int64_t dropAfter);
  ~DroppingProxy();
  DroppingProxy(const DroppingProxy&) = delete;
  DroppingProxy& operator=(const DroppingProxy&) = delete;

  int port() const { return port_; }
  // Bytes the server sent through the proxy, over all connections.
  int64_t forwarded() const { return forwarded_.load(); }

 private:
  void acceptLoop();
  void relay(int client);

  int upstreamPort_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<int64_t> dropAfter_;
  std::atomic<int64_t> forwarded_{0};
  std::atomic<bool> stopping_{false};
  std::mutex mutex_;
  std::vector<std::thread> threads_;
  std::thread acceptor_;
};

}  // namespace lokka::test
