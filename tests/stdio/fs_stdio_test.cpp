// Local browsing and file operations as the page meets them: through
// `lokka --stdio` on real folders, with its own home, data and config folders.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <set>

#include "engine/messages.h"
#include "support/process.h"
#include "support/sandbox.h"
#include "support/wait_for.h"

namespace lokka {
namespace {

namespace fs = std::filesystem;

// The same text is expected below for a plain file, a folder without permission and a path that
// does not exist, so a refused listing never tells these cases apart.
constexpr const char* kNoAccess = messages::kNoFolderAccess;
// Must match the --reuid=65534 and --regid=65534 given to setpriv below, so that the items chowned
// to this id belong to the user the program then runs as.
constexpr uid_t kNobody = 65534;

// Each test gets a fresh Sandbox and fills it before the program starts, either through start() or
// by building the process with a changed environment; value() and error() then drive it one
// request at a time, each with the next id.
class StdioFs : public ::testing::Test {
 protected:
  // The box member is constructed before this body runs, so the home folder exists before any
  // process starts; a listing of "" lands there.
  StdioFs() { fs::create_directories(box / "home"); }

  // HOME, the XDG config and data folders and the support folder all point inside the sandbox, and
  // the session bus is disabled, so the program reads and writes nothing of the real user's.
  std::map<std::string, std::string> environment() const {
    return {{"LOKKA_SUPPORT", (box / "support").string()},
            {"HOME", home()},
            {"XDG_CONFIG_HOME", (box / "config").string()},
            {"XDG_DATA_HOME", (box / "data").string()},
            {"DBUS_SESSION_BUS_ADDRESS", "disabled:"}};
  }
  std::string home() const { return (box / "home").string(); }
  // The relative part is joined unchanged, so a name holding a byte that is not UTF-8 stays raw
  // bytes in the returned path.
  std::string at(std::string_view relative) const { return (box / "home" / relative).string(); }

  // The reply's value; a test fails on an error reply.
  Json value(const std::string& method, const Json& args = Json::object()) {
    // The id grows by one for each call and is shared with error(), so no two requests of one test
    // carry the same id.
    auto reply = lokka->call(++id, method, args);
    // EXPECT rather than ASSERT: a missing or error reply marks the test failed, and a null Json
    // is returned so the rest of the test still runs.
    EXPECT_TRUE(reply && reply->contains("value")) << method << " " << (reply ? reply->dump() : "no reply");
    return reply && reply->contains("value") ? (*reply)["value"] : Json();
  }
  // The reply's error text; "" when it succeeded.
  std::string error(const std::string& method, const Json& args) {
    auto reply = lokka->call(++id, method, args);
    EXPECT_TRUE(reply) << method;
    // Gives "" both when the reply succeeded and when it carries no "error"; only a missing reply
    // fails here.
    return reply && reply->contains("error") ? (*reply)["error"].get<std::string>() : "";
  }
  std::vector<std::string> listed(const std::string& path) {
    std::vector<std::string> names;
    // Names are kept in the reply's order, so comparing the vector checks the sorting too.
    const Json listing = value("fs.list", {{"path", path}});
    for (const auto& entry : listing["entries"]) {
      names.push_back(entry["name"]);
    }
    return names;
  }
  // Uses the fixture's environment unchanged; a test that needs another variable builds the
  // process itself.
  void start() { lokka = std::make_unique<test::StdioProcess>(environment()); }

