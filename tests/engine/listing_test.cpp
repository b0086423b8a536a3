/*
 * Tests local folder listing: standardPath cleans paths, listFolder reads a folder's entries with
 * their properties and hides and sorts them through a FileOrder, and listingJson and listingText
 * turn the result into what the page receives. The EngineListing fixture gives each test a fresh
 * Sandbox folder and a root-locale order. Its list helper runs listFolder and then listingJson, so
 * tests read plain Json. Cases cover large folders split across threads, links and dangling links,
 * .hidden files that are not regular files, names that are not UTF-8, and access denied to an
 * unprivileged user. The last test checks that the direct text writer matches a dump of the Json
 * tree byte for byte.
 */
#include "engine/listing.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "support/sandbox.h"
#include "unprivileged.h"

namespace lokka {
namespace {

// Collects the entry names in listed order, for checking sort results.
std::vector<std::string> names(const Json& listing) {
  std::vector<std::string> result;
  for (const auto& entry : listing["entries"]) {
    result.push_back(entry["name"]);
  }
  return result;
}

class EngineListing : public ::testing::Test {
 protected:
  // The listing as the page gets it.
  Result<Json> list(const std::string& path, bool showHidden = false) {
    // An error passes through unchanged, so tests can compare its message with kNoFolderAccess.
    auto listing = listFolder(path, showHidden, order);
    if (!listing) {
      return listing.error();
    }
    return listingJson(std::move(listing.value()));
  }
  test::Sandbox box;
  FileOrder order{""};
};

TEST(EngineStandardPath, RemovesDotsAndSlashes) {
  struct Case {
    const char* path;
    const char* standard;
  };
  // A .. at the root stays at the root rather than failing, as when /a/../.. gives /.
  const Case cases[] = {
      {"/", "/"},           {"/tmp", "/tmp"},      {"/tmp/", "/tmp"}, {"//tmp//x/", "/tmp/x"},
      {"/a/./b/.", "/a/b"}, {"/a/b/../c", "/a/c"}, {"/..", "/"},      {"/a/../..", "/"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(standardPath(c.path), c.standard) << c.path;
  }
  // A relative path is resolved against the current directory before its dots are removed.
  EXPECT_EQ(standardPath("x/../y"), std::filesystem::current_path() / "y");
}

TEST_F(EngineListing, FoldersFirstThenNumericCaseInsensitiveOrder) {
  for (const char* name : {"b", "A", "a10", "a9"}) {
    box.write(name, "");
  }
  std::filesystem::create_directory(box / "z");
  auto listing = list(box.path().string());
  ASSERT_TRUE(listing) << listing.error().message;
  EXPECT_EQ(names(listing.value()), (std::vector<std::string>{"z", "A", "a9", "a10", "b"}));
}

TEST_F(EngineListing, LargeFoldersAreStatedAndSortedInPartsYetKeepTheOrder) {
  // Enough children for the work to be shared between threads.
  constexpr int kCount = 12000;
  // Files are created in reverse number order, so the expected order is not the order of creation;
  // each file gets i % 7 bytes, giving the sizes 0 to 6 checked below.
  for (int i = kCount; i >= 1; --i) {
    int fd = ::open((box / ("file " + std::to_string(i))).c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "xxxxxx", i % 7), i % 7);
    ::close(fd);
  }
  std::filesystem::create_directory(box / "zz folder");
  auto listing = list(box.path().string());
  ASSERT_TRUE(listing) << listing.error().message;
  const Json& entries = listing.value()["entries"];
  // The count is kCount files plus the one folder, which must come first.
  ASSERT_EQ(entries.size(), kCount + 1u);
  EXPECT_EQ(entries[0]["name"], "zz folder");
  EXPECT_EQ(entries[0]["dir"], true);
  for (int i = 1; i <= kCount; ++i) {
    ASSERT_EQ(entries[i]["name"], "file " + std::to_string(i)) << i;
    ASSERT_EQ(entries[i]["size"], i % 7) << i;
    // Each path is the folder's path joined with the entry's name.
    ASSERT_EQ(entries[i]["path"], (box / ("file " + std::to_string(i))).string()) << i;
  }
}

TEST_F(EngineListing, EntriesCarryTheirProperties) {
  box.write("five.txt", "12345");
  std::filesystem::create_directory(box / "folder");
  std::filesystem::create_symlink(box / "folder", box / "to folder");
  std::filesystem::create_symlink(box / "nowhere", box / "dangling");
  // UTIME_OMIT leaves the access time alone; the modification time becomes 1700000000 s plus
  // 250000000 ns, which the listing reports as 1700000000250.0 milliseconds.
  const struct timespec times[2] = {{0, UTIME_OMIT}, {1700000000, 250000000}};
  ASSERT_EQ(::utimensat(AT_FDCWD, (box / "five.txt").c_str(), times, 0), 0);

  // Listing through ./folder/.. checks that the reported path is the standardized folder, not the
  // spelling that was passed in.
  auto listing = list((box / "./folder/..").string());
  ASSERT_TRUE(listing);
  const Json& value = listing.value();
  EXPECT_EQ(value["path"], box.path().string());
  EXPECT_EQ(value["parent"], box.path().parent_path().string());
  // free only has to be an integer, because its value depends on the disk.
  EXPECT_TRUE(value["free"].is_number_integer());
  EXPECT_GT(value["total"].get<std::int64_t>(), 0);
  std::map<std::string, Json> byName;
  for (const auto& entry : value["entries"]) {
    byName[entry["name"]] = entry;
  }
  // Four entries are expected: the file, the folder and the two links, since nothing else was
  // created.
  ASSERT_EQ(byName.size(), 4u);
  EXPECT_EQ(byName["five.txt"], (Json{{"name", "five.txt"},
                                      {"path", (box / "five.txt").string()},
                                      {"dir", false},
                                      {"size", 5},
                                      {"mtime", 1700000000250.0}}));
  EXPECT_EQ(byName["folder"]["dir"], true);
  EXPECT_EQ(byName["folder"]["size"], 0);
  // A link to a folder opens like one; a link to nothing is a file of size 0.
  EXPECT_EQ(byName["to folder"]["dir"], true);
  EXPECT_EQ(byName["dangling"]["dir"], false);
  EXPECT_EQ(byName["dangling"]["mtime"], 0);
}

TEST_F(EngineListing, HiddenByDotAndByHiddenFileUnlessShown) {
  box.write(".profile", "");
  box.write("secret.txt", "");
  box.write("plain.txt", "");
  box.write("Hidden Folder/x", "");
  // .hidden names one entry per line; the empty line and the name of an entry that does not exist
  // hide nothing and do not make the listing fail.
  box.write(".hidden", "secret.txt\nHidden Folder\n\nnot-there\n");
  std::filesystem::create_directory(box / "zeta");
  auto shy = list(box.path().string(), false);
  ASSERT_TRUE(shy);
  // Without showHidden, dot names and the names listed in .hidden are left out, and that includes
  // the .hidden file itself.
  EXPECT_EQ(names(shy.value()), (std::vector<std::string>{"zeta", "plain.txt"}));
  auto all = list(box.path().string(), true);
  ASSERT_TRUE(all);
  // A hidden folder still sorts among the folders.
  EXPECT_EQ(names(all.value()), (std::vector<std::string>{"Hidden Folder", "zeta", ".hidden", ".profile",
                                                          "plain.txt", "secret.txt"}));
}

TEST_F(EngineListing, AHiddenFileIsReadOnlyWhenItIsARegularFile) {
  struct Case {
    const char* name;
    std::function<void(const std::filesystem::path&)> make;
    std::vector<std::string> listed;
  };
  // A pipe there would block the read for good, /dev/zero would never end it.
  const Case cases[] = {
      {"pipe", [](const auto& at) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); }, {"a", "b"}},
      {"link to /dev/zero",
       [](const auto& at) { std::filesystem::create_symlink("/dev/zero", at); },
       {"a", "b"}},
      {"link to a list", [&](const auto& at) { std::filesystem::create_symlink(box / "list", at); }, {"b"}},
  };
  // The list file names only a, so only the case with a link to that list hides a; in the pipe and
  // /dev/zero cases the .hidden entry is not used as a list.
  box.write("list", "a\n");
  for (const auto& c : cases) {
    const auto folder = box / c.name;
    box.write(std::string(c.name) + "/a", "");
    box.write(std::string(c.name) + "/b", "");
    // Each case makes its .hidden entry inside its own folder, which holds a and b.
    c.make(folder / ".hidden");
    auto listing = list(folder.string());
    ASSERT_TRUE(listing) << c.name;
    EXPECT_EQ(names(listing.value()), c.listed) << c.name;
  }
}

