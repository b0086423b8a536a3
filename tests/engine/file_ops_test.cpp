#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/engine.h"
#include "engine/file_copy.h"
#include "support/engine_services.h"
#include "support/sandbox.h"
#include "unprivileged.h"

namespace lokka {
namespace {

namespace fs = std::filesystem;

constexpr const char* kNameTaken = "Файл с таким именем уже есть";
constexpr const char* kIntoItself = "Папку нельзя поместить внутрь неё самой";

class FileOps : public ::testing::Test {
 protected:
  FileOps() : engine(parts.environment(state), parts.services()) {}
  std::string at(std::string_view relative) const { return (box / relative).string(); }
  // Every path below the sandbox, with "/" after folders and "->" before link targets.
  std::set<std::string> tree() const {
    std::set<std::string> items;
    for (auto it = fs::recursive_directory_iterator(box.path()); it != fs::recursive_directory_iterator(); ++it) {
      std::string item = it->path().lexically_relative(box.path()).string();
      if (it->is_symlink()) {
        item += " -> " + fs::read_symlink(it->path()).string();
      } else if (it->is_directory()) {
        item += "/";
      }
      items.insert(item);
    }
    return items;
  }

  test::Sandbox state;
  test::Sandbox box;
  test::EngineParts parts;
  Engine engine;
};

std::string messageOf(const Result<void>& outcome) { return outcome ? "" : outcome.error().message; }

TEST_F(FileOps, MkdirCleansTheNameAndNeverNumbers) {
  EXPECT_EQ(messageOf(engine.mkdir(box.path().string(), "New/Folder")), "");
  EXPECT_EQ(messageOf(engine.mkdir(box.path().string() + "/", "  ")), "");
  EXPECT_EQ(tree(), (std::set<std::string>{"New-Folder/", "Без названия/"}));
  EXPECT_EQ(messageOf(engine.mkdir(box.path().string(), "New:Folder")),
            "Файл или папка с таким именем уже есть: «New-Folder»");
  EXPECT_EQ(messageOf(engine.mkdir(at("missing"), "x")), "Файл или папка не найдены: «x»");
  EXPECT_EQ(tree().size(), 2u);
}

TEST_F(FileOps, RenameNeverReplaces) {
  box.write("a.txt", "a");
  box.write("b.txt", "b");
  EXPECT_EQ(messageOf(engine.rename(at("a.txt"), "b.txt")), kNameTaken);
  EXPECT_EQ(messageOf(engine.rename(at("a.txt"), "a.txt")), kNameTaken);
  EXPECT_EQ(messageOf(engine.rename(at("a.txt"), " b.txt ")), kNameTaken);
  EXPECT_EQ(box.read("b.txt"), "b");
  EXPECT_EQ(messageOf(engine.rename(at("a.txt"), "A.txt")), "");
  box.write("folder/x", "");
  EXPECT_EQ(messageOf(engine.rename(at("folder/"), "May/June")), "");
  EXPECT_EQ(tree(), (std::set<std::string>{"A.txt", "b.txt", "May-June/", "May-June/x"}));
  EXPECT_EQ(messageOf(engine.rename(at("gone"), "x")), "Файл или папка не найдены: «gone»");
}

TEST_F(FileOps, CopiesAndMovesTakeTheNextFreeName) {
  box.write("a/x.txt", "x");
  box.write("a/archive.tar.gz", "");
  EXPECT_EQ(messageOf(engine.copy({at("a/x.txt")}, at("a"), false)), "");
  EXPECT_EQ(messageOf(engine.copy({at("a/x.txt"), at("a/archive.tar.gz")}, at("a"), false)), "");
  EXPECT_EQ(box.read("a/x 3.txt"), "x");
  // Moving into the folder that holds the item renames it to the next number.
  EXPECT_EQ(messageOf(engine.copy({at("a/x.txt")}, at("a"), true)), "");
  EXPECT_EQ(tree(), (std::set<std::string>{"a/", "a/x 2.txt", "a/x 3.txt", "a/x 4.txt", "a/archive.tar.gz",
                                           "a/archive.tar 2.gz"}));
  EXPECT_EQ(messageOf(engine.copy({}, at("a"), false)), "");
}

TEST_F(FileOps, NoFolderGoesInsideItself) {
  box.write("a/1", "");
  box.write("a/b/c/d", "");
  fs::create_directory(box / "a/bc");
  fs::create_symlink(box / "a/b", box / "to b");
  const std::vector<std::string> refused = {at("a/b"), at("a/b/c"), at("a/b/"), at("a/./b/c"), at("to b/c")};
  for (const auto& to : refused) {
    for (bool move : {false, true}) {
      EXPECT_EQ(messageOf(engine.copy({at("a/b")}, to, move)), kIntoItself) << to;
    }
  }
  EXPECT_EQ(messageOf(engine.copy({at("a/b/")}, at("a/b/c"), false)), kIntoItself);
  EXPECT_EQ(messageOf(engine.copy({"/"}, at("a"), false)), kIntoItself);
  const auto before = tree();
  // The test is on whole components: bc is not inside b.
  EXPECT_EQ(messageOf(engine.copy({at("a/b")}, at("a/bc"), false)), "");
  // Items before the refused one are done and stay so.
  EXPECT_EQ(messageOf(engine.copy({at("a/1"), at("a/b"), at("a/1")}, at("a/b/c"), false)), kIntoItself);
  auto after = before;
  after.insert({"a/bc/b/", "a/bc/b/c/", "a/bc/b/c/d", "a/b/c/1"});
  EXPECT_EQ(tree(), after);
  // A link is the link: moving it below what it points to is fine.
  EXPECT_EQ(messageOf(engine.copy({at("to b")}, at("a/b/c"), true)), "");
  EXPECT_TRUE(fs::is_symlink(box / "a/b/c/to b"));
}

TEST_F(FileOps, FolderCopyKeepsLinksTimesAndPermissions) {
  box.write("src/file", "content");
  box.write("src/inner/deep", "");
  fs::create_symlink(".", box / "src/loop");
  fs::create_symlink("../src", box / "src/inner/up");
  fs::create_symlink("/nowhere", box / "src/dangling");
  ::mkfifo(at("src/pipe").c_str(), 0600);
  ::chmod(at("src/file").c_str(), 0640);
  ::chmod(at("src/inner").c_str(), 0550);
  const struct timespec old[2] = {{0, UTIME_OMIT}, {1600000000, 123456789}};
  for (const char* item : {"src/file", "src/inner", "src"}) {
    ::utimensat(AT_FDCWD, at(item).c_str(), old, 0);
  }
  ::utimensat(AT_FDCWD, at("src/loop").c_str(), old, AT_SYMLINK_NOFOLLOW);

  ASSERT_EQ(messageOf(engine.copy({at("src")}, at("."), false)), "");
  const std::set<std::string> copied = {"src 2/", "src 2/file", "src 2/inner/", "src 2/inner/deep",
                                        "src 2/inner/up -> ../src", "src 2/loop -> .", "src 2/dangling -> /nowhere"};
  for (const auto& item : copied) {
    EXPECT_EQ(tree().count(item), 1u) << item;
  }
  EXPECT_FALSE(box.exists("src 2/pipe"));
  EXPECT_EQ(box.read("src 2/file"), "content");
  for (const char* item : {"src 2/file", "src 2/inner", "src 2", "src 2/loop"}) {
    struct stat info;
    ASSERT_EQ(::lstat(at(item).c_str(), &info), 0);
    EXPECT_EQ(info.st_mtim.tv_sec, 1600000000) << item;
    EXPECT_EQ(info.st_mtim.tv_nsec, 123456789) << item;
  }
  struct stat info;
  ::stat(at("src 2/file").c_str(), &info);
  EXPECT_EQ(info.st_mode & 0777, 0640u);
  ::stat(at("src 2/inner").c_str(), &info);
  EXPECT_EQ(info.st_mode & 0777, 0550u);
  // A pipe given directly is refused rather than skipped as if copied.
  EXPECT_EQ(messageOf(engine.copy({at("src/pipe")}, at("."), false)), "Операция не поддерживается: «pipe»");
}

TEST_F(FileOps, MoveToAnotherFileSystemCopiesThenRemoves) {
  struct stat here;
  struct stat there;
  if (::stat(box.path().c_str(), &here) != 0 || ::stat("/dev/shm", &there) != 0 || here.st_dev == there.st_dev ||
      ::access("/dev/shm", W_OK) != 0) {
    GTEST_SKIP() << "no second writable file system at /dev/shm";
  }
  char pattern[] = "/dev/shm/lokka-test-XXXXXX";
  ASSERT_TRUE(::mkdtemp(pattern));
  const std::string other = pattern;
  box.write("Photos/a.jpg", "jpeg");
  fs::create_symlink("a.jpg", box / "Photos/latest");
  const struct timespec old[2] = {{0, UTIME_OMIT}, {1500000000, 0}};
  ::utimensat(AT_FDCWD, at("Photos/a.jpg").c_str(), old, 0);

  auto moved = engine.copy({at("Photos")}, other, true);
  EXPECT_EQ(messageOf(moved), "");
  EXPECT_FALSE(box.exists("Photos"));
  EXPECT_EQ(test::readFile(other + "/Photos/a.jpg"), "jpeg");
  EXPECT_EQ(fs::read_symlink(other + "/Photos/latest"), "a.jpg");
  struct stat info;
  ::stat((other + "/Photos/a.jpg").c_str(), &info);
  EXPECT_EQ(info.st_mtim.tv_sec, 1500000000);
  fs::remove_all(other);
}

TEST_F(FileOps, FailedCrossCopyLeavesTheSourceWholeAndNoHalfCopy) {
  box.write("src/a", "a");
  box.write("src/secret", "s");
  box.write("src/z", "z");
  fs::create_directory(box / "dst");
  ::chmod(at("src/secret").c_str(), 0);
  const std::string source = at("src");
  const std::string target = at("dst/src");
  // The owner may still read a file of mode 0 as root only, hence the
  // unprivileged child; it owns the folders so that it may write there.
  ::chmod(box.path().c_str(), 0755);
  bool failedCleanly = test::asUnprivileged(
      [&] {
        auto moved = moveAcross(source, target);
        struct stat info;
        return !moved && moved.error().message == "Нет прав доступа: «secret»" &&
               ::lstat(target.c_str(), &info) != 0 && ::access((source + "/a").c_str(), F_OK) == 0;
      },
      {box.path() / "src", box.path() / "dst", box.path() / "src/a", box.path() / "src/z"});
  EXPECT_TRUE(failedCleanly);
  EXPECT_EQ(tree(), (std::set<std::string>{"dst/", "src/", "src/a", "src/secret", "src/z"}));
}

}  // namespace
}  // namespace lokka
