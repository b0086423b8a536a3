// Uploads and downloads through `lokka --stdio` against real rclone and Apache servers,
// and a scripted one for answers rclone never gives.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "engine/messages.h"
#include "support/dav_servers.h"
#include "support/loop.h"
#include "support/multistatus.h"
#include "support/process.h"
#include "support/sandbox.h"
#include "support/scripted_server.h"

namespace lokka {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using test::DavServer;
using test::DavServerKind;

class StdioTransfer : public ::testing::Test {
 protected:
  void SetUp() override { restart(); }
  // A fresh program with the same support folder, and `extra` in its environment.
  void restart(const std::map<std::string, std::string>& extra = {}) {
    lokka.reset();
    std::map<std::string, std::string> environment{{"LOKKA_SUPPORT", (sandbox / "support").string()},
                                                   {"HOME", (sandbox / "home").string()},
                                                   {"XDG_CONFIG_HOME", (sandbox / "config").string()},
                                                   {"XDG_DATA_HOME", (sandbox / "data").string()},
                                                   {"DBUS_SESSION_BUS_ADDRESS", "disabled:"}};
    environment.insert(extra.begin(), extra.end());
    lokka = std::make_unique<test::StdioProcess>(environment);
  }
  void saveServer(const std::string& url, const std::string& user, const std::string& password) {
    auto reply = lokka->call(next++, "servers.save",
                             {{"id", "S"}, {"url", url}, {"user", user}, {"password", password}});
    ASSERT_TRUE(reply && (*reply)["value"] == "S");
  }
  void saveServer(const DavServer& server) { saveServer(server.baseUrl(), server.user(), server.password()); }
  // Starts a transfer; the reply comes at once, before any byte moved (an
  // upload's task appears once its files have been listed).
  void start(const std::string& method, const Json& paths, const std::string& to,
             const Json& more = Json::object()) {
    earlier.clear();
    for (const auto& task : tasks()) {
      earlier.insert(task["id"].get<std::string>());
    }
    Json args = {{"server", "S"}, {"paths", paths}, {"to", to}};
    args.update(more);
    auto reply = lokka->call(next++, method, args);
    ASSERT_TRUE(reply);
    ASSERT_EQ((*reply)["value"], nullptr) << reply->dump();
  }
  Json tasks() {
    auto reply = lokka->call(next++, "state");
    return reply ? (*reply)["value"]["tasks"] : Json();
  }
  // Polls the task list until the newest task is the one the last start made
  // and `ready` holds for it; gives the list, or null on timeout.
  Json newest(const std::function<bool(const Json&)>& ready, std::chrono::seconds timeout = 60s) {
    Json found;
    test::waitFor(
        [&] {
          Json list = tasks();
          if (!list.empty() && !earlier.contains(list[0]["id"].get<std::string>()) && ready(list[0])) {
            found = list;
          }
          return !found.is_null();
        },
        timeout);
    return found;
  }
  // The newest task once it has ended.
  Json finished(std::chrono::seconds timeout = 60s) {
    Json list = newest([](const Json& task) { return task["status"] != "active"; }, timeout);
    return list.is_null() ? Json() : list[0];
  }
  // State events until the newest task ends, in order.
  std::vector<Json> stateEventsUntilEnd(std::chrono::seconds timeout = 60s) {
    std::vector<Json> events;
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
      auto line = lokka->readJson(1s);
      if (!line || !line->contains("event")) {
        continue;
      }
      const Json& list = (*line)["payload"]["tasks"];
      if (list.empty()) {
        continue;  // sent before the task was made
      }
      events.push_back(*line);
      if (!list.empty() && list[0]["status"] != "active") {
        break;
      }
    }
    return events;
  }
  std::set<std::string> tree(const fs::path& root) const {
    std::set<std::string> items;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
      items.insert(it->path().lexically_relative(root).string() + (it->is_directory() ? "/" : ""));
    }
    return items;
  }
  static void makeSparse(const fs::path& path, off_t size) {
    fs::create_directories(path.parent_path());
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, size), 0);
    ::close(fd);
  }

  // Download temporaries anywhere below the sandbox.
  std::vector<std::string> leftovers() const {
    std::vector<std::string> found;
    for (const auto& item : fs::recursive_directory_iterator(sandbox.path())) {
      if (item.path().filename().string().starts_with(".lokka-download")) {
        found.push_back(item.path().string());
      }
    }
    return found;
  }

  test::Sandbox sandbox;
  std::unique_ptr<test::StdioProcess> lokka;
  int next = 1;
  std::set<std::string> earlier;  // task ids before the last start
};

std::string entry(const std::string& href, bool dir, int64_t size = 0) {
  return test::propfindResponse(href, dir,
                                "<d:getcontentlength>" + std::to_string(size) + "</d:getcontentlength>");
}

TEST_F(StdioTransfer, UploadOneFileAndAFolderTree) {
  auto server = DavServer::start(DavServerKind::rclone);
  server->makeDir("docs");
  saveServer(*server);
  sandbox.write("local/report.pdf", "pdf!");
  start("transfer.upload", {(sandbox / "local/report.pdf").string()}, "docs");
  Json one = finished();
  EXPECT_EQ(one["title"], "report.pdf");
  EXPECT_EQ(one["kind"], "upload");
  EXPECT_EQ(one["status"], "done") << one.dump();
  EXPECT_EQ(one["done"], 4);
  EXPECT_EQ(test::readFile(server->dataDir() / "docs/report.pdf"), "pdf!");

  sandbox.write("local/Photos/a.jpg", "aaa");
  sandbox.write("local/Photos/2020/b.jpg", "bb");
  sandbox.write("local/Photos/.hidden", "h");
  fs::create_directories(sandbox / "local/Photos/empty");
  fs::create_symlink(sandbox / "local/report.pdf", sandbox / "local/Photos/link.pdf");
  start("transfer.upload", {(sandbox / "local/Photos").string(), (sandbox / "local/gone").string()},
        "/docs/");
  Json tree = finished();
  EXPECT_EQ(tree["title"], "Отправка: 3 файлов");
  EXPECT_EQ(tree["status"], "done") << tree.dump();
  EXPECT_EQ(tree["total"], 6);
  EXPECT_EQ(this->tree(server->dataDir() / "docs"),
            (std::set<std::string>{"report.pdf", "Photos/", "Photos/a.jpg", "Photos/.hidden", "Photos/2020/",
                                   "Photos/2020/b.jpg"}));

  // A folder with a single file is titled with its relative path; nothing left, no task.
  sandbox.write("local/Solo/only.txt", "1");
  start("transfer.upload", {(sandbox / "local/Solo").string()}, "");
  EXPECT_EQ(finished()["title"], "Solo/only.txt");
  EXPECT_TRUE(fs::exists(server->dataDir() / "Solo/only.txt"));
  size_t listed = tasks().size();
  start("transfer.upload", {(sandbox / "local/nothing-here").string()}, "docs");
  EXPECT_EQ(tasks().size(), listed);
}

