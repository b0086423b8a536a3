// Backup jobs through `lokka --stdio` against real rclone servers: saving,
// running, stopping by removal, a crash in the middle, and quitting.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

#include "backup/messages.h"
#include "engine/messages.h"
#include "support/dav_servers.h"
#include "support/loop.h"
#include "support/process.h"
#include "support/sandbox.h"

namespace lokka {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using test::DavServer;
using test::DavServerKind;

class StdioBackup : public ::testing::Test {
 protected:
  void SetUp() override { launch(); }
  void launch() {
    lokka = std::make_unique<test::StdioProcess>(
        std::map<std::string, std::string>{{"LOKKA_SUPPORT", support().string()},
                                           {"HOME", (sandbox / "home").string()},
                                           {"XDG_CONFIG_HOME", (sandbox / "config").string()},
                                           {"XDG_DATA_HOME", (sandbox / "data").string()},
                                           {"DBUS_SESSION_BUS_ADDRESS", "disabled:"}});
  }
  fs::path support() const { return sandbox / "support"; }
  fs::path stateFile(const std::string& id) const { return support() / ("state-" + id + ".json"); }

  Json call(const std::string& method, const Json& args = Json::object()) {
    auto reply = lokka->call(next++, method, args);
    EXPECT_TRUE(reply) << method;
    return reply ? *reply : Json();
  }
  void saveServer(const DavServer& server) {
    ASSERT_EQ(call("servers.save", {{"id", "S"},
                                    {"url", server.baseUrl()},
                                    {"user", server.user()},
                                    {"password", server.password()}})["value"],
              "S");
  }
  void saveJob(const Json& args) {
    Json reply = call("backup.save", args);
    ASSERT_TRUE(reply.contains("value") && reply["value"].is_null()) << reply.dump();
  }
  Json jobs() { return call("state")["value"]["backups"]; }
  Json job(const std::string& id) {
    for (const auto& each : jobs()) {
      if (each["id"] == id) {
        return each;
      }
    }
    return Json();
  }
  // Polls the job until `ready` holds for it; null on timeout.
  Json jobWhen(const std::string& id, const std::function<bool(const Json&)>& ready,
               std::chrono::seconds timeout = 120s) {
    Json found;
    test::waitFor(
        [&] {
          Json now = job(id);
          if (!now.is_null() && ready(now)) {
            found = now;
          }
          return !found.is_null();
        },
        timeout);
    return found;
  }
  Json ended(const std::string& id) {
    return jobWhen(id, [](const Json& j) { return !j["running"].get<bool>() && j.contains("report"); });
  }
  // Files below a folder with their bytes, leaving out unfinished uploads.
  static std::map<std::string, std::string> files(const fs::path& root) {
    std::map<std::string, std::string> found;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
      const std::string name = it->path().filename().string();
      if (it->is_regular_file() && !name.ends_with(".lokka-part")) {
        found[it->path().lexically_relative(root).string()] = test::readFile(it->path());
      }
    }
    return found;
  }
  // `count` files of a few KiB in ten folders below `root`.
  void makeTree(const std::string& root, int count) {
    for (int i = 0; i < count; ++i) {
      sandbox.write(root + "/d" + std::to_string(i % 10) + "/f" + std::to_string(i) + ".bin",
                    std::string(2048 + i, static_cast<char>('a' + i % 26)));
    }
  }

  // Starts a restore and waits for its report.
  Json restoreToEnd(Json args) {
    args["id"] = "J";
    Json reply = call("backup.restore", args);
    if (!reply.contains("value")) {
      ADD_FAILURE() << reply.dump();
      return Json();
    }
    const Json task = reply["value"]["task"];
    return jobWhen("J", [&](const Json& j) {
      return j.contains("restore") && j["restore"]["task"] == task && !j["restore"]["running"].get<bool>();
    })["restore"];
  }
  static int64_t mtimeOf(const fs::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? info.st_mtim.tv_sec : -1;
  }
  static void setMtime(const fs::path& path, int64_t seconds) {
    struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
  }

  // Starts the job and waits for the outcome of that run.
  Json runToEnd(const std::string& id, Json args = Json::object()) {
    const Json before = job(id)["lastRun"];
    args["id"] = id;
    call("backup.run", args);
    return jobWhen(id, [&](const Json& j) { return !j["running"].get<bool>() && j["lastRun"] != before; });
  }

