// Downloads from a server that lies in its listings or stops answering, through
// `lokka --stdio` into real folders: after each case nothing outside the
// chosen folder has been written or removed, and the process still answers.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <map>
#include <mutex>

#include "support/loop.h"
#include "support/multistatus.h"
#include "support/process.h"
#include "support/sandbox.h"
#include "support/scripted_server.h"

namespace lokka {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using test::RecordedRequest;
using test::ScriptedAnswer;
using test::ScriptedServer;

// The sizes case expects the task's total and done to equal this value, even though two files each
// claim it and a third claims the minimum, so the sum must stop here rather than wrap.
constexpr int64_t kMaxSize = std::numeric_limits<int64_t>::max();

// One multistatus entry for a non-collection with a content length; any int64 goes through as
// given, negatives included, so a listing can claim sizes no real file has.
std::string file(const std::string& href, int64_t size = 4) {
  return test::propfindResponse(href, false,
                                "<d:getcontentlength>" + std::to_string(size) + "</d:getcontentlength>");
}
// One multistatus entry marked as a collection, with no extra properties.
std::string folder(const std::string& href) { return test::propfindResponse(href, true); }

// What a folder listing holds besides the folder itself, by request target.
using Listings = std::function<std::vector<std::string>(const std::string& target)>;

// Lookup is by exact request target, so "/dav/Photos" without its slash would miss; a miss yields
// an empty list, and ListingServer then answers with only the folder itself.
Listings fixed(std::map<std::string, std::vector<std::string>> listings) {
  return [listings = std::move(listings)](const std::string& target) {
    auto found = listings.find(target);
    return found == listings.end() ? std::vector<std::string>{} : found->second;
  };
}

// The whole tree below `root`: each item's relative path with its kind and,
// for files, the content.
std::map<std::string, std::string> snapshot(const fs::path& root) {
  std::map<std::string, std::string> items;
  // is_symlink is asked first because is_directory follows links; the iterator's default options
  // do not descend into linked folders, so a link is recorded as "link" and what it points to
  // shows up only under its real path.
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    std::string kind = it->is_symlink()        ? "link"
                       : it->is_directory()    ? "folder"
                       : it->is_regular_file() ? "file: " + test::readFile(it->path())
                                               : "other";
    // Keys are relative to root and the map is ordered, so two snapshots of the same sandbox
    // compare entry by entry and a failed EXPECT_EQ prints a stable diff.
    items[it->path().lexically_relative(root).string()] = kind;
  }
  return items;
}