// A cut pasted on a server: the originals go to the trash only once every
// file arrived, and all stay when one did not.
TEST_F(StdioTransfer, AMovedUploadTrashesTheOriginalsOnlyWhenEveryFileArrived) {
  auto server = DavServer::start(DavServerKind::rclone);
  server->makeDir("docs");
  server->writeFile("blocker.txt", "a file where a folder should be");
  saveServer(*server);
  sandbox.write("local/a.txt", "a");
  sandbox.write("local/Tree/b.txt", "bb");
  sandbox.write("local/Tree/deeper/c.txt", "ccc");
  const Json both = {(sandbox / "local/a.txt").string(), (sandbox / "local/Tree").string()};
  // The home and data folders every user has: GLib trashes only with both.
  fs::create_directories(sandbox / "home");
  fs::create_directories(sandbox / "data");

  start("transfer.upload", both, "blocker.txt", {{"move", true}});
  Json failed = finished();
  EXPECT_EQ(failed["status"], "error") << failed.dump();
  EXPECT_TRUE(failed["error"].get<std::string>().ends_with(". Файлы на компьютере остались на месте"))
      << failed.dump();
  EXPECT_EQ(tree(sandbox / "local"),
            (std::set<std::string>{"a.txt", "Tree/", "Tree/b.txt", "Tree/deeper/", "Tree/deeper/c.txt"}));
  EXPECT_FALSE(fs::exists(sandbox / "data/Trash/files"));

  start("transfer.upload", both, "docs", {{"move", true}});
  Json moved = finished();
  EXPECT_EQ(moved["status"], "done") << moved.dump();
  EXPECT_EQ(tree(server->dataDir() / "docs"),
            (std::set<std::string>{"a.txt", "Tree/", "Tree/b.txt", "Tree/deeper/", "Tree/deeper/c.txt"}));
  EXPECT_EQ(tree(sandbox / "local"), std::set<std::string>{});
  EXPECT_EQ(test::readFile(sandbox / "data/Trash/files/Tree/deeper/c.txt"), "ccc");
  EXPECT_EQ(test::readFile(sandbox / "data/Trash/files/a.txt"), "a");
}

// An upload asks for each remote folder once; a folder deleted on the server
// while the upload runs is made again for the next file that goes there.
TEST_F(StdioTransfer, AFileBelowANameThatIsNotUtf8IsSentThroughItsHandle) {
  auto server = DavServer::start(DavServerKind::rclone);
  saveServer(*server);
  sandbox.write("local/dir\xff/inner.txt", "inner");
  start("transfer.upload", {"file://" + (sandbox / "local").string() + "/dir%FF/inner.txt"}, "");
  Json task = finished();
  EXPECT_EQ(task["status"], "done") << task.dump();
  EXPECT_EQ(test::readFile(server->dataDir() / "inner.txt"), "inner");
}

TEST_F(StdioTransfer, AFolderDeletedOnTheServerMidTransferIsMadeAgain) {
  auto server = DavServer::start(DavServerKind::rclone);
  saveServer(*server);
  // Three selections, sent in this order: A/first.txt, four large files in
  // B, which fill every place in flight, and A/last.txt.
  sandbox.write("one/A/first.txt", "first");
  for (const char* name : {"big1.bin", "big2.bin", "big3.bin", "big4.bin"}) {
    makeSparse(sandbox / "two/B" / name, 100 << 20);
  }
  sandbox.write("three/A/last.txt", "last");
  start("transfer.upload",
        {(sandbox / "one/A").string(), (sandbox / "two/B").string(), (sandbox / "three/A").string()}, "up");
  // While the large files are on their way, the folder of the first file goes:
  // only once that file stands at its name, since its MOVE would otherwise
  // find the folder gone (rclone: 403) and fail it rather than the next file.
  ASSERT_FALSE(newest([](const Json& task) { return task["done"].get<int64_t>() > 5; }).is_null());
  ASSERT_TRUE(test::waitFor([&] { return fs::exists(server->dataDir() / "up/A/first.txt"); }, 60s));
  fs::remove_all(server->dataDir() / "up/A");
  Json task = finished();
  ASSERT_EQ(task["status"], "done") << task.dump();
  EXPECT_EQ(tree(server->dataDir() / "up"),
            (std::set<std::string>{"A/", "A/last.txt", "B/", "B/big1.bin", "B/big2.bin", "B/big3.bin",
                                   "B/big4.bin"}));
  EXPECT_EQ(test::readFile(server->dataDir() / "up/A/last.txt"), "last");
}

TEST_F(StdioTransfer, ProgressRisesToTheTotalInCoalescedEvents) {
  DavServer& server = DavServer::shared(DavServerKind::rclone);
  saveServer(server);
  makeSparse(sandbox / "local/big.bin", 200 << 20);
  start("transfer.upload", {(sandbox / "local/big.bin").string()}, "progress");
  std::vector<Json> events = stateEventsUntilEnd();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back()["payload"]["tasks"][0]["status"], "done");
  int64_t last = -1;
  for (const auto& event : events) {
    int64_t done = event["payload"]["tasks"][0]["done"];
    EXPECT_GE(done, last);
    EXPECT_LE(done, int64_t{200} << 20);
    last = done;
  }
  EXPECT_EQ(last, int64_t{200} << 20);
  EXPECT_EQ(fs::file_size(server.dataDir() / "progress/big.bin"), uintmax_t{200} << 20);
}