  test::Sandbox sandbox;
  std::unique_ptr<test::StdioProcess> lokka;
  int next = 1;
};

class StdioMirror : public StdioBackup, public ::testing::WithParamInterface<DavServerKind> {};

// Names with escapes are copies of themselves; deleting most of a copy waits
// for the user's word, given for one run.
TEST_P(StdioMirror, EscapedNamesStayAndMassDeletionWaitsForTheUser) {
  auto server = DavServer::start(GetParam());
  saveServer(*server);
  for (const auto& [path, content] : std::map<std::string, std::string>{{"Photos 2023/IMG_1.jpg", "space"},
                                                                        {"Photos%202023/IMG_1.jpg", "escape"},
                                                                        {"100%/x%41.txt", "escaped letter"},
                                                                        {"100%/xA.txt", "letter"},
                                                                        {"a%2Fb.txt", "no slash"}}) {
    sandbox.write("home/Docs/" + path, content);
  }
  for (int i = 0; i < 60; ++i) {
    sandbox.write("home/Docs/many/" + std::to_string(i) + ".txt", "x");
  }
  const fs::path source = sandbox / "home/Docs";
  saveJob({{"id", "J"},
           {"server", "S"},
           {"remote", "Backups"},
           {"mirror", true},
           {"sources", {source.string()}}});
  const fs::path copy = server->dataDir() / "Backups/Docs";

  Json first = runToEnd("J");
  EXPECT_EQ(first["report"]["uploaded"], 65) << first.dump();
  Json second = runToEnd("J");
  EXPECT_EQ(second["report"]["uploaded"], 0) << second.dump();
  EXPECT_EQ(second["report"]["skipped"], 65);
  EXPECT_EQ(second["errors"], Json::array());
  EXPECT_EQ(files(copy), files(source));

  // 60 of the copy's 69 items gone at once.
  for (int i = 0; i < 60; ++i) {
    fs::remove(source / "many" / (std::to_string(i) + ".txt"));
  }
  Json held = runToEnd("J");
  EXPECT_EQ(held["report"]["held"], 60) << held.dump();
  EXPECT_EQ(held["errors"], Json::array({source.string() + ": " + backupmessage::massDeletion(60, 69)}));
  EXPECT_EQ(files(copy).size(), 65u);

  Json confirmed = runToEnd("J", {{"deleteAnyway", true}});
  EXPECT_FALSE(confirmed["report"].contains("held")) << confirmed.dump();
  EXPECT_EQ(confirmed["errors"], Json::array());
  EXPECT_EQ(files(copy), files(source));
}

INSTANTIATE_TEST_SUITE_P(Servers, StdioMirror,
                         ::testing::Values(DavServerKind::rclone, DavServerKind::apache),
                         [](const auto& instance) { return std::string(test::nameOf(instance.param)); });

// A disk that is not mounted leaves an empty folder on another device: its
// copy stays whole until the user says otherwise.
TEST_F(StdioBackup, AnUnmountedDiskDeletesNothing) {
  const fs::path disk = sandbox / "home/Disk";
  fs::create_directories(disk);
  if (::geteuid() != 0 || ::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=4m") != 0) {
    GTEST_SKIP() << "a tmpfs cannot be mounted here";
  }
  struct Unmount {
    const fs::path& at;
    bool mounted = true;
    ~Unmount() {
      if (mounted) {
        ::umount2(at.c_str(), MNT_DETACH);
      }
    }
  } unmount{disk};
  sandbox.write("home/Disk/a.txt", "a");
  sandbox.write("home/Disk/sub/b.txt", "b");
  auto server = DavServer::start(DavServerKind::rclone);
  saveServer(*server);
  saveJob(
      {{"id", "J"}, {"server", "S"}, {"remote", "Backups"}, {"mirror", true}, {"sources", {disk.string()}}});
  EXPECT_EQ(runToEnd("J")["report"]["uploaded"], 2);

  ASSERT_EQ(::umount2(disk.c_str(), 0), 0);
  unmount.mounted = false;
  const std::map<std::string, std::string> copy = {{"a.txt", "a"}, {"sub/b.txt", "b"}};
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    Json held = runToEnd("J");
    EXPECT_EQ(held["report"]["held"], 2) << held.dump();
    EXPECT_EQ(held["errors"], Json::array({disk.string() + ": " + backupmessage::kEmptiedSource}));
    EXPECT_EQ(files(server->dataDir() / "Backups/Disk"), copy);
  }
}

