// The daily schedule on a moved clock, with a stand-in server: when a daily
// job starts, and the activity a run holds.
#include "engine/backup_jobs.h"

#include <gtest/gtest.h>

#include "backup/backup.h"
#include "engine/engine.h"
#include "engine/messages.h"
#include "local_zone.h"
#include "support/empty_server.h"
#include "support/engine_services.h"
#include "support/loop.h"
#include "support/manual_clock_loop.h"
#include "support/sandbox.h"

namespace lokka {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using std::chrono::system_clock;

class EmptyServers final : public RemoteClientFactory {
 public:
  std::shared_ptr<RemoteClient> make(const std::string&, const std::string&, const std::string&,
                                     const std::string&, PinRule) override {
    return std::make_shared<test::EmptyServer>();
  }
};

// Seconds since 1970 of a UTC moment, for readable tables.
system_clock::time_point utc(std::time_t seconds) { return system_clock::from_time_t(seconds); }

// Europe/Berlin: 2026-07-01 is summer time (UTC+2); on 2026-03-29 02:00 CET
// jumps to 03:00 CEST at 01:00 UTC; on 2026-10-25 03:00 CEST falls back to
// 02:00 CET at 01:00 UTC, so 02:30 comes at 00:30 UTC and again at 01:30 UTC.
TEST(BackupSchedule, DailyJobsStartOnceTheirTimeHasComeToday) {
  test::LocalZone berlin("Europe/Berlin");
  struct Case {
    const char* name;
    std::time_t start;  // the wall clock when the program starts, UTC
    const char* time;
    double lastRun;                            // ms
    std::optional<std::chrono::seconds> runs;  // after start; nothing: not within two minutes
  };
  constexpr std::time_t kMorning = 1782896400;  // 2026-07-01 09:00 UTC, 11:00 local
  const Case cases[] = {
      {"due earlier today: the first pass", kMorning, "03:00", 1782777600e3 /* 06-30 */, 5s},
      {"ran after today's due moment", kMorning, "03:00", 1782885600e3 /* 06:00 UTC */, std::nullopt},
      {"ran before today's due moment", kMorning, "03:00", 1782865800e3 /* 00:30 UTC */, 5s},
      {"never ran, due in a minute", kMorning - 60, "11:00", 0, 60s},
      {"7:5 is 07:05", 1782882240 /* 05:04 UTC, 07:04 local */, "7:5", 0, 60s},
      {"hour 24", kMorning, "24:00", 0, std::nullopt},
      {"with seconds", kMorning, "1:2:3", 0, std::nullopt},
      {"not a time", kMorning, "ab", 0, std::nullopt},
      {"skipped by the jump: at the jump", 1774745940 /* 03-29 00:59 UTC, 01:59 CET */, "02:30", 0, 60s},
      {"twice: the first", 1792888140 /* 10-25 00:29 UTC, 02:29 CEST */, "02:30", 0, 60s},
      // Started before today's time: a missed day is caught up at once, else today's time waits.
      {"off for two days: caught up", kMorning - 60, "11:00", 1782729000e3 /* 06-29 12:30 local */, 5s},
      {"yesterday's run missed by a minute", kMorning - 60, "11:00", 1782809940e3 /* 06-30 10:59 */, 5s},
      {"off since this morning: at the time", kMorning - 60, "11:00", 1782811800e3 /* 06-30 11:30 */, 60s},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::Sandbox sandbox;
    test::EngineParts parts;
    test::ManualClockLoop clock;
    EmptyServers servers;
    fs::create_directories(sandbox / "source");
    sandbox.write("support/servers.json", R"([{"id":"S","name":"s","url":"https://h/","user":"","pin":""}])");
    Json job = {{"id", "J"},
                {"name", "n"},
                {"server", "S"},
                {"remote", "r"},
                {"sources", {(sandbox / "source").string()}},
                {"mirror", false},
                {"daily", true},
                {"time", c.time},
                {"lastRun", c.lastRun}};
    sandbox.write("support/jobs.json", Json::array({job}).dump());
    clock.setWallClock(utc(c.start));
    Engine engine(parts.environment(sandbox),
                  EngineServices{clock, parts.login, parts.secrets, parts.inhibitor, servers});
    ASSERT_EQ(engine.jobs().size(), 1u);
    engine.start();

    // The run cannot end before the loop turns, so it shows as running.
    std::optional<std::chrono::seconds> started;
    for (auto at = 1s; at <= 120s && !started; at += 1s) {
      clock.advance(1s);
      if (engine.tasks().running("J")) {
        started = at;
      }
    }
    EXPECT_EQ(started, c.runs);
    if (!started) {
      continue;
    }
    EXPECT_EQ(parts.inhibitor.held, 1);
    EXPECT_EQ(parts.inhibitor.reasons.back(), messages::kBackupActivity);
    ASSERT_TRUE(test::runLoopUntil([&] { return !engine.tasks().running("J"); }));
    EXPECT_EQ(parts.inhibitor.held, 0);
    // Stored with the wall clock of the end: no second run today.
    const JobConfig& ran = engine.jobs().front();
    EXPECT_DOUBLE_EQ(ran.lastRun, static_cast<double>(c.start + started->count()) * 1000);
    EXPECT_EQ(ran.lastReport,
              (std::map<std::string, double>{
                  {"uploaded", 0}, {"skipped", 0}, {"failed", 0}, {"bytes", 0}, {"cancelled", 0}}));
    EXPECT_EQ(ran.lastSuccess, ran.lastRun);
    clock.advance(10min);
    EXPECT_FALSE(engine.tasks().running("J"));
    // Caught up once, not again on later passes.
    EXPECT_DOUBLE_EQ(engine.jobs().front().lastRun, ran.lastRun);
  }
}

// The last run that ended without an error is kept, and shown, until another
// one does: a run that could not start (its server is gone) leaves it.
TEST(BackupSchedule, AFailedRunKeepsTheLastSuccess) {
  constexpr std::time_t kMorning = 1782896400;  // 2026-07-01 09:00 UTC
  test::Sandbox sandbox;
  test::EngineParts parts;
  test::ManualClockLoop clock;
  EmptyServers servers;
  sandbox.write("support/jobs.json",
                R"([{"id":"J","name":"n","server":"gone","remote":"r","sources":["/x"],"mirror":false,)"
                R"("daily":false,"time":"03:00","lastRun":4000,"lastSuccess":3000}])");
  clock.setWallClock(utc(kMorning));
  Engine engine(parts.environment(sandbox),
                EngineServices{clock, parts.login, parts.secrets, parts.inhibitor, servers});
  EXPECT_EQ(engine.backups().json().at(0)["lastSuccess"], 3000);
  ASSERT_TRUE(engine.backups().run("J"));
  ASSERT_TRUE(test::runLoopUntil([&] { return engine.jobs().front().lastRun != 4000; }));
  EXPECT_TRUE(engine.jobs().front().lastFatal);
  EXPECT_EQ(engine.jobs().front().lastSuccess, 3000);
}

// The id handed in may be the job's own field, which the removal frees.
TEST(BackupSchedule, AJobRemovedByItsOwnIdTakesItsStateFileAlong) {
  test::Sandbox sandbox;
  test::EngineParts parts;
  test::ManualClockLoop clock;
  EmptyServers servers;
  sandbox.write(
      "support/jobs.json",
      R"([{"id":"J-with-a-long-enough-id-to-live-on-the-heap","name":"n","server":"S","remote":"r",)"
      R"("sources":[],"mirror":false,"daily":false,"time":"03:00","lastRun":0}])");
  const fs::path state = backupStateFile(sandbox / "support", "J-with-a-long-enough-id-to-live-on-the-heap");
  test::writeFile(state, "{}");
  Engine engine(parts.environment(sandbox),
                EngineServices{clock, parts.login, parts.secrets, parts.inhibitor, servers});
  ASSERT_EQ(engine.jobs().size(), 1u);
  engine.backups().remove(engine.jobs().front().id);
  EXPECT_TRUE(engine.jobs().empty());
  EXPECT_TRUE(test::runLoopUntil([&] { return !fs::exists(state); }));
}

// The hub's storage takes a daily run only while the identity it was saved
// for is signed in: a start that could not read the token (a keyring still
// locked) counts as signed out, and the job stays due until that identity is back.
TEST(BackupSchedule, TheHubsJobsWaitForTheirOwnIdentity) {
  struct Case {
    const char* name;
    const char* server;
    std::optional<std::string> token;
    std::optional<std::string> login;
    bool runs;
  };
  const Case cases[] = {
      {"another server, signed out", "S", std::nullopt, std::nullopt, true},
      {"no token", "hub-account", std::nullopt, "ivan", false},
      {"a token without its identity", "hub-account", "t", std::nullopt, false},
      {"another identity", "hub-account", "t", "maria", false},
      {"its identity", "hub-account", "t", "ivan", true},
  };
  constexpr std::time_t kMorning = 1782896400;  // 2026-07-01 09:00 UTC
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::Sandbox sandbox;
    test::EngineParts parts;
    test::ManualClockLoop clock;
    EmptyServers servers;
    Environment environment = parts.environment(sandbox);
    environment.hubUrl = "https://127.0.0.1:1";  // known, never asked
    if (c.token) {
      parts.secrets.save(environment.accountService, "token", *c.token);
    }
    if (c.login) {
      parts.secrets.save(environment.accountService, "login", *c.login);
    }
    fs::create_directories(sandbox / "source");
    sandbox.write(
        "support/servers.json",
        Json::array({{{"id", c.server}, {"name", "s"}, {"url", "https://h/"}, {"user", "ivan"}, {"pin", ""}}})
            .dump());
    Json job = {{"id", "J"},
                {"name", "n"},
                {"server", c.server},
                {"remote", "r"},
                {"sources", {(sandbox / "source").string()}},
                {"mirror", false},
                {"daily", true},
                {"time", "03:00"},
                {"lastRun", 0}};
    sandbox.write("support/jobs.json", Json::array({job}).dump());
    clock.setWallClock(utc(kMorning));
    Engine engine(environment, EngineServices{clock, parts.login, parts.secrets, parts.inhibitor, servers});
    engine.start();
    bool started = false;
    for (int second = 0; second < 60 && !started; ++second) {
      clock.advance(1s);
      started = engine.tasks().running("J");
    }
    EXPECT_EQ(started, c.runs);
    ASSERT_TRUE(test::runLoopUntil([&] { return !engine.tasks().running("J"); }));
    EXPECT_EQ(engine.jobs().front().lastRun != 0, c.runs) << "a skipped job stays due";
  }
}

}  // namespace
}  // namespace lokka