// sandbox is declared before lokka, so the process is destroyed first and is gone before its
// sandbox is removed; every path the process is given for home, config, data and support lies
// inside the sandbox.
class StdioHostileServer : public ::testing::Test {
 protected:
  void SetUp() override {
    lokka = std::make_unique<test::StdioProcess>(
        std::map<std::string, std::string>{{"LOKKA_SUPPORT", (sandbox / "support").string()},
                                           {"HOME", (sandbox / "home").string()},
                                           {"XDG_CONFIG_HOME", (sandbox / "home/.config").string()},
                                           {"XDG_DATA_HOME", (sandbox / "home/.local/share").string()},
                                           {"DBUS_SESSION_BUS_ADDRESS", "disabled:"}});
    // What a download must leave alone: the user's other files beside and above the target.
    sandbox.write("home/.config/autostart/mine.desktop", "[Desktop Entry]");
    // Files beside and above the targets; since snapshots cover the whole sandbox, any write to or
    // removal of these fails a case.
    sandbox.write("home/Downloads/beside.txt", "beside");
    sandbox.write("home/notes.txt", "notes");
  }
  // Every test in this fixture refers to the server by id "S" with fixed credentials; saving again
  // under "S" replaces the earlier entry, which the cancel test relies on. A failed ASSERT here
  // returns only from this helper, not from the test.
  void saveServer(const std::string& url) {
    auto reply =
        lokka->call(next++, "servers.save", {{"id", "S"}, {"url", url}, {"user", "u"}, {"password", "p"}});
    ASSERT_TRUE(reply && (*reply)["value"] == "S");
  }
  // A fresh target folder that already holds files of the user's own.
  fs::path freshTarget(const std::string& name) {
    fs::path target = sandbox / "home/Downloads" / name;
    // Existing files inside the target and inside the Photos folder a download will merge into;
    // they are in the before snapshot, so the download must keep them.
    test::writeFile(target / "existing.txt", "mine");
    test::writeFile(target / "Photos/old.jpg", "old");
    return target;
  }
  void start(const Json& paths, const std::string& to) {
    // A null value means the download was accepted and runs on as a task; its outcome is read
    // later through finished().
    auto reply = lokka->call(next++, "transfer.download", {{"server", "S"}, {"paths", paths}, {"to", to}});
    ASSERT_TRUE(reply);
    ASSERT_EQ((*reply)["value"], nullptr) << reply->dump();
  }
  // The state, which a healthy process gives back while any transfer runs.
  Json state() {
    auto reply = lokka->call(next++, "state");
    // An EXPECT, not an ASSERT, so the caller gets a null Json and the test goes on to report what
    // else went wrong.
    EXPECT_TRUE(reply && reply->contains("value")) << "the process no longer answers";
    return reply && reply->contains("value") ? (*reply)["value"] : Json();
  }
  // Polls every 20 ms until tasks[0] leaves "active" and returns that task; on timeout the null
  // Json returned makes the callers' status checks fail.
  Json finished(std::chrono::seconds timeout = 60s) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
      Json tasks = state()["tasks"];
      // Only the first task entry is read; the case loops below start a new download each time and
      // read this entry again.
      if (tasks.is_array() && !tasks.empty() && tasks[0]["status"] != "active") {
        return tasks[0];
      }
      std::this_thread::sleep_for(20ms);
    }
    return Json();
  }

  test::Sandbox sandbox;
  std::unique_ptr<test::StdioProcess> lokka;
  // Each call takes the next request id.
  int next = 1;
};

// A server at /dav/ with one folder Photos whose listings the case writes.
// A GET answers with a body that names what was asked for.
class ListingServer {
 public:
  // The handler answers GET with a body naming the target, so snapshots show which URL produced
  // each file; PROPFIND of /dav/ always lists Photos, and any other PROPFIND lists the requested
  // folder followed by whatever the scripted listings return for that exact target.
  ListingServer()
      : server_([this](const RecordedRequest& request) {
          if (request.method == "GET") {
            return ScriptedAnswer::http(200, "fetched " + request.target);
          }
          if (request.method != "PROPFIND") {
            return ScriptedAnswer::http(404);
          }
          if (request.target == "/dav/") {
            return ScriptedAnswer::http(207, test::multistatus({folder("/dav/"), folder("/dav/Photos/")}));
          }
          // The requested folder always comes first, echoing the target, as a multistatus listing
          // of a folder normally does.
          std::vector<std::string> responses{folder(request.target)};
          // script() can swap listings_ while requests are being answered, so both sides take
          // mutex_.
          std::lock_guard lock(mutex_);
          for (auto& response : listings_(request.target)) {
            responses.push_back(std::move(response));
          }
          return ScriptedAnswer::http(207, test::multistatus(responses));
        }) {}

  void script(Listings listings) {
    std::lock_guard lock(mutex_);
    listings_ = std::move(listings);
  }
  std::string url() const { return server_.url("/dav/"); }

 private:
  std::mutex mutex_;
  Listings listings_ = fixed({});
  // Declared last, so the server whose handler uses mutex_ and listings_ is constructed after them
  // and destroyed before them.
  ScriptedServer server_;
};