TEST_F(StdioBackup, SavedFieldsTakeTheirDefaults) {
  struct Case {
    const char* name;
    Json args;
    Json expected;  // the members of the job object that the case is about
  };
  const Case cases[] = {
      {"nothing given",
       {{"id", "A"}},
       {{"name", "Резервная копия"},
        {"server", ""},
        {"remote", ""},
        {"sources", Json::array()},
        {"mirror", false},
        {"daily", false},
        {"time", "03:00"},
        {"lastRun", 0},
        {"running", false},
        {"errors", Json::array()}}},
      {"slashes and an empty name",
       {{"id", "B"}, {"name", ""}, {"remote", "//Backups///Home/"}, {"time", "7:5"}, {"daily", true}},
       {{"name", ""}, {"remote", "Backups/Home"}, {"time", "7:5"}, {"daily", true}}},
      {"values of other types count as absent",
       {{"id", "C"}, {"name", 5}, {"sources", {"/a", 1}}, {"mirror", "yes"}, {"time", nullptr}},
       {{"name", "Резервная копия"}, {"sources", Json::array()}, {"mirror", false}, {"time", "03:00"}}},
  };
  for (const auto& c : cases) {
    saveJob(c.args);
    Json saved = job(c.args["id"]);
    for (const auto& [key, value] : c.expected.items()) {
      EXPECT_EQ(saved[key], value) << c.name << ": " << key;
    }
    EXPECT_FALSE(saved.contains("report") || saved.contains("fatal") || saved.contains("progress")) << c.name;
  }
  // Without an id, a new canonical UUID.
  saveJob({{"name", "new"}});
  Json list = jobs();
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(list[3]["name"], "new");
  EXPECT_EQ(list[3]["id"].get<std::string>().size(), 36u);
  const std::string id = list[3]["id"];
  EXPECT_TRUE(std::none_of(id.begin(), id.end(), [](char ch) { return ch >= 'a' && ch <= 'z'; })) << id;
}

TEST_F(StdioBackup, ARunUploadsTheTreeAndStoresItsOutcome) {
  auto server = DavServer::start(DavServerKind::rclone);
  saveServer(*server);
  makeTree("home/Photos", 12);
  sandbox.write("home/Photos/.hidden", "h");
  saveJob({{"id", "J"},
           {"server", "S"},
           {"remote", "/Backups/"},
           {"sources", {(sandbox / "home/Photos").string()}}});
  saveJob({{"id", "other"}});

  // The state asked for right behind the run sees it running.
  lokka->sendRaw(dumpJson({{"id", "run"}, {"method", "backup.run"}, {"args", {{"id", "J"}}}}) + "\n" +
                 dumpJson({{"id", "seen"}, {"method", "state"}}) + "\n");
  auto seen = lokka->replyTo("seen");
  ASSERT_TRUE(seen);
  EXPECT_EQ((*seen)["value"]["backups"][0]["running"], true);
  EXPECT_EQ((*seen)["value"]["backups"][1]["running"], false);

  Json done = ended("J");
  ASSERT_FALSE(done.is_null());
  EXPECT_EQ(
      done["report"],
      Json(
          {{"uploaded", 13}, {"skipped", 0}, {"failed", 0}, {"bytes", 12 * 2048 + 66 + 1}, {"cancelled", 0}}))
      << done.dump();
  EXPECT_EQ(done["errors"], Json::array());
  EXPECT_FALSE(done.contains("fatal") || done.contains("progress"));
  EXPECT_GT(done["lastRun"].get<double>(), 0);
  EXPECT_EQ(files(server->dataDir() / "Backups/Photos"), files(sandbox / "home/Photos"));
  EXPECT_TRUE(fs::exists(stateFile("J")));

  // Saving again keeps the outcome and the place; a second run skips everything.
  saveJob({{"id", "J"},
           {"name", "renamed"},
           {"server", "S"},
           {"remote", "Backups"},
           {"sources", {(sandbox / "home/Photos").string()}}});
  Json resaved = jobs()[0];
  EXPECT_EQ(resaved["name"], "renamed");
  EXPECT_EQ(resaved["lastRun"], done["lastRun"]);
  EXPECT_EQ(resaved["report"], done["report"]);
  call("backup.run", {{"id", "J"}});
  Json again = jobWhen(
      "J", [&](const Json& j) { return !j["running"].get<bool>() && j["lastRun"] != done["lastRun"]; });
  ASSERT_FALSE(again.is_null());
  EXPECT_EQ(again["report"]["uploaded"], 0);
  EXPECT_EQ(again["report"]["skipped"], 13);
}

