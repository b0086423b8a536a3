#pragma once

#include <unistd.h>

#include <utility>

namespace lokka {

// The one owner of a file descriptor: closed when dropped or reset, handed on
// only by moving. -1 holds nothing. It lives in common/ because the platform
// layer and the WebDAV client (which sees common/ only) both own descriptors.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd() { reset(); }
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
      reset(other.release());
    }
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;

  [[nodiscard]] int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }

  // Gives the descriptor up without closing it.
  [[nodiscard]] int release() { return std::exchange(fd_, -1); }

  // Closes what it holds and takes `fd`; the result of that close(), 0 when
  // it held nothing. A failed close is the last word on a written file.
  int reset(int fd = -1) {
    int closed = 0;
    if (fd_ >= 0) {
      closed = ::close(fd_);
    }
    fd_ = fd;
    return closed;
  }

 private:
  int fd_ = -1;
};

}  // namespace lokka
