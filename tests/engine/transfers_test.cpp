/*
 * Tests the path helpers that transfers use. downloadPlace, given bases from downloadBases,
 * decides where a remote file lands under the download target, or refuses it; isUsableName judges
 * a single name the same way. joinRemote, remoteParent, remoteName, remoteChild and splitRemote
 * normalise remote paths. localFiles turns a local selection into the regular files an upload
 * sends, each with a relative name, size and mtime.
 */
#include "engine/transfers.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <set>

#include "dav/remote_path.h"
#include "support/sandbox.h"

namespace lokka {
namespace {

namespace fs = std::filesystem;

TEST(EngineTransferPaths, DownloadPlacesStayInsideTheTarget) {
  using namespace std::string_literals;
  struct Case {
    std::string path;
    std::vector<std::string> selected;
    std::optional<std::string> place;
  };
  // A file under a selected folder keeps that folder's last segment plus the rest: with
  // docs/Photos selected, docs/Photos/2020/a.jpg lands at Photos/2020/a.jpg. A path under no
  // selection keeps its whole path. Any "." or ".." segment, empty path, or name with control
  // characters, tabs or line breaks is refused; names that only begin or end with two dots and
  // non-ASCII letters pass.
  const Case cases[] = {
      {"docs/Photos/2020/a.jpg", {"docs/Photos"}, "Photos/2020/a.jpg"},
      {"docs/Photos/a.jpg", {"/docs/Photos/"}, "Photos/a.jpg"},
      {"docs/x.txt", {"docs/x.txt"}, "x.txt"},
      {"top.txt", {"top.txt"}, "top.txt"},
      {"other/y.txt", {"docs/Photos", "top"}, "other/y.txt"},
      {"b/c/z.txt", {"a/b/c", "b/c"}, "c/z.txt"},
      {"docs/../../evil.txt", {"docs"}, std::nullopt},
      {"docs/a/../b.txt", {"docs"}, std::nullopt},
      {"../up.txt", {""}, std::nullopt},
      {"docs/..hidden/ok", {"docs"}, "docs/..hidden/ok"},
      {"docs/x..", {"docs/x.."}, "x.."},
      // Names the system would read otherwise than they are written, or that a terminal would obey.
      {"docs/..\0x"s, {"docs"}, std::nullopt},
      {"docs/.\0"s, {"docs"}, std::nullopt},
      {"docs/./a.txt", {"docs"}, std::nullopt},
      {"docs/a\nb.txt", {"docs"}, std::nullopt},
      {"docs/\x1b[31m.txt", {"docs"}, std::nullopt},
      {"docs/del\x7f", {"docs"}, std::nullopt},
      {"docs/c1\xc2\x85", {"docs"}, std::nullopt},
      {"docs/Привет ё.txt", {"docs"}, "docs/Привет ё.txt"},
      {"docs/tab\there", {"docs"}, std::nullopt},
      {"docs", {"docs"}, "docs"},
      {"", {""}, std::nullopt},
  };
  for (const auto& c : cases) {
    // The selection goes through downloadBases before a place is asked for.
    EXPECT_EQ(downloadPlace(c.path, downloadBases(c.selected)), c.place) << c.path;
  }
}

// A name the server's listing takes is one a download may write, and no
// other: bytes that are not UTF-8 are judged alone, so a stray C1 byte is a
// control character here as there.
TEST(EngineTransferPaths, DownloadsTakeTheNamesTheListingTakes) {
  const struct {
    const char* name;
    bool usable;
  } cases[] = {
      {"plain.txt", true},    {"\xc2\x85", false}, {"\x85", false},       {"tail\x9f", false},
      {"\xff\xfe.txt", true}, {"cut\xc2", true},   {"cut\xe2\x80", true}, {"\xc0\xaf", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each name is judged alone and again as a path under docs, and the two answers must agree, so
    // the download accepts exactly what the listing accepts.
    EXPECT_EQ(isUsableName(c.name), c.usable);
    const std::string path = std::string("docs/") + c.name;
    EXPECT_EQ(downloadPlace(path, downloadBases({"docs"})), c.usable ? std::optional(path) : std::nullopt);
  }
}

// Every remote split, join and parent in the engine goes through these, so
// that one path has one answer everywhere.
TEST(EngineTransferPaths, RemotePathArithmetic) {
  struct Case {
    std::string path, joined, parent, name;
  };
  // Repeated slashes collapse, leading and trailing slashes drop, "/" and "" both become empty,
  // and a single name has an empty parent.
  const Case cases[] = {
      {"//a///b/", "a/b", "a", "b"},
      {"/", "", "", ""},
      {"", "", "", ""},
      {"x", "x", "", "x"},
      {"/x", "x", "", "x"},
      {"a/b/c/", "a/b/c", "a/b", "c"},
      {"Папка/ё.txt", "Папка/ё.txt", "Папка", "ё.txt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(joinRemote(c.path), c.joined);
    EXPECT_EQ(remoteParent(c.path), c.parent);
    EXPECT_EQ(remoteName(c.path), c.name);
    // Joining the parent and the name has to rebuild the normalised path, so the split and the
    // join stay inverse.
    EXPECT_EQ(remoteChild(c.parent, c.name), c.joined);
  }
  EXPECT_EQ(splitRemote("//a//b/"), (std::vector<std::string>{"a", "b"}));
  // Slashes around the parent are dropped before the child is appended.
  EXPECT_EQ(remoteChild("/a/", "n"), "a/n");
}

TEST(EngineTransferPaths, LocalFilesSendRegularFilesOnly) {
  test::Sandbox box;
  box.write("Photos/a.jpg", "aaa");
  box.write("Photos/.hidden", "h");
  box.write("Photos/2020/b.jpg", "bb");
  box.write("single.txt", "1");
  fs::create_directories(box / "Photos/empty");
  // A link to a file inside a selected folder is not sent.
  fs::create_symlink(box / "single.txt", box / "Photos/link.txt");
  // A link back up to the selected folder would loop; it is not followed.
  fs::create_symlink(box / "Photos", box / "Photos/2020/loop");
  ::mkfifo((box / "Photos/pipe").c_str(), 0644);
  // A link selected directly is followed and sent under its target's name and path.
  fs::create_symlink(box / "single.txt", box / "alias.txt");

  // The missing path is skipped without failing the rest of the selection.
  auto files = localFiles({(box / "Photos").string(), (box / "gone").string(), (box / "alias.txt").string()});
  std::set<std::string> rels;
  for (const auto& file : files) {
    rels.insert(file.rel);
  }
  // Dot-named files are sent, and the empty folder, the links inside Photos and the pipe produce
  // no entry.
  EXPECT_EQ(rels,
            (std::set<std::string>{"Photos/a.jpg", "Photos/.hidden", "Photos/2020/b.jpg", "single.txt"}));
  ASSERT_EQ(files.back().rel, "single.txt")
      << "selections keep their order; a link goes under its target's name";
  EXPECT_EQ(files.back().path, box / "single.txt");
  for (const auto& file : files) {
    if (file.rel == "Photos/a.jpg") {
      // The size is the byte count of the content written, 3 here.
      EXPECT_EQ(file.size, 3);
      EXPECT_GT(file.mtime, 1600000000);
    }
  }
}

}  // namespace
}  // namespace lokka