TEST_F(StdioBackup, RunsThatCannotStartOrFindNoServer) {
  saveJob({{"id", "nosources"}, {"server", "S"}});
  saveJob({{"id", "noserver"}, {"server", "gone"}, {"sources", {(sandbox / "home").string()}}});
  call("backup.run", {{"id", "nosources"}});
  call("backup.run", {{"id", "unknown"}});
  call("backup.stop", {{"id", "noserver"}});  // not running: nothing
  call("backup.run", {{"id", "noserver"}});
  Json failed = ended("noserver");
  ASSERT_FALSE(failed.is_null());
  EXPECT_EQ(failed["report"],
            Json({{"uploaded", 0}, {"skipped", 0}, {"failed", 1}, {"bytes", 0}, {"cancelled", 0}}));
  EXPECT_EQ(failed["errors"], Json::array({messages::kServerNotFound}));
  EXPECT_EQ(failed["fatal"], messages::kServerNotFound);
  Json idle = job("nosources");
  EXPECT_EQ(idle["running"], false);
  EXPECT_EQ(idle["lastRun"], 0);
  EXPECT_FALSE(idle.contains("report"));
}

TEST_F(StdioBackup, StoppingARunEndsItWithACancelledOutcome) {
  auto server = DavServer::startThrottled("64K");
  saveServer(*server);
  makeTree("home/Big", 100);
  saveJob({{"id", "J"}, {"server", "S"}, {"remote", "b"}, {"sources", {(sandbox / "home/Big").string()}}});
  call("backup.run", {{"id", "J"}});
  ASSERT_FALSE(jobWhen("J", [](const Json& j) { return j.contains("progress"); }).is_null());
  call("backup.stop", {{"id", "J"}});
  Json stopped = ended("J");
  ASSERT_FALSE(stopped.is_null());
  EXPECT_EQ(stopped["report"]["cancelled"], 1);
  EXPECT_LT(stopped["report"]["uploaded"].get<int64_t>(), 100);
  EXPECT_FALSE(stopped.contains("progress"));
  // What was sent is remembered for the next run.
  EXPECT_TRUE(fs::exists(stateFile("J")));
}

TEST_F(StdioBackup, RemovingARunningJobStopsItAndLeavesNothing) {
  auto server = DavServer::startThrottled("256K");
  saveServer(*server);
  makeTree("home/Big", 400);
  const Json settings = {
      {"id", "J"}, {"server", "S"}, {"remote", "b"}, {"sources", {(sandbox / "home/Big").string()}}};
  saveJob(settings);
  call("backup.run", {{"id", "J"}});
  ASSERT_FALSE(jobWhen("J", [](const Json& j) { return j.contains("progress"); }).is_null());
  EXPECT_EQ(job("J")["progress"]["total"], 400);
  ASSERT_TRUE(test::waitFor([&] { return fs::exists(stateFile("J")); }, 120s));
  call("backup.remove", {{"id", "J"}});
  EXPECT_TRUE(job("J").is_null());

  // The same id saved again shows the old run until it has ended, then no outcome of it.
  saveJob(settings);
  Json after = jobWhen("J", [](const Json& j) { return !j["running"].get<bool>(); });
  ASSERT_FALSE(after.is_null());
  EXPECT_EQ(after["lastRun"], 0);
  EXPECT_FALSE(after.contains("report") || after.contains("progress"));
  EXPECT_TRUE(test::waitFor([&] { return !fs::exists(stateFile("J")); }));
  EXPECT_LT(files(server->dataDir() / "b/Big").size(), 400u);
}

