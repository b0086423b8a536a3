#pragma once

#include <time.h>

#include <cstdint>

namespace lokka {

// A file time in whole seconds since 1970, cut toward zero also before 1970,
// as the backup's state and the servers' times count it.
inline int64_t wholeSeconds(const struct timespec& time) {
  return time.tv_sec < 0 && time.tv_nsec > 0 ? time.tv_sec + 1 : time.tv_sec;
}

}  // namespace lokka
