/*
 * Tests itemProperties, which describes one path as Json, and folderSize, which totals a folder
 * tree and can be stopped through a CancelToken. The first test builds one item of each kind in a
 * Sandbox and checks each item's fields. The second checks that links are counted but not
 * followed, and that a folder denied to an unprivileged user is counted as unreadable while the
 * walk goes on. It also checks that a cancelled token ends the walk with a cancelled error.
 */
#include "engine/properties.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/messages.h"
#include "support/sandbox.h"
#include "unprivileged.h"

namespace lokka {
namespace {

namespace fs = std::filesystem;

TEST(Properties, DescribeEachKindOfItem) {
  test::Sandbox box;
  box.write("отчёт.pdf", std::string(1234, 'p'));
  // 04750 sets setuid together with rwxr-x---, so the owner's execute bit shows as s in
  // permissions and mode is the octal text 4750.
  ASSERT_EQ(::chmod((box / "отчёт.pdf").c_str(), 04750), 0);
  // The access time is 1700000000 and the modification time 1600000000.5 s; mtime is reported in
  // whole milliseconds, giving 1600000000500.
  const timespec times[2] = {{1700000000, 0}, {1600000000, 500000000}};
  ASSERT_EQ(::utimensat(AT_FDCWD, (box / "отчёт.pdf").c_str(), times, 0), 0);
  fs::create_directory(box / "Фото");
  // 01777 sets the sticky bit plus rwx for everyone, which shows as a trailing t.
  ASSERT_EQ(::chmod((box / "Фото").c_str(), 01777), 0);
  fs::create_symlink("отчёт.pdf", box / "ссылка");
  ASSERT_EQ(::mkfifo((box / "pipe").c_str(), 0600), 0);

  auto file = itemProperties((box / "отчёт.pdf").string());
  ASSERT_TRUE(file);
  EXPECT_EQ(file.value()["name"], "отчёт.pdf");
  EXPECT_EQ(file.value()["path"], (box / "отчёт.pdf").string());
  EXPECT_EQ(file.value()["size"], 1234);
  EXPECT_EQ(file.value()["mtime"], 1600000000500);
  EXPECT_EQ(file.value()["mode"], "4750");
  EXPECT_EQ(file.value()["permissions"], "rwsr-x---");
  EXPECT_EQ(file.value()["contentType"], "application/pdf");
  // Only the presence of a non-empty type text is checked for a plain file.
  EXPECT_FALSE(file.value()["type"].get<std::string>().empty());

  auto folder = itemProperties((box / "Фото").string());
  ASSERT_TRUE(folder);
  EXPECT_EQ(folder.value()["dir"], true);
  EXPECT_EQ(folder.value()["permissions"], "rwxrwxrwt");
  EXPECT_EQ(folder.value()["type"], messages::kFolderType);

  auto link = itemProperties((box / "ссылка").string());
  ASSERT_TRUE(link);
  // link gives the target as it is stored, which here is the relative name.
  EXPECT_EQ(link.value()["link"], "отчёт.pdf");
  EXPECT_EQ(link.value()["type"], messages::kLinkType);

  // A pipe is described by its name and never opened: this would hang.
  auto pipe = itemProperties((box / "pipe").string());
  ASSERT_TRUE(pipe);
  EXPECT_EQ(pipe.value()["type"], messages::kSpecialFileType);

  // A path that does not exist is reported as an error.
  EXPECT_FALSE(itemProperties((box / "нет").string()));
}

TEST(Properties, FolderSizeCountsWithoutFollowingLinks) {
  test::Sandbox box;
  box.write("top/a", std::string(10, 'a'));
  box.write("top/deep/er/b", std::string(20, 'b'));
  box.write("top/deep/c", std::string(30, 'c'));
  fs::create_directories(box / "top/empty");
  box.write("outside/huge", std::string(5000, 'h'));
  fs::create_directory_symlink(box / "outside", box / "top/deep/to outside");
  fs::create_symlink(box / "outside/huge", box / "top/to huge");

  CancelToken cancel;
  auto size = folderSize((box / "top").string(), cancel);
  ASSERT_TRUE(size);
  // The 60 bytes come from a, b and c: the 5000-byte file behind the links is not counted, and the
  // links add no bytes.
  EXPECT_EQ(size.value().bytes, 60);
  EXPECT_EQ(size.value().files, 5);  // three files and two links
  // The three folders are deep, er and empty, so top itself is not counted.
  EXPECT_EQ(size.value().folders, 3);
  EXPECT_EQ(size.value().unreadable, 0);

  // A folder it may not read is counted as such, and the rest still is.
  fs::create_directories(box / "top/locked/inside");
  ASSERT_EQ(::chmod((box / "top/locked").c_str(), 0), 0);
  EXPECT_TRUE(test::asUnprivileged(
      [&] {
        CancelToken mine;
        auto again = folderSize((box / "top").string(), mine);
        // The locked folder and the folder inside it add no bytes, and locked counts once as
        // unreadable.
        return again && again.value().bytes == 60 && again.value().unreadable == 1;
      },
      {box.path()}));

  // Cancelling before the call makes folderSize fail with the cancelled kind instead of returning
  // a size.
  cancel.cancel();
  auto stopped = folderSize((box / "top").string(), cancel);
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error().kind, Error::Kind::cancelled);
}

}  // namespace
}  // namespace lokka