TEST_F(StdioBackup, AKilledRunLeavesAStateFileTheNextRunCompletes) {
  auto server = DavServer::startThrottled("256K");
  saveServer(*server);
  makeTree("home/Big", 400);
  saveJob({{"id", "J"}, {"server", "S"}, {"remote", "b"}, {"sources", {(sandbox / "home/Big").string()}}});
  call("backup.run", {{"id", "J"}});
  // The state file is written after every hundred uploads.
  ASSERT_TRUE(test::waitFor([&] { return fs::exists(stateFile("J")); }, 120s));
  lokka->kill();
  auto state = parseJson(test::readFile(stateFile("J")));
  ASSERT_TRUE(state && state->is_object());
  EXPECT_GE(state->size(), 100u);
  EXPECT_LT(state->size(), 400u);

  launch();
  saveServer(*server);
  call("backup.run", {{"id", "J"}});
  Json done = ended("J");
  ASSERT_FALSE(done.is_null());
  EXPECT_EQ(done["report"]["failed"], 0) << done.dump();
  EXPECT_EQ(done["report"]["uploaded"].get<int64_t>() + done["report"]["skipped"].get<int64_t>(), 400);
  EXPECT_EQ(files(server->dataDir() / "b/Big"), files(sandbox / "home/Big"));
}

TEST_F(StdioBackup, QuittingDuringARunEndsItFirst) {
  auto server = DavServer::startThrottled("64K");
  // The server's watchdog, forked without exec, holds every descriptor the
  // test had then: a process started before it would never see its input end.
  launch();
  saveServer(*server);
  // The small file ends first while the large one, at 64 KiB/s, is far from done.
  sandbox.write("home/Big/a/0.bin", "0");
  sandbox.write("home/Big/a/large.bin", std::string(8 << 20, 'x'));
  saveJob({{"id", "J"}, {"server", "S"}, {"remote", "b"}, {"sources", {(sandbox / "home/Big").string()}}});
  call("backup.run", {{"id", "J"}});
  ASSERT_FALSE(jobWhen("J", [](const Json& j) { return j.contains("progress"); }).is_null());
  lokka->closeInput();
  ASSERT_EQ(lokka->waitExit(30s), 0);
  // The run came back before the process ended: what it sent is in its state
  // file, and no outcome is stored, so the schedule still owes the job its run.
  auto stored = parseJson(test::readFile(support() / "jobs.json"));
  ASSERT_TRUE(stored && stored->size() == 1);
  EXPECT_FALSE((*stored)[0].contains("lastReport")) << stored->dump();
  EXPECT_EQ((*stored)[0]["lastRun"], 0);
  auto state = parseJson(test::readFile(stateFile("J")));
  ASSERT_TRUE(state) << test::readFile(stateFile("J"));
  EXPECT_TRUE(state->contains((sandbox / "home/Big/a/0.bin").string())) << state->dump();
}

}  // namespace
}  // namespace lokka

