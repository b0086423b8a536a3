/*
 * Checks reading and editing of a GTK bookmarks text. Each line is a URI, optionally followed by a
 * space and a label, and only well-formed file URIs on the local host become folders, each folder
 * once.
 */
#include "platform/gtk_bookmarks.h"

#include <gtest/gtest.h>

namespace lokka {
namespace {

TEST(GtkBookmarks, ReadsLocalFoldersWithTheirLabels) {
  const std::string text =
      "file:///home/anna/%D0%9F%D1%80%D0%BE%D0%B5%D0%BA%D1%82%D1%8B\n"  // Проекты
      "file:///home/anna/My%20Files Мои файлы\r\n"
      "sftp://host/srv Сервер\n"
      "file://not a uri\n"
      "file://otherhost/srv/share\n"
      "\n"
      "file:///home/anna/My%20Files again\n"
      "file:///tmp/%FF%FE";  // not UTF-8, and no newline at the end
  const auto bookmarks = parseBookmarks(text);
  // Five of the eight lines are dropped: the sftp one, the unparsable URI, the one naming another
  // host, the empty line, and the repeat of a folder already read.
  ASSERT_EQ(bookmarks.size(), 3u);
  EXPECT_EQ(bookmarks[0].path, "/home/anna/Проекты");
  EXPECT_EQ(bookmarks[0].label, "");
  EXPECT_EQ(bookmarks[1].path, "/home/anna/My Files");
  EXPECT_EQ(bookmarks[1].label, "Мои файлы");
  // Percent-decoded bytes are kept as they are, not rejected or replaced.
  EXPECT_EQ(bookmarks[2].path, "/tmp/\xFF\xFE");
}

TEST(GtkBookmarks, AddsOnceAndRemovesOnlyThatFolder) {
  const std::string text = "sftp://host/srv Сервер\nfile:///home/anna/a";
  auto added = withBookmark(text, "/home/anna/Мои файлы");
  ASSERT_TRUE(added);
  // The new folder is percent-encoded with no label, after a newline added to end the unterminated
  // last line.
  EXPECT_EQ(*added,
            "sftp://host/srv Сервер\nfile:///home/anna/a\n"
            "file:///home/anna/%D0%9C%D0%BE%D0%B8%20%D1%84%D0%B0%D0%B9%D0%BB%D1%8B\n");
  EXPECT_FALSE(withBookmark(*added, "/home/anna/Мои файлы")) << "a second add wrote it twice";
  EXPECT_FALSE(withBookmark(*added, "relative/path")) << "a path that is no URI";

  // Removal matches by path, so the labelled copy of the folder goes too, and the other lines keep
  // their order.
  auto removed = withoutBookmark(*added + "file:///home/anna/a label\n", "/home/anna/a");
  ASSERT_TRUE(removed);
  EXPECT_EQ(
      *removed,
      "sftp://host/srv Сервер\nfile:///home/anna/%D0%9C%D0%BE%D0%B8%20%D1%84%D0%B0%D0%B9%D0%BB%D1%8B\n");
  // Nothing is returned when no line would change.
  EXPECT_FALSE(withoutBookmark(*removed, "/home/anna/a"));
}

}  // namespace
}  // namespace lokka