// All cases share one server and one process: each case scripts the listings, downloads Photos
// into a fresh target, and compares the whole sandbox with its before snapshot plus exactly the
// entries in added.
TEST_F(StdioHostileServer, ListingsNeverPlaceAFileOutsideTheListedFolder) {
  const std::string good = file("/dav/Photos/good.txt");
  const std::map<std::string, std::string> justGood = {
      {"Photos/good.txt", "file: fetched /dav/Photos/good.txt"}};
  struct Case {
    std::string name;
    Listings listings;
    // Paths relative to the target, with their snapshot kind; an empty map means the case may
    // change nothing at all.
    std::map<std::string, std::string> added;  // below the target
    std::string status = "done";
    std::string error = "";
    std::optional<int64_t> total = std::nullopt;
  };
  const Case cases[] = {
      {"dot-dot cut short by NUL", fixed({{"/dav/Photos/", {file("/dav/Photos/..%00x"), good}}}), justGood},
      {"dot and NUL",
       fixed({{"/dav/Photos/", {file("/dav/Photos/.%00"), folder("/dav/Photos/.%00/"), good}}}), justGood},
      {"NUL inside a name", fixed({{"/dav/Photos/", {file("/dav/Photos/a%00b.txt"), good}}}), justGood},
      {"encoded slashes climbing out",
       fixed({{"/dav/Photos/",
               {file("/dav/Photos/..%2F..%2Fbeside.txt"), file("/dav/Photos/..%2F..%2F..%2Fnotes.txt"),
                good}}}),
       justGood},
      {"encoded slash inside a name", fixed({{"/dav/Photos/", {file("/dav/Photos/a%2Fb.txt"), good}}}),
       justGood},
      {"dot-dot segments",
       fixed({{"/dav/Photos/",
               {file("/dav/Photos/../../notes.txt"), folder("/dav/Photos/../"), folder("/dav/Photos/%2E%2E/"),
                good}}}),
       justGood},
      {"the folder again under the name dot", fixed({{"/dav/Photos/", {folder("/dav/Photos/./"), good}}}),
       justGood},
      {"another host",
       fixed({{"/dav/Photos/", {file("http://evil.example/.config/autostart/evil.desktop"), good}}}),
       justGood},
      {"a path outside the listed folder",
       fixed(
           {{"/dav/Photos/", {file("/dav/.config/autostart/evil.desktop"), file("/dav/Other/x.txt"), good}}}),
       justGood},
      {"control characters",
       fixed({{"/dav/Photos/",
               {file("/dav/Photos/a%0Ab.txt"), file("/dav/Photos/%1B%5B31m.txt"),
                file("/dav/Photos/del%7F.txt"), file("/dav/Photos/c1%C2%85.txt"),
                file("/dav/Photos/tab%09.txt"), good}}}),
       justGood},
      {"a child folder that lists its parent",
       fixed({{"/dav/Photos/", {folder("/dav/Photos/sub/"), good}},
              {"/dav/Photos/sub/",
               {folder("/dav/Photos/"), folder("/dav/"), file("/dav/Photos/sub/inner.txt")}}}),
       {{"Photos/good.txt", "file: fetched /dav/Photos/good.txt"},
        {"Photos/sub", "folder"},
        {"Photos/sub/inner.txt", "file: fetched /dav/Photos/sub/inner.txt"}}},
      {"a folder twice in one listing",
       fixed({{"/dav/Photos/", {folder("/dav/Photos/sub/"), folder("/dav/Photos/sub/")}},
              {"/dav/Photos/sub/", {file("/dav/Photos/sub/inner.txt")}}}),
       {{"Photos/sub", "folder"}, {"Photos/sub/inner.txt", "file: fetched /dav/Photos/sub/inner.txt"}}},
      {"a folder inside itself without end",
       [](const std::string& target) {
         // Each folder lists a child named again/ and a file, so /dav/Photos/again/again/... never
         // ends; the expected error speaks of more than 64 levels, and added is empty, so not even
         // the x files of the shallower levels may be written.
         return std::vector<std::string>{folder(target + "again/"), file(target + "x")};
       },
       {},
       "error",
       "Папки на сервере вложены слишком глубоко: больше 64 уровней"},
      {"sizes that would overflow",
       fixed({{"/dav/Photos/",
               {file("/dav/Photos/a.bin", kMaxSize), file("/dav/Photos/b.bin", kMaxSize),
                file("/dav/Photos/c.bin", std::numeric_limits<int64_t>::min())}}}),
       {{"Photos/a.bin", "file: fetched /dav/Photos/a.bin"},
        {"Photos/b.bin", "file: fetched /dav/Photos/b.bin"},
        {"Photos/c.bin", "file: fetched /dav/Photos/c.bin"}},
       "done",
       "",
       kMaxSize},
  };
  ListingServer server;
  saveServer(server.url());
  int index = 0;
  for (const auto& c : cases) {
    // Labels every failure below with the case name.
    SCOPED_TRACE(c.name);
    server.script(c.listings);
    fs::path target = freshTarget("t" + std::to_string(++index));
    auto before = snapshot(sandbox.path());
    start({"Photos"}, target.string());
    Json task = finished();
    EXPECT_EQ(task["status"], c.status) << task.dump();
    EXPECT_EQ(task["error"], c.error);
    if (c.total) {
      EXPECT_EQ(task["total"], *c.total);
      EXPECT_EQ(task["done"], *c.total);
    }
    // Expected keys are rebuilt relative to the sandbox root, because that is the root the
    // snapshot is taken from.
    auto expected = before;
    for (const auto& [path, kind] : c.added) {
      expected[(target / path).lexically_relative(sandbox.path()).string()] = kind;
    }
    EXPECT_EQ(snapshot(sandbox.path()), expected);
    // After each case, whatever its outcome, the process must still answer.
    EXPECT_TRUE(state().is_object());
  }
}

