/*
 * Exercises the file operations createFolder, renameInPlace, copyItems, copyItem, renameItem and
 * moveAcross, and the engine's copy task, on real files in a sandbox. The fixture keeps the
 * engine's own state in one sandbox and the operated files in another, so tree() lists only what
 * the operations made. Most checks compare that listing, or an error message, with a fixed value.
 * Some tests need root, an unprivileged child from test::asUnprivileged, or a second file system
 * under /dev/shm, and skip themselves when these are missing. Progress and cancellation are
 * watched through a CancelToken and CopyProgress pair, and copy tasks through engine.tasks(), with
 * the loop run until the reply arrives.
 */
#include "engine/file_ops.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <functional>

#include "common/messages.h"
#include "engine/engine.h"
#include "engine/file_copy.h"
#include "engine/messages.h"
#include "support/engine_services.h"
#include "support/loop.h"
#include "support/sandbox.h"
#include "unprivileged.h"

namespace lokka {
namespace {

namespace fs = std::filesystem;

using messages::kIntoItself;
using messages::kNameTaken;

class EngineFileOps : public ::testing::Test {
 protected:
  // `engine` is declared after `state` and `parts`, so both are already built when this
  // initialiser uses them.
  EngineFileOps() : engine(parts.environment(state), parts.services()) {}
  // Keeps the relative part as written, so a trailing "/" or a "./" component reaches the
  // operation unchanged.
  std::string at(std::string_view relative) const { return (box / relative).string(); }
  // Every path below the sandbox, with "/" after folders and "->" before link targets.
  std::set<std::string> tree() const {
    std::set<std::string> items;
    // By default the iterator does not descend through directory symlinks, so a link such as "loop
    // -> ." is listed once and never looped through.
    for (auto it = fs::recursive_directory_iterator(box.path()); it != fs::recursive_directory_iterator();
         ++it) {
      std::string item = it->path().lexically_relative(box.path()).string();
      // The symlink test comes first because is_directory follows links, and a link to a folder
      // would otherwise be listed with "/".
      if (it->is_symlink()) {
        item += " -> " + fs::read_symlink(it->path()).string();
      } else if (it->is_directory()) {
        item += "/";
      }
      items.insert(item);
    }
    return items;
  }