namespace lokka {
namespace {

// Two sources of one last name go to "Фото" and "Фото 2"; the whole copy
// comes back into a new folder with its bytes and the server's times.
TEST_F(StdioBackup, RestoreBringsTheWholeCopyIntoAFolder) {
  auto server = DavServer::start(DavServerKind::rclone);
  saveServer(*server);
  const std::map<std::string, std::string> first = {
      {"a.txt", "первый"}, {"sub/b.txt", "bb"}, {"sub/deep/c", ""}};
  for (const auto& [path, content] : first) {
    sandbox.write("home/Фото/" + path, content);
  }
  sandbox.write("home/old/Фото/d.txt", "второй");
  int64_t when = 1'500'000'000;
  for (const auto& path :
       {"home/Фото/a.txt", "home/Фото/sub/b.txt", "home/Фото/sub/deep/c", "home/old/Фото/d.txt"}) {
    setMtime(sandbox / path, when += 3600);
  }
  const std::string one = (sandbox / "home/Фото").string();
  const std::string two = (sandbox / "home/old/Фото/").string();
  saveJob({{"id", "J"}, {"name", "Фото"}, {"server", "S"}, {"remote", "Backups"}, {"sources", {one, two}}});
  ASSERT_EQ(runToEnd("J")["report"]["uploaded"], 4);
  Json origins = Json::array();
  origins.push_back({{"name", "Фото"}, {"source", one}});
  origins.push_back({{"name", "Фото 2"}, {"source", (sandbox / "home/old/Фото").string()}});
  EXPECT_EQ(job("J")["origins"], origins);

  const fs::path to = sandbox / "restored";
  fs::create_directories(to);
  Json report = restoreToEnd({{"to", to.string()}});
  EXPECT_EQ(report["restored"], 4) << report.dump();
  EXPECT_EQ(report["skipped"], 0);
  EXPECT_EQ(report["failed"], 0);
  EXPECT_EQ(report["conflicts"], Json::array());
  std::map<std::string, std::string> expected = {{"Фото 2/d.txt", "второй"}};
  for (const auto& [path, content] : first) {
    expected["Фото/" + path] = content;
  }
  EXPECT_EQ(files(to), expected);
  for (const auto& [path, content] : expected) {
    const fs::path copy = server->dataDir() / "Backups" / path;
    EXPECT_EQ(mtimeOf(to / path), mtimeOf(copy)) << path;
  }

  // One folder of it, picked on its own, lands by its own name; nothing outside the copy is asked for.
  const fs::path picked = sandbox / "picked";
  fs::create_directories(picked);
  report = restoreToEnd({{"to", picked.string()}, {"items", {"Backups/Фото/sub"}}});
  EXPECT_EQ(files(picked), (std::map<std::string, std::string>{{"sub/b.txt", "bb"}, {"sub/deep/c", ""}}));
  for (const auto& items : {Json{"Other"}, Json{"Backups/../Other"}, Json{"Backups2/x"}}) {
    Json refused = call("backup.restore", {{"id", "J"}, {"to", picked.string()}, {"items", items}});
    EXPECT_EQ(refused["error"], messages::kRestoreOutsideCopy) << items.dump();
  }
}

// Back to the sources: what is there unchanged is skipped, what is gone comes
// back, and a file that differs is left alone until the user answers.
// A server that keeps no modification times (rclone's, Apache's) gives every
// copy its upload's time: what the backup sent unchanged is still known as
// the same file by the backup's own record, and only a file changed since
// is asked about.
TEST_F(StdioBackup, RestoreRightAfterABackupAsksOnlyAboutFilesChangedSince) {
  auto server = DavServer::start(DavServerKind::rclone);
  saveServer(*server);
  makeTree("home/Docs", 6);
  const fs::path source = sandbox / "home/Docs";
  // Files of yesterday, so that the copies' upload time is another.
  for (const auto& entry : fs::recursive_directory_iterator(source)) {
    if (entry.is_regular_file()) {
      fs::last_write_time(entry.path(), fs::last_write_time(entry.path()) - std::chrono::hours(24));
    }
  }
  saveJob({{"id", "J"}, {"server", "S"}, {"remote", "Backups"}, {"sources", {source.string()}}});
  ASSERT_EQ(runToEnd("J")["report"]["uploaded"], 6);
  Json report = restoreToEnd(Json::object());
  EXPECT_EQ(report["skipped"], 6) << report.dump();
  EXPECT_EQ(report["restored"], 0);
  EXPECT_EQ(report["conflicts"], Json::array());
  // The same size, another time: no longer what the backup sent.
  const fs::path touched = source / "d2/f2.bin";
  fs::last_write_time(touched, fs::last_write_time(touched) - std::chrono::hours(5));
  report = restoreToEnd(Json::object());
  EXPECT_EQ(report["skipped"], 5) << report.dump();
  EXPECT_EQ(report["conflicts"], Json::array({"Docs/d2/f2.bin"}));
}

TEST_F(StdioBackup, RestoreToTheSourcesSkipsTheUnchangedAndAsksBeforeReplacing) {
  auto server = DavServer::start(DavServerKind::rclone);
  saveServer(*server);
  makeTree("home/Docs", 10);
  const fs::path source = sandbox / "home/Docs";
  saveJob({{"id", "J"}, {"server", "S"}, {"remote", "Backups"}, {"sources", {source.string()}}});
  ASSERT_EQ(runToEnd("J")["report"]["uploaded"], 10);
  const auto backedUp = files(source);
  // Everything back once, so that the files here carry the server's times.
  fs::remove_all(source);
  Json report = restoreToEnd(Json::object());
  EXPECT_EQ(report["restored"], 10) << report.dump();
  EXPECT_EQ(files(source), backedUp);
  const int64_t f0Time = mtimeOf(source / "d0/f0.bin");
  const int64_t f7Time = mtimeOf(source / "d7/f7.bin");
  for (int i = 1; i < 10; i += 2) {
    fs::remove_all(source / ("d" + std::to_string(i)));
  }
  sandbox.write("home/Docs/d0/f0.bin", "changed here");

  report = restoreToEnd(Json::object());
  EXPECT_EQ(report["restored"], 5) << report.dump();
  EXPECT_EQ(report["skipped"], 4);
  EXPECT_EQ(report["failed"], 0);
  EXPECT_EQ(report["conflicts"], Json::array({"Docs/d0/f0.bin"}));
  EXPECT_EQ(test::readFile(source / "d0/f0.bin"), "changed here");
  auto now = files(source);
  now["d0/f0.bin"] = backedUp.at("d0/f0.bin");
  EXPECT_EQ(now, backedUp);
  EXPECT_EQ(mtimeOf(source / "d7/f7.bin"), f7Time);

  // Keeping both puts the copy beside it; replacing puts it in its place.
  report =
      restoreToEnd({{"items", {"Backups/Docs/d0/f0.bin"}}, {"onConflict", {{"Docs/d0/f0.bin", "keep"}}}});
  EXPECT_EQ(report["restored"], 1) << report.dump();
  EXPECT_EQ(test::readFile(source / "d0/f0.bin"), "changed here");
  EXPECT_EQ(test::readFile(source / "d0/f0 2.bin"), backedUp.at("d0/f0.bin"));
  report = restoreToEnd({{"items", {"Backups/Docs/d0"}}, {"onConflict", {{"Docs/d0/f0.bin", "replace"}}}});
  EXPECT_EQ(report["restored"], 1) << report.dump();
  EXPECT_EQ(test::readFile(source / "d0/f0.bin"), backedUp.at("d0/f0.bin"));
  EXPECT_EQ(mtimeOf(source / "d0/f0.bin"), f0Time);
  EXPECT_EQ(files(source).size(), backedUp.size() + 1);
}

}  // namespace
}  // namespace lokka