TEST_F(StdioTransfer, DownloadMergesIntoExistingFoldersWithoutOverwriting) {
  auto server = DavServer::start(DavServerKind::rclone);
  server->writeFile("docs/Photos/a.jpg", "remote a");
  server->writeFile("docs/Photos/2020/b.jpg", "remote b");
  server->makeDir("docs/Photos/empty");
  server->writeFile("docs/single.txt", "s");
  server->makeDir("hollow/inner/deeper");
  saveServer(*server);
  sandbox.write("down/Photos/a.jpg", "mine");
  start("transfer.download", {"docs/Photos", "docs/single.txt", "docs/not-there"},
        (sandbox / "down").string());
  Json task = finished();
  EXPECT_EQ(task["title"], "Скачивание: 3");
  EXPECT_EQ(task["status"], "done") << task.dump();
  EXPECT_EQ(task["total"], 17);
  EXPECT_EQ(tree(sandbox / "down"),
            (std::set<std::string>{"Photos/", "Photos/a.jpg", "Photos/a 2.jpg", "Photos/2020/",
                                   "Photos/2020/b.jpg", "Photos/empty/", "single.txt"}));
  EXPECT_EQ(sandbox.read("down/Photos/a.jpg"), "mine");
  EXPECT_EQ(sandbox.read("down/Photos/a 2.jpg"), "remote a");
  // The remote modification time comes along.
  struct stat local {};
  struct stat remote {};
  ::stat((sandbox / "down/single.txt").c_str(), &local);
  ::stat((server->dataDir() / "docs/single.txt").c_str(), &remote);
  EXPECT_EQ(local.st_mtim.tv_sec, remote.st_mtim.tv_sec);
  // A downloaded file gets the usual mode, not its temporary file's private one.
  mode_t mask = ::umask(0);
  ::umask(mask);
  EXPECT_EQ(local.st_mode & 0777, 0666 & ~mask);

  // Empty folders come down as they are, at every level.
  start("transfer.download", {"hollow"}, (sandbox / "down2").string());
  Json empty = finished();
  EXPECT_EQ(empty["title"], "hollow");
  EXPECT_EQ(empty["status"], "done");
  EXPECT_EQ(empty["total"], 0);
  EXPECT_EQ(tree(sandbox / "down2"),
            (std::set<std::string>{"hollow/", "hollow/inner/", "hollow/inner/deeper/"}));
}

class StdioTransferOnEachServer : public StdioTransfer,
                                  public ::testing::WithParamInterface<DavServerKind> {};

// Russian users name their server's folders in Russian and type the address so.
TEST_P(StdioTransferOnEachServer, AnAddressWithACyrillicFolderWorksAsTyped) {
  auto server = DavServer::start(GetParam());
  server->writeFile("папка/отчёт.txt", "report");
  server->writeFile("папка/вложенная/ж.txt", "zh");
  const std::string url = server->baseUrl() + "папка/";
  auto checked = lokka->call(next++, "servers.test",
                             {{"url", url}, {"user", server->user()}, {"password", server->password()}});
  ASSERT_TRUE(checked);
  // Neither server reports its free space.
  EXPECT_EQ((*checked)["value"], (Json{{"ok", true}, {"free", nullptr}})) << checked->dump();
  saveServer(url, server->user(), server->password());

  auto listing = lokka->call(next++, "remote.list", {{"server", "S"}, {"path", ""}});
  ASSERT_TRUE(listing && listing->contains("value")) << (listing ? listing->dump() : "no reply");
  std::set<std::pair<std::string, std::string>> children;
  for (const auto& child : (*listing)["value"]["entries"]) {
    children.emplace(child["name"], child["path"]);
  }
  EXPECT_EQ(children, (std::set<std::pair<std::string, std::string>>{{"вложенная", "вложенная"},
                                                                     {"отчёт.txt", "отчёт.txt"}}))
      << listing->dump();

  sandbox.write("local/туда.txt", "there and back");
  start("transfer.upload", {(sandbox / "local/туда.txt").string()}, "вложенная");
  EXPECT_EQ(finished()["status"], "done");
  EXPECT_EQ(test::readFile(server->dataDir() / "папка/вложенная/туда.txt"), "there and back");

  start("transfer.download", {"вложенная", "отчёт.txt"}, (sandbox / "down").string());
  Json task = finished();
  ASSERT_EQ(task["status"], "done") << task.dump();
  EXPECT_EQ(tree(sandbox / "down"),
            (std::set<std::string>{"вложенная/", "вложенная/ж.txt", "вложенная/туда.txt", "отчёт.txt"}));
  EXPECT_EQ(sandbox.read("down/вложенная/туда.txt"), "there and back");
  EXPECT_EQ(sandbox.read("down/отчёт.txt"), "report");
}

// A server has no trash: an upload replaces nothing there unless asked to
// for that very name, and then a folder merges into the one there.
TEST_P(StdioTransferOnEachServer, AnUploadReplacesATakenNameOnlyWhenAskedTo) {
  auto server = DavServer::start(GetParam());
  saveServer(*server);
  server->writeFile("docs/отчёт.pdf", "old report");
  server->writeFile("docs/Photos/a.jpg", "old a");
  server->writeFile("docs/Photos 2/keep.txt", "a numbered folder there already");
  sandbox.write("local/отчёт.pdf", "new report");
  sandbox.write("local/Photos/a.jpg", "new a");
  sandbox.write("local/Photos/b.jpg", "new b");
  const Json paths = {(sandbox / "local/отчёт.pdf").string(), (sandbox / "local/Photos").string()};
  const fs::path docs = server->dataDir() / "docs";

  // Not asked: both are kept, the new ones under numbered names.
  start("transfer.upload", paths, "docs");
  ASSERT_EQ(finished()["status"], "done");
  EXPECT_EQ(tree(docs),
            (std::set<std::string>{"Photos/", "Photos/a.jpg", "Photos 2/", "Photos 2/keep.txt", "Photos 3/",
                                   "Photos 3/a.jpg", "Photos 3/b.jpg", "отчёт.pdf", "отчёт 2.pdf"}));
  EXPECT_EQ(test::readFile(docs / "отчёт.pdf"), "old report");
  EXPECT_EQ(test::readFile(docs / "отчёт 2.pdf"), "new report");
  EXPECT_EQ(test::readFile(docs / "Photos/a.jpg"), "old a");

  // Skipped: nothing of either is sent.
  server->clear();
  server->writeFile("docs/отчёт.pdf", "old report");
  server->writeFile("docs/Photos/a.jpg", "old a");
  start("transfer.upload", paths, "docs", {{"onConflict", {{"отчёт.pdf", "skip"}, {"Photos", "skip"}}}});
  ASSERT_EQ(finished()["status"], "done");
  EXPECT_EQ(tree(docs), (std::set<std::string>{"Photos/", "Photos/a.jpg", "отчёт.pdf"}));
  EXPECT_EQ(test::readFile(docs / "Photos/a.jpg"), "old a");

  // Replaced: the file in place, the folder merged with its same names replaced.
  start("transfer.upload", paths, "docs",
        {{"onConflict", {{"отчёт.pdf", "replace"}, {"Photos", "replace"}}}});
  ASSERT_EQ(finished()["status"], "done");
  EXPECT_EQ(tree(docs), (std::set<std::string>{"Photos/", "Photos/a.jpg", "Photos/b.jpg", "отчёт.pdf"}));
  EXPECT_EQ(test::readFile(docs / "отчёт.pdf"), "new report");
  EXPECT_EQ(test::readFile(docs / "Photos/a.jpg"), "new a");

  // A file never replaces a folder of its name: asked to, it keeps both.
  server->writeFile("other/отчёт.pdf/inside.txt", "a folder's file");
  start("transfer.upload", {(sandbox / "local/отчёт.pdf").string()}, "other",
        {{"onConflict", {{"отчёт.pdf", "replace"}}}});
  Json task = finished();
  ASSERT_EQ(task["status"], "done") << task.dump();
  EXPECT_EQ(tree(server->dataDir() / "other"),
            (std::set<std::string>{"отчёт.pdf/", "отчёт.pdf/inside.txt", "отчёт 2.pdf"}));
}