  test::Sandbox state;
  test::Sandbox box;
  test::EngineParts parts;
  Engine engine;
};

// Maps success to "", so one EXPECT_EQ checks both the outcome and the message.
std::string messageOf(const Result<void>& outcome) { return outcome ? "" : outcome.error().message; }

TEST_F(EngineFileOps, MkdirCleansTheNameAndNeverNumbers) {
  // The "/" inside the name becomes "-". A parent path with a trailing slash is accepted, and a
  // blank name gets the default name.
  EXPECT_EQ(messageOf(createFolder(box.path().string(), "New/Folder")), "");
  EXPECT_EQ(messageOf(createFolder(box.path().string() + "/", "  ")), "");
  EXPECT_EQ(tree(), (std::set<std::string>{"New-Folder/", "Без названия/"}));
  // "New:Folder" cleans to the same "New-Folder". Because that name is taken, the call is refused
  // instead of being numbered to "New-Folder 2".
  EXPECT_EQ(messageOf(createFolder(box.path().string(), "New:Folder")),
            "Файл или папка с таким именем уже есть: «New-Folder»");
  // A missing parent folder is reported by its last path component.
  EXPECT_EQ(messageOf(createFolder(at("missing"), "x")), "Файл или папка не найдены: «missing»");
  EXPECT_EQ(tree().size(), 2u);
}

TEST_F(EngineFileOps, RenameNeverReplaces) {
  box.write("a.txt", "a");
  box.write("b.txt", "b");
  // Renaming onto an existing name, onto the item's own name, or onto a name that only becomes
  // taken after trimming spaces is refused, and b.txt keeps its content.
  EXPECT_EQ(messageOf(renameInPlace(at("a.txt"), "b.txt")), kNameTaken);
  EXPECT_EQ(messageOf(renameInPlace(at("a.txt"), "a.txt")), kNameTaken);
  EXPECT_EQ(messageOf(renameInPlace(at("a.txt"), " b.txt ")), kNameTaken);
  EXPECT_EQ(box.read("b.txt"), "b");
  // A change of case alone is a different name here, so the rename goes through.
  EXPECT_EQ(messageOf(renameInPlace(at("a.txt"), "A.txt")), "");
  box.write("folder/x", "");
  EXPECT_EQ(messageOf(renameInPlace(at("folder/"), "May/June")), "");
  EXPECT_EQ(tree(), (std::set<std::string>{"A.txt", "b.txt", "May-June/", "May-June/x"}));
  EXPECT_EQ(messageOf(renameInPlace(at("gone"), "x")), "Файл или папка не найдены: «gone»");
}

// Trace: the first copy of x.txt into its own folder gives "x 2.txt". The next call gives "x
// 3.txt" and "archive.tar 2.gz", with the number placed before the last extension only. The move
// then renames x.txt itself to "x 4.txt".
TEST_F(EngineFileOps, CopiesAndMovesTakeTheNextFreeName) {
  box.write("a/x.txt", "x");
  box.write("a/archive.tar.gz", "");
  EXPECT_EQ(messageOf(copyItems({at("a/x.txt")}, at("a"), false)), "");
  EXPECT_EQ(messageOf(copyItems({at("a/x.txt"), at("a/archive.tar.gz")}, at("a"), false)), "");
  EXPECT_EQ(box.read("a/x 3.txt"), "x");
  // Moving into the folder that holds the item renames it to the next number.
  EXPECT_EQ(messageOf(copyItems({at("a/x.txt")}, at("a"), true)), "");
  EXPECT_EQ(tree(), (std::set<std::string>{"a/", "a/x 2.txt", "a/x 3.txt", "a/x 4.txt", "a/archive.tar.gz",
                                           "a/archive.tar 2.gz"}));
  // An empty list of items succeeds and does nothing.
  EXPECT_EQ(messageOf(copyItems({}, at("a"), false)), "");
}

TEST_F(EngineFileOps, NoFolderGoesInsideItself) {
  box.write("a/1", "");
  box.write("a/b/c/d", "");
  fs::create_directory(box / "a/bc");
  fs::create_symlink(box / "a/b", box / "to b");
  // Each destination resolves to a/b or below it: the folder itself, a child, a trailing slash, a
  // "./" component, and a path through the symlink "to b". All are refused for both copy and move.
  const std::vector<std::string> refused = {at("a/b"), at("a/b/c"), at("a/b/"), at("a/./b/c"), at("to b/c")};
  for (const auto& to : refused) {
    for (bool move : {false, true}) {
      EXPECT_EQ(messageOf(copyItems({at("a/b")}, to, move)), kIntoItself) << to;
    }
  }
  EXPECT_EQ(messageOf(copyItems({at("a/b/")}, at("a/b/c"), false)), kIntoItself);
  // Every folder lies below "/", so copying the root anywhere is refused.
  EXPECT_EQ(messageOf(copyItems({"/"}, at("a"), false)), kIntoItself);
  const auto before = tree();
  // The test is on whole components: bc is not inside b.
  EXPECT_EQ(messageOf(copyItems({at("a/b")}, at("a/bc"), false)), "");
  // Items before the refused one are done and stay so.
  EXPECT_EQ(messageOf(copyItems({at("a/1"), at("a/b"), at("a/1")}, at("a/b/c"), false)), kIntoItself);
  auto after = before;
  after.insert({"a/bc/b/", "a/bc/b/c/", "a/bc/b/c/d", "a/b/c/1"});
  EXPECT_EQ(tree(), after);
  // A link is the link: moving it below what it points to is fine.
  EXPECT_EQ(messageOf(copyItems({at("to b")}, at("a/b/c"), true)), "");
  EXPECT_TRUE(fs::is_symlink(box / "a/b/c/to b"));
}

// Copying a folder keeps symlinks as symlinks, even dangling or self-referring ones, and keeps
// fifos as fifos. It also keeps modification times to the nanosecond and permission bits.
TEST_F(EngineFileOps, FolderCopyKeepsLinksTimesAndPermissions) {
  box.write("src/file", "content");
  box.write("src/inner/deep", "");
  fs::create_symlink(".", box / "src/loop");
  fs::create_symlink("../src", box / "src/inner/up");
  fs::create_symlink("/nowhere", box / "src/dangling");
  ::mkfifo(at("src/pipe").c_str(), 0600);
  ::chmod(at("src/file").c_str(), 0640);
  ::chmod(at("src/inner").c_str(), 0550);
  // UTIME_OMIT in the first slot leaves the access time as it is, and the second slot sets the
  // modification time.
  const struct timespec old[2] = {{0, UTIME_OMIT}, {1600000000, 123456789}};
  for (const char* item : {"src/file", "src/inner", "src"}) {
    ::utimensat(AT_FDCWD, at(item).c_str(), old, 0);
  }
  ::utimensat(AT_FDCWD, at("src/loop").c_str(), old, AT_SYMLINK_NOFOLLOW);

  // "src" already exists in the destination ".", so the copy is named "src 2".
  ASSERT_EQ(messageOf(copyItems({at("src")}, at("."), false)), "");
  const std::set<std::string> copied = {"src 2/",
                                        "src 2/file",
                                        "src 2/inner/",
                                        "src 2/inner/deep",
                                        "src 2/inner/up -> ../src",
                                        "src 2/loop -> .",
                                        "src 2/dangling -> /nowhere"};
  // Each entry is looked up on its own, because tree() also lists the originals and the copied
  // pipe.
  for (const auto& item : copied) {
    EXPECT_EQ(tree().count(item), 1u) << item;
  }
  struct stat pipe;
  ASSERT_EQ(::lstat(at("src 2/pipe").c_str(), &pipe), 0);
  EXPECT_TRUE(S_ISFIFO(pipe.st_mode));
  EXPECT_EQ(box.read("src 2/file"), "content");
  // lstat is used so that the link "loop" is checked for its own time, not for the time of the
  // folder it points to.
  for (const char* item : {"src 2/file", "src 2/inner", "src 2", "src 2/loop"}) {
    struct stat info;
    ASSERT_EQ(::lstat(at(item).c_str(), &info), 0);
    EXPECT_EQ(info.st_mtim.tv_sec, 1600000000) << item;
    EXPECT_EQ(info.st_mtim.tv_nsec, 123456789) << item;
  }
  struct stat info;
  ::stat(at("src 2/file").c_str(), &info);
  EXPECT_EQ(info.st_mode & 0777, 0640u);
  ::stat(at("src 2/inner").c_str(), &info);
  EXPECT_EQ(info.st_mode & 0777, 0550u);
  // A pipe given directly is copied as a pipe too, never opened.
  EXPECT_EQ(messageOf(copyItems({at("src/pipe")}, at("."), false)), "");
  ASSERT_EQ(::lstat(at("pipe").c_str(), &pipe), 0);
  EXPECT_TRUE(S_ISFIFO(pipe.st_mode));
}

// A v2 file capability granting CAP_SETUID, as setcap cap_setuid+ep writes it.
bool giveSetuidCapability(const std::string& path) {
  const std::uint32_t value[5] = {0x02000001, 1u << 7, 0, 0, 0};
  // Returns false wherever the attribute cannot be set, for example without root or without
  // extended attribute support. The test only checks the capability if setting it worked.
  return ::setxattr(path.c_str(), "security.capability", value, sizeof value, 0) == 0;
}

// When root copies a file it does not fully own, the setuid and setgid bits and any file
// capability are dropped and the umask applies. Its own file keeps its mode. Trace: "tool" 06777
// becomes 0777 & ~022 = 0755. "shared" keeps its sticky bit, becoming 01755. "own" keeps 04777.
// "own-group" loses only setgid, because its group is another user's, and becomes 04770 with no
// umask applied.
TEST_F(EngineFileOps, ACopyOfSomeoneElsesFileLosesItsPrivileges) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "needs root to own files as another user";
  }
  // A fixed umask makes the expected modes independent of the runner's umask. It is restored after
  // the copies.
  const mode_t oldMask = ::umask(022);
  const uid_t other = test::kNobody;
  struct Case {
    std::string_view name;
    mode_t kind;
    uid_t owner;
    gid_t group;
    mode_t mode;
    mode_t copied;
  } cases[] = {
      {.name = "tool", .kind = S_IFREG, .owner = other, .group = other, .mode = 06777, .copied = 0755},
      {.name = "shared", .kind = S_IFDIR, .owner = other, .group = other, .mode = 07777, .copied = 01755},
      {.name = "pipe", .kind = S_IFIFO, .owner = other, .group = other, .mode = 06666, .copied = 0644},
      {.name = "own", .kind = S_IFREG, .owner = 0, .group = 0, .mode = 04777, .copied = 04777},
      {.name = "own-group", .kind = S_IFREG, .owner = 0, .group = other, .mode = 06770, .copied = 04770},
  };
  fs::create_directory(box / "in");
  for (const auto& c : cases) {
    const std::string path = at("in/" + std::string(c.name));
    if (c.kind == S_IFDIR) {
      fs::create_directory(path);
    } else if (c.kind == S_IFIFO) {
      ::mkfifo(path.c_str(), 0600);
    } else {
      box.write("in/" + std::string(c.name), "#!/bin/sh\n");
    }
    ASSERT_EQ(::chown(path.c_str(), c.owner, c.group), 0);
    ASSERT_EQ(::chmod(path.c_str(), c.mode), 0);
  }
  const bool capability = giveSetuidCapability(at("in/tool"));
  // Item by item, and once more inside a copied folder.
  for (const auto& c : cases) {
    // Each item is copied to the sandbox root, where its name is free. The folder copy below lands
    // in "in 2" because "in" exists.
    ASSERT_EQ(messageOf(copyItems({at("in/" + std::string(c.name))}, box.path().string(), false)), "");
  }
  ASSERT_EQ(messageOf(copyItems({at("in")}, box.path().string(), false)), "");
  ::umask(oldMask);
  for (const auto& c : cases) {
    for (const std::string folder : {"", "in 2/"}) {
      struct stat info;
      ASSERT_EQ(::lstat(at(folder + std::string(c.name)).c_str(), &info), 0) << folder << c.name;
      EXPECT_EQ(info.st_mode & 07777, c.copied) << folder << c.name;
    }
  }
  if (capability) {
    // A negative result means the copy carries no capability attribute.
    EXPECT_LT(::getxattr(at("tool").c_str(), "security.capability", nullptr, 0), 0);
    EXPECT_LT(::getxattr(at("in 2/tool").c_str(), "security.capability", nullptr, 0), 0);
  }
  // The same from the other side: the user's copy of root's tool.
  const std::string rootTool = at("in/own");
  ::chmod(box.path().c_str(), 0755);
  ::chmod(at("in").c_str(), 0755);
  fs::create_directory(box / "mine");
  EXPECT_TRUE(test::asUnprivileged(
      [&] {
        struct stat info;
        ::umask(022);
        return copyItems({rootTool}, at("mine"), false) && ::lstat(at("mine/own").c_str(), &info) == 0 &&
               (info.st_mode & 07777) == 0755;
      },
      {box / "mine"}));
}