// A backup job's copy restored from the same lying listings, into a chosen
// folder and back to its source: only the good file arrives, each time.
TEST_F(StdioHostileServer, ARestoreNeverWritesOutsideItsDestination) {
  // For each case the backup job is restored twice, into a fresh folder and back to its source,
  // and each time the whole sandbox may gain only good.txt and the folders that hold it.
  const std::string good = file("/dav/Photos/good.txt");
  const std::pair<std::string, Listings> cases[] = {
      {"dot-dot segments",
       fixed({{"/dav/Photos/", {file("/dav/Photos/../../notes.txt"), folder("/dav/Photos/../"), good}}})},
      {"encoded slashes climbing out",
       fixed({{"/dav/Photos/", {file("/dav/Photos/..%2F..%2Fnotes.txt"), good}}})},
      {"control characters",
       fixed({{"/dav/Photos/", {file("/dav/Photos/a%0Ab.txt"), file("/dav/Photos/%1B.txt"), good}}})},
      {"absolute paths elsewhere",
       fixed({{"/dav/Photos/",
               {file("/dav/.config/autostart/evil.desktop"), file("http://evil.example/notes.txt"),
                file("/notes.txt"), good}}})},
  };
  ListingServer server;
  saveServer(server.url());
  const fs::path source = sandbox / "home/Photos";
  // The job backs up home/Photos to the server root; the restores below read /dav/Photos/, whose
  // listings each case scripts.
  auto saved = lokka->call(next++, "backup.save",
                           {{"id", "J"}, {"server", "S"}, {"remote", ""}, {"sources", {source.string()}}});
  ASSERT_TRUE(saved && (*saved)["value"].is_null());
  int index = 0;
  for (const auto& [name, listings] : cases) {
    server.script(listings);
    for (bool toFolder : {true, false}) {
      SCOPED_TRACE(name + (toFolder ? " into a folder" : " to the source"));
      // The source is removed before each restore, so a restore back to it must recreate it.
      fs::remove_all(source);
      // index grows only for restores into a folder, so those targets are r1 to r4.
      const fs::path target = toFolder ? freshTarget("r" + std::to_string(++index)) : source;
      auto before = snapshot(sandbox.path());
      auto expected = before;
      const fs::path added = toFolder ? target / "Photos" : target;
      // Adds each folder on the way down to added that does not exist yet, stopping at the sandbox
      // root; e.g. after the source home/Photos is removed only home/Photos is added, while
      // freshTarget already made target/Photos, so nothing is added there.
      for (fs::path step = added; step != sandbox.path() && !fs::exists(step); step = step.parent_path()) {
        expected[step.lexically_relative(sandbox.path()).string()] = "folder";
      }
      expected[(added / "good.txt").lexically_relative(sandbox.path()).string()] =
          "file: fetched /dav/Photos/good.txt";
      Json args = {{"id", "J"}};
      // Without "to" the restore goes back to the job's source.
      if (toFolder) {
        args["to"] = target.string();
      }
      auto reply = lokka->call(next++, "backup.restore", args);
      ASSERT_TRUE(reply && reply->contains("value")) << (reply ? reply->dump() : "");
      Json task = finished();
      EXPECT_EQ(task["status"], "done") << task.dump();
      EXPECT_EQ(snapshot(sandbox.path()), expected);
    }
  }
}