INSTANTIATE_TEST_SUITE_P(Servers, StdioTransferOnEachServer, ::testing::ValuesIn(test::kEveryDavServer),
                         [](const auto& instance) { return std::string(test::nameOf(instance.param)); });

TEST_F(StdioTransfer, CancelStopsTheFileInFlightAndLeavesNothingUnderItsFinalName) {
  DavServer& server = DavServer::shared(DavServerKind::rclone);
  saveServer(server);
  makeSparse(sandbox / "local/huge.bin", off_t{4} << 30);
  makeSparse(server.dataDir() / "remote/huge.bin", off_t{4} << 30);
  struct Case {
    const char* method;
    std::string path;
    std::string to;
    fs::path finalName;
  };
  const Case cases[] = {
      {"transfer.upload", (sandbox / "local/huge.bin").string(), "up", server.dataDir() / "up/huge.bin"},
      {"transfer.download", "remote/huge.bin", (sandbox / "down").string(), sandbox / "down/huge.bin"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method);
    start(c.method, {c.path}, c.to);
    // Cancel once bytes are moving.
    Json moving = newest([](const Json& task) { return task["done"] > 0; }, 30s);
    ASSERT_FALSE(moving.is_null()) << c.method;
    std::string id = moving[0]["id"];
    ASSERT_EQ((*lokka->call(next++, "task.cancel", {{"id", id}}))["value"], nullptr);
    Json task = finished(20s);
    EXPECT_EQ(task["status"], "cancelled") << c.method << task.dump();
    // The file did not arrive, so none of it counts as sent.
    EXPECT_EQ(task["done"], 0) << c.method << task.dump();
    EXPECT_FALSE(fs::exists(c.finalName)) << c.method;
  }
  EXPECT_FALSE(fs::exists(sandbox / "down")) << "no folder made and no partial download left either";
  EXPECT_EQ(tree(server.dataDir() / "up"), std::set<std::string>{}) << "the temporary file is deleted";
}

// Quitting cancels an upload as the cancel button does, and waits a moment
// for its temporary file to be deleted.
TEST_F(StdioTransfer, QuittingDuringAnUploadLeavesNoTemporaryFileOnTheServer) {
  auto server = DavServer::start(DavServerKind::rclone);
  saveServer(*server);
  makeSparse(sandbox / "local/huge.bin", off_t{4} << 30);
  start("transfer.upload", {(sandbox / "local/huge.bin").string()}, "");
  ASSERT_FALSE(newest([](const Json& task) { return task["done"] > 0; }, 30s).is_null());
  lokka->closeInput();
  EXPECT_EQ(lokka->waitExit(20s), 0);
  EXPECT_EQ(tree(server->dataDir()), std::set<std::string>{});
}

// Our temporary files are no one's data: listings and downloads pass them
// over. Only a file named as an upload names its temporary copy is one.
TEST_F(StdioTransfer, TemporaryUploadFilesAreNeitherListedNorDownloaded) {
  DavServer& server = DavServer::shared(DavServerKind::rclone);
  saveServer(server);
  server.writeFile("parts/x.txt", "x");
  server.writeFile("parts/x.txt.lokka-part", "half of a newer x");
  server.writeFile("parts/inner/y.bin.lokka-part", "half of y");
  server.writeFile("parts/.lokka-part", "no upload names a file so");
  server.writeFile("parts/notes.lokka-part.txt", "not ours");
  server.writeFile("parts/folder.lokka-part/z.txt", "a folder is never ours");
  const std::set<std::string> shown = {".lokka-part", "folder.lokka-part", "inner", "notes.lokka-part.txt",
                                       "x.txt"};

  auto listing = lokka->call(next++, "remote.list", {{"server", "S"}, {"path", "parts"}});
  ASSERT_TRUE(listing && listing->contains("value")) << (listing ? listing->dump() : "no reply");
  std::set<std::string> names;
  for (const auto& child : (*listing)["value"]["entries"]) {
    names.insert(child["name"]);
  }
  EXPECT_EQ(names, shown);

  start("transfer.download", {"parts"}, (sandbox / "down").string());
  ASSERT_EQ(finished()["status"], "done");
  EXPECT_EQ(tree(sandbox / "down/parts"),
            (std::set<std::string>{".lokka-part", "folder.lokka-part/", "folder.lokka-part/z.txt", "inner/",
                                   "notes.lokka-part.txt", "x.txt"}));
}

TEST_F(StdioTransfer, DismissingARunningTaskTakesItOffTheListForGood) {
  DavServer& server = DavServer::shared(DavServerKind::rclone);
  saveServer(server);
  makeSparse(sandbox / "local/dismissed.bin", off_t{300} << 20);
  start("transfer.upload", {(sandbox / "local/dismissed.bin").string()}, "dismissed");
  Json list = newest([](const Json&) { return true; });
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]["status"], "active");
  ASSERT_EQ((*lokka->call(next++, "task.dismiss", {{"id", list[0]["id"]}}))["value"], nullptr);
  EXPECT_TRUE(tasks().empty());
  // The worker goes on to its end, and its record never comes back.
  EXPECT_TRUE(test::waitFor([&] { return fs::exists(server.dataDir() / "dismissed/dismissed.bin"); }, 30s));
  EXPECT_EQ(fs::file_size(server.dataDir() / "dismissed/dismissed.bin"), uintmax_t{300} << 20);
  std::this_thread::sleep_for(200ms);
  EXPECT_TRUE(tasks().empty());
  for (const char* method : {"task.cancel", "task.dismiss"}) {
    EXPECT_EQ((*lokka->call(next++, method, {{"id", "no such task"}}))["value"], nullptr) << method;
  }
}

