// Backup runs against a scripted server, for answers real servers do not
// give on demand: failures that pass, refusals, a full disk, quitting.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <mutex>

#include "backup/backup.h"
#include "dav/dav.h"
#include "dav/messages.h"
#include "rename_counter.h"
#include "support/multistatus.h"
#include "support/sandbox.h"
#include "support/scripted_server.h"
#include "support/wait_for.h"

namespace lokka {
namespace {

using Clock = std::chrono::steady_clock;
using test::RecordedRequest;
using test::ScriptedAnswer;

// A WebDAV server whose folders are missing until made, whose PUTs answer
// what the test says, and which notes the time of every request.
class FakeDav {
 public:
  using PutAnswer = std::function<ScriptedAnswer(int index, const RecordedRequest&)>;

  // server_ is declared last, so it is built after every field that answer() touches and destroyed
  // before them; the lambda captures this and reaches put_, mutex_, listings_, log_ and puts_
  // through it.
  explicit FakeDav(PutAnswer put = {})
      : put_(std::move(put)), server_([this](const RecordedRequest& request) { return answer(request); }) {}

  // What PROPFIND of `target` (an URL path ending in "/") answers: the folder with these files.
  void folder(const std::string& target, const std::vector<std::string>& files) {
    // The folder's own entry comes first, then one entry per file with a length of one byte. That
    // is the size of the "x" the tests write locally, so a listed file of the same name can match
    // a local one by size.
    std::vector<std::string> responses = {test::propfindResponse(target, true)};
    for (const auto& file : files) {
      responses.push_back(
          test::propfindResponse(target + file, false, "<d:getcontentlength>1</d:getcontentlength>"));
    }
    // answer() reads listings_ on the server's side while a test may still add folders, so writes
    // take the same mutex.
    std::lock_guard lock(mutex_);
    // A second call for the same target replaces the earlier listing instead of merging with it.
    listings_[target] = test::multistatus(responses);
  }

  std::string url() const { return server_.url("/"); }

  // Requests of one method, in order, with their times.
  std::vector<std::pair<std::string, Clock::time_point>> seen(const std::string& method) const {
    // The log is copied out under the lock because requests still in flight keep appending to it.
    std::lock_guard lock(mutex_);
    std::vector<std::pair<std::string, Clock::time_point>> out;
    for (const auto& [request, at] : log_) {
      if (request.method == method) {
        out.emplace_back(request.target, at);
      }
    }
    return out;
  }

 private:
  // Every request is logged with its arrival time before it is dispatched, so seen() also shows
  // requests that were refused or never answered.
  ScriptedAnswer answer(const RecordedRequest& request) {
    std::unique_lock lock(mutex_);
    log_.emplace_back(request, Clock::now());
    if (request.method == "PROPFIND") {
      // Lookup is by the exact target as sent, so a folder registered as "/Backups/src/" answers
      // nothing for "/Backups/src"; any unregistered folder gets 404.
      auto found = listings_.find(request.target);
      return found == listings_.end() ? ScriptedAnswer::http(404) : ScriptedAnswer::http(207, found->second);
    }
    if (request.method == "PUT") {
      // PUTs are numbered from 0 in arrival order across all files. In the retry test, indexes 0
      // and 1 get 500 and index 2 gets 201.
      const int index = puts_++;
      // The lock is released before the script runs, so a script that blocks, as in
      // TheFirstFatalMessageStays, holds up neither other requests nor seen().
      lock.unlock();
      // With no script, every PUT succeeds with 201.
      return put_ ? put_(index, request) : ScriptedAnswer::http(201);
    }
    if (request.method == "DELETE") {
      return ScriptedAnswer::http(204);
    }
    // Any other method also answers 201, so folder creation and moves always succeed.
    return ScriptedAnswer::http(201);  // MKCOL, MOVE
  }

