// What the desktop is told when a backup run ends: a table of outcomes, and
// the engine telling a scheduled run from one started by hand.
#include "engine/backup_notice.h"

#include <gtest/gtest.h>

#include "engine/engine.h"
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

// A scheduled run is told only when it went wrong, and a run by hand is told whatever its outcome.
// A cancelled run is never told, whoever started it.
TEST(BackupNotice, OnlyRunsThatWentWrongOrRanByHandAreTold) {
  JobConfig job;
  job.id = "J";
  job.name = "Фото";
  struct Case {
    const char* name;
    BackupReport report;
    bool byHand;
    const char* title;  // nullptr: nothing told
    const char* body;
  };
  // Sets only the report fields the table varies and leaves the rest at their defaults.
  auto report = [](int64_t uploaded, int64_t failed, std::vector<std::string> errors, bool cancelled,
                   std::optional<std::string> fatal) {
    BackupReport r;
    r.uploaded = uploaded;
    r.failed = failed;
    r.errors = std::move(errors);
    r.cancelled = cancelled;
    r.fatal = std::move(fatal);
    return r;
  };
  // A fatal message wins over failed files, and its text becomes the body. With failed files the
  // body counts them, for example "Не скопировано файлов: 4" from failed = 4, not from the single
  // error. With no failures but an error listed, the first error is the body.
  const Case cases[] = {
      {"scheduled, fine", report(3, 0, {}, false, {}), false, nullptr, nullptr},
      {"scheduled, fatal", report(0, 1, {"x"}, false, "Сервер не отвечает"), false,
       "Резервная копия «Фото» не сделана", "Сервер не отвечает"},
      {"scheduled, failed files", report(2, 4, {"a: нет доступа"}, false, {}), false,
       "Резервная копия «Фото» сделана с ошибками", "Не скопировано файлов: 4"},
      {"scheduled, a missing source only", report(2, 0, {"Нет папки /x"}, false, {}), false,
       "Резервная копия «Фото» сделана с ошибками", "Нет папки /x"},
      {"scheduled, stopped by quitting", report(0, 0, {}, true, {}), false, nullptr, nullptr},
      {"by hand, fine", report(3, 0, {}, false, {}), true, "Резервная копия «Фото» сделана",
       "Отправлено файлов: 3"},
      {"by hand, fatal", report(0, 1, {}, false, "Неверный логин или пароль"), true,
       "Резервная копия «Фото» не сделана", "Неверный логин или пароль"},
      {"by hand, stopped by the user", report(1, 0, {}, true, {}), true, nullptr, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto notice = backupNotice(job, c.report, c.byHand);
    ASSERT_EQ(notice.has_value(), c.title != nullptr);
    if (notice) {
      EXPECT_EQ(notice->job, "J");
      EXPECT_EQ(notice->title, c.title);
      EXPECT_EQ(notice->body, c.body);
      EXPECT_EQ(notice->byHand, c.byHand);
    }
  }
}

// Hands out a new test::EmptyServer on every call and ignores all the server details given.
class EmptyServers final : public RemoteClientFactory {
 public:
  std::shared_ptr<RemoteClient> make(const std::string&, const std::string&, const std::string&,
                                     const std::string&, PinRule) override {
    return std::make_shared<test::EmptyServer>();
  }
};

// A daily job whose server is gone fails at its time and is told as
// scheduled; a daily job that copies fine is not told; the same started by
// hand is, as by hand.
TEST(BackupNotice, TheEngineTellsScheduledRunsFromRunsByHand) {
  // With the zone set to UTC, the job time 09:01 is 60 seconds after the start at 1782896400.
  test::LocalZone utc("UTC");
  test::Sandbox sandbox;
  test::EngineParts parts;
  test::ManualClockLoop clock;
  EmptyServers servers;
  fs::create_directories(sandbox / "source");
  sandbox.write("support/servers.json", R"([{"id":"S","name":"s","url":"https://h/","user":"","pin":""}])");
  // lastRun is 118800 s, or 33 hours, before the start. That is midnight UTC of the previous day,
  // before that day's 09:01, so a day was missed and the run starts at once.
  Json good = {{"id", "good"},
               {"name", "Хорошее"},
               {"server", "S"},
               {"remote", "r"},
               {"sources", {(sandbox / "source").string()}},
               {"mirror", false},
               {"daily", true},
               {"time", "09:01"},
               {"lastRun", 1782777600e3}};
  // The copy differs only in its id, its name and a server id that servers.json does not list, so
  // its run fails before copying anything.
  Json gone = good;
  gone["id"] = "gone";
  gone["name"] = "Без сервера";
  gone["server"] = "nowhere";
  sandbox.write("support/jobs.json", Json::array({good, gone}).dump());
  clock.setWallClock(std::chrono::system_clock::from_time_t(1782896400));  // 2026-07-01 09:00 UTC
  Engine engine(parts.environment(sandbox),
                EngineServices{clock, parts.login, parts.secrets, parts.inhibitor, servers});
  std::vector<BackupNotice> told;
  // Collects each notice the engine raises, in order.
  engine.noticed = [&](const BackupNotice& notice) { told.push_back(notice); };
  engine.start();
  // Ninety one-second steps are ample for both jobs to come due and start.
  for (int i = 0; i < 90; ++i) {
    clock.advance(1s);
  }
  ASSERT_TRUE(
      test::runLoopUntil([&] { return !engine.tasks().running("good") && !engine.tasks().running("gone"); }));
  // The good job's scheduled run succeeded, so only the failed one was told.
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0].job, "gone");
  EXPECT_FALSE(told[0].byHand);
  EXPECT_EQ(told[0].title, "Резервная копия «Без сервера» не сделана");

  // The same job run by hand is told even though it succeeded.
  ASSERT_TRUE(engine.backups().run("good"));
  ASSERT_TRUE(test::runLoopUntil([&] { return !engine.tasks().running("good"); }));
  ASSERT_EQ(told.size(), 2u);
  EXPECT_EQ(told[1].job, "good");
  EXPECT_TRUE(told[1].byHand);
}

}  // namespace
}  // namespace lokka