namespace lokka {
namespace {

// The copy of each source keeps its name whatever the other sources do: a
// first "Фото" missing for one run does not hand its name, and its copy, to
// the second.
// A restore of a job that is then removed stops with it, and leaves nothing
// half-written in the chosen folder.
TEST_F(StdioBackup, RemovingAJobStopsItsRestore) {
  auto server = DavServer::startThrottled("64K");
  saveServer(*server);
  const fs::path source = sandbox / "home/Big";
  fs::create_directories(source);
  test::writeFile(server->dataDir() / "b/Big/large.bin", std::string(4 << 20, 'x'));
  saveJob({{"id", "J"}, {"server", "S"}, {"remote", "b"}, {"sources", {source.string()}}});
  const fs::path to = sandbox / "restored";
  fs::create_directories(to);
  Json reply = call("backup.restore", {{"id", "J"}, {"to", to.string()}});
  ASSERT_TRUE(reply.contains("value")) << reply.dump();
  const Json id = reply["value"]["task"];
  auto task = [&] {
    const Json tasks = call("state")["value"]["tasks"];
    for (const auto& each : tasks) {
      if (each["id"] == id) {
        return each;
      }
    }
    return Json::object();
  };
  ASSERT_TRUE(test::waitFor([&] { return task().value("done", int64_t{0}) > 0; }, 60s))
      << task().dump() << job("J").dump();
  call("backup.remove", {{"id", "J"}});
  ASSERT_TRUE(test::waitFor([&] { return task()["status"] != "active"; }, 30s)) << task().dump();
  EXPECT_EQ(task()["status"], "cancelled") << task().dump();
  EXPECT_TRUE(fs::is_empty(to));
}

TEST_F(StdioBackup, ASourceMissingForARunKeepsItsCopysName) {
  auto server = DavServer::start(DavServerKind::rclone);
  saveServer(*server);
  sandbox.write("home/b/Фото/x.txt", "второй");
  saveJob({{"id", "J"},
           {"server", "S"},
           {"remote", "Backups"},
           {"sources", {(sandbox / "home/a/Фото").string(), (sandbox / "home/b/Фото").string()}}});
  runToEnd("J");
  EXPECT_EQ(files(server->dataDir() / "Backups"),
            (std::map<std::string, std::string>{{"Фото 2/x.txt", "второй"}}));
}

}  // namespace
}  // namespace lokka
