/*
 * Decides whether a failed request is worth repeating, and how long to wait first. A Retry-After
 * from the server is preferred over the fixed schedule.
 */
#include "dav/retry.h"

#include <algorithm>

namespace lokka {

bool mayPass(const Error& error, size_t retries) {
  if (error.isCancelled()) {
    return false;
  }
  // Any HTTP status decides alone, whatever the transport field holds.
  if (error.httpStatus) {
    switch (*error.httpStatus) {
      case 408:
      case 429:
      case 502:
      case 503:
      case 504:
        return true;
      default:
        return false;
    }
  }
  return error.transport == Error::Transport::connectionLost ||
         error.transport == Error::Transport::timedOut ||
         (retries > 0 && error.transport == Error::Transport::cannotConnect);
}

std::chrono::seconds retryDelay(const Error& error, size_t retry) {
  // A zero or negative Retry-After falls back to the schedule.
  if (error.retryAfter && error.retryAfter->count() > 0) {
    return std::min(*error.retryAfter, kLongestRetryAfter);
  }
  // Retries past the table reuse its last wait: retry 5 waits 10 seconds.
  return kRetryDelays[std::min(retry, kRetryDelays.size() - 1)];
}

}  // namespace lokka
