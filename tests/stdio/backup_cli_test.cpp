// `lokka backup list` and `lokka backup run` against a real rclone, with the
// configuration and the keychain the window saved: exit statuses, the report
// on stdout, and one run of a job at a time.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>

#include "common/unique_fd.h"
#include "support/dav_servers.h"
#include "support/keyring.h"
#include "support/process.h"
#include "support/sandbox.h"

namespace lokka {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using test::DavServer;
using test::DavServerKind;

struct Ended {
  std::optional<int> status;
  std::vector<std::string> lines;  // stdout
  std::string errors;              // stderr
};

class BackupCommand : public ::testing::Test {
 protected:
  void SetUp() override { server = DavServer::start(DavServerKind::rclone); }

  std::map<std::string, std::string> environment() const {
    return {{"LOKKA_SUPPORT", (sandbox / "support").string()},
            {"HOME", (sandbox / "home").string()},
            {"XDG_CONFIG_HOME", (sandbox / "config").string()},
            {"XDG_DATA_HOME", (sandbox / "data").string()},
            {"DBUS_SESSION_BUS_ADDRESS", keyring.busAddress()}};
  }

  // Saved as the window saves them: the password goes to the keychain.
  void save(const std::vector<Json>& jobs) {
    test::StdioProcess window(environment());
    auto saved = window.call(1, "servers.save",
                             {{"id", "S"},
                              {"url", server->baseUrl()},
                              {"user", server->user()},
                              {"password", server->password()}});
    ASSERT_TRUE(saved && (*saved)["value"] == "S") << (saved ? saved->dump() : "no answer");
    int id = 2;
    for (const auto& job : jobs) {
      auto reply = window.call(id++, "backup.save", job);
      ASSERT_TRUE(reply && reply->contains("value")) << job.dump();
    }
    window.closeInput();
    ASSERT_EQ(window.waitExit(20s), 0);
  }

  Ended command(const std::vector<std::string>& arguments) {
    test::StdioProcess cli(environment(), arguments);
    cli.closeInput();
    Ended ended;
    ended.status = cli.waitExit(60s);
    while (auto line = cli.readLine(1s)) {
      ended.lines.push_back(*line);
    }
    ended.errors = cli.errorOutput();
    return ended;
  }

  static Json job(const std::string& id, const std::string& name, const std::vector<std::string>& sources) {
    return {{"id", id},           {"name", name},    {"server", "S"},  {"remote", "Копии"},
            {"sources", sources}, {"mirror", false}, {"daily", false}, {"time", "03:00"}};
  }

  test::Sandbox sandbox;
  test::TestKeyring keyring{sandbox / "keyring"};
  std::unique_ptr<DavServer> server;
};

TEST_F(BackupCommand, ExitStatusesAndTheReport) {
  sandbox.write("Фото/море.jpg", "море");
  sandbox.write("Фото/Отпуск/горы.jpg", "горы");
  const std::string photos = (sandbox / "Фото").string();
  const std::string missing = (sandbox / "Нет такой").string();
  save({job("A", "Фото", {photos}), job("B", "С ошибками", {photos, missing}), job("C", "Дубль", {photos}),
        job("D", "Дубль", {photos})});

  Ended ok = command({"backup", "run", "Фото"});
  EXPECT_EQ(ok.status, 0) << ok.errors;
  ASSERT_EQ(ok.lines.size(), 1u) << ok.errors;
  Json report = Json::parse(ok.lines[0]);
  EXPECT_EQ(report["id"], "A");
  EXPECT_EQ(report["outcome"], "ok");
  EXPECT_EQ(report["uploaded"], 2);
  EXPECT_EQ(report["errors"], Json::array());
  EXPECT_EQ(report["fatal"], nullptr);
  EXPECT_EQ(test::readFile(server->dataDir() / "Копии/Фото/Отпуск/горы.jpg"), "горы");

  // By id; one source gone: copied what there was, and said what was not.
  Ended errors = command({"backup", "run", "B"});
  EXPECT_EQ(errors.status, 1) << errors.errors;
  ASSERT_EQ(errors.lines.size(), 1u) << errors.errors;
  report = Json::parse(errors.lines[0]);
  EXPECT_EQ(report["outcome"], "errors");
  EXPECT_EQ(report["errors"], Json::array({"Нет папки " + missing}));

  // What the window would show: both runs, with their outcomes.
  Ended listed = command({"backup", "list"});
  EXPECT_EQ(listed.status, 0) << listed.errors;
  ASSERT_EQ(listed.lines.size(), 4u);
  EXPECT_TRUE(listed.lines[0].starts_with("A\tФото\t2")) << listed.lines[0];
  EXPECT_TRUE(listed.lines[0].ends_with("\tЗавершено успешно")) << listed.lines[0];
  EXPECT_TRUE(listed.lines[1].ends_with("\tЗавершено с ошибками")) << listed.lines[1];
  EXPECT_EQ(listed.lines[2], "C\tДубль\t—\tЕщё не запускалось");

  // Could not start: unknown, ambiguous, or a command line it does not know.
  for (const auto& arguments : std::vector<std::vector<std::string>>{
           {"backup", "run", "Нет такого"}, {"backup", "run", "Дубль"}, {"backup"}, {"backup", "go", "A"}}) {
    Ended refused = command(arguments);
    EXPECT_EQ(refused.status, 2) << arguments.back();
    EXPECT_TRUE(refused.lines.empty());
    EXPECT_FALSE(refused.errors.empty());
  }

  // The server stopped: the run ends at once, with the reason.
  server.reset();
  Ended fatal = command({"backup", "run", "A"});
  EXPECT_EQ(fatal.status, 2) << fatal.errors;
  ASSERT_EQ(fatal.lines.size(), 1u) << fatal.errors;
  report = Json::parse(fatal.lines[0]);
  EXPECT_EQ(report["outcome"], "fatal");
  EXPECT_TRUE(report["fatal"].is_string());
}

// Another run of the job holds its lock (another command line, or the
// window): a second one is refused in both, and starts once the lock is free.
TEST_F(BackupCommand, ARunOfAJobThatIsRunningElsewhereIsRefused) {
  sandbox.write("Фото/море.jpg", "море");
  save({job("A", "Фото", {(sandbox / "Фото").string()})});
  const fs::path lockFile = sandbox / "support" / "state-A.lock";
  {
    UniqueFd held(::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    ASSERT_TRUE(held);
    ASSERT_EQ(::flock(held.get(), LOCK_EX | LOCK_NB), 0);

    Ended refused = command({"backup", "run", "A"});
    EXPECT_EQ(refused.status, 2);
    EXPECT_TRUE(refused.lines.empty());
    EXPECT_NE(refused.errors.find("Задание «Фото» уже выполняется"), std::string::npos) << refused.errors;

    test::StdioProcess window(environment());
    auto reply = window.call(1, "backup.run", {{"id", "A"}});
    ASSERT_TRUE(reply);
    EXPECT_EQ((*reply)["error"], "Задание «Фото» уже выполняется в другом окне или из командной строки");
    EXPECT_FALSE(fs::exists(server->dataDir() / "Копии/Фото/море.jpg"));
  }
  Ended ok = command({"backup", "run", "A"});
  EXPECT_EQ(ok.status, 0) << ok.errors;
  EXPECT_EQ(test::readFile(server->dataDir() / "Копии/Фото/море.jpg"), "море");
}

}  // namespace
}  // namespace lokka
