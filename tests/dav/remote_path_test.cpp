/*
 * Checks the text helpers for remote paths. splitRemote drops every empty part left by leading,
 * trailing or doubled slashes, joinRemote rejoins the parts with single slashes and no leading
 * one, and remoteParent and remoteName give all but the last part and the last part. remoteChild
 * joins a folder and a name the same way.
 */
#include "dav/remote_path.h"

#include <gtest/gtest.h>

namespace lokka {
namespace {

TEST(DavRemotePath, SplitJoinParentAndName) {
  struct Case {
    std::string_view path;
    std::vector<std::string> parts;
    std::string_view joined;
    std::string_view parent;
    std::string_view name;
  };
  // Non-ASCII letters, spaces and URL-special characters pass through unchanged. The root and the
  // empty path both give no parts and empty results.
  const Case cases[] = {
      {"", {}, "", "", ""},
      {"/", {}, "", "", ""},
      {"///", {}, "", "", ""},
      {"a", {"a"}, "a", "", "a"},
      {"/a/", {"a"}, "a", "", "a"},
      {"a/b", {"a", "b"}, "a/b", "a", "b"},
      {"a/b/c", {"a", "b", "c"}, "a/b/c", "a/b", "c"},
      {"//a//b//", {"a", "b"}, "a/b", "a", "b"},
      {"папка/ж ж.txt", {"папка", "ж ж.txt"}, "папка/ж ж.txt", "папка", "ж ж.txt"},
      {" a /#%?", {" a ", "#%?"}, " a /#%?", " a ", "#%?"},
      // Only the text is reshaped: dot parts are refused where a URL is built.
      {"../x/.", {"..", "x", "."}, "../x/.", "../x", "."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(splitRemote(c.path), c.parts);
    EXPECT_EQ(joinRemote(c.path), c.joined);
    EXPECT_EQ(remoteParent(c.path), c.parent);
    EXPECT_EQ(remoteName(c.path), c.name);
  }
}

TEST(DavRemotePath, ChildAndTrailingSlash) {
  struct Case {
    std::string_view folder;
    std::string_view name;
    std::string_view child;
  };
  // Slashes around either side are trimmed, an empty side adds nothing, and a name holding a slash
  // stays a nested path.
  const Case cases[] = {
      {"", "b", "b"}, {"a", "b", "a/b"}, {"/a/", "/b/", "a/b"}, {"a//b", "c", "a/b/c"},
      {"a", "", "a"}, {"", "", ""},      {"a", "x/y", "a/x/y"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.folder) + " + " + std::string(c.name));
    EXPECT_EQ(remoteChild(c.folder, c.name), c.child);
  }
  // A slash is added only when missing, so an empty base becomes just /.
  EXPECT_EQ(withTrailingSlash(""), "/");
  EXPECT_EQ(withTrailingSlash("http://h/dav"), "http://h/dav/");
  EXPECT_EQ(withTrailingSlash("http://h/dav/"), "http://h/dav/");
}

}  // namespace
}  // namespace lokka
