// The backup's local side: folder listings, the state file and its name.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "backup/backup.h"
#include "backup/folder_walk.h"
#include "backup/local_listing.h"
#include "backup/state_file.h"
#include "common/unique_fd.h"
#include "support/empty_server.h"
#include "support/sandbox.h"

namespace lokka {
namespace {

// Sets both access and modification time. AT_SYMLINK_NOFOLLOW would change a link's own times
// rather than its target's. As a gtest ASSERT in a void helper, a failure ends only the helper,
// not the calling test.
void setMtime(const std::filesystem::path& path, time_t seconds, long nanoseconds) {
  struct timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

// The listing drops .DS_Store, Thumbs.db, "*.lokka-part", ".lokka-temp", both symlinks and the
// fifo, but keeps other hidden files. Folders report size 0.
TEST(BackupListing, FiltersAndOrder) {
  test::Sandbox box;
  // The decomposed name is listed as it is on disk but sorted by its NFC form, U+00E9, which puts
  // it after "z.txt".
  const std::string decomposed = "e\xCC\x81.txt";  // "é.txt" as e + combining acute
  for (const std::string name : {"b.txt", "B.txt", "a.txt", ".hidden", ".DS_Store", "Thumbs.db",
                                 "x.lokka-part", ".lokka-temp", "z.txt", decomposed.c_str()}) {
    box.write(name, "12345");
  }
  std::filesystem::create_directory(box / "Folder");
  std::filesystem::create_symlink(box / "a.txt", box / "link.txt");
  std::filesystem::create_directory_symlink(box / "Folder", box / "linked-folder");
  ASSERT_EQ(::mkfifo((box / "pipe").c_str(), 0600), 0);
  setMtime(box / "a.txt", 1000, 999999999);
  // -2 s plus 0.5 s is -1.5 s. Cutting toward zero gives -1 for b.txt, while a.txt at
  // 1000.999999999 gives 1000.
  setMtime(box / "b.txt", -2, 500000000);  // 1.5 s before 1970: cut toward zero

  auto listing = listLocalFolder(box.path().string());
  EXPECT_EQ(listing.error, 0);
  struct Expected {
    std::string name;
    bool isDir;
    int64_t size;
  };
  // Code point order after NFC: capitals first, "é" (U+00E9) after "z".
  const std::vector<Expected> expected = {{".hidden", false, 5}, {"B.txt", false, 5}, {"Folder", true, 0},
                                          {"a.txt", false, 5},   {"b.txt", false, 5}, {"z.txt", false, 5},
                                          {decomposed, false, 5}};
  ASSERT_EQ(listing.items.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(expected[i].name);
    EXPECT_EQ(listing.items[i].name, expected[i].name);
    EXPECT_EQ(listing.items[i].isDir, expected[i].isDir);
    EXPECT_EQ(listing.items[i].size, expected[i].size);
  }
  // Indices 3 and 4 are a.txt and b.txt in the expected order above.
  EXPECT_EQ(listing.items[3].mtime, 1000);
  EXPECT_EQ(listing.items[4].mtime, -1);

  // A missing folder reports its errno (ENOENT) in `error` and lists nothing.
  auto missing = listLocalFolder((box / "nowhere").string());
  EXPECT_EQ(missing.error, ENOENT);
  EXPECT_TRUE(missing.items.empty());
}

// Counts the entries of /proc/self/fd. The iterator's own descriptor is counted each time, so
// before-and-during comparisons stay consistent.
std::size_t openDescriptors() {
  return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                                                std::filesystem::directory_iterator()));
}

// Walks below `root`, listing each folder's subfolders itself, with `visited` called on each.
std::vector<std::string> walkAll(const std::filesystem::path& root, std::vector<std::string>* failures,
                                 const std::function<void(const std::string&)>& visited = {}) {
  // The walk hands out one folder at a time. The caller lists it and passes its subfolder names
  // back through enter before asking for the next one. Folders that cannot be opened go to the
  // failure callback by relative path, and its second argument is ignored here.
  UniqueFd fd(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  std::vector<std::string> order;
  FolderWalk tree(fd.get(), [&](const std::string& relative, int) { failures->push_back(relative); });
  while (tree.next()) {
    order.push_back(tree.relative());
    if (visited) {
      visited(tree.relative());
    }
    std::vector<std::string> subfolders;
    for (const auto& item : listLocalFolder(tree.folder()).items) {
      if (item.isDir) {
        subfolders.push_back(item.name);
      }
    }
    // Subfolders go back in listing order, which is the order they are visited later: all of a/d/d
    // comes before a/d/x, and both come before b.
    tree.enter(std::move(subfolders));
  }
  return order;
}

// A server that holds nothing and notes what it is sent.
class RecordingServer final : public test::EmptyServer {
 public:
  // Records only the remote path of each upload and reports success, so sent() holds every file
  // the backup chose to copy.
  Result<void> uploadOpened(int, std::string_view path, int64_t, TransferProgress, const CancelToken*,
                            WhenTaken, const RetryWait&) override {
    std::lock_guard lock(mutex_);
    sent_.insert(std::string(path));
    return Result<void>::success();
  }
  // Returns a copy taken under the lock, so the caller can compare it freely.
  std::set<std::string> sent() {
    std::lock_guard lock(mutex_);
    return sent_;
  }

 private:
  std::mutex mutex_;
  std::set<std::string> sent_;
};

// Which files of one small tree a run copies under each set of patterns.
TEST(BackupExclusions, PatternsAgainstATree) {
  test::Sandbox box;
  const std::vector<std::string> tree = {"a.txt",
                                         "b.tmp",
                                         ".cache/c.txt",
                                         "proj/.cache",
                                         "node_modules/m.js",
                                         "proj/node_modules/deep/n.js",
                                         "proj/src/main.c",
                                         "proj/src/x.tmp",
                                         "build/out.o",
                                         "proj/build/out.o",
                                         "docs/guide.pdf",
                                         "docs/old/guide.pdf",
                                         "notes.tmp/inside.txt"};
  for (const auto& file : tree) {
    box.write("src/" + file, "x");
  }
  struct Case {
    std::vector<std::string> patterns;
    std::set<std::string> left;  // the files not copied
  };
  // Empty, blank and slash-only patterns exclude nothing, and spaces around a pattern are trimmed.
  // "src" matches proj/src but not the source folder itself, which is also named src. "?.txt"
  // matches a one-letter name at any depth, and "[ab].*" is a bracket set.
  const Case cases[] = {
      {{}, {}},
      {{"", "  ", "/", "//"}, {}},
      // A folder whose name matches goes with all below it.
      {{"*.tmp"}, {"b.tmp", "proj/src/x.tmp", "notes.tmp/inside.txt"}},
      {{" *.tmp "}, {"b.tmp", "proj/src/x.tmp", "notes.tmp/inside.txt"}},
      {{"node_modules/"}, {"node_modules/m.js", "proj/node_modules/deep/n.js"}},
      // A trailing "/" takes folders only: the file proj/.cache is copied.
      {{".cache/"}, {".cache/c.txt"}},
      {{".cache"}, {".cache/c.txt", "proj/.cache"}},
      // A "/" inside ties the pattern to the source's top.
      {{"/build/"}, {"build/out.o"}},
      {{"build/"}, {"build/out.o", "proj/build/out.o"}},
      {{"proj/src"}, {"proj/src/main.c", "proj/src/x.tmp"}},
      {{"src"}, {"proj/src/main.c", "proj/src/x.tmp"}},
      // "*" does not cross a "/", and "**" is no more than "*".
      {{"docs/*.pdf"}, {"docs/guide.pdf"}},
      {{"**/guide.pdf"}, {"docs/guide.pdf"}},
      {{"?.txt"}, {"a.txt", ".cache/c.txt"}},
      {{"[ab].*"}, {"a.txt", "b.tmp"}},
      {{"*.tmp", "node_modules/", ".cache/"},
       {"b.tmp", "proj/src/x.tmp", "notes.tmp/inside.txt", "node_modules/m.js", "proj/node_modules/deep/n.js",
        ".cache/c.txt"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.patterns));
    auto server = std::make_shared<RecordingServer>();
    // total starts at -1, so a run that never reports progress fails the count check.
    int64_t total = -1;
    BackupHooks hooks;
    hooks.progress = [&](const BackupProgress& progress) { total = progress.filesTotal; };
    // Remote paths are "R/", then the source folder's name, then the path inside it, as the
    // expected set shows: "R/src/a.txt".
    Backup backup(server, "R", {(box / "src").string()}, false, box / "state.json", hooks);
    backup.exclude(Exclusions(c.patterns));
    const auto report = backup.run();
    EXPECT_EQ(report.failed, 0);
    std::set<std::string> expected;
    for (const auto& file : tree) {
      if (!c.left.contains(file)) {
        expected.insert("R/src/" + file);
      }
    }
    EXPECT_EQ(server->sent(), expected);
    EXPECT_EQ(total, static_cast<int64_t>(expected.size())) << "counted as copied";
    // The state file is removed so that each case copies from scratch rather than against what the
    // previous case recorded.
    std::filesystem::remove(box / "state.json");
  }
}

// A chain 300 folders deep must be walked with at most kOpenLevels plus 4 descriptors above the
// starting count. Deeper levels are therefore not all held open at once.
TEST(BackupFolderWalk, AnyDepthInOrderWithFewDescriptors) {
  test::Sandbox box;
  std::string deep = "a";
  for (int level = 0; level < 300; ++level) {
    deep += "/d";
  }
  box.write(deep + "/f", "");
  box.write("a/d/x/f", "");
  box.write("b/f", "");
  const std::size_t before = openDescriptors();
  std::size_t most = 0;
  std::vector<std::string> failures;
  auto order =
      walkAll(box.path(), &failures, [&](const std::string&) { most = std::max(most, openDescriptors()); });
  EXPECT_TRUE(failures.empty());
  // The root, "a", 300 "d" levels, a/d/x and b make 304 folders.
  ASSERT_EQ(order.size(), 1u + 1u + 300u + 1u + 1u);
  EXPECT_EQ(order[0], "");
  EXPECT_EQ(order[1], "a");
  EXPECT_EQ(order[301], deep);
  // order[301] is the deepest folder. a/d/x is reached only after the whole a/d/d chain, then b.
  EXPECT_EQ(order[302], "a/d/x");  // after all of a/d/d, before b
  EXPECT_EQ(order[303], "b");
  EXPECT_LE(most, before + FolderWalk::kOpenLevels + 4);
}

// Deep in the chain, a/x/d is moved away, so climbing back through ".." no longer leads to a/x.
// The walk must find a/x again by name and go on to a/y. a/z, removed before it is reached, is
// reported once as a failure.
TEST(BackupFolderWalk, AMovedLevelIsFoundAgainByNameOrReported) {
  test::Sandbox box;
  std::string chain = "a/x";
  for (int level = 0; level < 40; ++level) {
    chain += "/d";
  }
  box.write(chain + "/f", "");
  box.write("a/y/f", "");
  box.write("a/z/f", "");
  std::filesystem::create_directory(box.path() / "elsewhere");
  std::vector<std::string> failures;
  bool moved = false;
  auto order = walkAll(box.path(), &failures, [&](const std::string& relative) {
    if (relative == chain && !moved) {
      // Deep below a/x: its first level goes elsewhere, so ".." no longer
      // leads back to a/x, and a/z is gone before it is reached.
      std::filesystem::rename(box.path() / "a/x/d", box.path() / "elsewhere/d");
      std::filesystem::remove_all(box.path() / "a/z");
      moved = true;
    }
  });
  ASSERT_TRUE(moved);
  EXPECT_NE(std::find(order.begin(), order.end(), "a/y"), order.end());
  EXPECT_EQ(failures, std::vector<std::string>{"a/z"});
}

// join drops leading, trailing and repeated slashes on both sides. An all-slash head with an empty
// tail gives "".
TEST(BackupListing, JoinedRemotePaths) {
  struct Case {
    std::string_view head, tail, joined;
  };
  const Case cases[] = {{"/Backups/", "Photos", "Backups/Photos"},
                        {"", "Photos", "Photos"},
                        {"a//b/", "/c//d/", "a/b/c/d"},
                        {"///", "", ""}};
  for (const auto& c : cases) {
    EXPECT_EQ(Backup::join(c.head, c.tail), c.joined) << c.head << " + " << c.tail;
  }
}

// A plain id gives "state-<id>.json". 250 'j's would give a 261-character name, over the 255
// limit, so the name becomes "%h" followed by the upper-case SHA-256 hex of the id.
TEST(BackupStateFile, NamesStayInsideTheSupportFolder) {
  const std::filesystem::path support = "/support";
  const std::string uuid = "6F9619FF-8B86-D011-B42D-00C04FC964FF";
  EXPECT_EQ(backupStateFile(support, uuid), support / ("state-" + uuid + ".json"));
  EXPECT_EQ(backupStateFile(support, "daily photos"), support / "state-daily photos.json");
  // An id too long for a file name goes by its SHA-256, in upper case as the
  // files already written are named.
  EXPECT_EQ(backupStateFile(support, std::string(250, 'j')),
            support / "state-%h1B2A213A9ED92BEDAF91F9ADA18BE7AF704137053A0F924D54FE212CD75D49DF.json");

  // Each of these ids must give a name in the support folder, at most 255 bytes long, free of
  // slash, backslash, NUL and line break, and different from every other. So "a/b" and "a%2Fb"
  // must not collide, nor must the two 300-character ids.
  const std::vector<std::string> ids = {"../x",
                                        "..",
                                        "a/b",
                                        "a%2Fb",
                                        "a\\b",
                                        std::string("a\0b", 3),
                                        "line\nbreak",
                                        std::string(300, 'x'),
                                        std::string(300, 'x') + "y",
                                        std::string(100, '/'),
                                        uuid};
  std::set<std::filesystem::path> seen;
  for (const auto& id : ids) {
    SCOPED_TRACE(id);
    const auto file = backupStateFile(support, id);
    EXPECT_EQ(file.parent_path(), support);
    const std::string name = file.filename().string();
    EXPECT_TRUE(name.starts_with("state-") && name.ends_with(".json"));
    EXPECT_LE(name.size(), 255u);
    EXPECT_EQ(name.find_first_of(std::string("/\\\0\n", 4)), std::string::npos);
    EXPECT_TRUE(seen.insert(file).second) << "taken twice: " << name;
  }
}

// loadBackupState accepts only a JSON object whose values are arrays of integers. Two-element
// pairs and other lengths are both kept. Each single-entry file below with a fraction, a string,
// nesting or a number past int64 loads as empty, as does anything that is not one complete object.
TEST(BackupStateFile, ReadsOnlyItsOwnShape) {
  test::Sandbox box;
  struct Case {
    std::string_view name;
    std::string text;
    size_t entries;
  };
  const Case cases[] = {
      {"pairs", R"({"/a":[5,1700000000],"/b":[0,-3]})", 2},
      {"other lengths kept", R"({"/a":[1,2,3],"/b":[]})", 2},
      {"empty object", "{}", 0},
      {"fraction", R"({"/a":[1.5,2]})", 0},
      {"string value", R"({"/a":"x"})", 0},
      {"nested", R"({"/a":[[1],2]})", 0},
      {"too large a number", R"({"/a":[18446744073709551615,1]})", 0},
      {"array at the top", "[1,2]", 0},
      {"cut short", R"({"/a":[1,)", 0},
      {"trailing text", R"({} x)", 0},
      {"empty file", "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::writeFile(box / "state.json", c.text);
    EXPECT_EQ(loadBackupState(box / "state.json").size(), c.entries);
  }
  EXPECT_TRUE(loadBackupState(box / "missing.json").empty());
  test::writeFile(box / "state.json", R"({"/a":[1,2]})");
  // The second argument is a byte limit: the 12-byte file is over 5 and loads as empty.
  EXPECT_TRUE(loadBackupState(box / "state.json", 5).empty());  // over the size bound

  // What is read goes back out unchanged, odd entries included.
  test::writeFile(box / "state.json", R"({"/a":[5,1700000000],"/ж b\"":[1,2,3],"/c":[]})");
  const BackupState state = loadBackupState(box / "state.json");
  ASSERT_EQ(state.size(), 3u);
  EXPECT_TRUE(state.at("/a").isPair());
  EXPECT_FALSE(state.at("/c").isPair());
  ASSERT_TRUE(writeStateDurably(box / "again.json", encodeBackupState(state)));
  const BackupState again = loadBackupState(box / "again.json");
  ASSERT_EQ(again.size(), 3u);
  EXPECT_EQ(again.at("/a").mtime, 1700000000);
  EXPECT_EQ(*again.at("/ж b\"").odd, (std::vector<int64_t>{1, 2, 3}));
  EXPECT_FALSE(std::filesystem::exists(box / "again.json.tmp"));
}

// writeStateDurably first writes to path + ".tmp" and then puts it in place. A folder standing at
// the target makes that last step fail, leaving the ".tmp" with the new text and the folder
// untouched.
TEST(BackupStateFile, AFailedReplaceLeavesTheTemporaryFileOnly) {
  test::Sandbox box;
  box.write("state.json/inside", "a folder stands where the file goes");
  EXPECT_FALSE(writeStateDurably(box / "state.json", "{}"));
  EXPECT_EQ(test::readFile(box / "state.json.tmp"), "{}");
  EXPECT_EQ(box.read("state.json/inside"), "a folder stands where the file goes");
  // A missing folder is made.
  EXPECT_TRUE(writeStateDurably(box / "new/folder/state.json", "{}"));
  EXPECT_EQ(box.read("new/folder/state.json"), "{}");
}

}  // namespace
}  // namespace lokka
