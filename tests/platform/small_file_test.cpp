#include "platform/small_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/sandbox.h"

namespace lokka {
namespace {

namespace fs = std::filesystem;
using Outcome = SmallFile::Outcome;

TEST(PlatformSmallFile, ReadsOnlyRegularFilesWithinTheLimit) {
  test::Sandbox box;
  box.write("plain", "names\n");
  box.write("large", std::string(2000, 'x'));
  ASSERT_EQ(::mkfifo((box / "pipe").c_str(), 0600), 0);
  fs::create_symlink(box / "plain", box / "to plain");
  fs::create_symlink(box / "pipe", box / "to pipe");
  fs::create_symlink("/dev/zero", box / "to zero");
  fs::create_symlink(box / "nowhere", box / "dangling");
  fs::create_directory(box / "folder");
  struct Case {
    const char* name;
    Outcome outcome;
    const char* bytes;
  };
  // A pipe or /dev/zero read as a file would block for good or never end.
  const Case cases[] = {
      {"plain", Outcome::read, "names\n"},  {"to plain", Outcome::read, "names\n"},
      {"pipe", Outcome::notRegular, ""},    {"to pipe", Outcome::notRegular, ""},
      {"to zero", Outcome::notRegular, ""}, {"folder", Outcome::notRegular, ""},
      {"missing", Outcome::missing, ""},    {"dangling", Outcome::missing, ""},
      {"large", Outcome::tooLarge, ""},
  };
  for (const auto& c : cases) {
    const SmallFile file = readSmallFile(box / c.name, 1000);
    EXPECT_EQ(file.outcome, c.outcome) << c.name;
    EXPECT_EQ(file.bytes, c.bytes) << c.name;
  }
  // Files whose size says nothing are still held to the limit.
  EXPECT_EQ(readSmallFile("/proc/self/maps", 10).outcome, Outcome::tooLarge);
}

}  // namespace
}  // namespace lokka
