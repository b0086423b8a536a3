/*
 * Records when a start began: noteLaunch writes this process's load time to the environment as
 * steady-clock nanoseconds, and takeLaunchNote in the next program reads it back once, keeps it
 * only if valid, and removes it. launchedAt returns the result.
 */
#include "shell/start_time.h"

#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace lokka {

namespace {

using Clock = std::chrono::steady_clock;

// Taken as this program's libraries have loaded, before main(): the start
// when there is no note.
const Clock::time_point kProgramStart = Clock::now();
// Stays at kProgramStart unless takeLaunchNote accepts a note.
Clock::time_point launched = kProgramStart;

}  // namespace

void noteLaunch() {
  const auto since = std::chrono::duration_cast<std::chrono::nanoseconds>(kProgramStart.time_since_epoch());
  setenv(kLaunchedAtVariable, std::to_string(since.count()).c_str(), 1);
}

void takeLaunchNote() {
  const char* note = std::getenv(kLaunchedAtVariable);
  if (!note) {
    return;
  }
  const std::string_view text(note);
  std::int64_t nanoseconds = 0;
  // The end check rejects trailing text such as "12x". A failed parse leaves zero, which fails the
  // one-minute test.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), nanoseconds);
  const Clock::time_point at{
      std::chrono::duration_cast<Clock::duration>(std::chrono::nanoseconds(nanoseconds))};
  if (error == std::errc() && end == text.data() + text.size() && at <= kProgramStart &&
      kProgramStart - at < std::chrono::minutes(1)) {
    launched = at;
  }
  // Removed even when rejected.
  unsetenv(kLaunchedAtVariable);
}

Clock::time_point launchedAt() { return launched; }

}  // namespace lokka