TEST_F(StdioTransfer, LocalFailuresAreToldInRussian) {
  DavServer& server = DavServer::shared(DavServerKind::rclone);
  server.writeFile("local-failure/a.txt", "a");
  saveServer(server);
  sandbox.write("blocker", "a file where a folder should be");
  start("transfer.download", {"local-failure/a.txt"}, (sandbox / "blocker/inside").string());
  Json task = finished();
  EXPECT_EQ(task["status"], "error");
  EXPECT_EQ(task["error"], "Не удалось создать папку: Это не папка");

  // No folder, or a relative one, is refused as the local operations refuse
  // it, rather than filling whatever folder the process runs in.
  auto here = [] {
    std::set<std::string> names;
    for (const auto& item : fs::directory_iterator(fs::current_path())) {
      names.insert(item.path().filename().string());
    }
    return names;
  };
  auto before = here();
  for (const char* to : {"", "relative/folder"}) {
    start("transfer.download", {"local-failure/a.txt"}, to);
    Json refused = finished();
    EXPECT_EQ(refused["status"], "error") << to;
    EXPECT_EQ(refused["error"], "Файл или папка не найдены") << to;
  }
  EXPECT_EQ(here(), before) << "nothing lands in the folder the process runs in";
}

TEST_F(StdioTransfer, EachFinishedFileCountsInFullBeforeTheNextFails) {
  // The first file goes through whole, the second (empty) is refused at once:
  // the task keeps `done` where it was, which must be the first file's size.
  constexpr int64_t kFirst = int64_t{4} << 20;
  const std::string body(kFirst, 'x');
  test::ScriptedServer server([&](const test::RecordedRequest& request) {
    if (request.method == "PROPFIND") {
      return test::ScriptedAnswer::http(207, test::multistatus({test::propfindResponse("/dav/", true),
                                                                entry("/dav/first.bin", false, kFirst),
                                                                entry("/dav/second.bin", false, 0)}));
    }
    // The upload sends "first 2.bin", the listing having "first.bin" already.
    bool first = request.target.find("first") != std::string::npos;
    if (request.method == "GET") {
      return first ? test::ScriptedAnswer::http(200, body) : test::ScriptedAnswer::http(404);
    }
    if (request.method == "PUT") {
      return test::ScriptedAnswer::http(first ? 201 : 507);
    }
    return test::ScriptedAnswer::http(201);
  });
  saveServer(server.url("/dav/"), "u", "p");
  sandbox.write("local/first.bin", body);
  sandbox.write("local/second.bin", "");
  struct Case {
    const char* method;
    Json paths;
    std::string to;
    const char* error;
  };
  const Case cases[] = {
      {"transfer.download",
       {"first.bin", "second.bin"},
       (sandbox / "down").string(),
       "Не найдено на сервере"},
      {"transfer.upload",
       {(sandbox / "local/first.bin").string(), (sandbox / "local/second.bin").string()},
       "",
       "На сервере не хватает места"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method);
    start(c.method, c.paths, c.to);
    Json task = finished();
    EXPECT_EQ(task["status"], "error") << c.method;
    EXPECT_EQ(task["error"], c.error) << c.method;
    EXPECT_EQ(task["total"], kFirst) << c.method;
    EXPECT_EQ(task["done"], kFirst) << c.method;
  }
}

TEST_F(StdioTransfer, EntriesThatClimbOutOfTheTargetAreNeverWritten) {
  test::ScriptedServer server([](const test::RecordedRequest& request) {
    if (request.method == "PROPFIND" && request.headers.count("depth") &&
        request.headers.at("depth") == "0") {
      return test::ScriptedAnswer::http(207, test::multistatus({entry("/dav/docs/", true)}));
    }
    if (request.method == "PROPFIND") {
      return test::ScriptedAnswer::http(
          207, test::multistatus({entry("/dav/docs/", true), entry("/dav/docs/ok.txt", false, 2),
                                  entry("/dav/docs/..%2F..%2Fevil.txt", false, 4),
                                  entry("/dav/docs/..%2Fup.txt", false, 2)}));
    }
    if (request.method == "GET") {
      return test::ScriptedAnswer::http(200,
                                        request.target.find("ok.txt") != std::string::npos ? "ok" : "evil");
    }
    return test::ScriptedAnswer::http(404);
  });
  saveServer(server.url("/dav/"), "u", "p");
  start("transfer.download", {"docs"}, (sandbox / "a/b/target").string());
  Json task = finished();
  EXPECT_EQ(task["status"], "done") << task.dump();
  EXPECT_EQ(tree(sandbox / "a"),
            (std::set<std::string>{"b/", "b/target/", "b/target/docs/", "b/target/docs/ok.txt"}));
}

// The selection is read off the main loop: a request that follows an upload
// of a large tree is answered before the tree has even been listed.
TEST_F(StdioTransfer, AnUploadOfALargeTreeDoesNotHoldUpTheNextRequest) {
  for (int i = 0; i < 4000; ++i) {
    sandbox.write("local/Big/" + std::to_string(i % 40) + "/" + std::to_string(i) + ".txt", "x");
  }
  const int upload = next++;
  const int state = next++;
  lokka->sendRaw(
      dumpJson({{"id", upload},
                {"method", "transfer.upload"},
                {"args", {{"server", "S"}, {"paths", {(sandbox / "local/Big").string()}}, {"to", ""}}}}) +
      "\n" + dumpJson({{"id", state}, {"method", "state"}}) + "\n");
  auto started = lokka->replyTo(upload);
  ASSERT_TRUE(started);
  EXPECT_EQ((*started)["value"], nullptr);
  auto answered = lokka->replyTo(state);
  ASSERT_TRUE(answered);
  EXPECT_EQ((*answered)["value"]["tasks"], Json::array()) << "answered before the upload's files were listed";
  // No server "S" was saved: once listed, the upload ends with that.
  Json task = finished();
  EXPECT_EQ(task["title"], messages::uploadTitle(4000));
  EXPECT_EQ(task["total"], 4000);
  EXPECT_EQ(task["error"], messages::kServerNotFound);
}

