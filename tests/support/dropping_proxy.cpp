/*
 * Runs a loopback TCP proxy. The constructor binds a listener on a port the kernel picks and
 * starts an acceptor thread, which polls the listener and starts one relay thread per accepted
 * client. Each relay opens its own connection to the upstream port and copies bytes both ways. It
 * adds the server-to-client bytes to forwarded_ and takes them from the dropAfter_ budget that all
 * relays share. Every thread polls with a short timeout so it sees stopping_, which the destructor
 * sets before it joins the acceptor and then the relays.
 */
#include "support/dropping_proxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace lokka::test {

namespace {

// How often the threads look whether the proxy stops.
constexpr int kPollMilliseconds = 50;

// Port 0 asks the kernel for any free port, and the constructor reads the chosen port back with
// getsockname.
sockaddr_in loopback(int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

// Loops because send may take only part of the buffer. MSG_NOSIGNAL makes a write to a closed peer
// return an error instead of raising SIGPIPE, and any error or zero return ends the relay.
bool sendAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t sent = ::send(fd, data, size, MSG_NOSIGNAL);
    if (sent <= 0) {
      return false;
    }
    data += sent;
    size -= static_cast<size_t>(sent);
  }
  return true;
}

}  // namespace

DroppingProxy::DroppingProxy(int upstreamPort, int64_t dropAfter)
    : upstreamPort_(upstreamPort), dropAfter_(dropAfter) {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address = loopback(0);
  socklen_t length = sizeof(address);
  if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
      ::listen(listener_, 16) != 0 ||
      ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    throw std::runtime_error("the dropping proxy cannot listen");
  }
  port_ = ntohs(address.sin_port);
  acceptor_ = std::thread([this] { acceptLoop(); });
}

DroppingProxy::~DroppingProxy() {
  stopping_ = true;
  acceptor_.join();
  for (auto& thread : threads_) {
    thread.join();
  }
  ::close(listener_);
}

void DroppingProxy::acceptLoop() {
  while (!stopping_) {
    pollfd waiting{listener_, POLLIN, 0};
    // A timeout or an interrupted poll simply goes round again, so a stop is noticed within about
    // kPollMilliseconds.
    if (::poll(&waiting, 1, kPollMilliseconds) <= 0) {
      continue;
    }
    int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client >= 0) {
      std::lock_guard lock(mutex_);
      threads_.emplace_back([this, client] { relay(client); });
    }
  }
}

void DroppingProxy::relay(int client) {
  int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address = loopback(upstreamPort_);
  if (server < 0 || ::connect(server, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
    ::close(client);
    if (server >= 0) {
      ::close(server);
    }
    return;
  }
  char buffer[64 * 1024];
  while (!stopping_) {
    pollfd ends[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
    if (::poll(ends, 2, kPollMilliseconds) <= 0) {
      continue;
    }
    if (ends[0].revents) {
      ssize_t got = ::recv(client, buffer, sizeof(buffer), 0);
      if (got <= 0 || !sendAll(server, buffer, static_cast<size_t>(got))) {
        break;
      }
    }
    if (ends[1].revents) {
      int64_t budget = dropAfter_.load();
      // With a positive budget the read is capped at what is left, so the cut lands exactly on
      // dropAfter bytes. For example, with 1000 bytes left at most 1000 of the 65536-byte buffer
      // are read.
      size_t wanted =
          budget > 0 ? static_cast<size_t>(std::min<int64_t>(budget, sizeof(buffer))) : sizeof(buffer);
      ssize_t got = ::recv(server, buffer, wanted, 0);
      if (got <= 0 || !sendAll(client, buffer, static_cast<size_t>(got))) {
        break;
      }
      forwarded_ += got;
      // The first connection to reach its budget ends here; the rest pass whole.
      if (budget > 0 && dropAfter_.fetch_sub(got) - got <= 0) {
        dropAfter_ = -1;
        break;
      }
    }
  }
  ::shutdown(client, SHUT_RDWR);
  ::close(client);
  ::close(server);
}

}  // namespace lokka::test
