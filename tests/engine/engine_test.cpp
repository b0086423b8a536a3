/*
 * Checks Engine's state on first start, the shape of its snapshot, how servers.json and jobs.json
 * are read and rewritten, the settings rules, the delayed change notification, and how Environment
 * is taken from the process. Each test builds an Engine over a temporary sandbox with the fake
 * services from test::EngineParts. The fixture hooks Engine::changed to record one timestamp per
 * notification, and tests run the event loop so that the delayed notification can fire. Stored
 * state is checked by reading the sandbox files back, or by building a second Engine on the same
 * paths after the first one is gone.
 */
#include "engine/engine.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>

#include "support/engine_services.h"
#include "support/loop.h"
#include "support/sandbox.h"

namespace lokka {
namespace {

using namespace std::chrono_literals;

// Fixture that builds engines over one sandbox. Every engine it makes appends a steady_clock time
// to `changes` on each notification, so tests can both count notifications and measure when they
// came.
class EngineTest : public ::testing::Test {
 protected:
  Environment environment() const { return parts.environment(sandbox); }
  // Hooks `changed` before handing the engine out, so no notification can be missed between
  // construction and the test's first call.
  std::unique_ptr<Engine> makeEngine() {
    auto engine = std::make_unique<Engine>(environment(), parts.services());
    engine->changed = [this] { changes.push_back(std::chrono::steady_clock::now()); };
    return engine;
  }

