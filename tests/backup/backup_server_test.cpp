// Backup runs against real servers on loopback: rclone and Apache mod_dav.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>

#include "backup/backup.h"
#include "backup/messages.h"
#include "dav/dav.h"
#include "support/dav_servers.h"
#include "support/sandbox.h"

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
  struct stat before {};
  ASSERT_EQ(::stat(stateFile().c_str(), &before), 0);
  ::usleep(20000);
  auto second = run({(local_ / "Photos").string()}, false, {}, "deep/Backups");
  EXPECT_EQ(second.uploaded, 0);
  EXPECT_EQ(second.skipped, 5);
  EXPECT_EQ(second.failed, 0);
  struct stat after {};
  ASSERT_EQ(::stat(stateFile().c_str(), &after), 0);
  EXPECT_NE(before.st_ino, after.st_ino);  // replaced by a rename, once
  EXPECT_FALSE(std::filesystem::exists(stateFile().string() + ".tmp"));
}

std::string serverName(const ::testing::TestParamInfo<DavServerKind>& param) {
  return param.param == DavServerKind::rclone ? "rclone" : "apache";
}

INSTANTIATE_TEST_SUITE_P(Backup, BackupRealServer,
                         ::testing::Values(DavServerKind::rclone, DavServerKind::apache), serverName);

}  // namespace
}  // namespace lokka
