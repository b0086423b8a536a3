#pragma once

#include <string>
#include <utility>

namespace lokka {

// A failure as the user sees it: `message` is the finished Russian text shown
// unchanged. `fingerprint` is set only when a server's certificate was refused
// (SHA-256 of the leaf, 64 lower-case hex digits). A cancelled operation is its
// own kind so that callers can tell it from a failure.
struct Error {
  enum class Kind { failure, cancelled };

  Kind kind = Kind::failure;
  std::string message;
  std::string fingerprint;

  static Error failure(std::string message, std::string fingerprint = {}) {
    return Error{Kind::failure, std::move(message), std::move(fingerprint)};
  }
  static Error cancelled() { return Error{Kind::cancelled, "Операция отменена", {}}; }

  [[nodiscard]] bool isCancelled() const { return kind == Kind::cancelled; }
};

}  // namespace lokka