TEST_F(StdioTransfer, AServerFailureEndsTheTaskWithItsMessage) {
  test::ScriptedServer server([](const test::RecordedRequest& request) {
    if (request.method == "PUT") {
      return test::ScriptedAnswer::http(507);
    }
    return test::ScriptedAnswer::http(201);
  });
  saveServer(server.url("/dav/"), "u", "p");
  sandbox.write("local/a.txt", "a");
  sandbox.write("local/b.txt", "b");
  start("transfer.upload", {(sandbox / "local/a.txt").string(), (sandbox / "local/b.txt").string()}, "docs");
  Json task = finished();
  EXPECT_EQ(task["status"], "error");
  EXPECT_EQ(task["error"], "На сервере не хватает места");
  // What the server may have kept of the refused file goes, as after a cancel.
  std::set<std::string> put;
  std::set<std::string> deleted;
  for (const auto& request : server.requests()) {
    if (request.method == "PUT" || request.method == "DELETE") {
      (request.method == "PUT" ? put : deleted).insert(request.target);
    }
  }
  EXPECT_TRUE(put.contains("/dav/docs/a.txt.lokka-part") || put.contains("/dav/docs/b.txt.lokka-part"));
  EXPECT_EQ(deleted, put);

  start("transfer.upload", {(sandbox / "local/a.txt").string()}, "docs");
  lokka->call(next++, "servers.remove", {{"id", "S"}});
  start("transfer.download", {"x"}, (sandbox / "d").string());
  Json unknown = finished();
  EXPECT_EQ(unknown["status"], "error");
  EXPECT_EQ(unknown["error"], messages::kServerNotFound);
}

// The server dies mid-file, which drops the connection as a broken link
// would; the retries then find it gone for good.
TEST_F(StdioTransfer, ADroppedConnectionEndsTheTaskWithNothingUnderTheFinalName) {
  for (const bool upload : {true, false}) {
    SCOPED_TRACE(upload ? "upload" : "download");
    auto server = DavServer::start(DavServerKind::rclone);
    restart({{"LOKKA_RETRY_DELAY_SCALE", "0"}});
    saveServer(*server);
    if (upload) {
      makeSparse(sandbox / "local/huge.bin", off_t{4} << 30);
      start("transfer.upload", {(sandbox / "local/huge.bin").string()}, "up");
    } else {
      makeSparse(server->dataDir() / "remote/huge.bin", off_t{4} << 30);
      start("transfer.download", {"remote/huge.bin"}, (sandbox / "down").string());
    }
    ASSERT_FALSE(newest([](const Json& task) { return task["done"] > 0; }, 30s).is_null());
    server->stop();
    Json task = finished();
    EXPECT_EQ(task["status"], "error") << task.dump();
    EXPECT_EQ(task["error"], "Сервер не отвечает");
    EXPECT_LT(task["done"].get<int64_t>(), int64_t{4} << 30);
    EXPECT_FALSE(fs::exists(server->dataDir() / "up/huge.bin"));
    EXPECT_FALSE(fs::exists(sandbox / "down"));
    EXPECT_EQ(leftovers(), std::vector<std::string>{});
  }
}

// A file-size limit stands for a full disk (and is what a FAT disk gives a
// file over 4 GiB): the write fails, and the program must live to say so.
TEST_F(StdioTransfer, ADownloadThatCannotBeWrittenFailsClearlyAndLeavesNoPartialFile) {
  DavServer& server = DavServer::shared(DavServerKind::rclone);
  server.writeFile("limit/big.bin", std::string(size_t{3} << 20, 'b'));
  saveServer(server);
  const rlimit limit{1 << 20, 1 << 20};
  ASSERT_EQ(::prlimit(lokka->pid(), RLIMIT_FSIZE, &limit, nullptr), 0);
  start("transfer.download", {"limit/big.bin"}, (sandbox / "down").string());
  Json task = finished();
  EXPECT_EQ(task["status"], "error") << task.dump() << lokka->errorOutput();
  EXPECT_EQ(task["error"], "Не удалось записать файл: Файл слишком велик для этого диска");
  EXPECT_FALSE(fs::exists(sandbox / "down"));
  EXPECT_EQ(leftovers(), std::vector<std::string>{});
  // The program goes on serving.
  EXPECT_TRUE(lokka->call(next++, "state").has_value());
}

// The no-data rule, shortened for the test through the environment: a server
// that takes a request and then sends nothing more ends the task.
TEST_F(StdioTransfer, AServerThatStopsSendingEndsTheTaskAsNotAnswering) {
  restart({{"LOKKA_NO_DATA_TIMEOUT", "1"}, {"LOKKA_RETRY_DELAY_SCALE", "0"}});
  test::ScriptedServer server([](const test::RecordedRequest& request) {
    if (request.method == "PROPFIND") {
      return test::ScriptedAnswer::http(207, test::multistatus({test::propfindResponse("/dav/", true),
                                                                entry("/dav/f.bin", false, 100000)}));
    }
    test::ScriptedAnswer silent;
    silent.hang = true;
    if (request.method == "GET") {
      // Part of the body, then nothing. One byte: curl judges "no data" on the
      // average of the last five seconds, which more would keep up that long.
      silent.bytes = "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\nx";
    }
    return request.method == "MKCOL" ? test::ScriptedAnswer::http(201) : silent;
  });
  saveServer(server.url("/dav/"), "u", "p");
  // Empty for the same reason: the PUT still waits for an answer that never comes.
  sandbox.write("local/up.txt", "");
  struct Case {
    const char* method;
    std::string path;
    std::string to;
  };
  const Case cases[] = {
      {"transfer.download", "f.bin", (sandbox / "down").string()},
      {"transfer.upload", (sandbox / "local/up.txt").string(), "folder"},
  };
  // Both at once: each runs out its retries, a timeout every time.
  for (const auto& c : cases) {
    start(c.method, {c.path}, c.to);
  }
  Json ended;
  test::waitFor(
      [&] {
        Json list = tasks();
        if (list.size() == 2 && list[0]["status"] != "active" && list[1]["status"] != "active") {
          ended = list;
        }
        return !ended.is_null();
      },
      120s);
  ASSERT_FALSE(ended.is_null());
  for (const auto& task : ended) {
    EXPECT_EQ(task["status"], "error") << task.dump();
    EXPECT_EQ(task["error"], "Сервер не отвечает");
  }
  EXPECT_FALSE(fs::exists(sandbox / "down"));
  EXPECT_EQ(leftovers(), std::vector<std::string>{});
}

}  // namespace
}  // namespace lokka

