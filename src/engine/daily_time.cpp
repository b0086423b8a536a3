#include "engine/daily_time.h"

#include <algorithm>
#include <charconv>
#include <ctime>
#include <tuple>
#include <vector>

namespace lokka {

namespace {

// A whole piece with an optional sign, as a decimal integer; nothing for
// anything else or a value out of range.
std::optional<long> decimal(std::string_view piece) {
  if (!piece.empty() && piece.front() == '+') {
    piece.remove_prefix(1);
    if (!piece.empty() && piece.front() == '-') {
      return std::nullopt;
    }
  }
  long value = 0;
  auto [end, error] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
  if (piece.empty() || error != std::errc() || end != piece.data() + piece.size()) {
    return std::nullopt;
  }
  return value;
}

using Wall = std::tuple<int, int, int, int, int, int>;

Wall wallOf(std::time_t moment) {
  std::tm local{};
  localtime_r(&moment, &local);
  return {local.tm_year, local.tm_mon, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec};
}

}  // namespace

std::optional<DailyTime> parseDailyTime(std::string_view text) {
  std::vector<long> numbers;
  while (true) {
    auto colon = text.find(':');
    std::string_view piece = text.substr(0, colon);
    if (auto number = decimal(piece)) {
      numbers.push_back(*number);
    }
    if (colon == std::string_view::npos) {
      break;
    }
    text.remove_prefix(colon + 1);
  }
  if (numbers.size() != 2 || numbers[0] < 0 || numbers[0] > 23 || numbers[1] < 0 || numbers[1] > 59) {
    return std::nullopt;
  }
  return DailyTime{static_cast<int>(numbers[0]), static_cast<int>(numbers[1])};
}

std::chrono::system_clock::time_point dueOnDayOf(DailyTime time, std::chrono::system_clock::time_point now,
                                                 int days) {
  const std::time_t today = std::chrono::system_clock::to_time_t(now);
  std::tm day{};
  localtime_r(&today, &day);
  if (days != 0) {
    // Noon of the other day, normalised by mktime: no jump of the clock is near it.
    std::tm other = day;
    other.tm_mday += days;
    other.tm_hour = 12;
    other.tm_min = 0;
    other.tm_sec = 0;
    other.tm_isdst = -1;
    const std::time_t noon = std::mktime(&other);
    if (noon == static_cast<std::time_t>(-1)) {
      return std::chrono::system_clock::time_point::max();
    }
    localtime_r(&noon, &day);
  }
  const Wall wanted{day.tm_year, day.tm_mon, day.tm_mday, time.hour, time.minute, 0};

  // mktime picks one reading of an ambiguous or missing time as it likes, so
  // ask for each reading and keep those that really show the wanted time.
  std::optional<std::time_t> first;
  std::time_t low = 0;
  std::time_t high = 0;
  bool any = false;
  for (int dst : {-1, 0, 1}) {
    std::tm asked = day;
    asked.tm_hour = time.hour;
    asked.tm_min = time.minute;
    asked.tm_sec = 0;
    asked.tm_isdst = dst;
    const std::time_t moment = std::mktime(&asked);
    if (moment == static_cast<std::time_t>(-1)) {
      continue;
    }
    low = any ? std::min(low, moment) : moment;
    high = any ? std::max(high, moment) : moment;
    any = true;
    if (wallOf(moment) == wanted && (!first || moment < *first)) {
      first = moment;
    }
  }
  if (first) {
    return std::chrono::system_clock::from_time_t(*first);
  }
  // Skipped by a jump: the readings fall on both sides of it, and the first
  // moment whose wall clock is at or past the wanted time is the jump itself.
  if (!any) {
    return std::chrono::system_clock::time_point::max();
  }
  constexpr std::time_t kDay = std::time_t{24} * 60 * 60;
  low -= kDay;
  high += kDay;
  while (high - low > 1) {
    const std::time_t middle = low + (high - low) / 2;
    (wallOf(middle) >= wanted ? high : low) = middle;
  }
  return std::chrono::system_clock::from_time_t(high);
}

}  // namespace lokka