  test::Sandbox sandbox;
  test::EngineParts parts;
  // Refers into `parts`, so it has to be declared after `parts`: members are initialised in
  // declaration order.
  test::FakeLoginItem& login = parts.login;
  std::vector<std::chrono::steady_clock::time_point> changes;
};

// A server record in its on-disk form, including the pin field that the snapshot must leave out.
const char* kServer = R"({"id":"A","name":"Дом","url":"https://h/","user":"u","pin":""})";

TEST_F(EngineTest, FirstStartHasEmptyListsAndDefaultSettings) {
  auto engine = makeEngine();
  // Constructing the engine alone creates the support folder under the sandbox.
  EXPECT_TRUE(std::filesystem::is_directory(sandbox / "support"));
  Json state = engine->snapshot();
  EXPECT_EQ(state["servers"], Json::array());
  EXPECT_EQ(state["backups"], Json::array());
  EXPECT_EQ(state["tasks"], Json::array());
  EXPECT_EQ(state["settings"], Json::parse(R"({"accent":"#4f6bed","theme":"system","hidden":false,)"
                                           R"("view":"list","sort":"name","launchAtLogin":false})"));
  // Registered defaults are never written.
  EXPECT_FALSE(sandbox.exists("config/lokka.test/settings.json"));
}

TEST_F(EngineTest, SnapshotHasExactlyItsEightMembers) {
  // The second server has a non-empty pin and the id "hub-account". The checks below show this
  // making "pinned" and "account" true, while server A, whose pin is empty, gets false for both.
  sandbox.write("support/servers.json", std::string("[") + kServer +
                                            R"(,{"id":"hub-account","name":"Мой аккаунт","url":"https://x/",)"
                                            R"("user":"","pin":"00ff"}])");
  // Job J has one source, "/s", and gets origins [{"name":"s","source":"/s"}]. Job K has no
  // sources, so its origins are empty, and it maps lastReport, lastErrors and lastFatal to the
  // snapshot's report, errors and fatal.
  sandbox.write(
      "support/jobs.json",
      R"([{"id":"J","name":"n","server":"A","remote":"/r","sources":["/s"],"mirror":false,)"
      R"("daily":true,"time":"03:00","lastRun":0},)"
      R"({"id":"K","name":"n","server":"A","remote":"/r","sources":[],"mirror":true,"daily":false,)"
      R"("time":"04:30","lastRun":5.5,"lastReport":{"uploaded":1},"lastErrors":["e"],"lastFatal":"f"}])");
  auto engine = makeEngine();
  Json state = engine->snapshot();
  std::vector<std::string> members;
  for (const auto& [key, value] : state.items()) {
    members.push_back(key);
  }
  // The names are listed in sorted order, which is the order the snapshot's items() yields them.
  // Any added or renamed member makes this comparison fail.
  EXPECT_EQ(members, (std::vector<std::string>{"account", "backups", "hubReady", "platform", "servers",
                                               "settings", "storage", "tasks"}));
  // No account has been set up in this sandbox, so account is null and hubReady is false.
  EXPECT_EQ(state["account"], nullptr);
  EXPECT_EQ(state["hubReady"], false);
  EXPECT_EQ(state["platform"], "linux");
  EXPECT_EQ(state["storage"], true);
  EXPECT_EQ(state["servers"][0], Json::parse(R"({"id":"A","name":"Дом","url":"https://h/","user":"u",)"
                                             R"("pinned":false,"account":false})"));
  EXPECT_EQ(state["servers"][1]["pinned"], true);
  EXPECT_EQ(state["servers"][1]["account"], true);
  EXPECT_FALSE(state["servers"][1].contains("pin"));
  EXPECT_EQ(state["backups"][0], Json::parse(R"({"id":"J","name":"n","server":"A","remote":"/r",)"
                                             R"("sources":["/s"],"mirror":false,"daily":true,"time":"03:00",)"
                                             R"("lastRun":0,"running":false,"errors":[],)"
                                             R"("origins":[{"name":"s","source":"/s"}]})"));
  EXPECT_EQ(state["backups"][1]["origins"], Json::array());
  EXPECT_EQ(state["backups"][1]["report"], Json::parse(R"({"uploaded":1})"));
  EXPECT_EQ(state["backups"][1]["errors"], Json::array({"e"}));
  EXPECT_EQ(state["backups"][1]["fatal"], "f");
}

TEST_F(EngineTest, ExtraMemberIsReadAndDroppedByTheNextWrite) {
  // The unknown member "x" does not stop the record from loading.
  sandbox.write("support/servers.json", R"([{"id":"A","name":"n","url":"u/","user":"","pin":"","x":1}])");
  auto engine = makeEngine();
  ASSERT_EQ(engine->servers().list().size(), 1u);
  engine->persist();
  Json written = Json::parse(sandbox.read("support/servers.json"));
  EXPECT_EQ(written, Json::parse(R"([{"id":"A","name":"n","url":"u/","user":"","pin":""}])"));
  // persist() also writes jobs.json as an empty array, even though no such file existed.
  EXPECT_EQ(Json::parse(sandbox.read("support/jobs.json")), Json::array());
}

// A file that cannot be decoded gives empty lists. On the first persist its bytes are kept beside
// it under ".unreadable", and the file itself is replaced by [].
TEST_F(EngineTest, UndecodableFileReadsEmptyButIsKeptBeforeTheFirstOverwrite) {
  struct Case {
    const char* name;
    const char* file;
    const char* content;
  };
  // There are two kinds of failure: text that is not JSON, and valid JSON whose job record lacks
  // the "time" member. Both are handled as undecodable.
  const Case cases[] = {
      {"servers not JSON", "servers.json", "[{\"id\": \"A\", trunc"},
      {"jobs without time", "jobs.json",
       R"([{"id":"J","name":"n","server":"A","remote":"/r","sources":[],"mirror":false,"daily":false,"lastRun":0}])"},
  };
  for (const auto& c : cases) {
    // Each case gets a fresh sandbox, so one case's kept copy cannot be mistaken for another's.
    test::Sandbox box;
    box.write(std::string("support/") + c.file, c.content);
    Environment env = environment();
    env.support = box / "support";
    Engine engine(env, parts.services());
    EXPECT_TRUE(engine.servers().list().empty()) << c.name;
    EXPECT_TRUE(engine.jobs().empty()) << c.name;
    engine.persist();
    EXPECT_EQ(box.read(std::string("support/") + c.file + ".unreadable"), c.content) << c.name;
    EXPECT_EQ(Json::parse(box.read(std::string("support/") + c.file)), Json::array()) << c.name;
    // Later writes have nothing left to keep.
    engine.persist();
    EXPECT_FALSE(box.exists(std::string("support/") + c.file + ".unreadable-2")) << c.name;
  }
}

// An existing ".unreadable" copy stays untouched, and the new unreadable content goes to the next
// free name, ".unreadable-2".
TEST_F(EngineTest, AnEarlierKeptCopyIsNeverOverwritten) {
  sandbox.write("support/servers.json.unreadable", "older");
  sandbox.write("support/servers.json", "newer garbage");
  auto engine = makeEngine();
  engine->persist();
  EXPECT_EQ(sandbox.read("support/servers.json.unreadable"), "older");
  EXPECT_EQ(sandbox.read("support/servers.json.unreadable-2"), "newer garbage");
}

// A file that does not exist counts as empty, not as undecodable, so there is nothing to keep and
// only the new file is written.
TEST_F(EngineTest, MissingFileLeavesNoKeptCopy) {
  auto engine = makeEngine();
  engine->persist();
  EXPECT_FALSE(sandbox.exists("support/servers.json.unreadable"));
  EXPECT_TRUE(sandbox.exists("support/servers.json"));
}

TEST_F(EngineTest, SetFollowsTheSettingsRules) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, Json>> calls;
    const char* settings;
    bool notifies;
  };
  // Each case lists the set() calls to make, the settings values expected afterwards, and whether
  // one notification follows. Trace for "accent number removes": "#ff0000" is stored first, then
  // the number 5 removes the value, so the default "#4f6bed" shows again. An unknown key changes
  // nothing and sends no notification.
  const Case cases[] = {
      {"accent text", {{"accent", "#ff0000"}}, R"({"accent":"#ff0000"})", true},
      {"accent number removes", {{"accent", "#ff0000"}, {"accent", 5}}, R"({"accent":"#4f6bed"})", true},
      {"accent null removes", {{"accent", "#ff0000"}, {"accent", nullptr}}, R"({"accent":"#4f6bed"})", true},
      {"theme and view", {{"theme", "dark"}, {"view", "grid"}}, R"({"theme":"dark","view":"grid"})", true},
      {"sort by size, largest first", {{"sort", "size-desc"}}, R"({"sort":"size-desc"})", true},
      {"sort unknown is by name", {{"sort", "mtime"}, {"sort", "colour"}}, R"({"sort":"name"})", true},
      {"sort not text is by name", {{"sort", "type"}, {"sort", true}}, R"({"sort":"name"})", true},
      {"hidden true", {{"hidden", true}}, R"({"hidden":true})", true},
      {"hidden text stores false", {{"hidden", true}, {"hidden", "yes"}}, R"({"hidden":false})", true},
      {"login on", {{"launchAtLogin", true}}, R"({"launchAtLogin":true})", true},
      {"login non-boolean is off",
       {{"launchAtLogin", true}, {"launchAtLogin", 1}},
       R"({"launchAtLogin":false})",
       true},
      {"unknown key", {{"Accent", "#000"}, {"zoom", 2}}, R"({"accent":"#4f6bed"})", false},
  };
  // Each case has its own support folder and settings file, so values stored by one case do not
  // leak into the next.
  for (const auto& c : cases) {
    test::Sandbox box;
    Environment env = environment();
    env.support = box / "support";
    env.settingsFile = box / "settings.json";
    // The launchAtLogin cases switch the shared fake login item, so it is reset before each case.
    login.on = false;
    changes.clear();
    const Json expected = Json::parse(c.settings);
    {
      // The engine is scoped so that it is destroyed before `again` reads the stored file.
      Engine engine(env, parts.services());
      engine.changed = [this] { changes.push_back(std::chrono::steady_clock::now()); };
      for (const auto& [key, value] : c.calls) {
        engine.set(key, value);
      }
      Json settings = engine.snapshot()["settings"];
      for (const auto& [key, value] : expected.items()) {
        EXPECT_EQ(settings[key], value) << c.name << ": " << key;
      }
      // Gives the delayed notification time to fire. Several calls within one case still add up to
      // a single notification.
      test::runLoopFor(200ms);
      EXPECT_EQ(changes.size(), c.notifies ? 1u : 0u) << c.name;
    }
    // Stored values outlive the process; the defaults come back for removed ones.
    Engine again(env, parts.services());
    Json reread = again.snapshot()["settings"];
    for (const auto& [key, value] : expected.items()) {
      EXPECT_EQ(reread[key], value) << c.name << " after restart: " << key;
    }
  }
}

TEST_F(EngineTest, TestSuiteIsKeptApartFromTheNormalSettings) {
  // Settings stored for the normal, non-test build in config/lokka are neither read nor written in
  // test mode. Test mode uses config/lokka.test instead.
  sandbox.write("config/lokka/settings.json", R"({"accent":"#123456"})");
  auto engine = makeEngine();
  EXPECT_EQ(engine->snapshot()["settings"]["accent"], "#4f6bed");
  engine->set("accent", "#abcdef");
  EXPECT_EQ(Json::parse(sandbox.read("config/lokka/settings.json"))["accent"], "#123456");
  EXPECT_EQ(Json::parse(sandbox.read("config/lokka.test/settings.json"))["accent"], "#abcdef");
}

// Ten update() calls in a row produce one notification, 100 ms or more after the first call. The
// 350 ms upper bound leaves slack for a slow machine.
TEST_F(EngineTest, UpdatesInABurstGiveOneChangeAfterATenthOfASecond) {
  auto engine = makeEngine();
  auto first = std::chrono::steady_clock::now();
  for (int i = 0; i < 10; ++i) {
    engine->update();
  }
  test::runLoopFor(400ms);
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_GE(changes[0] - first, 100ms);
  EXPECT_LT(changes[0] - first, 350ms);

  // A call after the notification fired schedules a new one.
  engine->update();
  ASSERT_TRUE(test::runLoopUntil([&] { return changes.size() == 2; }, 2s));
}

// Resetting the engine before its timer fires means the callback never runs. Without this it would
// run against a destroyed engine.
TEST_F(EngineTest, DestroyingTheEngineCancelsAPendingNotification) {
  auto engine = makeEngine();
  engine->update();
  engine.reset();
  test::runLoopFor(200ms);
  EXPECT_TRUE(changes.empty());
}

TEST(EngineEnvironment, SupportFolderComesFromTheEnvironment) {
  test::Sandbox sandbox;
  auto cwd = std::filesystem::current_path();
  // A relative LOKKA_SUPPORT is resolved against the working directory at the moment fromProcess()
  // runs, so the sandbox is made current only for that call.
  std::filesystem::current_path(sandbox.path());
  ::setenv("LOKKA_SUPPORT", "rel/support", 1);
  ::setenv("LOKKA_HUB_URL", "https://hub.test", 1);
  Environment env = Environment::fromProcess();
  std::filesystem::current_path(cwd);
  EXPECT_TRUE(env.testMode);
  EXPECT_EQ(env.support, sandbox / "rel/support");
  EXPECT_EQ(env.settingsFile.parent_path().filename(), "lokka.test");
  EXPECT_EQ(env.hubUrl, "https://hub.test");

  ::setenv("LOKKA_SUPPORT", "", 1);
  // An empty LOKKA_SUPPORT still selects test mode. Only an unset variable gives normal mode.
  EXPECT_TRUE(Environment::fromProcess().testMode);
  ::unsetenv("LOKKA_SUPPORT");
  ::unsetenv("LOKKA_HUB_URL");
  Environment normal = Environment::fromProcess();
  EXPECT_FALSE(normal.testMode);
  EXPECT_EQ(normal.support.filename(), "Lokka");
  EXPECT_EQ(normal.settingsFile.parent_path().filename(), "lokka");
  // With LOKKA_HUB_URL unset, hubUrl holds no value.
  EXPECT_FALSE(normal.hubUrl);
}

}  // namespace
}  // namespace lokka