namespace lokka {
namespace {

// A transfer that waits to try again says so on its task, and a cancel then
// ends it at once with nothing left: no temporary file on the server (the
// upload's is deleted) or on disk (the download's partial file is gone).
TEST_F(StdioTransfer, ACancelWhileWaitingToRetryEndsAtOnceAndLeavesNothing) {
  std::atomic<int> gets{0};
  test::ScriptedServer server([&](const test::RecordedRequest& request) {
    if (request.method == "PROPFIND") {
      return test::ScriptedAnswer::http(207, test::multistatus({test::propfindResponse("/dav/", true),
                                                                entry("/dav/f.bin", false, 100000)}));
    }
    if (request.method == "DELETE") {
      return test::ScriptedAnswer::http(204);
    }
    // A download first gets part of the file, so that there is something to leave behind.
    if (request.method == "GET" && gets++ == 0) {
      return test::ScriptedAnswer{
          "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\nETag: \"e\"\r\n\r\n" + std::string(5000, 'x'), true};
    }
    return test::ScriptedAnswer::http(429, {}, {"Retry-After: 40"});
  });
  saveServer(server.url("/dav/"), "u", "p");
  sandbox.write("local/up.txt", "going up");
  const std::pair<const char*, std::string> cases[] = {
      {"transfer.upload", (sandbox / "local/up.txt").string()},
      {"transfer.download", "f.bin"},
  };
  for (const auto& [method, path] : cases) {
    SCOPED_TRACE(method);
    start(method, {path}, method == std::string("transfer.upload") ? "" : (sandbox / "down").string());
    Json waiting = newest([](const Json& task) { return task["retryIn"] == 40; });
    ASSERT_FALSE(waiting.is_null());
    ASSERT_EQ((*lokka->call(next++, "task.cancel", {{"id", waiting[0]["id"]}}))["value"], nullptr);
    Json task = finished(20s);
    EXPECT_EQ(task["status"], "cancelled") << task.dump();
    EXPECT_EQ(task["retryIn"], 0);
  }
  auto requests = server.requests();
  EXPECT_TRUE(std::any_of(requests.begin(), requests.end(), [](const test::RecordedRequest& request) {
    return request.method == "DELETE" && request.target == "/dav/up.txt.lokka-part";
  }));
  EXPECT_FALSE(fs::exists(sandbox / "down"));
  EXPECT_EQ(leftovers(), std::vector<std::string>{});
}

// Dropped connections cost a wait and the rest of the file, not the transfer
// (the waits shortened for the test through the environment).
TEST_F(StdioTransfer, DroppedConnectionsAreRetriedAndDownloadsResume) {
  restart({{"LOKKA_RETRY_DELAY_SCALE", "0"}});
  const std::string body = std::string(3000, 'a') + std::string(3000, 'b');
  std::atomic<int> gets{0};
  std::atomic<int> puts{0};
  test::ScriptedServer server([&](const test::RecordedRequest& request) {
    if (request.method == "PROPFIND") {
      return test::ScriptedAnswer::http(
          207, test::multistatus({test::propfindResponse("/dav/", true), entry("/dav/f.bin", false, 6000)}));
    }
    if (request.method == "GET") {
      if (gets++ == 0) {
        return test::ScriptedAnswer{
            "HTTP/1.1 200 OK\r\nContent-Length: 6000\r\nETag: \"e\"\r\n\r\n" + body.substr(0, 3000), true};
      }
      return test::ScriptedAnswer::http(206, body.substr(3000), {"Content-Range: bytes 3000-5999/6000"});
    }
    if (request.method == "PUT" && puts++ == 0) {
      return test::ScriptedAnswer{"", true};
    }
    return test::ScriptedAnswer::http(201);
  });
  saveServer(server.url("/dav/"), "u", "p");
  sandbox.write("local/up.txt", "going up");
  start("transfer.upload", {(sandbox / "local/up.txt").string()}, "");
  EXPECT_EQ(finished()["status"], "done");
  start("transfer.download", {"f.bin"}, (sandbox / "down").string());
  Json task = finished();
  EXPECT_EQ(task["status"], "done") << task.dump();
  EXPECT_EQ(sandbox.read("down/f.bin"), body);
  std::vector<std::string> seen;
  for (const auto& request : server.requests()) {
    if (request.method != "PROPFIND") {
      seen.push_back(request.method + " " + request.target + " " +
                     (request.headers.contains("range") ? request.headers.at("range") : ""));
    }
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"PUT /dav/up.txt.lokka-part ", "PUT /dav/up.txt.lokka-part ",
                                            "MOVE /dav/up.txt.lokka-part ", "GET /dav/f.bin ",
                                            "GET /dav/f.bin bytes=3000-"}));
}

}  // namespace
}  // namespace lokka