// Each error names the last component of the path it is about: the missing destination, the
// missing source, or, for copyItem and renameItem, the missing parent of the target and not the
// file.
TEST_F(EngineFileOps, ErrorsNameTheItemTheyAreAbout) {
  box.write("a/x.txt", "x");
  box.write("file.txt", "");
  fs::create_directory(box / "closed");
  struct Case {
    const char* name;
    std::function<Result<void>()> run;
    const char* message;
  };
  const Case cases[] = {
      {"copy into a missing folder", [&] { return copyItems({at("a/x.txt")}, at("missing"), false); },
       "Файл или папка не найдены: «missing»"},
      {"move into a missing folder", [&] { return copyItems({at("a/x.txt")}, at("missing"), true); },
       "Файл или папка не найдены: «missing»"},
      {"copy into a file", [&] { return copyItems({at("a/x.txt")}, at("file.txt"), false); },
       "Это не папка: «file.txt»"},
      {"copy of a missing item", [&] { return copyItems({at("a/gone.txt")}, at("a"), false); },
       "Файл или папка не найдены: «gone.txt»"},
      {"file into a folder that vanished", [&] { return copyItem(at("a/x.txt"), at("missing/x.txt")); },
       "Файл или папка не найдены: «missing»"},
      {"rename into a folder that vanished", [&] { return renameItem(at("a/x.txt"), at("missing/x.txt")); },
       "Файл или папка не найдены: «missing»"},
      {"mkdir in a missing folder", [&] { return createFolder(at("missing/deeper"), "x"); },
       "Файл или папка не найдены: «deeper»"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(messageOf(c.run()), c.message) << c.name;
  }
  // A folder closed to writing is named, not the file that was to go in.
  ::chmod(at("closed").c_str(), 0555);
  ::chmod(box.path().c_str(), 0755);
  const std::string source = at("a/x.txt");
  const std::string closed = at("closed");
  EXPECT_TRUE(test::asUnprivileged(
      [&] { return messageOf(copyItems({source}, closed, false)) == "Нет прав доступа: «closed»"; }));
  // After the refused copy, nothing has been left in "closed" or anywhere else.
  EXPECT_EQ(tree(), (std::set<std::string>{"a/", "a/x.txt", "closed/", "file.txt"}));
}

// A fresh folder on another file system than the sandbox's, removed at the
// end; empty when there is none to write to.
class OtherFileSystem {
 public:
  // The sandbox and /dev/shm are compared by device number. mkdtemp fills in the X's of `pattern`
  // in place and returns null on failure, in which case `path` stays empty.
  explicit OtherFileSystem(const fs::path& here) {
    struct stat mine;
    struct stat shm;
    char pattern[] = "/dev/shm/lokka-test-XXXXXX";
    if (::stat(here.c_str(), &mine) == 0 && ::stat("/dev/shm", &shm) == 0 && mine.st_dev != shm.st_dev &&
        ::access("/dev/shm", W_OK) == 0 && ::mkdtemp(pattern)) {
      path = pattern;
    }
  }
  ~OtherFileSystem() {
    if (!path.empty()) {
      std::error_code ignored;
      // The error_code overload does not throw, which matters inside a destructor.
      fs::remove_all(path, ignored);
    }
  }
  std::string path;
};

// lstat makes a symlink count as a link, not as whatever it points to.
bool isKind(const std::string& path, mode_t kind) {
  struct stat info;
  return ::lstat(path.c_str(), &info) == 0 && (info.st_mode & S_IFMT) == kind;
}

// Makes a socket file at `path` as a server does, and closes it again.
void makeSocket(const std::string& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  // Zero-initialising the address means that a path shorter than sun_path, as the assert requires,
  // ends with a terminating NUL.
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  ASSERT_LT(path.size(), sizeof address.sun_path);
  std::copy(path.begin(), path.end(), address.sun_path);
  // bind creates the socket file. Closing the descriptor leaves that file on disk.
  EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ::close(fd);
}

// rename cannot cross file systems, so moving into /dev/shm has to copy every kind of item,
// including fifos and sockets, keep the times and modes, and then remove the source.
TEST_F(EngineFileOps, MoveToAnotherFileSystemCopiesEveryKindOfItemThenRemoves) {
  OtherFileSystem other(box.path());
  if (other.path.empty()) {
    GTEST_SKIP() << "no second writable file system at /dev/shm";
  }
  box.write("Photos/a.jpg", "jpeg");
  fs::create_symlink("a.jpg", box / "Photos/latest");
  ASSERT_EQ(::mkfifo(at("Photos/inbox").c_str(), 0600), 0);
  ::chmod(at("Photos/inbox").c_str(), 0620);
  makeSocket(at("Photos/s"));
  const struct timespec old[2] = {{0, UTIME_OMIT}, {1500000000, 0}};
  ::utimensat(AT_FDCWD, at("Photos/a.jpg").c_str(), old, 0);

  EXPECT_EQ(messageOf(copyItems({at("Photos")}, other.path, true)), "");
  EXPECT_FALSE(box.exists("Photos"));
  const std::string moved = other.path + "/Photos";
  EXPECT_EQ(test::readFile(moved + "/a.jpg"), "jpeg");
  EXPECT_EQ(fs::read_symlink(moved + "/latest"), "a.jpg");
  // Pipes and sockets hold nothing on disk; a move that dropped them lost them.
  EXPECT_TRUE(isKind(moved + "/inbox", S_IFIFO));
  EXPECT_TRUE(isKind(moved + "/s", S_IFSOCK));
  struct stat info;
  ::stat((moved + "/a.jpg").c_str(), &info);
  EXPECT_EQ(info.st_mtim.tv_sec, 1500000000);
  ::stat((moved + "/inbox").c_str(), &info);
  EXPECT_EQ(info.st_mode & 0777, 0620u);
}

// Making a device node needs privilege. Unprivileged, the move fails on "null", leaves no target,
// and keeps every source item, including a.txt, which comes before "null" in the listing.
TEST_F(EngineFileOps, AMoveThatMayNotMakeADeviceLeavesTheSourceWhole) {
  OtherFileSystem other(box.path());
  if (other.path.empty() || ::geteuid() != 0) {
    GTEST_SKIP() << "needs root to make a device, and a second writable file system at /dev/shm";
  }
  box.write("Dev/a.txt", "a");
  ASSERT_EQ(::mknod(at("Dev/null").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
  box.write("Dev/z.txt", "z");
  ::chmod(box.path().c_str(), 0755);
  const std::string source = at("Dev");
  const std::string target = other.path + "/Dev";
  // Without the right to make devices the move fails and keeps everything.
  EXPECT_TRUE(test::asUnprivileged(
      [&] {
        auto refused = moveAcross(source, target);
        return !refused &&
               refused.error().message ==
                   "Не удалось создать особый файл (канал, сокет или устройство): «null»" &&
               !fs::exists(target);
      },
      {other.path}));
  EXPECT_EQ(tree(), (std::set<std::string>{"Dev/", "Dev/a.txt", "Dev/null", "Dev/z.txt"}));
  // With it, the device moves like the rest.
  EXPECT_EQ(messageOf(moveAcross(source, target)), "");
  EXPECT_TRUE(isKind(target + "/null", S_IFCHR));
  EXPECT_EQ(test::readFile(target + "/z.txt"), "z");
  EXPECT_FALSE(box.exists("Dev"));
}

// secret has mode 0, so the unprivileged child cannot read it. The move fails naming "secret",
// leaves no target behind, and removes nothing from src.
TEST_F(EngineFileOps, FailedCrossCopyLeavesTheSourceWholeAndNoHalfCopy) {
  box.write("src/a", "a");
  box.write("src/secret", "s");
  box.write("src/z", "z");
  fs::create_directory(box / "dst");
  ::chmod(at("src/secret").c_str(), 0);
  const std::string source = at("src");
  const std::string target = at("dst/src");
  // The owner may still read a file of mode 0 as root only, hence the
  // unprivileged child; it owns the folders so that it may write there.
  ::chmod(box.path().c_str(), 0755);
  bool failedCleanly = test::asUnprivileged(
      [&] {
        auto moved = moveAcross(source, target);
        struct stat info;
        return !moved && moved.error().message == "Нет прав доступа: «secret»" &&
               ::lstat(target.c_str(), &info) != 0 && ::access((source + "/a").c_str(), F_OK) == 0;
      },
      {box.path() / "src", box.path() / "dst", box.path() / "src/a", box.path() / "src/z"});
  EXPECT_TRUE(failedCleanly);
  EXPECT_EQ(tree(), (std::set<std::string>{"dst/", "src/", "src/a", "src/secret", "src/z"}));
}

// Counts a copy's progress as its worker tells it; cancels once `after` whole
// bytes have been written, as a press on the button would between two reports.
struct Watched {
  CancelToken cancel;
  // Stays -1 until the first callback reports the total. The default cancelAfter of INT64_MAX
  // means the copy is never cancelled.
  int64_t total = -1;
  int64_t done = 0;
  int64_t cancelAfter = INT64_MAX;
  // The first callback receives the total byte count and the second the running count of bytes
  // written. Cancelling inside the second callback is how a mid-copy cancel is simulated.
  CopyProgress progress{[this](int64_t bytes) { total = bytes; },
                        [this](int64_t bytes) {
                          done = bytes;
                          if (done >= cancelAfter) {
                            cancel.cancel();
                          }
                        }};
};

TEST_F(EngineFileOps, ProgressCountsTheBytesAndACancelLeavesOnlyWholeFiles) {
  for (int i = 0; i < 10; ++i) {
    box.write("many/" + std::to_string(i), std::string(1000, 'a'));
  }
  box.write("big", std::string(20 << 20, 'b'));
  fs::create_directories(box / "to");

  Watched whole;
  ASSERT_EQ(messageOf(copyItems({at("many"), at("big")}, at("to"), false, &whole.cancel, &whole.progress)),
            "");
  // The total is 10 × 1000 + 20 MiB = 10,000 + 20,971,520 = 20,981,520 bytes, and once the copy
  // ends all of them are reported as written.
  EXPECT_EQ(whole.total, 10 * 1000 + (20 << 20));
  EXPECT_EQ(whole.done, whole.total);

  // Between files: the third one done, no fourth begun.
  Watched between;
  // The third file brings the running count to 3000, which triggers the cancel. The count stays at
  // 3000 and exactly three whole files reach "many 2", the name used because "to/many" exists from
  // the first copy.
  between.cancelAfter = 3000;
  EXPECT_EQ(messageOf(copyItems({at("many")}, at("to"), false, &between.cancel, &between.progress)),
            commonmessage::kCancelled);
  EXPECT_EQ(between.done, 3000);
  std::size_t kept = 0;
  for (const auto& item : fs::directory_iterator(box / "to/many 2")) {
    EXPECT_EQ(test::readFile(item.path()), std::string(1000, 'a')) << item.path();
    ++kept;
  }
  EXPECT_EQ(kept, 3u);

  // Within a file: the part written goes, under its final name or any other.
  Watched within;
  // The cancel comes at the first report inside the 20 MiB file. The partial file is removed, so
  // the tree is the same as before.
  within.cancelAfter = 1;
  const auto before = tree();
  EXPECT_EQ(messageOf(copyItems({at("big")}, at("to"), false, &within.cancel, &within.progress)),
            commonmessage::kCancelled);
  EXPECT_GT(within.done, 0);
  EXPECT_EQ(tree(), before);
}

TEST_F(EngineFileOps, ACopyIsATaskTheUserCanFollow) {
  box.write("src/a", std::string(3000, 'a'));
  box.write("src/inner/b", std::string(500, 'b'));
  box.write("x.txt", "12345");
  fs::create_directories(box / "to");
  fs::create_directories(box / "other");
  struct Case {
    const char* name;
    std::vector<std::string> paths;
    std::string to;
    bool move;
    TaskInfo ended;  // id left out
    std::string reply;
  };
  // Each expected TaskInfo has bytes done before the total. A folder copy ends with 3500 of 3500
  // bytes. A move by rename moves no bytes, so it shows 0 and 0. The failed copy of 5-byte x.txt
  // ends with 0 of 5. The second case moves the "to/src" that the first case made, so the order of
  // the cases matters.
  const Case cases[] = {
      {"a folder copied",
       {at("src")},
       at("to"),
       false,
       {"", "copy", "Копирование: src", 3500, 3500, "done", ""},
       ""},
      {"two items moved by renaming",
       {at("to/src"), at("x.txt")},
       at("other"),
       true,
       {"", "move", "Перемещение: 2 элемента", 0, 0, "done", ""},
       ""},
      {"a copy into a missing folder",
       {at("other/x.txt")},
       at("missing"),
       false,
       {"", "copy", "Копирование: x.txt", 0, 5, "error", "Файл или папка не найдены: «missing»"},
       "Файл или папка не найдены: «missing»"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<Result<Json>> reply;
    // The reply comes later from the loop, and by then the task has already left the "active"
    // state.
    engine.local().copy(c.paths, c.to, c.move, [&](Result<Json> outcome) {
      // The task has ended by the time the reply goes.
      EXPECT_NE(engine.tasks().list().front().status, "active");
      reply = std::move(outcome);
    });
    ASSERT_FALSE(engine.tasks().list().empty());
    // front() is the task just started, so the newest task comes first in the list.
    const std::string id = engine.tasks().list().front().id;
    EXPECT_EQ(engine.tasks().list().front().status, "active");
    // One idle-sleep inhibition is held for the running task and released when it ends.
    EXPECT_EQ(parts.inhibitor.held, 1) << "no idle sleep while it runs";
    ASSERT_TRUE(test::runLoopUntil([&] { return reply.has_value(); }));
    EXPECT_EQ(reply->ok() ? "" : reply->error().message, c.reply);
    if (reply->ok() && c.move) {
      // Where each went, for the page to move it back.
      Json placed = Json::array();
      for (const auto& path : c.paths) {
        placed.push_back(c.to + "/" + fs::path(path).filename().string());
      }
      EXPECT_EQ(reply->value(), Json({{"placed", placed}}));
    } else if (reply->ok()) {
      EXPECT_EQ(reply->value(), Json(nullptr));
    }
    TaskInfo ended = c.ended;
    // Task ids are generated, so the expected record takes the real id before it is compared.
    ended.id = id;
    EXPECT_EQ(engine.tasks().list().front(), ended);
    EXPECT_EQ(parts.inhibitor.held, 0);
  }
  EXPECT_EQ(parts.inhibitor.reasons.front(), messages::kCopyActivity);
  EXPECT_EQ(box.read("other/src/inner/b"), std::string(500, 'b'));
  // The page may take a finished copy off the list.
  engine.tasks().dismiss(engine.tasks().list().front().id);
  EXPECT_EQ(engine.tasks().list().size(), 2u);
}

// The cancel is requested at once, but the task stays "active" until the worker notices it. It
// then ends "cancelled" with the cancelled message and releases the inhibition. Each copied file
// holds its own name as content, so the loop checks that every file kept is whole.
TEST_F(EngineFileOps, ACancelledCopyEndsCancelledWithOnlyWholeFiles) {
  constexpr int kFiles = 3000;
  for (int i = 0; i < kFiles; ++i) {
    box.write("many/" + std::to_string(i), std::to_string(i));
  }
  fs::create_directories(box / "to");
  std::optional<Result<Json>> reply;
  engine.local().copy({at("many")}, at("to"), false,
                      [&](Result<Json> outcome) { reply = std::move(outcome); });
  const std::string id = engine.tasks().list().front().id;
  engine.tasks().cancel(id);
  EXPECT_EQ(engine.tasks().list().front().status, "active") << "until the worker stops";
  ASSERT_TRUE(test::runLoopUntil([&] { return reply.has_value(); }));
  ASSERT_FALSE(reply->ok());
  EXPECT_EQ(reply->error().message, commonmessage::kCancelled);
  EXPECT_EQ(engine.tasks().list().front().status, "cancelled");
  EXPECT_EQ(engine.tasks().list().front().error, commonmessage::kCancelled);
  EXPECT_FALSE(engine.tasks().running(id));
  EXPECT_EQ(parts.inhibitor.held, 0);
  int kept = 0;
  // The cancel may land before the destination folder is even created, so its absence is allowed.
  if (fs::exists(box / "to/many")) {
    for (const auto& item : fs::directory_iterator(box / "to/many")) {
      EXPECT_EQ(test::readFile(item.path()), item.path().filename().string());
      ++kept;
    }
  }
  EXPECT_LT(kept, kFiles);
}

}  // namespace
}  // namespace lokka
