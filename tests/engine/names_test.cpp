/*
 * Tests three helpers in names: clean turns typed text into a single file-name component, free
 * finds an unused path by adding a number before the last extension, and real resolves links when
 * the path exists. The free and real tests work in a Sandbox folder that holds the names each case
 * collides with.
 */
#include "engine/names.h"

#include <gtest/gtest.h>

#include "support/sandbox.h"

namespace lokka {
namespace {

TEST(EngineClean, MakesOneSafeComponent) {
  struct Case {
    const char* typed;
    const char* clean;
  };
  // Slashes and colons become hyphens and surrounding blanks are trimmed; a name that ends up
  // empty, . or .. becomes the default name, but ... is kept.
  const Case cases[] = {
      {" a/b:c ", "a-b-c"},
      {"  ", "Без названия"},
      {"", "Без названия"},
      {"..", "Без названия"},
      {".", "Без названия"},
      {" .. ", "Без названия"},
      {"...", "..."},
      {"a.b", "a.b"},
      {"-", "-"},
      {"/", "-"},
      {"\t\u00a0\u3000x\u2003", "x"},  // tab and Unicode space separators
      {"\nx\n", "\nx\n"},              // line breaks are not blanks here
      {"Отчёт за май", "Отчёт за май"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(names::clean(c.typed), c.clean) << '"' << c.typed << '"';
  }
  // NUL would cut the name short at the system call, past the checks above.
  EXPECT_EQ(names::clean(std::string("..\0x", 4)), "..-x");
  EXPECT_EQ(names::clean(std::string("\0", 1)), "-");
}

TEST(EngineFree, NumbersBeforeTheLastExtension) {
  test::Sandbox box;
  box.write("x.txt", "");
  box.write("archive.tar.gz", "");
  box.write("Photos/a", "");
  box.write("Photos 2/a", "");
  box.write(".profile", "");
  box.write("a.", "");
  std::filesystem::create_symlink("nowhere", box / "dangling");
  struct Case {
    const char* wished;
    const char* free;
  };
  // Because Photos 2 already exists, Photos gets 3; a name whose only dot is at its start or end
  // gets the number at its end.
  const Case cases[] = {
      {"new.txt", "new.txt"},     {"x.txt", "x 2.txt"},       {"archive.tar.gz", "archive.tar 2.gz"},
      {"Photos", "Photos 3"},     {".profile", ".profile 2"}, {"a.", "a. 2"},
      {"dangling", "dangling 2"},  // a link to nothing still takes the name
  };
  for (const auto& c : cases) {
    EXPECT_EQ(names::free(box / c.wished), box / c.free) << c.wished;
  }
  box.write("x 2.txt", "");
  // Once x 2.txt exists, the count moves on to 3.
  EXPECT_EQ(names::free(box / "x.txt"), box / "x 3.txt");
}

TEST(EngineReal, FollowsLinksOrKeepsThePath) {
  test::Sandbox box;
  box.write("target/file", "");
  std::filesystem::create_symlink(box / "target", box / "link");
  const auto canonical = std::filesystem::canonical(box / "target");
  EXPECT_EQ(names::real(box / "link"), canonical);
  EXPECT_EQ(names::real(box / "link/../target/./file"), canonical / "file");
  // A path through a missing folder comes back unchanged, dots included.
  EXPECT_EQ(names::real(box / "missing/../x"), box / "missing/../x");
}

}  // namespace
}  // namespace lokka