namespace lokka {
namespace {

// Files below `root` by relative path, with their bytes.
std::map<std::string, std::string> contents(const fs::path& root) {
  std::map<std::string, std::string> files;
  for (const auto& item : fs::recursive_directory_iterator(root)) {
    if (item.is_regular_file()) {
      files[item.path().lexically_relative(root).string()] = test::readFile(item.path());
    }
  }
  return files;
}

// Many small files over several folders go up and come down several at once,
// each one whole and where it belongs.
TEST_F(StdioTransfer, ManySmallFilesGoUpAndComeDownWhole) {
  DavServer& server = DavServer::shared(DavServerKind::rclone);
  saveServer(server);
  std::map<std::string, std::string> sent;
  for (int i = 0; i < 120; ++i) {
    std::string rel =
        "Tree/" + std::to_string(i % 7) + "/" + std::to_string(i % 3) + "/f" + std::to_string(i);
    // Sizes differ, so that a body landing under another file's name shows.
    sent[rel] =
        std::string(static_cast<size_t>(i * 37 % 5000), static_cast<char>('a' + i % 26)) + std::to_string(i);
    sandbox.write("local/" + rel, sent[rel]);
  }
  start("transfer.upload", {(sandbox / "local/Tree").string()}, "many");
  Json up = finished();
  ASSERT_EQ(up["status"], "done") << up.dump();
  EXPECT_EQ(up["done"], up["total"]);
  EXPECT_EQ(contents(server.dataDir() / "many"), sent);

  start("transfer.download", {"many/Tree"}, (sandbox / "down").string());
  Json down = finished();
  ASSERT_EQ(down["status"], "done") << down.dump();
  EXPECT_EQ(down["done"], down["total"]);
  EXPECT_EQ(contents(sandbox / "down"), sent);
  EXPECT_EQ(leftovers(), std::vector<std::string>{});
}

// A cancel while four files are in flight stops all four: no temporary file
// is left on the server or on disk, and nothing stands under a final name.
TEST_F(StdioTransfer, ACancelWithFourFilesInFlightLeavesNoTemporaryFiles) {
  DavServer& server = DavServer::shared(DavServerKind::rclone);
  saveServer(server);
  Json local = Json::array();
  Json remote = Json::array();
  for (const char* name : {"a.bin", "b.bin", "c.bin", "d.bin", "e.bin"}) {
    makeSparse(sandbox / "local" / name, off_t{2} << 30);
    makeSparse(server.dataDir() / "four" / name, off_t{2} << 30);
    local.push_back((sandbox / "local" / name).string());
    remote.push_back(std::string("four/") + name);
  }
  auto count = [](const fs::path& folder, std::string_view mark) {
    size_t found = 0;
    if (fs::exists(folder)) {
      for (const auto& item : fs::recursive_directory_iterator(folder)) {
        found += item.path().filename().string().find(mark) != std::string::npos;
      }
    }
    return found;
  };
  struct Case {
    const char* method;
    Json paths;
    std::string to;
    fs::path landing;  // where the temporary files appear
    std::string mark;
  };
  const Case cases[] = {
      {"transfer.upload", local, "up4", server.dataDir() / "up4", ".lokka-part"},
      {"transfer.download", remote, (sandbox / "down").string(), sandbox.path(), ".lokka-download"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method);
    start(c.method, c.paths, c.to);
    ASSERT_TRUE(test::waitFor([&] { return count(c.landing, c.mark) == 4; }, 30s));
    Json moving = newest([](const Json& task) { return task["status"] == "active"; });
    ASSERT_FALSE(moving.is_null());
    ASSERT_EQ((*lokka->call(next++, "task.cancel", {{"id", moving[0]["id"]}}))["value"], nullptr);
    Json task = finished(20s);
    EXPECT_EQ(task["status"], "cancelled") << task.dump();
    EXPECT_EQ(task["done"], 0) << task.dump();
    EXPECT_EQ(count(c.landing, c.mark), 0u);
  }
  EXPECT_EQ(tree(server.dataDir() / "up4"), std::set<std::string>{});
  EXPECT_FALSE(fs::exists(sandbox / "down"));
}

// A server that says it is busy gets the rest of the task one file at a time.
TEST_F(StdioTransfer, ABusyServerGetsTheRestOfTheTaskOneFileAtATime) {
  restart({{"LOKKA_RETRY_DELAY_SCALE", "0"}});
  constexpr int kFiles = 20;
  std::mutex mutex;
  int active = 0;
  bool busySaid = false;
  std::vector<int> othersAtStart;  // for each PUT after the 503, the PUTs already in flight
  int mostAtOnce = 0;
  test::ScriptedServer server([&](const test::RecordedRequest& request) {
    if (request.method == "PROPFIND") {
      return test::ScriptedAnswer::http(207, test::multistatus({test::propfindResponse("/dav/", true)}));
    }
    if (request.method != "PUT") {
      return test::ScriptedAnswer::http(201);
    }
    {
      std::lock_guard lock(mutex);
      if (busySaid) {
        othersAtStart.push_back(active);
      }
      mostAtOnce = std::max(mostAtOnce, ++active);
    }
    // Held a moment, so that files in flight overlap here.
    std::this_thread::sleep_for(50ms);
    std::lock_guard lock(mutex);
    --active;
    if (!busySaid && request.target == "/dav/f2.txt.lokka-part") {
      busySaid = true;
      return test::ScriptedAnswer::http(503);
    }
    return test::ScriptedAnswer::http(201);
  });
  saveServer(server.url("/dav/"), "u", "p");
  Json paths = Json::array();
  for (int i = 0; i < kFiles; ++i) {
    sandbox.write("local/f" + std::to_string(i) + ".txt", "x");
    paths.push_back((sandbox / ("local/f" + std::to_string(i) + ".txt")).string());
  }
  start("transfer.upload", paths, "");
  Json task = finished();
  ASSERT_EQ(task["status"], "done") << task.dump();
  std::lock_guard lock(mutex);
  EXPECT_GT(mostAtOnce, 1) << "files went several at once before the 503";
  // The files in flight when the server said so end as they began (at most
  // four, and one more taken as the answer came); every later one goes alone.
  ASSERT_GT(othersAtStart.size(), 8u);
  EXPECT_EQ(std::vector<int>(othersAtStart.begin() + 6, othersAtStart.end()),
            std::vector<int>(othersAtStart.size() - 6, 0));
}

// Several files that need the user's answer go at once: each keeps, replaces
// or skips as answered, and two that would land under one name never share
// a temporary file: one takes the next free name.
TEST_F(StdioTransfer, ConflictingFilesInFlightTogetherEachGetTheirAnswer) {
  auto server = DavServer::start(DavServerKind::rclone);
  saveServer(*server);
  for (const char* name : {"a.txt", "b.txt", "c.txt", "d.txt"}) {
    server->writeFile(std::string("docs/") + name, std::string("old ") + name);
  }
  server->writeFile("docs/Photos/x.jpg", "old x");
  Json paths = Json::array();
  for (const char* name : {"a.txt", "a 2.txt", "b.txt", "c.txt", "d.txt", "e.txt"}) {
    sandbox.write(std::string("local/") + name, std::string("new ") + name);
    paths.push_back((sandbox / "local" / name).string());
  }
  sandbox.write("local/Photos/x.jpg", "new x");
  sandbox.write("local/Photos/y.jpg", "new y");
  paths.push_back((sandbox / "local/Photos").string());
  start("transfer.upload", paths, "docs",
        {{"onConflict", {{"a.txt", "keep"}, {"b.txt", "replace"}, {"c.txt", "skip"}, {"Photos", "keep"}}}});
  Json task = finished();
  ASSERT_EQ(task["status"], "done") << task.dump();
  auto files = contents(server->dataDir() / "docs");
  // "a.txt" kept goes to "a 2.txt", as does the local "a 2.txt": whichever
  // comes second takes another free name.
  std::multiset<std::string> numbered;
  for (const auto& [rel, body] : files) {
    if (rel.starts_with("a 2")) {
      numbered.insert(body);
    }
  }
  EXPECT_EQ(numbered, (std::multiset<std::string>{"new a.txt", "new a 2.txt"}));
  EXPECT_EQ(files["a.txt"], "old a.txt");
  EXPECT_EQ(files["b.txt"], "new b.txt");
  EXPECT_EQ(files["c.txt"], "old c.txt");
  EXPECT_EQ(files["d.txt"], "old d.txt");  // no answer: kept
  EXPECT_EQ(files["d 2.txt"], "new d.txt");
  EXPECT_EQ(files["e.txt"], "new e.txt");
  EXPECT_EQ(files["Photos/x.jpg"], "old x");
  EXPECT_EQ(files["Photos 2/x.jpg"], "new x");
  EXPECT_EQ(files["Photos 2/y.jpg"], "new y");
  EXPECT_EQ(files.size(), 11u);
}

}  // namespace
}  // namespace lokka
