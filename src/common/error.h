#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <utility>

#include "common/messages.h"

namespace lokka {

// A failure as the user sees it, and what callers decide on. `message` is the
// finished Russian text shown unchanged; callers never compare it but read
// the kind, the HTTP status and the transport failure, which are set once,
// where the error is made. `fingerprint` is set only when a server's
// certificate was refused (SHA-256 of the leaf, 64 lower-case hex digits).
struct Error {
  enum class Kind { failure, cancelled };

  // What failed beneath the HTTP status, for callers that act on it (stop a
  // backup run, retry, offer the pin); `none` for everything else.
  enum class Transport {
    none,
    cannotResolve,   // no such host name
    cannotConnect,   // the host refused the connection or did not take it
    timedOut,        // no data for too long
    connectionLost,  // the connection broke, or there is no network at all
    certificate,     // the server's certificate was refused; `fingerprint` names it
    tls,             // the secure connection failed otherwise
    badAnswer,       // the answer was not HTTP, or too large or odd to use
    badAddress,      // the server address cannot be used for requests
    localDisk,       // reading or writing the local side failed, not the network
    other,
  };

  Kind kind = Kind::failure;
  std::string message;
  std::string fingerprint;
  std::optional<int> httpStatus;  // the status of an answer the operation refused
  Transport transport = Transport::none;
  // How long a refusing server asked to be left alone (Retry-After), if it said.
  std::optional<std::chrono::seconds> retryAfter;

  static Error failure(std::string message, std::string fingerprint = {}) {
    return Error{Kind::failure, std::move(message), std::move(fingerprint)};
  }
  static Error refusedStatus(int status, std::string message) {
    Error error = failure(std::move(message));
    error.httpStatus = status;
    return error;
  }
  static Error transportFailure(Transport transport, std::string message, std::string fingerprint = {}) {
    Error error = failure(std::move(message), std::move(fingerprint));
    error.transport = transport;
    return error;
  }
  static Error cancelled() { return Error{Kind::cancelled, commonmessage::kCancelled, {}}; }

  [[nodiscard]] bool isCancelled() const { return kind == Kind::cancelled; }
};

}  // namespace lokka
