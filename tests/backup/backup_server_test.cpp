// Backup runs against real servers on loopback: rclone, Apache mod_dav, nginx and lighttpd.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>

#include "backup/backup.h"
#include "backup/messages.h"
#include "dav/dav.h"
#include "engine/unprivileged.h"
#include "rename_counter.h"
#include "support/dav_servers.h"
#include "support/sandbox.h"
#include "support/wait_for.h"

namespace lokka {
namespace {

using test::DavServer;
using test::DavServerKind;

// Relative path to content of every file below `root`, and "/" for folders.
std::map<std::string, std::string> treeOf(const std::filesystem::path& root) {
  std::map<std::string, std::string> out;
  for (auto it = std::filesystem::recursive_directory_iterator(root); it != decltype(it){}; ++it) {
    const auto relative = std::filesystem::relative(it->path(), root).string();
    out[relative] = it->is_directory() ? "/" : test::readFile(it->path());
  }
  return out;
}

class BackupRealServer : public ::testing::TestWithParam<DavServerKind> {
 protected:
  void SetUp() override {
    server_ = DavServer::start(GetParam());
    dav_ = std::make_shared<DAV>(server_->baseUrl(), server_->user(), server_->password());
  }

  BackupReport run(const std::vector<std::string>& sources, bool mirror = false, BackupHooks hooks = {},
                   const std::string& remote = "Backups") {
    Backup backup(dav_, remote, sources, mirror, stateFile(), std::move(hooks));
    return backup.run();
  }

  // Until the server lists `name` in `folder` (or no longer does): rclone
  // sees changes made behind its back only once its folder cache expires.
  [[nodiscard]] bool listedSoon(const std::string& folder, const std::string& name, bool present = true) {
    return test::waitFor([&] {
      auto listing = dav_->list(folder);
      if (!listing) {
        return false;
      }
      const auto& entries = listing.value().entries;
      const bool found =
          std::any_of(entries.begin(), entries.end(), [&](const RemoteEntry& e) { return e.name == name; });
      return found == present;
    });
  }

  bool hidesDotFiles() const { return GetParam() == DavServerKind::nginx; }
  std::filesystem::path stateFile() const { return support_ / "state-job.json"; }
  std::filesystem::path remoteDir(std::string_view relative) const { return server_->dataDir() / relative; }

