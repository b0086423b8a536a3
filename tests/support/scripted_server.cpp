/*
 * A loopback HTTP server for tests: one thread polls the listening socket and starts a serve
 * thread per accepted connection, which parses requests, records them under mutex_ and writes
 * whatever bytes the handler returns. With TLS, each accepted socket is wrapped in an OpenSSL
 * session made from one shared context. mutex_ guards the recorded requests, the open descriptors
 * and the thread list, while stopping_ with the stopped_ condition lets the destructor wake
 * hanging connections, shut every socket and join every thread.
 */
#include "support/scripted_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>

namespace lokka::test {
namespace {

// Reason phrase for the status line; codes not listed get a generic word, which HTTP clients do
// not rely on.
std::string reason(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 201:
      return "Created";
    case 204:
      return "No Content";
    case 207:
      return "Multi-Status";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 404:
      return "Not Found";
    case 423:
      return "Locked";
    case 500:
      return "Internal Server Error";
    case 507:
      return "Insufficient Storage";
    default:
      return "Status";
  }
}

// MSG_NOSIGNAL keeps a peer that has gone away from raising SIGPIPE in the test process; that and
// any other send failure return false.
bool sendAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) {
      continue;
    }
    if (sent <= 0) {
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(sent));
  }
  return true;
}

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// One accepted connection, plain or TLS.
class Connection {
 public:
  // The TLS handshake runs here and blocks; a failure only marks the connection, and serve's first
  // read then gives up.
  Connection(int fd, SSL_CTX* context) : fd_(fd) {
    if (context) {
      ssl_ = SSL_new(context);
      if (!ssl_ || SSL_set_fd(ssl_, fd) != 1 || SSL_accept(ssl_) != 1) {
        failed_ = true;
      }
    }
  }
  ~Connection() {
    if (ssl_) {
      SSL_free(ssl_);
    }
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  bool ready() const { return !failed_; }

  // With TLS, any result that is not data, a clean close included, is reported as -1; serve treats
  // every non-positive result alike.
  ssize_t receive(char* buffer, size_t size) {
    if (!ssl_) {
      return ::recv(fd_, buffer, size, 0);
    }
    int got = SSL_read(ssl_, buffer, static_cast<int>(size));
    return got > 0 ? got : -1;
  }

  bool sendAll(std::string_view bytes) {
    if (!ssl_) {
      return lokka::test::sendAll(fd_, bytes);
    }
    while (!bytes.empty()) {
      int sent = SSL_write(ssl_, bytes.data(), static_cast<int>(bytes.size()));
      if (sent <= 0) {
        return false;
      }
      bytes.remove_prefix(static_cast<size_t>(sent));
    }
    return true;
  }

 private:
  int fd_;
  SSL* ssl_ = nullptr;
  bool failed_ = false;
};

}  // namespace

// SSL_CTX_free does nothing for null, so the destructor also covers a failed SSL_CTX_new.
struct ScriptedServer::TlsContext {
  SSL_CTX* context = nullptr;
  ~TlsContext() { SSL_CTX_free(context); }
};

// Delegating first means the listener and acceptor already run when the certificate loads; if
// loading throws, the completed delegated construction makes the destructor run and stop them.
ScriptedServer::ScriptedServer(Handler handler, const ScriptedTls& tls) : ScriptedServer(std::move(handler)) {
  auto made = std::make_unique<TlsContext>();
  made->context = SSL_CTX_new(TLS_server_method());
  if (!made->context || SSL_CTX_use_certificate_chain_file(made->context, tls.certificate.c_str()) != 1 ||
      SSL_CTX_use_PrivateKey_file(made->context, tls.key.c_str(), SSL_FILETYPE_PEM) != 1) {
    throw std::runtime_error("scripted server cannot load its certificate");
  }
  // Set before the first connection: the acceptor reads it only after accept.
  std::lock_guard lock(mutex_);
  tls_ = std::move(made);
}

// For example http(404) gives "HTTP/1.1 404 Not Found", the given headers, "Content-Length: 0" and
// the blank line ending the head.
ScriptedAnswer ScriptedAnswer::http(int status, std::string_view body,
                                    const std::vector<std::string>& headers) {
  std::string bytes = "HTTP/1.1 " + std::to_string(status) + " " + reason(status) + "\r\n";
  for (const auto& header : headers) {
    bytes += header + "\r\n";
  }
  bytes += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
  bytes += body;
  return ScriptedAnswer{std::move(bytes)};
}

ScriptedServer::ScriptedServer(Handler handler) : handler_(std::move(handler)) {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener_, 16) != 0 ||
      ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    throw std::runtime_error("scripted server cannot listen");
  }
  port_ = ntohs(address.sin_port);
  acceptor_ = std::thread([this] { acceptLoop(); });
}

// stopping_ is set, every open connection is shut so blocked reads return, and hanging handlers
// are woken; the acceptor is joined before the serve threads because only it adds to threads_.
ScriptedServer::~ScriptedServer() {
  stopping_ = true;
  {
    std::lock_guard lock(mutex_);
    for (int fd : openFds_) {
      ::shutdown(fd, SHUT_RDWR);
    }
    stopped_.notify_all();
  }
  ::shutdown(listener_, SHUT_RDWR);
  acceptor_.join();
  for (auto& thread : threads_) {
    thread.join();
  }
  ::close(listener_);
}

