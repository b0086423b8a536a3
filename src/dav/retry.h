#pragma once

#include <array>
#include <chrono>
#include <cstddef>

#include "common/error.h"

namespace lokka {

// The waits before the second, third and fourth attempt of a transfer.
inline constexpr std::array<std::chrono::seconds, 3> kRetryDelays = {
    std::chrono::seconds(1), std::chrono::seconds(3), std::chrono::seconds(10)};
// The longest Retry-After a transfer waits for.
inline constexpr std::chrono::seconds kLongestRetryAfter{60};

// Whether another attempt may meet another answer: the connection dropped or
// went silent, or the server was busy or between states (408, 429, 502, 503,
// 504). Other refusals would be given again. After `retries` attempts that
// reached the server, a refused connection may pass too (it may be
// restarting); at the first, it is more likely a wrong address.
bool mayPass(const Error& error, size_t retries);

// The wait before retry number `retry` (0 for the first): what the server
// asked for in Retry-After, at most kLongestRetryAfter, else kRetryDelays.
std::chrono::seconds retryDelay(const Error& error, size_t retry);

}  // namespace lokka
