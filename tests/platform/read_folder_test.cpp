// One folder read: every entry once, from the start, however far the
// descriptor was read before and however many blocks the names fill.
#include "platform/read_folder.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "common/unique_fd.h"
#include "support/sandbox.h"

namespace lokka {
namespace {

TEST(ReadFolder, GivesEveryEntryOnceFromTheStart) {
  test::Sandbox box;
  std::set<std::string> made;
  // Long names fill several of the reader's blocks.
  for (int i = 0; i < 600; ++i) {
    const std::string name = std::to_string(i) + std::string(200, 'x');
    box.write(name, "");
    made.insert(name);
  }
  std::filesystem::create_directory(box / "sub");
  made.insert("sub");
  const UniqueFd folder(::open(box.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  ASSERT_TRUE(folder);

  for (int pass = 0; pass < 2; ++pass) {  // the second starts where the first used the descriptor up
    std::multiset<std::string> seen;
    bool sawFolder = false;
    EXPECT_EQ(readFolder(folder.get(),
                         [&](const FolderEntry& entry) {
                           seen.emplace(entry.name);
                           sawFolder = sawFolder || (entry.name == "sub" && entry.type == DT_DIR);
                           return true;
                         }),
              0);
    EXPECT_EQ(seen, std::multiset<std::string>(made.begin(), made.end()));
    EXPECT_TRUE(sawFolder);
  }

  int given = 0;
  EXPECT_EQ(readFolder(folder.get(), [&](const FolderEntry&) { return ++given < 3; }), 0);
  EXPECT_EQ(given, 3);
}

TEST(ReadFolder, AFileIsNoFolder) {
  test::Sandbox box;
  box.write("plain", "x");
  const UniqueFd file(::open((box / "plain").c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_TRUE(file);
  EXPECT_EQ(readFolder(file.get(), [](const FolderEntry&) { return true; }), ENOTDIR);
}

}  // namespace
}  // namespace lokka