std::string ScriptedServer::url(std::string_view path) const {
  return (tls_ ? "https://127.0.0.1:" : "http://127.0.0.1:") + std::to_string(port_) + std::string(path);
}

std::vector<RecordedRequest> ScriptedServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

// The 50 ms poll timeout lets the loop see stopping_ even when no client connects.
void ScriptedServer::acceptLoop() {
  while (!stopping_) {
    pollfd poller{listener_, POLLIN, 0};
    if (::poll(&poller, 1, 50) <= 0) {
      continue;
    }
    int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      continue;
    }
    ++connections_;
    // stopping_ is checked again under the lock: the destructor shuts open descriptors under it,
    // so a socket accepted after that would never be shut and its thread would stall the join.
    std::lock_guard lock(mutex_);
    if (stopping_) {
      ::close(fd);
      break;
    }
    openFds_.push_back(fd);
    threads_.emplace_back([this, fd] { serve(fd); });
  }
}

// Reads requests one after another from the same connection until the client closes, a read fails,
// the handler asks to close, or the server stops.
void ScriptedServer::serve(int fd) {
  SSL_CTX* context = nullptr;
  {
    std::lock_guard lock(mutex_);
    context = tls_ ? tls_->context : nullptr;
  }
  Connection connection(fd, context);
  std::string buffer;
  char chunk[65536];
  auto readMore = [&]() {
    if (!connection.ready()) {
      return false;
    }
    ssize_t got = connection.receive(chunk, sizeof chunk);
    if (got <= 0) {
      return false;
    }
    buffer.append(chunk, static_cast<size_t>(got));
    return true;
  };
  while (!stopping_) {
    size_t headerEnd;
    // Headers end at the first blank line; bytes after it stay in buffer as the body or the next
    // request.
    while ((headerEnd = buffer.find("\r\n\r\n")) == std::string::npos) {
      if (!readMore()) {
        goto done;
      }
    }
    {
      RecordedRequest request;
      std::string head = buffer.substr(0, headerEnd);
      buffer.erase(0, headerEnd + 4);
      size_t lineEnd = head.find("\r\n");
      std::string requestLine = head.substr(0, lineEnd);
      auto firstSpace = requestLine.find(' ');
      auto secondSpace = requestLine.find(' ', firstSpace + 1);
      request.method = requestLine.substr(0, firstSpace);
      request.target = requestLine.substr(firstSpace + 1, secondSpace - firstSpace - 1);
      size_t at = lineEnd == std::string::npos ? head.size() : lineEnd + 2;
      while (at < head.size()) {
        size_t end = head.find("\r\n", at);
        if (end == std::string::npos) {
          end = head.size();
        }
        std::string line = head.substr(at, end - at);
        auto colon = line.find(':');
        if (colon != std::string::npos) {
          std::string value = line.substr(colon + 1);
          // Only leading spaces are stripped from a value, and a repeated header keeps its last
          // value.
          value.erase(0, value.find_first_not_of(' '));
          request.headers[lower(line.substr(0, colon))] = value;
        }
        at = end + 2;
      }
      // Without Content-Length the body is taken as empty.
      size_t length = 0;
      if (auto it = request.headers.find("content-length"); it != request.headers.end()) {
        length = std::stoull(it->second);
      }
      // 100 Continue goes only to a request with both an Expect header and a body, and only until
      // neverContinue() is called.
      if (auto it = request.headers.find("expect"); it != request.headers.end() && length > 0 && continues_) {
        connection.sendAll("HTTP/1.1 100 Continue\r\n\r\n");
      }
      while (buffer.size() < length) {
        if (!readMore()) {
          goto done;
        }
      }
      request.body = buffer.substr(0, length);
      buffer.erase(0, length);
      {
        // The request is recorded before the handler runs, so requests() shows it even when the
        // answer hangs or fails to send.
        std::lock_guard lock(mutex_);
        requests_.push_back(request);
      }
      ScriptedAnswer answer = handler_(request);
      // A hanging answer sends its bytes, then blocks on stopped_ until the destructor sets
      // stopping_ and notifies, keeping the connection open meanwhile.
      if (answer.hang) {
        connection.sendAll(answer.bytes);
        std::unique_lock lock(mutex_);
        stopped_.wait(lock, [this] { return stopping_.load(); });
        break;
      }
      // A failed send or a close answer ends the connection; otherwise the loop waits for the next
      // request.
      if (!connection.sendAll(answer.bytes) || answer.close) {
        break;
      }
    }
  }
// Every exit leads here; the descriptor leaves openFds_ under the lock before close, so the
// destructor never shuts a number that close has freed for reuse.
done:
  std::lock_guard lock(mutex_);
  openFds_.erase(std::remove(openFds_.begin(), openFds_.end(), fd), openFds_.end());
  ::shutdown(fd, SHUT_RDWR);
  ::close(fd);
}

}  // namespace lokka::test
