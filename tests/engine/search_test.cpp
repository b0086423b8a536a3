/*
 * Checks searchTree, which walks a folder tree and returns LocalEntry records whose names contain
 * a query in any letter case. Each test builds a throwaway tree in a test::Sandbox and runs the
 * search. It then compares either the set of matched names or the order and fields of single
 * entries. The tests cover hidden items and links, folders that need several directory reads, the
 * result cap in SearchLimits, and the injected clock that bounds how long a walk may take.
 */
#include "engine/search.h"

#include <gtest/gtest.h>

#include <set>

#include "support/sandbox.h"

namespace lokka {
namespace {

// Collapses results into a set of names, so checks built on it ignore order and would not notice a
// name reported twice.
std::set<std::string> names(const std::vector<LocalEntry>& found) {
  std::set<std::string> result;
  for (const auto& entry : found) {
    result.insert(entry.name);
  }
  return result;
}

TEST(EngineSearch, FindsNamesContainingTheQueryInAnyCase) {
  test::Sandbox box;
  box.write("xabcx.txt", "12");
  box.write("deep/er/ABC", "");
  box.write("deep/other.txt", "");
  // Case folding must go beyond ASCII: the upper-case Cyrillic query below has to match this
  // lower-case name.
  box.write("Привет мир.txt", "");
  // Both names keep their spaces; the query of three spaces matches only "a   b", so the query is
  // neither trimmed nor collapsed.
  box.write("a   b", "");
  box.write("a b", "");
  // An empty folder with a matching name is still a result, so folders are candidates as well as
  // files.
  std::filesystem::create_directory(box / "abc folder");
  EXPECT_EQ(names(searchTree(box.path().string(), "abc")),
            (std::set<std::string>{"xabcx.txt", "ABC", "abc folder"}));
  EXPECT_EQ(names(searchTree(box.path().string(), "ПРИВЕТ")), (std::set<std::string>{"Привет мир.txt"}));
  EXPECT_EQ(names(searchTree(box.path().string(), "   ")), (std::set<std::string>{"a   b"}));
  // An empty query yields nothing rather than every item, and a missing or empty root yields an
  // empty list rather than an error.
  EXPECT_TRUE(searchTree(box.path().string(), "").empty());
  EXPECT_TRUE(searchTree((box / "missing").string(), "abc").empty());
  EXPECT_TRUE(searchTree("", "abc").empty());

  // A trailing slash on the root must not show up doubled in the reported path, which has to equal
  // box / name exactly.
  auto found = searchTree(box.path().string() + "/", "XABC");
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].path, (box / "xabcx.txt").string());
  // Two bytes, from the content "12" written above.
  EXPECT_EQ(found[0].size, 2);
  EXPECT_FALSE(found[0].dir);
  EXPECT_GT(found[0].mtimeMs, 0);
  auto folder = searchTree(box.path().string(), "abc fold");
  ASSERT_EQ(folder.size(), 1u);
  EXPECT_TRUE(folder[0].dir);
}

TEST(EngineSearch, DepthFirstWithoutHiddenItemsOrLinkLoops) {
  test::Sandbox box;
  box.write("a/match 1/match 2", "");
  box.write("b/match 3", "");
  // A dot-named folder is skipped with everything under it.
  box.write(".git/match hidden", "");
  box.write("secret/match hidden too", "");
  box.write("match listed", "");
  // A .hidden file names entries to skip, one per line: here the folder "secret" and the top-level
  // file "match listed".
  box.write(".hidden", "secret\nmatch listed\n");
  // A link back to the root creates a cycle; it is reported by its own matching name, and the walk
  // must still finish.
  std::filesystem::create_symlink(box.path(), box / "a/match loop");
  auto found = searchTree(box.path().string(), "match");
  EXPECT_EQ(names(found), (std::set<std::string>{"match 1", "match 2", "match 3", "match loop"}));
  // Depth first: a folder's contents come right after it.
  for (std::size_t i = 0; i < found.size(); ++i) {
    if (found[i].name == "match 1") {
      ASSERT_LT(i + 1, found.size());
      EXPECT_EQ(found[i + 1].name, "match 2");
    }
  }
}

TEST(EngineSearch, AFolderLargerThanOneReadIsReadWhole) {
  // Some 200 KiB of entries: the folder comes in several reads.
  test::Sandbox box;
  std::set<std::string> hits;
  // 3000 long names push the folder past one directory read; every 100th one (i = 99, 199, ...,
  // 2999) is a hit, 30 in all.
  for (int i = 0; i < 3000; ++i) {
    const bool hit = i % 100 == 99;
    // The mixed-case "NeEdLe" must match the lower-case query.
    std::string name = "entry " + std::to_string(i) + (hit ? " NeEdLe" : " hay") + std::string(40, 'x');
    box.write(name, "");
    if (hit) {
      hits.insert(name);
    }
  }
  // A nested folder placed after the large one checks that the walk still descends once the long
  // read is over.
  box.write("zz folder/needle inside", "");
  hits.insert("needle inside");
  EXPECT_EQ(names(searchTree(box.path().string(), "needle")), hits);
}

TEST(EngineSearch, StopsAtTwoHundredResults) {
  test::Sandbox box;
  // Odd i go to one/ and even i to two/deeper/: 250 each, 500 matches in all.
  for (int i = 0; i < 500; ++i) {
    box.write((i % 2 ? "one/hit " : "two/deeper/hit ") + std::to_string(i), "");
  }
  auto found = searchTree(box.path().string(), "HIT");
  // With default limits the walk stops at 200, and all 200 names are distinct.
  EXPECT_EQ(found.size(), 200u);
  EXPECT_EQ(names(found).size(), 200u);
  SearchLimits three;
  three.results = 3;
  EXPECT_EQ(searchTree(box.path().string(), "hit", three).size(), 3u);
}

TEST(EngineSearch, TheClockIsCheckedForEveryItemMatchingOrNot) {
  test::Sandbox box;
  for (int i = 0; i < 50; ++i) {
    box.write("f" + std::to_string(i), "");
  }
  // A clock that moves one second per look: the start, then one look per item.
  auto now = std::chrono::steady_clock::time_point{};
  SearchLimits limits;
  int looks = 0;
  // Each call to the clock moves it one second, so looks counts how many times the walk consulted
  // it.
  limits.now = [&] {
    ++looks;
    now += std::chrono::seconds(1);
    return now;
  };
  // Nothing matches, so only time can end the walk; this shows that non-matching items consult the
  // clock too.
  EXPECT_TRUE(searchTree(box.path().string(), "no such name", limits).empty());
  // Items 1 to 4 are within 4 s of the start; the 5th is past it and ends the walk.
  EXPECT_EQ(looks, 1 + 5);
}

}  // namespace
}  // namespace lokka