  test::Sandbox box;
  std::unique_ptr<test::StdioProcess> lokka;
  int id = 0;
};

// Bookmarks live in the desktop's shared file: what other programs put there
// is shown and kept, ours are added once and removed exactly.
TEST_F(StdioFs, BookmarksShareTheDesktopsFile) {
  // A space and non-ASCII letters in the name show how a newly added bookmark is encoded in the
  // file.
  fs::create_directories(box / "home/Проекты 2026");
  fs::create_directories(box / "home/Фото");
  box.write("home/notes.txt", "");
  // Three lines: a remote sftp bookmark with a label, a percent-encoded local folder labelled
  // Снимки, and a local URL without a label whose folder does not exist.
  box.write("config/gtk-3.0/bookmarks", "sftp://host/srv Сервер\nfile://" + at("%D0%A4%D0%BE%D1%82%D0%BE") +
                                            " Снимки\nfile://" + at("gone") + "\n");
  start();
  // Only the local folder that exists is offered, under its label and its decoded path; the sftp
  // line and "gone" are left out yet stay in the file.
  EXPECT_EQ(value("fs.bookmarks"),
            Json::parse(R"([{"name":"Снимки","icon":"bookmark","path":")" + at("Фото") + R"("}])"));

  value("fs.bookmark", {{"path", at("Проекты 2026")}});
  // Adding the same folder twice leaves a single entry, as the count of two places below shows.
  value("fs.bookmark", {{"path", at("Проекты 2026")}});
  // A file is refused; only folders become bookmarks.
  EXPECT_EQ(error("fs.bookmark", {{"path", at("notes.txt")}}), messages::kBookmarkNotFolder);
  const Json places = value("fs.bookmarks");
  ASSERT_EQ(places.size(), 2u);
  EXPECT_EQ(places[1]["name"], "Проекты 2026");
  // The new folder is appended percent-encoded with its space as %20 and no label, and every
  // earlier line is kept as it was.
  EXPECT_EQ(box.read("config/gtk-3.0/bookmarks"),
            "sftp://host/srv Сервер\nfile://" + at("%D0%A4%D0%BE%D1%82%D0%BE") + " Снимки\nfile://" +
                at("gone") + "\nfile://" + at("%D0%9F%D1%80%D0%BE%D0%B5%D0%BA%D1%82%D1%8B%202026") + "\n");

  // Removing by the plain path drops the percent-encoded line for that folder, and the other
  // lines, "gone" included, stay in place.
  value("fs.bookmark", {{"path", at("Фото")}, {"remove", true}});
  EXPECT_EQ(box.read("config/gtk-3.0/bookmarks"),
            "sftp://host/srv Сервер\nfile://" + at("gone") + "\nfile://" +
                at("%D0%9F%D1%80%D0%BE%D0%B5%D0%BA%D1%82%D1%8B%202026") + "\n");
}

// A file opens with a program the desktop registered for its type, and
// only with one of those: the page names a program, it cannot start any.
TEST_F(StdioFs, FilesOpenOnlyWithTheProgramsRegisteredForThem) {
  // The system's type database, but none of its programs.
  fs::create_directories(box / "system");
  // The system's MIME database is linked in so a .txt file gets its type, while XDG_DATA_DIRS
  // below points only at box/system, so no system .desktop file can be offered.
  fs::create_directory_symlink("/usr/share/mime", box / "system/mime");
  // The script writes its first argument into "opened" next to itself, showing that a program ran
  // and which path %f handed it.
  box.write("viewer.sh", "#!/bin/sh\nprintf '%s' \"$1\" > \"$(dirname \"$0\")/opened\"\n");
  fs::permissions(box / "viewer.sh", fs::perms::owner_all);
  // Only viewer.desktop declares text/plain; painter.desktop uses the same script but declares
  // image/png, so it must not be offered or run for the .txt file.
  box.write("data/applications/viewer.desktop",
            "[Desktop Entry]\nType=Application\nName=Просмотрщик\nExec=" + (box / "viewer.sh").string() +
                " %f\nMimeType=text/plain;\n");
  box.write("data/applications/painter.desktop",
            "[Desktop Entry]\nType=Application\nName=Painter\nExec=" + (box / "viewer.sh").string() +
                " %f\nMimeType=image/png;\n");
  // Makes viewer.desktop the default for text/plain, hence "default": true in the expected list.
  box.write("config/mimeapps.list", "[Default Applications]\ntext/plain=viewer.desktop\n");
  box.write("home/заметки.txt", "текст");
  // An extension no registered program claims gives an empty list of programs.
  box.write("home/data.lokkaunknown", "?");
  auto env = environment();
  env["XDG_DATA_DIRS"] = (box / "system").string();
  lokka = std::make_unique<test::StdioProcess>(env);

  const Json apps = value("fs.apps", {{"path", at("заметки.txt")}});
  EXPECT_EQ(apps["apps"], Json::parse(R"([{"id":"viewer.desktop","name":"Просмотрщик","default":true}])"));
  // The type is only checked to be non-empty, since its exact text comes from the system's
  // database.
  EXPECT_FALSE(apps["type"].get<std::string>().empty());
  EXPECT_EQ(value("fs.apps", {{"path", at("data.lokkaunknown")}})["apps"], Json::array());

  // A registered program that does not claim this file's type is refused.
  EXPECT_EQ(error("fs.openWith", {{"path", at("заметки.txt")}, {"app", "painter.desktop"}}),
            messages::kCannotOpenWith);
  // An application id that reaches outside the applications folders is refused too; the next line
  // confirms nothing ran.
  EXPECT_EQ(error("fs.openWith", {{"path", at("заметки.txt")}, {"app", "../viewer.sh"}}),
            messages::kCannotOpenWith);
  EXPECT_FALSE(fs::exists(box / "opened"));
  EXPECT_EQ(error("fs.openWith", {{"path", at("заметки.txt")}, {"app", "viewer.desktop"}}), "");
  // The program is started in the background, so this polls up to 100 × 50 ms = 5 s for the
  // script's output.
  for (int i = 0; i < 100 && !fs::exists(box / "opened"); ++i) {
    ::usleep(50000);
  }
  EXPECT_EQ(box.read("opened"), at("заметки.txt"));
}

TEST_F(StdioFs, ListsFoldersFirstInNameOrderAndHiddenItemsOnlyWhenAsked) {
  // "z" is a folder and comes first; the files then follow case-insensitively with numbers
  // compared as numbers: A, a9, a10, b.
  for (const char* name : {"b", "A", "a10", "a9", ".dot", "listed"}) {
    box.write("home/" + std::string(name), "");
  }
  // The .hidden file names "listed", so that file is hidden although its name has no leading dot.
  box.write("home/.hidden", "listed\n");
  fs::create_directory(box / "home/z");
  fs::create_directory(box / "home/.config");
  start();
  EXPECT_EQ(listed(home()), (std::vector<std::string>{"z", "A", "a9", "a10", "b"}));
  // The setting stays in force for later requests until it is set back.
  value("set", {{"key", "hidden"}, {"value", true}});
  EXPECT_EQ(listed(home()),
            (std::vector<std::string>{".config", "z", ".dot", ".hidden", "A", "a9", "a10", "b", "listed"}));
  value("set", {{"key", "hidden"}, {"value", false}});
  // With hidden items off again, the five visible names return.
  EXPECT_EQ(listed(home()).size(), 5u);
}

TEST_F(StdioFs, HiddenFilesThatAreNoFilesNeitherHangNorFloodTheProcess) {
  // A pipe read as a file blocks for good; /dev/zero never ends.
  box.write("home/pipe/a match", "");
  ASSERT_EQ(::mkfifo(at("pipe/.hidden").c_str(), 0600), 0);
  box.write("home/zero/a match", "");
  fs::create_symlink("/dev/zero", box / "home/zero/.hidden");
  start();
  for (const char* folder : {"pipe", "zero"}) {
    EXPECT_EQ(listed(at(folder)), std::vector<std::string>{"a match"}) << folder;
  }
  // Search must get past both .hidden entries as well: one match per folder, two in all.
  const Json found = value("fs.search", {{"path", home()}, {"query", "match"}});
  EXPECT_EQ(found.size(), 2u);
  // The process still answers an unrelated request afterwards.
  EXPECT_TRUE(value("state").is_object());
}

TEST_F(StdioFs, PathsAreStandardisedAndTheRootHasNoParent) {
  fs::create_directories(box / "home/x/y");
  start();
  // An empty path lists the home folder, whose only entry is the "x" folder made above.
  Json empty = value("fs.list", {{"path", ""}});
  EXPECT_EQ(empty["path"], home());
  EXPECT_EQ(empty["entries"].size(), 1u);
  // "." and ".." are resolved and the trailing slash dropped; the parent of home is the sandbox
  // folder itself.
  Json dotted = value("fs.list", {{"path", at("x/./y/../..") + "/"}});
  EXPECT_EQ(dotted["path"], home());
  EXPECT_EQ(dotted["parent"], box.path().string());
  // "/" has a null parent, and free and total space come as integers.
  Json root = value("fs.list", {{"path", "/"}});
  EXPECT_EQ(root["path"], "/");
  EXPECT_TRUE(root["parent"].is_null());
  EXPECT_TRUE(root["free"].is_number_integer());
  EXPECT_TRUE(root["total"].is_number_integer());
  EXPECT_EQ(value("fs.list", {{"path", "/tmp"}})["parent"], "/");
  // Text of another type reads as "": the home folder again.
  EXPECT_EQ(value("fs.list", {{"path", 7}})["path"], home());
}

// A file, a folder with mode 0 and a path that does not exist are all refused with the same text,
// while a readable folder still lists.
TEST_F(StdioFs, AFileOrAFolderWithoutPermissionCannotBeListed) {
  box.write("home/file.txt", "");
  box.write("home/open/inside", "");
  fs::create_directory(box / "home/locked");
  ::chmod((box / "home/locked").c_str(), 0);
  // Root can read a folder with mode 0, so the program is run as 65534 over items chowned to it,
  // and "locked" is handed back to root so that user cannot enter it.
  if (::geteuid() == 0) {
    // Root reads everything: run the program as "nobody", in folders it owns.
    for (const auto& item : fs::recursive_directory_iterator(box.path())) {
      ::lchown(item.path().c_str(), kNobody, kNobody);
    }
    ::chown(box.path().c_str(), kNobody, kNobody);
    ::chown((box / "home/locked").c_str(), 0, 0);
    // LOKKA_BINARY is pointed at setpriv only while this process is built, with the real binary
    // and --stdio passed as setpriv's arguments, and is restored right after.
    const std::string real = test::lokkaBinary();
    ::setenv("LOKKA_BINARY", "/usr/bin/setpriv", 1);
    lokka = std::make_unique<test::StdioProcess>(
        environment(),
        std::vector<std::string>{"--reuid=65534", "--regid=65534", "--clear-groups", real, "--stdio"});
    ::setenv("LOKKA_BINARY", real.c_str(), 1);
  } else {
    start();
  }
  EXPECT_EQ(error("fs.list", {{"path", at("file.txt")}}), kNoAccess);
  EXPECT_EQ(error("fs.list", {{"path", at("locked")}}), kNoAccess);
  EXPECT_EQ(error("fs.list", {{"path", at("missing")}}), kNoAccess);
  EXPECT_EQ(listed(at("open")), std::vector<std::string>{"inside"});
}

// The 500 files lie in five subfolders (i / 100 gives 0 to 4), all named "match N".
TEST_F(StdioFs, SearchHasItsLimitsAndIgnoresCase) {
  for (int i = 0; i < 500; ++i) {
    box.write("home/many/" + std::to_string(i / 100) + "/match " + std::to_string(i), "");
  }
  box.write("home/few/xabcx.txt", "");
  box.write("home/few/ABC", "");
  box.write("home/few/three   spaces", "");
  box.write("home/few/.hidden abc", "");
  start();
  // The upper-case query matches the lower-case names, and the result is capped at 200 distinct
  // files, none reported as a folder.
  Json many = value("fs.search", {{"path", at("many")}, {"query", "MATCH"}});
  ASSERT_EQ(many.size(), 200u);
  std::set<std::string> distinct;
  for (const auto& entry : many) {
    distinct.insert(entry["path"]);
    EXPECT_EQ(entry["dir"], false);
  }
  EXPECT_EQ(distinct.size(), 200u);
  // An empty query finds nothing at all.
  EXPECT_EQ(value("fs.search", {{"path", at("many")}, {"query", ""}}), Json::array());
  // A query of spaces is not trimmed: it matches only the name holding three spaces in a row.
  Json spaces = value("fs.search", {{"path", at("few")}, {"query", "   "}});
  ASSERT_EQ(spaces.size(), 1u);
  EXPECT_EQ(spaces[0]["name"], "three   spaces");
  std::set<std::string> abc;
  // Case is ignored both ways and the match may sit inside the name; ".hidden abc" is not found
  // while hidden items are off.
  const Json found = value("fs.search", {{"path", at("few")}, {"query", "ABC"}});
  for (const auto& entry : found) {
    abc.insert(entry["name"]);
  }
  EXPECT_EQ(abc, (std::set<std::string>{"xabcx.txt", "ABC"}));
  // A folder that does not exist gives an empty result, not an error.
  EXPECT_EQ(value("fs.search", {{"path", at("nowhere")}, {"query", "a"}}), Json::array());
}

// Copies into their own folder take the next free number, x.txt becoming "x 2.txt" and then "x
// 3.txt"; in archive.tar.gz the number goes before the last extension only.
TEST_F(StdioFs, CopiesTakeFreeNamesAndMoveMustBeTrue) {
  box.write("home/a/x.txt", "x");
  box.write("home/a/archive.tar.gz", "");
  fs::create_directories(box / "home/Photos");
  fs::create_directories(box / "home/Photos 2");
  start();
  EXPECT_TRUE(value("fs.copy", {{"paths", {at("a/x.txt")}}, {"to", at("a")}}).is_null());
  EXPECT_TRUE(
      value("fs.copy", {{"paths", {at("a/x.txt"), at("a/archive.tar.gz")}}, {"to", at("a")}}).is_null());
  // "true" as a string is not the boolean true, so this copies: "Photos 2" is taken, the copy
  // becomes "Photos 3" and Photos stays.
  EXPECT_TRUE(value("fs.copy", {{"paths", {at("Photos")}}, {"to", home()}, {"move", "true"}}).is_null());
  EXPECT_TRUE(box.exists("home/a/x 2.txt"));
  EXPECT_EQ(box.read("home/a/x 3.txt"), "x");
  EXPECT_TRUE(box.exists("home/a/archive.tar 2.gz"));
  EXPECT_TRUE(box.exists("home/Photos 3"));
  EXPECT_TRUE(box.exists("home/Photos"));
  // A move says where each item went, free name and all, so that it can be moved back.
  box.write("home/b/x.txt", "bx");
  // A copy replies null, while a move replies with the place each item ended at.
  EXPECT_EQ(value("fs.copy", {{"paths", {at("a/x.txt")}}, {"to", home()}, {"move", true}}),
            Json({{"placed", {at("x.txt")}}}));
  EXPECT_FALSE(box.exists("home/a/x.txt"));
  EXPECT_EQ(box.read("home/x.txt"), "x");
  // A second x.txt moved into home finds x.txt taken and is placed as "x 2.txt", as its reply
  // says.
  EXPECT_EQ(value("fs.copy", {{"paths", {at("b/x.txt")}}, {"to", home()}, {"move", true}}),
            Json({{"placed", {at("x 2.txt")}}}));
  EXPECT_EQ(box.read("home/x 2.txt"), "bx");
}

TEST_F(StdioFs, RefusedOperationsSayWhy) {
  box.write("home/a/1", "");
  box.write("home/a/b/c/d", "");
  box.write("home/taken.txt", "");
  box.write("home/other.txt", "keep");
  start();
  const char* inside = messages::kIntoItself;
  // Copying a folder into itself is refused.
  EXPECT_EQ(error("fs.copy", {{"paths", {at("a/b")}}, {"to", at("a/b")}}), inside);
  // Items are handled in order: a/1 is moved before a/b is refused, as the next two lines check,
  // so the refusal does not undo earlier items.
  EXPECT_EQ(error("fs.copy", {{"paths", {at("a/1"), at("a/b")}}, {"to", at("a/b/c")}, {"move", true}}),
            inside);
  EXPECT_TRUE(box.exists("home/a/b/c/1"));
  EXPECT_FALSE(box.exists("home/a/1"));
  // Renaming onto a taken name is refused, and so is renaming a file to its own name; the file's
  // content is kept.
  EXPECT_EQ(error("fs.rename", {{"path", at("other.txt")}, {"name", "taken.txt"}}), messages::kNameTaken);
  EXPECT_EQ(error("fs.rename", {{"path", at("other.txt")}, {"name", "other.txt"}}), messages::kNameTaken);
  EXPECT_EQ(box.read("home/other.txt"), "keep");
  // mkdir over an existing name quotes the name in its refusal.
  EXPECT_EQ(error("fs.mkdir", {{"path", home()}, {"name", "taken.txt"}}),
            "Файл или папка с таким именем уже есть: «taken.txt»");
  // A slash in a new folder's name becomes a hyphen, so "New/Folder" makes New-Folder.
  EXPECT_EQ(error("fs.mkdir", {{"path", home()}, {"name", "New/Folder"}}), "");
  EXPECT_TRUE(fs::is_directory(box / "home/New-Folder"));
  // A name of spaces and dots is replaced by the default name checked on the next line.
  EXPECT_EQ(error("fs.rename", {{"path", at("New-Folder")}, {"name", " .. "}}), "");
  EXPECT_TRUE(fs::is_directory(box / "home/Без названия"));
}

// The three items are trashed in order: the first goes, the missing one stops the run with its
// error, the last stays in place.
TEST_F(StdioFs, TrashLandsInTheFreedesktopTrashAndStopsAtTheFirstFailure) {
  box.write("home/first.txt", "1");
  box.write("home/last.txt", "2");
  start();
  EXPECT_EQ(error("fs.trash", {{"paths", {at("first.txt"), at("missing.txt"), at("last.txt")}}}),
            "Файл или папка не найдены: «missing.txt»");
  EXPECT_FALSE(box.exists("home/first.txt"));
  // The trashed file lands in the data folder's Trash with a .trashinfo file recording its former
  // path.
  EXPECT_EQ(box.read("data/Trash/files/first.txt"), "1");
  const std::string info = box.read("data/Trash/info/first.txt.trashinfo");
  EXPECT_NE(info.find("[Trash Info]"), std::string::npos);
  EXPECT_NE(info.find("Path=" + at("first.txt")), std::string::npos);
  EXPECT_TRUE(box.exists("home/last.txt"));
  // An empty list of paths succeeds with an empty array.
  EXPECT_EQ(value("fs.trash", {{"paths", Json::array()}}), Json::array());
}

// The folder holds links to itself and to its parent; the copy ends because links are copied as
// links, not followed.
TEST_F(StdioFs, CopyingAFolderWithALinkLoopEnds) {
  box.write("home/loop/file", "data");
  fs::create_symlink(".", box / "home/loop/self");
  fs::create_symlink("..", box / "home/loop/up");
  start();
  EXPECT_TRUE(value("fs.copy", {{"paths", {at("loop")}}, {"to", home()}}).is_null());
  // The copy takes the free name "loop 2" and keeps each link's own target text.
  EXPECT_EQ(fs::read_symlink(box / "home/loop 2/self"), ".");
  EXPECT_EQ(fs::read_symlink(box / "home/loop 2/up"), "..");
  EXPECT_EQ(box.read("home/loop 2/file"), "data");
}

// Videos exists, but user-dirs points it at home itself, and Pictures at a folder that is missing,
// so neither place is expected; Downloads follows user-dirs to Загрузки.
TEST_F(StdioFs, PlacesListHomeTheUserFoldersThatExistApplicationsAndVolumes) {
  for (const char* folder : {"Desktop", "Documents", "Загрузки", "Music", "Videos"}) {
    fs::create_directories(box / "home" / folder);
  }
  box.write("config/user-dirs.dirs",
            "XDG_DOWNLOAD_DIR=\"$HOME/Загрузки\"\nXDG_VIDEOS_DIR=\"$HOME/\"\nXDG_PICTURES_DIR=\"$HOME/"
            "Pictures\"\n");
  start();
  Json places = value("fs.places");
  const Json expected = Json::parse(R"([
    {"name": "Домой", "icon": "home", "path": "HOME"},
    {"name": "Рабочий стол", "icon": "desktop_windows", "path": "HOME/Desktop"},
    {"name": "Документы", "icon": "description", "path": "HOME/Documents"},
    {"name": "Загрузки", "icon": "download", "path": "HOME/Загрузки"},
    {"name": "Музыка", "icon": "music_note", "path": "HOME/Music"},
    {"name": "Программы", "icon": "apps", "path": "/usr/share/applications"}])");
  // Home, the user folders, then the applications folder come first in this order, and any entries
  // after them are volumes.
  ASSERT_GE(places.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    Json want = expected[i];
    std::string path = want["path"];
    // "HOME" at the start of an expected path stands for the sandbox home, since that path is
    // known only at run time.
    if (path.rfind("HOME", 0) == 0) {
      want["path"] = home() + path.substr(4);
    }
    EXPECT_EQ(places[i], want) << i;
  }
  // The remaining places depend on the machine's mounts, so only their icon and that their paths
  // are not links are checked.
  for (std::size_t i = expected.size(); i < places.size(); ++i) {
    EXPECT_EQ(places[i]["icon"], "hard_drive");
    EXPECT_FALSE(fs::is_symlink(places[i]["path"].get<std::string>()));
  }
}

// The sidebar and the folder's own name (xdg-user-dirs makes «Видео») agree.
TEST_F(StdioFs, TheVideosPlaceIsNamedAsTheDesktopNamesItsFolder) {
  // The Videos place is found by its icon, and its name and path come from the folder user-dirs
  // names.
  fs::create_directories(box / "home/Видео");
  box.write("config/user-dirs.dirs", "XDG_VIDEOS_DIR=\"$HOME/Видео\"\n");
  start();
  Json places = value("fs.places");
  auto videos =
      std::find_if(places.begin(), places.end(), [](const Json& p) { return p["icon"] == "movie"; });
  ASSERT_NE(videos, places.end());
  EXPECT_EQ((*videos)["name"], "Видео");
  EXPECT_EQ((*videos)["path"], home() + "/Видео");
}

// The byte 0xe9 on its own is not valid UTF-8, so the name must reach the page with U+FFFD in its
// place.
TEST_F(StdioFs, NamesThatAreNotUtf8StillGiveAValidReply) {
  box.write("home/caf\xe9.txt", "");
  start();
  // Sent and read by hand so that the raw reply line is checked to parse as JSON at all.
  lokka->send({{"id", 1}, {"method", "fs.list"}, {"args", {{"path", home()}}}});
  auto line = lokka->readLine();
  ASSERT_TRUE(line);
  auto reply = parseJson(*line);
  ASSERT_TRUE(reply);
  ASSERT_EQ((*reply)["value"]["entries"].size(), 1u);
  EXPECT_EQ((*reply)["value"]["entries"][0]["name"], "caf\uFFFD.txt");
  EXPECT_EQ(value("fs.search", {{"path", home()}, {"query", "caf"}})[0]["name"], "caf\uFFFD.txt");
}

// The page acts on a name that is not UTF-8 through the handle it was given,
// and exactly there: not on a look-alike whose name is the readable text.
TEST_F(StdioFs, ANameThatIsNotUtf8IsActedOnThroughItsHandleAndOnlyThere) {
  // The first file and the second have the same readable name, and the folder's name also holds a
  // byte that is not UTF-8.
  box.write("home/caf\xe9.txt", "bytes");
  box.write("home/caf\uFFFD.txt", "look-alike");
  box.write("home/dir\xff/inner.txt", "inner");
  start();
  // The URIs percent-encode the raw bytes of the names.
  const std::string fileUri = "file://" + home() + "/caf%E9.txt";
  const std::string dirUri = "file://" + home() + "/dir%FF";
  // A multiset, because two entries share the same readable path; only the names that are not
  // UTF-8 come with a uri, and the other gets "-".
  std::multiset<std::string> handles;
  const Json listing = value("fs.list", {{"path", home()}});
  for (const auto& entry : listing["entries"]) {
    handles.insert(entry["path"].get<std::string>() + " " + entry.value("uri", "-"));
  }
  EXPECT_EQ(handles,
            (std::multiset<std::string>{at("caf\uFFFD.txt") + " -", at("caf\uFFFD.txt") + " " + fileUri,
                                        at("dir\uFFFD") + " " + dirUri}));

  // The readable text names nothing there: refused, never mapped elsewhere.
  EXPECT_EQ(error("fs.list", {{"path", at("dir\uFFFD")}}), kNoAccess);
  // The readable form of the folder's name finds nothing, so trash and copy report it as not
  // found.
  EXPECT_EQ(error("fs.trash", {{"paths", {at("dir\uFFFD")}}}), "Файл или папка не найдены: «dir\uFFFD»");
  EXPECT_EQ(error("fs.copy", {{"paths", {at("dir\uFFFD/inner.txt")}}, {"to", home()}}),
            "Файл или папка не найдены: «inner.txt»");
  // A URI of another computer names nothing here.
  EXPECT_NE(error("fs.trash", {{"paths", {"file://elsewhere" + at("caf\uFFFD.txt")}}}), "");
  // A file URI naming another host is refused, and nothing in the folder was touched.
  EXPECT_EQ(error("fs.list", {{"path", "file://elsewhere" + home()}}), kNoAccess);
  EXPECT_TRUE(box.exists("home/dir\xff/inner.txt"));

  // Listed through its URI, the folder reports its readable path and its own uri, and no
  // parentUri.
  const Json inside = value("fs.list", {{"path", dirUri}});
  EXPECT_EQ(inside["path"], at("dir\uFFFD"));
  EXPECT_EQ(inside["uri"], dirUri);
  EXPECT_FALSE(inside.contains("parentUri"));
  ASSERT_EQ(inside["entries"].size(), 1u);
  EXPECT_EQ(inside["entries"][0]["uri"], dirUri + "/inner.txt");
  // Copying through URIs into the same folder takes the free name "inner 2.txt".
  EXPECT_TRUE(value("fs.copy", {{"paths", {dirUri + "/inner.txt"}}, {"to", dirUri}}).is_null());
  EXPECT_EQ(box.read("home/dir\xff/inner 2.txt"), "inner");
  EXPECT_TRUE(value("fs.mkdir", {{"path", dirUri}, {"name", "new"}}).is_null());
  EXPECT_TRUE(fs::is_directory(box / "home/dir\xff/new"));

  // Without a session bus the trash cannot be read back: nothing to undo with.
  EXPECT_EQ(value("fs.trash", {{"paths", {fileUri}}}), Json::array());
  EXPECT_FALSE(box.exists("home/caf\xe9.txt"));
  EXPECT_EQ(box.read("home/caf\uFFFD.txt"), "look-alike");
  // Renaming through the URI moves the folder and its content to "plain".
  EXPECT_TRUE(value("fs.rename", {{"path", dirUri}, {"name", "plain"}}).is_null());
  EXPECT_EQ(box.read("home/plain/inner.txt"), "inner");
}

// Each request depends on the one before: A is renamed to B, a new A is made, note.txt cannot take
// the name A, B goes to the trash and a new B is made.
TEST_F(StdioFs, ChangesSentTogetherTakeEffectInTheOrderSent) {
  box.write("home/note.txt", "n");
  start();
  // Sent without waiting: each depends on the one before.
  const Json requests[] = {
      {{"id", 1}, {"method", "fs.mkdir"}, {"args", {{"path", home()}, {"name", "A"}}}},
      {{"id", 2}, {"method", "fs.rename"}, {"args", {{"path", at("A")}, {"name", "B"}}}},
      {{"id", 3}, {"method", "fs.mkdir"}, {"args", {{"path", home()}, {"name", "A"}}}},
      {{"id", 4}, {"method", "fs.rename"}, {"args", {{"path", at("note.txt")}, {"name", "A"}}}},
      {{"id", 5}, {"method", "fs.trash"}, {"args", {{"paths", {at("B")}}}}},
      {{"id", 6}, {"method", "fs.mkdir"}, {"args", {{"path", home()}, {"name", "B"}}}},
  };
  // All six are sent before any reply is read.
  for (const auto& request : requests) {
    lokka->send(request);
  }
  std::map<int, Json> replies;
  for (int sent = 1; sent <= 6; ++sent) {
    // Replies are taken by id, so the order in which they arrive does not matter.
    auto reply = lokka->replyTo(sent);
    ASSERT_TRUE(reply) << sent;
    replies[sent] = *reply;
  }
  for (int done : {1, 2, 3, 5, 6}) {
    EXPECT_TRUE(replies[done].contains("value")) << replies[done].dump();
  }
  // Only the fourth fails, with the name-taken text, showing the mkdir before it had already run.
  EXPECT_EQ(replies[4].value("error", ""), messages::kNameTaken);
  EXPECT_TRUE(fs::is_directory(box / "home/A"));
  EXPECT_TRUE(fs::is_directory(box / "home/B"));
  EXPECT_EQ(box.read("home/note.txt"), "n");
  EXPECT_TRUE(fs::is_directory(box / "data/Trash/files/B"));
}

// A reply its reader has not taken yet (a listing far larger than the pipe,
// a page busy elsewhere) holds up no other request: the next one is carried
// out meanwhile, and both replies then come whole, each with its own id.
TEST_F(StdioFs, AReplyNotYetReadHoldsUpNoOtherRequest) {
  // Ten thousand entries make the listing's reply far larger than the pipe can hold.
  constexpr int kFiles = 10000;
  fs::create_directories(box / "home/many");
  for (int i = 0; i < kFiles; ++i) {
    ::close(
        ::open(at("many/file " + std::to_string(i) + ".txt").c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644));
  }
  start();
  // Nothing reads the reply yet, so its writing stops once the pipe is full.
  lokka->send({{"id", "list"}, {"method", "fs.list"}, {"args", {{"path", at("many")}}}});
  // Once the pipe holds a full default buffer, its writer waits for this reader.
  ASSERT_TRUE(test::waitFor([&] { return lokka->unread() >= 65536; }));
  // The folder must appear while the listing's reply is still unread.
  lokka->send({{"id", "made"}, {"method", "fs.mkdir"}, {"args", {{"path", home()}, {"name", "made"}}}});
  EXPECT_TRUE(test::waitFor([&] { return fs::is_directory(box / "home/made"); }));

  // Closing input lets the program finish; the full listing then arrives first, followed by the
  // mkdir reply, each with its own id, and the process exits with 0.
  lokka->closeInput();
  const auto listing = lokka->readJson();
  ASSERT_TRUE(listing);
  EXPECT_EQ((*listing)["id"], "list");
  EXPECT_EQ((*listing)["value"]["entries"].size(), static_cast<std::size_t>(kFiles));
  const auto made = lokka->readJson();
  ASSERT_TRUE(made);
  EXPECT_EQ((*made)["id"], "made");
  EXPECT_TRUE(made->contains("value")) << made->dump();
  EXPECT_EQ(lokka->waitExit(), 0);
}

}  // namespace
}  // namespace lokka