TEST_F(EngineListing, ParentOfTheRootIsNull) {
  auto root = list("/");
  ASSERT_TRUE(root);
  EXPECT_EQ(root.value()["path"], "/");
  // The root has no parent, so parent is Json null rather than a string.
  EXPECT_TRUE(root.value()["parent"].is_null());
  auto tmp = list("/tmp/");
  ASSERT_TRUE(tmp);
  EXPECT_EQ(tmp.value()["path"], "/tmp");
  EXPECT_EQ(tmp.value()["parent"], "/");
}

TEST_F(EngineListing, NamesThatAreNotUtf8AreShownWithReplacementCharacters) {
  box.write("bad\xff\xfename", "");
  box.write("good", "");
  auto listing = list(box.path().string());
  ASSERT_TRUE(listing);
  // Each invalid byte becomes one U+FFFD in both the name and the path, so the dumped text parses
  // as JSON.
  EXPECT_EQ(names(listing.value()), (std::vector<std::string>{"bad\uFFFD\uFFFDname", "good"}));
  const std::string text = dumpJson(listing.value());
  EXPECT_TRUE(parseJson(text));
  EXPECT_NE(text.find((box / "bad\uFFFD\uFFFDname").string()), std::string::npos);
}

TEST_F(EngineListing, UnreadableFoldersAndFilesFailWithTheAccessMessage) {
  box.write("file.txt", "");
  // A regular file and a missing path give the same access message as an unreadable folder.
  for (const char* path : {"file.txt", "missing"}) {
    auto listing = list((box / path).string());
    ASSERT_FALSE(listing) << path;
    EXPECT_EQ(listing.error().message, kNoFolderAccess);
  }
  std::filesystem::create_directory(box / "locked");
  box.write("open/x", "");
  ::chmod((box / "locked").c_str(), 0);
  ::chmod(box.path().c_str(), 0755);
  const std::string locked = (box / "locked").string();
  const std::string open = (box / "open").string();
  // The check runs as an unprivileged user, because a privileged one could read the locked folder
  // anyway.
  EXPECT_TRUE(test::asUnprivileged([&] {
    auto denied = list(locked);
    auto allowed = list(open);
    return !denied && denied.error().message == kNoFolderAccess && allowed &&
           allowed.value()["entries"].size() == 1;
  }));
}

