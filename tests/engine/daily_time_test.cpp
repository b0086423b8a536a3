#include "engine/daily_time.h"

#include <gtest/gtest.h>

#include "local_zone.h"

namespace lokka {
namespace {

using std::chrono::system_clock;

// A UTC moment written as seconds since 1970, for readable tables.
system_clock::time_point utc(std::time_t seconds) { return system_clock::from_time_t(seconds); }

TEST(DailyTime, OnlyTwoNumbersOnAClockAreATime) {
  struct Case {
    const char* text;
    std::optional<std::pair<int, int>> time;
  };
  const Case cases[] = {
      {"03:00", std::pair{3, 0}},
      {"7:5", std::pair{7, 5}},
      {"::7::5:", std::pair{7, 5}},
      {"7:x:5", std::pair{7, 5}},
      {"+7:05", std::pair{7, 5}},
      {"23:59", std::pair{23, 59}},
      {"0:0", std::pair{0, 0}},
      {"24:00", std::nullopt},
      {"12:60", std::nullopt},
      {"-1:30", std::nullopt},
      {"1:2:3", std::nullopt},
      {"ab", std::nullopt},
      {"", std::nullopt},
      {"7", std::nullopt},
      {" 7:05", std::nullopt},
      {"7.5:05", std::nullopt},
      {"99999999999999999999:1", std::nullopt},
  };
  for (const auto& c : cases) {
    auto parsed = parseDailyTime(c.text);
    ASSERT_EQ(parsed.has_value(), c.time.has_value()) << c.text;
    if (parsed) {
      EXPECT_EQ(std::pair(parsed->hour, parsed->minute), *c.time) << c.text;
    }
  }
}

// Europe/Berlin: on 2026-03-29 the clock jumps from 02:00 CET to 03:00 CEST
// (01:00 UTC); on 2026-10-25 it falls back from 03:00 CEST to 02:00 CET
// (01:00 UTC), so 02:00 to 03:00 happens twice.
TEST(DailyTime, DueMomentInTheLocalZoneAcrossDaylightSavingJumps) {
  test::LocalZone berlin("Europe/Berlin");
  struct Case {
    const char* name;
    DailyTime time;
    std::time_t now;  // UTC
    std::time_t due;  // UTC
    int days = 0;     // the day before (-1) or after (1) that of `now`
  };
  const Case cases[] = {
      {"winter day", {3, 0}, 1767258000 /* 2026-01-01 09:00 UTC */, 1767232800 /* 02:00 UTC */},
      {"summer day", {3, 0}, 1782896400 /* 2026-07-01 09:00 UTC */, 1782867600 /* 01:00 UTC */},
      // Late in the evening UTC is already the next local day.
      {"local day, not UTC's",
       {0, 30},
       1782944100 /* 2026-07-01 22:15 UTC = 07-02 00:15 */,
       1782945000 /* 07-01 22:30 UTC */},
      {"skipped by the jump: the jump itself",
       {2, 30},
       1774789200 /* 2026-03-29 13:00 UTC */,
       1774746000 /* 01:00 UTC = 03:00 CEST */},
      {"just after the jump", {3, 0}, 1774789200, 1774746000},
      {"occurs twice: the first",
       {2, 30},
       1792933200 /* 2026-10-25 13:00 UTC */,
       1792888200 /* 00:30 UTC = 02:30 CEST */},
      {"after the fall back", {3, 0}, 1792933200, 1792893600 /* 02:00 UTC = 03:00 CET */},
      {"the day before, across a month", {3, 0}, 1782896400, 1782781200 /* 06-30 01:00 UTC */, -1},
      {"the day after, across the fall back",
       {3, 0},
       1792846800 /* 2026-10-24 13:00 UTC */,
       1792893600 /* 10-25 02:00 UTC = 03:00 CET */,
       1},
      {"the day before, across the jump", {3, 0}, 1774861200 /* 2026-03-30 09:00 UTC */, 1774746000, -1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(dueOnDayOf(c.time, utc(c.now), c.days), utc(c.due)) << c.name;
  }
}

}  // namespace
}  // namespace lokka