  std::unique_ptr<DavServer> server_;
  std::shared_ptr<DAV> dav_;
  test::Sandbox local_;
  test::Sandbox support_;
};

TEST_P(BackupRealServer, FirstRunCopiesTheTreeAndSecondSkipsIt) {
  local_.write("Photos/a.txt", "alpha");
  local_.write("Photos/B.txt", std::string(70000, 'b'));
  local_.write("Photos/.hidden", "h");
  local_.write("Photos/deep/er/c.bin", std::string("\0\1\2", 3));
  local_.write("Photos/empty/.keep", "");
  local_.write("Photos/.DS_Store", "junk");
  local_.write("Photos/x.lokka-part", "junk");
  std::filesystem::create_symlink("/etc", local_ / "Photos/link");

  std::vector<BackupProgress> progress;
  BackupHooks hooks;
  hooks.progress = [&](const BackupProgress& p) { progress.push_back(p); };
  auto first = run({(local_ / "Photos").string()}, false, hooks, "/deep//Backups/");
  EXPECT_EQ(first.uploaded, 5);
  EXPECT_EQ(first.skipped, 0);
  EXPECT_EQ(first.failed, 0);
  EXPECT_EQ(first.bytes, 5 + 70000 + 1 + 3 + 0);
  EXPECT_TRUE(first.errors.empty());
  EXPECT_FALSE(first.fatal);
  EXPECT_FALSE(first.cancelled);
  const std::map<std::string, std::string> expected = {
      {".hidden", "h"}, {"B.txt", std::string(70000, 'b')},          {"a.txt", "alpha"}, {"deep", "/"},
      {"deep/er", "/"}, {"deep/er/c.bin", std::string("\0\1\2", 3)}, {"empty", "/"},     {"empty/.keep", ""}};
  EXPECT_EQ(treeOf(remoteDir("deep/Backups/Photos")), expected);
  ASSERT_EQ(progress.size(), 5u);
  EXPECT_EQ(progress.back().filesDone, 5);
  EXPECT_EQ(progress.back().filesTotal, 5);
  EXPECT_EQ(progress.back().uploaded, 5);
  EXPECT_EQ(progress.back().bytes, first.bytes);
  EXPECT_EQ(progress.back().current, ".keep");  // depth first, subfolders last

  // Nothing changed: nothing goes up, and the state file is written once.
  // nginx leaves names that begin with "." out of its listings, so what is
  // hidden looks missing there and goes up again (.hidden, .keep).
  test::RenameCounter renames(support_.path(), stateFile().filename());
  ASSERT_TRUE(renames.valid());
  auto second = run({(local_ / "Photos").string()}, false, {}, "deep/Backups");
  const int hiddenUnseen = hidesDotFiles() ? 2 : 0;
  EXPECT_EQ(second.uploaded, hiddenUnseen);
  EXPECT_EQ(second.skipped, 5 - hiddenUnseen);
  EXPECT_EQ(second.failed, 0);
  EXPECT_EQ(renames.count(), 1);
  EXPECT_FALSE(std::filesystem::exists(stateFile().string() + ".tmp"));
}

void setMtime(const std::filesystem::path& path, time_t seconds) {
  struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

TEST_P(BackupRealServer, DecidesByStateSizeAndModificationTime) {
  local_.write("src/touched.txt", "same");
  local_.write("src/resized.txt", "short");
  local_.write("src/unknown.txt", "mine");
  const std::vector<std::string> sources = {(local_ / "src").string()};
  auto first = run(sources);
  ASSERT_EQ(first.uploaded, 3);

  setMtime(local_ / "src/touched.txt", 1000000000);  // content and size unchanged
  local_.write("src/resized.txt", "longer now");
  // A copy the state knows nothing of, of the same size: taken as there, whatever it holds.
  server_->writeFile("Backups/src/unknown2.txt", "XXXX");
  local_.write("src/unknown2.txt", "abcd");
  // A remote folder under a local file's name is no copy of it, even where the sizes agree.
  server_->makeDir("Backups/src/empty");
  local_.write("src/empty", "");
  ASSERT_TRUE(listedSoon("Backups/src", "unknown2.txt"));
  ASSERT_TRUE(listedSoon("Backups/src", "empty"));
  auto second = run(sources);
  EXPECT_EQ(second.skipped, 2);                   // unknown.txt, unknown2.txt
  EXPECT_EQ(second.uploaded + second.failed, 3);  // touched.txt, resized.txt, and empty tried
  EXPECT_EQ(test::readFile(remoteDir("Backups/src/resized.txt")), "longer now");
  EXPECT_EQ(test::readFile(remoteDir("Backups/src/unknown2.txt")), "XXXX");

  // Every decision is remembered: the next run sends only what is missing.
  std::filesystem::remove_all(remoteDir("Backups/src/empty"));
  ASSERT_TRUE(listedSoon("Backups/src", "empty", false));
  auto third = run(sources);
  EXPECT_EQ(third.uploaded, 1);
  EXPECT_EQ(third.skipped, 4);
  EXPECT_EQ(third.failed, 0);
}

TEST_P(BackupRealServer, SourcesGetDistinctNamesAndMissingOnesAreNamed) {
  local_.write("one/data/a.txt", "1");
  local_.write("two/data/a.txt", "2");
  local_.write("three/data/a.txt", "3");
  local_.write("plain-file", "not a folder");
  // Named by their paths, without the trailing slash they were given with.
  const std::string missing = (local_ / "nowhere").string();
  const std::string file = (local_ / "plain-file").string();
  auto report = run({(local_ / "one/data").string(), missing + "/", (local_ / "two/data/").string(),
                     file + "//", (local_ / "three/data").string()});
  EXPECT_EQ(report.uploaded, 3);
  EXPECT_EQ(report.failed, 0);
  EXPECT_EQ(report.errors, (std::vector<std::string>{backupmessage::kNoFolderPrefix + missing,
                                                     backupmessage::kNoFolderPrefix + file}));
  EXPECT_EQ(test::readFile(remoteDir("Backups/data/a.txt")), "1");
  EXPECT_EQ(test::readFile(remoteDir("Backups/data 2/a.txt")), "2");
  EXPECT_EQ(test::readFile(remoteDir("Backups/data 3/a.txt")), "3");
}

TEST_P(BackupRealServer, MirrorDeletesOnlyWhatIsSurelyGone) {
  local_.write("src/keep.txt", "keep");
  local_.write("src/sub/in.txt", "in");
  local_.write("src/locked/secret.txt", "secret");
  for (const char* extra : {"extra.txt", ".DS_Store", "Thumbs.db", "extra-folder/x.txt", "sub/gone.txt"}) {
    server_->writeFile(std::string("Backups/src/") + extra, "old");
  }
  server_->writeFile("Backups/src/half.txt.lokka-part", "partial");
  server_->writeFile("Backups/src/locked/old.txt", "old");
  // Its names can be read but not looked up (mode 644): not a sign they are gone.
  local_.write("src/unsearchable/kept.txt", "kept");
  server_->writeFile("Backups/src/unsearchable/kept.txt", "kept");

  // The locked folder cannot be listed; as root that needs another user.
  ::chmod(local_.path().c_str(), 0755);
  ::chmod((local_ / "src/locked").c_str(), 0);
  ::chmod((local_ / "src/unsearchable").c_str(), 0644);
  const std::string locked = (local_ / "src/locked").string();
  const std::string unsearchable = (local_ / "src/unsearchable/kept.txt").string();
  const std::vector<std::string> sources = {(local_ / "src").string()};
  EXPECT_TRUE(test::asUnprivileged(
      [&] {
        auto report = run(sources, true);
        const std::vector<std::string> expected = {locked + ": " + commonmessage::kNoAccess,
                                                   unsearchable + ": " + commonmessage::kNoAccess};
        return report.failed == 2 && report.errors == expected && report.uploaded == 2 && !report.fatal;
      },
      {support_.path()}));
  std::map<std::string, std::string> left = {{"half.txt.lokka-part", "partial"},
                                             {"keep.txt", "keep"},
                                             {"locked", "/"},
                                             {"locked/old.txt", "old"},
                                             {"sub", "/"},
                                             {"sub/in.txt", "in"},
                                             {"unsearchable", "/"},
                                             {"unsearchable/kept.txt", "kept"}};
  if (hidesDotFiles()) {
    left[".DS_Store"] = "old";  // never listed, so never known to be extra
  }
  EXPECT_EQ(treeOf(remoteDir("Backups/src")), left);
}

TEST_P(BackupRealServer, NoMirrorDeletionAfterACancel) {
  local_.write("src/a.txt", "a");
  local_.write("src/sub/b.txt", "b");
  server_->writeFile("Backups/src/extra.txt", "old");
  server_->writeFile("Backups/src/sub/extra.txt", "old");
  std::atomic<bool> stop{false};
  BackupHooks hooks;
  hooks.cancelled = [&] { return stop.load(); };
  hooks.progress = [&](const BackupProgress&) { stop = true; };
  auto report = run({(local_ / "src").string()}, true, hooks);
  EXPECT_TRUE(report.cancelled);
  EXPECT_EQ(report.uploaded, 1);
  EXPECT_EQ(test::readFile(remoteDir("Backups/src/extra.txt")), "old");
  EXPECT_EQ(test::readFile(remoteDir("Backups/src/sub/extra.txt")), "old");
  EXPECT_FALSE(std::filesystem::exists(remoteDir("Backups/src/sub/b.txt")));
  // What was sent is remembered all the same.
  auto again = run({(local_ / "src").string()});
  EXPECT_EQ(again.skipped, 1);
  EXPECT_EQ(again.uploaded, 1);
}

// Names that hold escapes, beside their decoded twins, are each the copy of
// their own file: a second run finds every one unchanged and deletes nothing.
TEST_P(BackupRealServer, EscapedNamesAreCopiesOfThemselves) {
  const std::map<std::string, std::string> tree = {{"Photos 2023/IMG_1.jpg", "space"},
                                                   {"Photos%202023/IMG_1.jpg", "escape"},
                                                   {"100%/x%41.txt", "escaped letter"},
                                                   {"100%/xA.txt", "letter"},
                                                   {"a%2Fb.txt", "no slash"}};
  for (const auto& [path, content] : tree) {
    local_.write("src/" + path, content);
  }
  const std::vector<std::string> sources = {(local_ / "src").string()};
  auto first = run(sources, true);
  EXPECT_EQ(first.uploaded, 5);
  EXPECT_EQ(first.errors, std::vector<std::string>{});
  auto second = run(sources, true);
  EXPECT_EQ(second.uploaded, 0);
  EXPECT_EQ(second.skipped, 5);
  EXPECT_EQ(second.errors, std::vector<std::string>{});
  std::map<std::string, std::string> expected = {{"Photos 2023", "/"}, {"Photos%202023", "/"}, {"100%", "/"}};
  expected.insert(tree.begin(), tree.end());
  EXPECT_EQ(treeOf(remoteDir("Backups/src")), expected);
}

// A folder swapped for a link after it was listed leads nowhere: nothing
// from outside the sources reaches the server.
TEST_P(BackupRealServer, AFolderSwappedForALinkIsNotFollowed) {
  local_.write("src/a/1.txt", "1");
  local_.write("src/b/2.txt", "2");
  local_.write("outside/id_rsa", "secret");
  bool swapped = false;
  BackupHooks hooks;
  hooks.progress = [&](const BackupProgress& progress) {
    if (progress.current == "1.txt" && !swapped) {
      std::filesystem::rename(local_ / "src/b", local_ / "b-was");
      std::filesystem::create_directory_symlink(local_ / "outside", local_ / "src/b");
      swapped = true;
    }
  };
  auto report = run({(local_ / "src").string()}, true, hooks);
  ASSERT_TRUE(swapped);
  EXPECT_EQ(report.uploaded, 1);
  ASSERT_EQ(report.errors.size(), 1u);
  EXPECT_TRUE(report.errors[0].starts_with((local_ / "src/b").string() + ": ")) << report.errors[0];
  EXPECT_EQ(treeOf(remoteDir("Backups/src")),
            (std::map<std::string, std::string>{{"a", "/"}, {"a/1.txt", "1"}}));
}

// One server is enough to show the depth; each new level asks for all its parents again.
class BackupDeepTree : public BackupRealServer {};

TEST_P(BackupDeepTree, FoldersAtAnyDepthAreBackedUpWithoutAFailure) {
  std::string deep = "src";
  for (int level = 0; level < 80; ++level) {
    deep += "/d";
  }
  local_.write(deep + "/bottom.txt", "bottom");
  local_.write("src/d/d/side.txt", "side");
  auto report = run({(local_ / "src").string()});
  EXPECT_TRUE(report.errors.empty()) << report.errors[0];
  EXPECT_EQ(report.uploaded, 2);
  EXPECT_EQ(test::readFile(remoteDir("Backups/" + deep + "/bottom.txt")), "bottom");
  EXPECT_EQ(run({(local_ / "src").string()}).skipped, 2);
}

// The mirror spares what the job leaves out, on the server as on the computer.
class BackupExcluding : public BackupRealServer {};

TEST_P(BackupExcluding, MirrorKeepsExcludedRemoteItems) {
  local_.write("src/keep.txt", "keep");
  local_.write("src/skip.tmp", "local");
  local_.write("src/sub/node_modules/m.js", "local");
  server_->writeFile("Backups/src/old.tmp", "old");
  server_->writeFile("Backups/src/sub/node_modules/gone.js", "old");
  server_->writeFile("Backups/src/node_modules/x.js", "old");
  server_->writeFile("Backups/src/extra.txt", "old");
  Backup backup(dav_, "Backups", {(local_ / "src").string()}, true, stateFile(), {});
  backup.exclude(Exclusions({"*.tmp", "node_modules/"}));
  const auto report = backup.run();
  EXPECT_TRUE(report.errors.empty()) << report.errors[0];
  EXPECT_EQ(report.uploaded, 1);
  const std::map<std::string, std::string> left = {
      {"keep.txt", "keep"}, {"node_modules", "/"},     {"node_modules/x.js", "old"},       {"old.tmp", "old"},
      {"sub", "/"},         {"sub/node_modules", "/"}, {"sub/node_modules/gone.js", "old"}};
  EXPECT_EQ(treeOf(remoteDir("Backups/src")), left);
}

INSTANTIATE_TEST_SUITE_P(Backup, BackupExcluding, ::testing::Values(DavServerKind::rclone),
                         [](const auto& instance) { return std::string(test::nameOf(instance.param)); });
INSTANTIATE_TEST_SUITE_P(Backup, BackupDeepTree, ::testing::Values(DavServerKind::lighttpd),
                         [](const auto& instance) { return std::string(test::nameOf(instance.param)); });
INSTANTIATE_TEST_SUITE_P(Backup, BackupRealServer, ::testing::ValuesIn(test::kEveryDavServer),
                         [](const auto& instance) { return std::string(test::nameOf(instance.param)); });

}  // namespace
}  // namespace lokka