// Each case stalls a different request for good, then cancels the task and checks it ends as
// cancelled, leaving only what was fully fetched before the cancel.
TEST_F(StdioHostileServer, ACancelEndsADownloadWhateverRequestStalls) {
  struct Case {
    const char* name;
    const char* stallOn;  // the request target that never gets an answer
  };
  const Case cases[] = {
      {"looking up the selection", "/dav/"},
      {"listing a folder", "/dav/Photos/deep/"},
      {"fetching a file", "/dav/Photos/b.txt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new server per case, saved again under "S"; c is captured by reference and outlives the
    // server, which is destroyed at the end of the iteration.
    ScriptedServer server([&](const RecordedRequest& request) {
      if (request.target == c.stallOn) {
        // A hang answer is never sent, so the client waits until it is cancelled.
        return ScriptedAnswer{.hang = true};
      }
      if (request.method == "GET") {
        return ScriptedAnswer::http(200, "body");
      }
      if (request.target == "/dav/") {
        return ScriptedAnswer::http(207, test::multistatus({folder("/dav/"), folder("/dav/Photos/")}));
      }
      if (request.target == "/dav/Photos/") {
        return ScriptedAnswer::http(
            207, test::multistatus({folder("/dav/Photos/"), file("/dav/Photos/a.txt"),
                                    file("/dav/Photos/b.txt"), folder("/dav/Photos/deep/")}));
      }
      // Any other folder, such as Photos/deep/, lists only itself.
      return ScriptedAnswer::http(207, test::multistatus({folder(request.target)}));
    });
    saveServer(server.url("/dav/"));
    fs::path target = freshTarget(c.name);
    auto before = snapshot(sandbox.path());
    start({"Photos"}, target.string());
    // True once the server has recorded a request for the stalled target, so the cancel comes only
    // after that request is in flight.
    auto stalled = [&] {
      for (const auto& request : server.requests()) {
        if (request.target == c.stallOn) {
          return true;
        }
      }
      return false;
    };
    ASSERT_TRUE(test::waitFor(stalled, 30s));
    // Files go several at once: the one beside the stalled file may still be on its way.
    const bool besideStall = std::string(c.stallOn) == "/dav/Photos/b.txt";
    if (besideStall) {
      // Waiting until a.txt is in place makes the expected snapshot the same on every run.
      ASSERT_TRUE(test::waitFor([&] { return fs::exists(target / "Photos/a.txt"); }, 30s));
    }
    Json tasks = state()["tasks"];
    ASSERT_FALSE(tasks.empty());
    EXPECT_EQ(tasks[0]["status"], "active");
    // The task to cancel is taken from the state by its id; a null value means the cancel was
    // accepted.
    ASSERT_EQ((*lokka->call(next++, "task.cancel", {{"id", tasks[0]["id"]}}))["value"], nullptr);
    Json task = finished(30s);
    EXPECT_EQ(task["status"], "cancelled") << task.dump();
    // A file fetched before the stall stays; the one in flight leaves nothing.
    auto expected = before;
    if (besideStall) {
      expected[(target / "Photos/a.txt").lexically_relative(sandbox.path()).string()] = "file: body";
    }
    // Nothing else may remain: no part of the stalled file and no Photos/deep folder.
    EXPECT_EQ(snapshot(sandbox.path()), expected);
  }
}

// target/Photos is a link to home/elsewhere; saving Photos/a.txt through it would land outside the
// chosen folder, so the task must fail with an error naming that file and leave the sandbox as it
// was.
TEST_F(StdioHostileServer, ALinkInTheTargetFolderDoesNotCarryTheDownloadElsewhere) {
  ListingServer server;
  server.script(fixed({{"/dav/Photos/", {file("/dav/Photos/a.txt")}}}));
  saveServer(server.url());
  sandbox.write("home/elsewhere/keep.txt", "keep");
  fs::path target = sandbox / "home/Downloads/linked";
  fs::create_directories(target);
  // The snapshot records this entry as "link" without following it, while keep.txt is seen under
  // its real path.
  fs::create_directory_symlink(sandbox / "home/elsewhere", target / "Photos");
  auto before = snapshot(sandbox.path());
  start({"Photos"}, target.string());
  Json task = finished();
  EXPECT_EQ(task["status"], "error");
  EXPECT_EQ(task["error"], "Файл с сервера нельзя сохранить вне выбранной папки: «Photos/a.txt»");
  EXPECT_EQ(snapshot(sandbox.path()), before);
}

// This server answers every request with a listing, so a refusal can only come from the process;
// each remote call with dot segments must return an error.
TEST_F(StdioHostileServer, RemotePathsWithDotSegmentsNeverLeaveTheBaseFolder) {
  ScriptedServer server([](const RecordedRequest& request) {
    return ScriptedAnswer::http(207, test::multistatus({folder(request.target)}));
  });
  saveServer(server.url("/dav/"));
  struct Case {
    const char* method;
    Json args;
  };
  const Case cases[] = {
      {"remote.list", {{"server", "S"}, {"path", "../other"}}},
      {"remote.mkdir", {{"server", "S"}, {"path", "../other/new"}}},
      {"remote.delete", {{"server", "S"}, {"paths", {"../.."}}}},
      {"remote.rename", {{"server", "S"}, {"path", "docs/./a.txt"}, {"name", "b.txt"}}},
      {"remote.rename", {{"server", "S"}, {"path", "docs/a.txt"}, {"name", ".."}}},
  };
  for (const auto& c : cases) {
    auto reply = lokka->call(next++, c.method, c.args);
    ASSERT_TRUE(reply);
    EXPECT_TRUE(reply->contains("error")) << c.method << " " << reply->dump();
  }
  fs::path target = freshTarget("dots");
  auto before = snapshot(sandbox.path());
  // A selection that climbs above the base folder must end the task with an error and write
  // nothing.
  start({"../outside.txt"}, target.string());
  EXPECT_EQ(finished()["status"], "error");
  EXPECT_EQ(snapshot(sandbox.path()), before);
  // The server must have recorded no request at all, from the save, the refused calls or the
  // download; the message, which reads front(), is evaluated only when the expectation fails, and
  // so only when the list is not empty.
  EXPECT_TRUE(server.requests().empty())
      << server.requests().front().method << " " << server.requests().front().target;
}

}  // namespace
}  // namespace lokka