// The entries include quotes, backslashes, control characters, bad bytes, an INT64_MAX size,
// negative and fractional mtimes, and non-ASCII text, each a point where hand-written JSON could
// differ from the tree's dump.
TEST(EngineListingText, IsWhatTheTreeWritesOutByteForByte) {
  // Written straight out, the text must be what the page got from the tree:
  // every escape, the replacement of bad bytes, the number forms, the key order.
  const std::vector<LocalEntry> entries = {
      {"plain.txt", "/f/plain.txt", false, 12, 1700000000000.0},
      {"quote\" back\\slash", "/f/q", false, 0, 1700000000123.456},
      {"ctl\x01\x1f\x7f\b\f\n\r\t", "/f/c", true, 0, 0.0},
      {"bad\xff\xfe", "/f/bad\xff\xfe", false, INT64_MAX, -1.5},
      {"Документ 📄.odt", "/f/Документ 📄.odt", false, 1, 0.001},
  };
  struct Case {
    std::string_view name;
    FolderListing listing;
  };
  // The root case leaves the optional fields empty, and the empty case has no entries and a path
  // that contains a bad byte.
  const Case cases[] = {
      {"entries and sizes", {"/f", "/", entries, 1, 2}},
      {"the root, with no free space known", {"/", std::nullopt, entries, std::nullopt, std::nullopt}},
      {"empty", {"/f\xff", "/", {}, 0, INT64_MAX}},
      {"a folder in a folder that are not UTF-8", {"/f\xff/g\xfe", "/f\xff", entries, 1, 2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(listingText(c.listing), dumpJson(listingJson(c.listing)));
  }
  // Past one writer's share, the pieces join in order.
  std::vector<LocalEntry> many(10000);
  for (size_t i = 0; i < many.size(); ++i) {
    many[i].name = "n" + std::to_string(i);
    // An mtime of i/3 gives long fractional numbers, which tests the number form across all 10000
    // entries.
    many[i].mtimeMs = static_cast<double>(i) / 3;
  }
  // entriesText gets its own copy of the entries, while many goes to the Json side.
  auto copy = many;
  EXPECT_EQ(entriesText(copy), dumpJson(listingJson({"/", std::nullopt, many, 0, 0})["entries"]));
}

}  // namespace
}  // namespace lokka
