#pragma once

#include <chrono>
#include <optional>
#include <string_view>

namespace lokka {

// Hours and minutes of a daily run as the user wrote them: the pieces between
// ":" that are decimal integers, exactly two of them ("7:5" is 07:05; "::7:x:5"
// is too). Nothing when there are more or fewer, or the time cannot be on a clock.
struct DailyTime {
  int hour = 0;
  int minute = 0;
};
std::optional<DailyTime> parseDailyTime(std::string_view text);

// That wall-clock time on the local calendar day of `now`, second 0, in the
// process's time zone. A time skipped by a daylight-saving jump gives the
// first moment after the jump; a time that occurs twice gives the first.
// `days` moves to a calendar day before (negative) or after that one.
std::chrono::system_clock::time_point dueOnDayOf(DailyTime time, std::chrono::system_clock::time_point now,
                                                 int days = 0);

}  // namespace lokka
