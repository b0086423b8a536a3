/*
 * Tests FileOrder, which sorts items with folders first and names in a locale's letter order,
 * where runs of digits compare by their value and letter case only breaks ties. The sorted helper
 * passes the two accessors that FileOrder::sort takes and returns the resulting names, so each
 * case states its expected order directly. Other cases check that compare() and key() agree, that
 * equal names keep their input order, that bytes which are not UTF-8 still sort, and that
 * forUser() gives each thread its own instance.
 */
#include "engine/file_order.h"

#include <gtest/gtest.h>

#include <thread>

namespace lokka {
namespace {

struct Item {
  std::string name;
  bool folder = false;
  int id = 0;
};

// Takes the items by value so that sort can reorder the copy; the first lambda gives the name to
// compare and the second says whether the item belongs with the folders.
std::vector<std::string> sorted(const FileOrder& order, std::vector<Item> items) {
  order.sort(
      items, [](const Item& i) -> const std::string& { return i.name; },
      [](const Item& i) { return i.folder; });
  std::vector<std::string> names;
  for (const auto& item : items) {
    names.push_back(item.name);
  }
  return names;
}

TEST(EngineFileOrder, FoldersFirstThenNamesWithNumbersByValue) {
  // The list includes empty, unknown and modifier-bearing locale names, and every one must still
  // give the same folders-first numeric order.
  for (const char* locale : {"", "C", "POSIX", "en_US.UTF-8", "ru_RU.UTF-8", "de_DE@euro", "xx_YY"}) {
    FileOrder order(locale);
    EXPECT_EQ(sorted(order, {{"b"}, {"A"}, {"a10"}, {"a9"}, {"z", true}}),
              (std::vector<std::string>{"z", "A", "a9", "a10", "b"}))
        << locale;
    // The space in "file 3.txt" puts it before every name whose fifth character is a digit,
    // whatever the numbers that follow.
    EXPECT_EQ(sorted(order, {{"file10.txt"}, {"file2.txt"}, {"File1.txt"}, {"file 3.txt"}}),
              (std::vector<std::string>{"file 3.txt", "File1.txt", "file2.txt", "file10.txt"}))
        << locale;
  }
}

TEST(EngineFileOrder, CaseDecidesOnlyAtTheEnd) {
  FileOrder order("");
  EXPECT_LT(order.compare("a", "B"), 0);
  EXPECT_LT(order.compare("B", "c"), 0);
  EXPECT_NE(order.compare("a", "A"), 0);
  // The second letters differ, so the case of the first letter never decides this comparison.
  EXPECT_LT(order.compare("Ab", "ac"), 0);
  // Keys order exactly as compare() does.
  EXPECT_EQ(order.key("a") < order.key("A"), order.compare("a", "A") < 0);
}

TEST(EngineFileOrder, LettersFollowTheLocale) {
  FileOrder russian("ru_RU.UTF-8");
  EXPECT_EQ(sorted(russian, {{"Яблоко"}, {"ёж"}, {"еда"}, {"жук"}, {"apple"}}),
            (std::vector<std::string>{"еда", "ёж", "жук", "Яблоко", "apple"}));  // Cyrillic first in Russian
  FileOrder swedish("sv_SE.UTF-8");
  FileOrder root("");
  // Swedish puts ö after z; the root order puts it with o.
  EXPECT_GT(swedish.compare("ö", "z"), 0);
  EXPECT_LT(root.compare("ö", "z"), 0);
}

TEST(EngineFileOrder, EqualNamesKeepTheirOrderAndBadBytesAreNames) {
  FileOrder order("");
  // NFC and NFD spellings of é compare equal, so they keep their order.
  std::vector<Item> items = {{"caf\xc3\xa9", false, 1}, {"cafe\xcc\x81", false, 2}, {"b", false, 3}};
  order.sort(
      items, [](const Item& i) -> const std::string& { return i.name; }, [](const Item&) { return false; });
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0].id, 3);
  EXPECT_EQ(items[1].id, 1);
  EXPECT_EQ(items[2].id, 2);
  // Invalid UTF-8 names must neither be dropped nor fail the sort; only the count is checked,
  // because their place in the order is not fixed.
  EXPECT_EQ(sorted(order, {{"\xff\xfe"}, {"a"}, {"\xc3"}}).size(), 3u);
}

TEST(EngineFileOrder, EachThreadGetsItsOwnCollator) {
  const FileOrder* mine = &FileOrder::forUser();
  const FileOrder* theirs = nullptr;
  // forUser() returns a reference that is kept per thread: the same address on repeated calls in
  // one thread, and a different one in another thread.
  std::thread([&] { theirs = &FileOrder::forUser(); }).join();
  EXPECT_EQ(mine, &FileOrder::forUser());
  EXPECT_NE(mine, theirs);
}

}  // namespace
}  // namespace lokka