  PutAnswer put_;
  mutable std::mutex mutex_;
  std::map<std::string, std::string> listings_;
  std::vector<std::pair<RecordedRequest, Clock::time_point>> log_;
  // Guarded by mutex_; it is read and advanced only in answer().
  int puts_ = 0;
  test::ScriptedServer server_;
};

class BackupScripted : public ::testing::Test {
 protected:
  // Each call builds a fresh DAV and Backup under the remote folder "Backups". The state file is
  // reused, so a second call sees what the first one recorded.
  BackupReport run(FakeDav& server, const std::vector<std::string>& sources, bool mirror = false,
                   BackupHooks hooks = {}) {
    auto dav = std::make_shared<DAV>(server.url(), "u", "p");
    Backup backup(dav, "Backups", sources, mirror, stateFile(), std::move(hooks));
    return backup.run();
  }

  // The index is zero-padded to three digits, so i = 7 gives "f007.txt" and names sort in numeric
  // order up to 999. Each file holds the single byte "x".
  void files(const std::string& folder, int count) const {
    for (int i = 0; i < count; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "f%03d.txt", i);
      local_.write(folder + "/" + name, "x");
    }
  }

  std::filesystem::path stateFile() const { return support_ / "state-job.json"; }

  test::Sandbox local_;
  test::Sandbox support_;
};

// One file needs three PUTs: two answers of 500, then 201. The file still counts as uploaded, with
// no failure. The gaps must be at least one second and then three seconds, less 50 ms of slack.
TEST_F(BackupScripted, TwoFailuresThenSuccessWaitOneAndThreeSeconds) {
  FakeDav server([](int index, const RecordedRequest&) {
    return index < 2 ? ScriptedAnswer::http(500) : ScriptedAnswer::http(201);
  });
  local_.write("src/a.txt", "a");
  auto report = run(server, {(local_ / "src").string()});
  EXPECT_EQ(report.uploaded, 1);
  EXPECT_EQ(report.failed, 0);
  EXPECT_TRUE(report.errors.empty());
  auto puts = server.seen("PUT");
  ASSERT_EQ(puts.size(), 3u);
  // Lower bounds only: a loaded machine may wait longer, never shorter.
  EXPECT_GE(puts[1].second - puts[0].second, std::chrono::milliseconds(950));
  EXPECT_GE(puts[2].second - puts[1].second, std::chrono::milliseconds(2950));
}

TEST_F(BackupScripted, AnswersThatEndTheAttempts) {
  struct Case {
    std::string_view name;
    int status;
    std::string message;
    bool fatal;
  };
  // 403 stops only that file. 507 and 401 stop the whole run, and their message becomes
  // report.fatal.
  const Case cases[] = {
      {"forbidden: tried once, the run goes on", 403, davmessage::kForbidden, false},
      {"full disk: nothing new starts", 507, davmessage::kNoSpace, true},
      {"wrong login: nothing new starts", 401, davmessage::kWrongLogin, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own sandbox, server and state file, so counts and listings do not carry
    // over between cases.
    test::Sandbox local;
    // Six files at the top plus one in a subfolder make seven, the PUT count expected when nothing
    // is fatal.
    for (int i = 0; i < 6; ++i) {
      local.write("src/f" + std::to_string(i) + ".txt", "x");
    }
    local.write("src/sub/g.txt", "x");
    FakeDav server([&](int, const RecordedRequest&) { return ScriptedAnswer::http(c.status); });
    // extra.txt exists only on the server, so the mirror deletes it unless the run has already
    // ended.
    server.folder("/Backups/src/", {"extra.txt"});
    test::Sandbox support;
    auto dav = std::make_shared<DAV>(server.url(), "u", "p");
    Backup backup(dav, "Backups", {(local / "src").string()}, true, support / "state.json", {});
    auto report = backup.run();

    const auto puts = server.seen("PUT");
    // The mirror's deletions, not those of a refused upload's temporary file.
    std::vector<std::string> mirrored;
    for (const auto& [target, at] : server.seen("DELETE")) {
      if (!target.ends_with(".lokka-part")) {
        mirrored.push_back(target);
      }
    }
    // None of these statuses is retried, so each PUT made is exactly one failed file.
    EXPECT_EQ(report.failed, static_cast<int64_t>(puts.size()));
    ASSERT_FALSE(report.errors.empty());
    EXPECT_TRUE(report.errors[0].ends_with(": " + c.message)) << report.errors[0];
    EXPECT_TRUE(report.errors[0].starts_with((local / "src").string())) << report.errors[0];
    if (c.fatal) {
      EXPECT_EQ(report.fatal, c.message);
      // Only the uploads already in flight end; no subfolder, no deletion.
      EXPECT_LE(puts.size(), Backup::kParallelUploads);
      // Only the source folder itself is listed; the fatal answer comes before the subfolder is
      // reached.
      EXPECT_EQ(server.seen("PROPFIND").size(), 1u);
      EXPECT_TRUE(mirrored.empty());
    } else {
      EXPECT_FALSE(report.fatal);
      EXPECT_EQ(puts.size(), 7u);  // each file once
      EXPECT_EQ(mirrored, std::vector<std::string>{"/Backups/src/extra.txt"});
    }
    // The state file is saved even when the run ends on a fatal answer.
    EXPECT_TRUE(std::filesystem::exists(support / "state.json"));
  }
}

TEST_F(BackupScripted, TheFirstFatalMessageStays) {
  // Counts progress callbacks; the first one signals that the 507 has been recorded.
  std::atomic<int> decided{0};
  FakeDav server([&](int index, const RecordedRequest&) {
    if (index == 0) {
      return ScriptedAnswer::http(507);
    }
    // The others answer only once the first failure is on record.
    EXPECT_TRUE(test::waitFor([&] { return decided.load() > 0; }));
    return ScriptedAnswer::http(401);
  });
  files("src", 3);
  BackupHooks hooks;
  hooks.progress = [&](const BackupProgress&) { ++decided; };
  auto report = run(server, {(local_ / "src").string()}, false, hooks);
  EXPECT_EQ(report.fatal, davmessage::kNoSpace);
  EXPECT_EQ(report.failed, static_cast<int64_t>(server.seen("PUT").size()));
  ASSERT_FALSE(report.errors.empty());
  EXPECT_TRUE(report.errors[0].ends_with(davmessage::kNoSpace));
}

TEST_F(BackupScripted, AFatalListingEndsTheRunBeforeTheNextSource) {
  // The first request, the listing of source "a", already gets 401. The error names the remote
  // folder "Backups/a", and the single logged request shows "b" is never touched.
  test::ScriptedServer server([](const RecordedRequest&) { return ScriptedAnswer::http(401); });
  local_.write("a/x.txt", "x");
  local_.write("b/y.txt", "y");
  auto dav = std::make_shared<DAV>(server.url("/"), "u", "p");
  Backup backup(dav, "Backups", {(local_ / "a").string(), (local_ / "b").string()}, false, stateFile(), {});
  auto report = backup.run();
  EXPECT_EQ(report.failed, 1);
  EXPECT_EQ(report.errors, std::vector<std::string>{std::string("Backups/a: ") + davmessage::kWrongLogin});
  EXPECT_EQ(report.fatal, davmessage::kWrongLogin);
  EXPECT_EQ(server.requests().size(), 1u);
}

// All 130 failures are counted and all 130 progress updates arrive, but only kReportedErrors lines
// are kept. Each kept line is distinct and names a file.
TEST_F(BackupScripted, ManyFailuresAreAllCountedAndThirtyReported) {
  FakeDav server([](int, const RecordedRequest&) { return ScriptedAnswer::http(403); });
  files("src", 130);
  int64_t lastDone = 0;
  BackupHooks hooks;
  hooks.progress = [&](const BackupProgress& p) { lastDone = p.filesDone; };
  auto report = run(server, {(local_ / "src").string()}, false, hooks);
  EXPECT_EQ(report.failed, 130);
  EXPECT_EQ(lastDone, 130);
  ASSERT_EQ(report.errors.size(), Backup::kReportedErrors);
  std::set<std::string> distinct(report.errors.begin(), report.errors.end());
  EXPECT_EQ(distinct.size(), Backup::kReportedErrors);
  for (const auto& line : report.errors) {
    EXPECT_TRUE(line.ends_with(std::string(".txt: ") + davmessage::kForbidden)) << line;
  }
}

// RenameCounter counts renames onto the state file's name, and each progress callback records the
// count at that upload total. The saves come after uploads 100 and 200, then one more at the end:
// 0 at 99, 1 at 100, 2 at 200 and 250, and 3 after the run.
TEST_F(BackupScripted, StateIsWrittenEveryHundredUploadsAndAtTheEnd) {
  FakeDav server;
  files("src", 250);
  test::RenameCounter renames(support_.path(), stateFile().filename());
  ASSERT_TRUE(renames.valid());
  std::map<int64_t, int> renamesAt;  // uploads so far → renames seen then
  BackupHooks hooks;
  hooks.progress = [&](const BackupProgress& p) { renamesAt[p.uploaded] = renames.count(); };
  auto report = run(server, {(local_ / "src").string()}, false, hooks);
  EXPECT_EQ(report.uploaded, 250);
  EXPECT_EQ(renamesAt[99], 0);
  EXPECT_EQ(renamesAt[100], 1);
  EXPECT_EQ(renamesAt[199], 1);
  EXPECT_EQ(renamesAt[200], 2);
  EXPECT_EQ(renamesAt[250], 2);
  EXPECT_EQ(renames.count(), 3);
  // Every file, and the record of the source.
  auto state = loadBackupState(stateFile());
  // 250 file entries plus the one record of the source.
  EXPECT_EQ(state.size(), 251u);
  EXPECT_TRUE(state.contains(sourceRecordKey((local_ / "src").string())));
}

// At upload 120 the state file is deleted and keepState starts returning false. Only the save
// after upload 100 happens, and neither the save at the end nor a leftover .tmp file may bring the
// file back.
TEST_F(BackupScripted, NoSaveOnceTheJobIsGone) {
  FakeDav server;
  files("src", 150);
  test::RenameCounter renames(support_.path(), stateFile().filename());
  std::atomic<bool> removed{false};
  BackupHooks hooks;
  hooks.keepState = [&] { return !removed.load(); };
  hooks.progress = [&](const BackupProgress& p) {
    if (p.uploaded == 120) {
      removed = true;
      std::filesystem::remove(stateFile());
    }
  };
  auto report = run(server, {(local_ / "src").string()}, false, hooks);
  EXPECT_EQ(report.uploaded, 150);
  EXPECT_EQ(renames.count(), 1);  // after the 100th only
  EXPECT_FALSE(std::filesystem::exists(stateFile()));
  EXPECT_FALSE(std::filesystem::exists(stateFile().string() + ".tmp"));
}

// The percent-escaped remote name and the UTF-8 local name are the same letter in two Unicode
// forms. The file counts as skipped, not uploaded, and only gone.txt is deleted.
TEST_F(BackupScripted, NamesMatchInEitherUnicodeForm) {
  // The server lists "é.txt" decomposed (e + combining acute); the local name is composed.
  FakeDav server;
  server.folder("/Backups/src/", {"e%CC%81.txt", "gone.txt"});
  local_.write("src/\xC3\xA9.txt", "x");
  auto report = run(server, {(local_ / "src").string()}, true);
  EXPECT_EQ(report.skipped, 1);
  EXPECT_EQ(report.uploaded, 0);
  const auto deleted = server.seen("DELETE");
  ASSERT_EQ(deleted.size(), 1u);
  EXPECT_EQ(deleted[0].first, "/Backups/src/gone.txt");
}

// Each PUT cancels the run and then hangs. The uploads in flight must end as cancelled, not
// failed, and no more than kParallelUploads ever start. The state file is still written.
TEST_F(BackupScripted, QuittingEndsUploadsInFlightWithoutFailures) {
  auto abort = std::make_shared<CancelToken>();
  FakeDav server([&](int, const RecordedRequest&) {
    abort->cancel();
    return ScriptedAnswer{{}, false, true};  // never answers
  });
  files("src", 5);
  local_.write("src/sub/x.txt", "x");
  BackupHooks hooks;
  hooks.abort = abort;
  auto report = run(server, {(local_ / "src").string()}, true, hooks);
  EXPECT_EQ(report.failed, 0);
  EXPECT_TRUE(report.errors.empty());
  EXPECT_TRUE(report.cancelled);
  EXPECT_EQ(report.uploaded, 0);
  EXPECT_LE(server.seen("PUT").size(), Backup::kParallelUploads);
  EXPECT_TRUE(std::filesystem::exists(stateFile()));
}

}  // namespace
}  // namespace lokka
