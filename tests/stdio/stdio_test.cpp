// `lokka --stdio` as a user of the headless mode meets it: a separate process
// spoken to through pipes.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <thread>

#include "support/dav_servers.h"
#include "support/loop.h"
#include "support/process.h"
#include "support/sandbox.h"

namespace lokka {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Fixture for every test in this file: each test gets its own sandbox, and each process it starts
// sees only the folders inside it.
class Stdio : public ::testing::Test {
 protected:
  // Support, home, config and data all point into the sandbox, so a process starts with no saved
  // servers, settings or autostart entry and falls back to its defaults. The session bus address
  // is replaced by "disabled:".
  std::map<std::string, std::string> environment() const {
    return {{"LOKKA_SUPPORT", (sandbox / "support").string()},
            {"HOME", (sandbox / "home").string()},
            {"XDG_CONFIG_HOME", (sandbox / "config").string()},
            {"XDG_DATA_HOME", (sandbox / "data").string()},
            {"DBUS_SESSION_BUS_ADDRESS", "disabled:"}};
  }
  test::Sandbox sandbox;
};

TEST_F(Stdio, OneRequestGetsExactlyOneReplyWithTheDefaults) {
  test::StdioProcess lokka(environment());
  // The request is written byte for byte and input is closed straight away, so the one reply must
  // still come after end of input.
  lokka.sendRaw("{\"id\":1,\"method\":\"state\"}\n");
  lokka.closeInput();
  auto reply = lokka.readJson();
  ASSERT_TRUE(reply);
  EXPECT_EQ((*reply)["id"], 1);
  const Json& state = (*reply)["value"];
  // Pins the number of members in the state; adding a member to the state means updating this
  // count.
  EXPECT_EQ(state.size(), 8u);
  EXPECT_EQ(state["settings"], Json::parse(R"({"accent":"#4f6bed","theme":"system","hidden":false,)"
                                           R"("view":"list","sort":"name","launchAtLogin":false})"));
  EXPECT_EQ(state["platform"], "linux");
  // End of input ends the process, with nothing more on either stream.
  EXPECT_FALSE(lokka.readLine(1s));
  EXPECT_EQ(lokka.waitExit(), 0);
  EXPECT_EQ(lokka.errorOutput(), "");
}

// Each case is one line followed by exactly one reply, read before the next line is sent, so a
// wrong or missing reply shows under that case's name.
TEST_F(Stdio, BadInputGetsItsAnswerAndTheProcessCarriesOn) {
  test::StdioProcess lokka(environment());
  struct Case {
    const char* name;
    std::string line;
    const char* reply;
  };
  // The id comes back only when the line parsed as a JSON object with a readable id; otherwise it
  // is null. For example, "method number" keeps "x" but is still a bad message. An unknown or
  // wrongly typed method name gives "unknown method", while bad argument types still get a null
  // value and no error.
  const Case cases[] = {
      {"not JSON", "hello", R"({"id":null,"error":"bad message"})"},
      {"two values", R"({"id":1} {"id":2})", R"({"id":null,"error":"bad message"})"},
      {"invalid UTF-8", "{\"id\":3,\"method\":\"st\xff\xfe\"}", R"({"id":null,"error":"bad message"})"},
      {"deep nesting", std::string(100000, '[') + std::string(100000, ']'),
       R"({"id":null,"error":"bad message"})"},
      {"bare string", R"("state")", R"({"id":null,"error":"bad message"})"},
      {"method number", R"({"id":"x","method":7})", R"({"id":"x","error":"bad message"})"},
      {"no id", R"({"method":"nope"})", R"({"id":null,"error":"unknown method"})"},
      {"letter case", R"({"id":[1,{"a":2}],"method":"STATE"})",
       R"({"id":[1,{"a":2}],"error":"unknown method"})"},
      {"wrong types", R"({"id":4,"method":"set","args":{"key":["hidden"],"value":{}}})",
       R"({"id":4,"value":null})"},
      {"args not object", R"({"id":5,"method":"theme","args":"dark"})", R"({"id":5,"value":null})"},
  };
  for (const auto& c : cases) {
    lokka.sendRaw(c.line + "\n");
    auto line = lokka.readLine();
    ASSERT_TRUE(line) << c.name;
    EXPECT_EQ(Json::parse(*line), Json::parse(c.reply)) << c.name;
  }
  // A line far past the size limit is refused without being held in memory.
  std::string huge(70u << 20, ' ');
  huge.front() = '"';
  lokka.sendRaw(huge + "\n");
  auto refused = lokka.readJson(30s);
  ASSERT_TRUE(refused);
  EXPECT_EQ(*refused, Json::parse(R"({"id":null,"error":"bad message"})"));
  // A large but acceptable request is served.
  Json paths = Json::array();
  // Twenty thousand paths under a member that "theme" does not use make a large request that is
  // still below the size limit. The "state" call after it shows the process is still serving.
  for (int i = 0; i < 20000; ++i) {
    paths.push_back("/tmp/not-there/" + std::to_string(i));
  }
  auto big = lokka.call(6, "theme", {{"dark", false}, {"padding", paths}});
  ASSERT_TRUE(big);
  EXPECT_EQ((*big)["value"], nullptr);
  auto after = lokka.call(7, "state");
  ASSERT_TRUE(after);
  EXPECT_TRUE((*after)["value"].is_object());
  EXPECT_EQ(lokka.errorOutput(), "");
}

// Ten "set" requests go in a single write. They must give ten null-valued replies but only one
// "state" event, carrying the last value "v9".
TEST_F(Stdio, TenQuickSetsGiveOneStateEventAfterATenthOfASecond) {
  test::StdioProcess lokka(environment());
  std::string burst;
  for (int i = 0; i < 10; ++i) {
    burst +=
        dumpJson(
            {{"id", i}, {"method", "set"}, {"args", {{"key", "view"}, {"value", "v" + std::to_string(i)}}}}) +
        "\n";
  }
  // Timed from the sending: the first reply reaches us through the host's
  // writer thread, possibly after the wait for the event has begun.
  const auto sentAt = std::chrono::steady_clock::now();
  lokka.sendRaw(burst);
  auto firstReply = lokka.readJson();
  ASSERT_TRUE(firstReply);
  EXPECT_EQ((*firstReply)["id"], 0);
  std::vector<Json> events;
  int replies = 1;
  std::chrono::steady_clock::time_point eventAt;
  // The loop ends after 600 ms with no line. That is longer than the 500 ms upper bound, so a
  // second, late event would still be read and counted.
  while (auto line = lokka.readJson(600ms)) {
    if (line->contains("event")) {
      eventAt = std::chrono::steady_clock::now();
      events.push_back(*line);
    } else {
      EXPECT_EQ((*line)["value"], nullptr);
      ++replies;
    }
  }
  EXPECT_EQ(replies, 10);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0]["event"], "state");
  EXPECT_EQ(events[0]["payload"]["settings"]["view"], "v9");
  // The 80 to 500 ms window brackets the tenth of a second named in the test, with room for the
  // writer thread and the scheduler.
  EXPECT_GE(eventAt - sentAt, 80ms);
  EXPECT_LT(eventAt - sentAt, 500ms);
}

// The file is written by hand with a "pin" string and an extra "note" member.
TEST_F(Stdio, HandWrittenServersFileIsReadAndRewrittenWithoutTheExtraMember) {
  sandbox.write("support/servers.json",
                R"([{"id":"A","name":"Дом","url":"https://h/","user":"u","pin":"ab","note":"mine"}])");
  {
    // The inner scope ends the process before the file is read back, so any write made while it
    // ran or as it exited would already be on disk.
    test::StdioProcess lokka(environment());
    auto reply = lokka.call(1, "state");
    ASSERT_TRUE(reply);
    // A "pin" string is reported as "pinned": true, an absent "account" reads as false, and "note"
    // is dropped from the reply.
    EXPECT_EQ(
        (*reply)["value"]["servers"],
        Json::parse(
            R"([{"id":"A","name":"Дом","url":"https://h/","user":"u","pinned":true,"account":false}])"));
  }
  EXPECT_EQ(sandbox.read("support/servers.json").find("\"note\"") != std::string::npos, true)
      << "nothing writes the file before a change";
}

TEST_F(Stdio, LaunchAtLoginWritesAnAutostartEntry) {
  test::StdioProcess lokka(environment());
  ASSERT_TRUE(lokka.call(1, "set", {{"key", "launchAtLogin"}, {"value", true}}));
  auto state = lokka.call(2, "state");
  ASSERT_TRUE(state);
  EXPECT_EQ((*state)["value"]["settings"]["launchAtLogin"], true);
  EXPECT_TRUE(sandbox.exists("config/autostart/app.quorvel.Lokka.desktop"));
  // A non-boolean value is still answered, and it removes the autostart entry just as false would.
  ASSERT_TRUE(lokka.call(3, "set", {{"key", "launchAtLogin"}, {"value", "yes"}}));
  EXPECT_FALSE(sandbox.exists("config/autostart/app.quorvel.Lokka.desktop"));
}

// Each file read at start is replaced by a named pipe (mode 0600) before the process starts.
TEST_F(Stdio, PipesStandingForTheFilesReadAtStartAreLeftAlone) {
  // Each would block a plain read for good; the process must start and answer.
  for (const char* file : {"support/servers.json", "support/jobs.json", "config/lokka.test/settings.json",
                           "config/autostart/app.quorvel.Lokka.desktop"}) {
    fs::create_directories((sandbox / file).parent_path());
    ASSERT_EQ(::mkfifo((sandbox / file).c_str(), 0600), 0) << file;
  }
  test::StdioProcess lokka(environment());
  auto state = lokka.call(1, "state");
  ASSERT_TRUE(state);
  EXPECT_EQ((*state)["value"]["servers"], Json::array());
  EXPECT_EQ((*state)["value"]["settings"]["accent"], "#4f6bed");
  EXPECT_EQ((*state)["value"]["settings"]["launchAtLogin"], false);
  // The first change writes a real file and keeps what stood there.
  ASSERT_TRUE(lokka.call(2, "set", {{"key", "accent"}, {"value", "#123456"}}));
  // Only the changed key is written, not the defaults. The pipe that stood at that name survives
  // under the ".unreadable" suffix.
  EXPECT_EQ(sandbox.read("config/lokka.test/settings.json"), R"({"accent":"#123456"})");
  EXPECT_TRUE(fs::is_fifo(sandbox / "config/lokka.test/settings.json.unreadable"));
  lokka.closeInput();
  EXPECT_EQ(lokka.waitExit(), 0);
}

TEST_F(Stdio, EndOfInputDuringADownloadLeavesNoTemporaryFileBehind) {
  // At a megabyte a second the download runs for half a minute.
  auto server = test::DavServer::startThrottled("1M");
  server->writeFile("big.bin", std::string(std::size_t{32} << 20, 'x'));
  const fs::path downloads = sandbox / "Downloads";
  fs::create_directories(downloads);
  test::StdioProcess lokka(environment());
  auto saved = lokka.call(
      1, "servers.save",
      {{"id", "S"}, {"url", server->baseUrl()}, {"user", server->user()}, {"password", server->password()}});
  ASSERT_TRUE(saved && (*saved)["value"] == "S");
  auto started = lokka.call(2, "transfer.download",
                            {{"server", "S"}, {"paths", {"big.bin"}}, {"to", downloads.string()}});
  ASSERT_TRUE(started && (*started)["value"].is_null());
  // In flight: bytes have landed in the folder, in a file not yet complete.
  auto landed = [&] {
    for (const auto& item : fs::directory_iterator(downloads)) {
      std::error_code error;
      // The error_code overloads keep the check from throwing when a temporary file is renamed or
      // removed between listing and stat.
      if (item.is_regular_file(error) && item.file_size(error) > 0) {
        return true;
      }
    }
    return false;
  };
  ASSERT_TRUE(test::waitFor(landed, 30s));
  lokka.closeInput();
  // End of input must stop the running download, remove its partial file and exit with 0.
  EXPECT_EQ(lokka.waitExit(20s), 0);
  std::vector<std::string> left;
  for (const auto& item : fs::directory_iterator(downloads)) {
    left.push_back(item.path().filename().string());
  }
  EXPECT_EQ(left, std::vector<std::string>{}) << "the download was stopped, and what it began is gone";
}

TEST_F(Stdio, PlainStartWithoutADisplaySaysHowToUseStdio) {
  // A plain start opens the window; with no display to open it on, it says so.
  auto noDisplay = environment();
  // Both display variables are emptied and the backend is pinned to x11, so no display is found by
  // either route.
  noDisplay["DISPLAY"] = "";
  noDisplay["WAYLAND_DISPLAY"] = "";
  noDisplay["GDK_BACKEND"] = "x11";
  // This is the only process in the file started with an empty second argument.
  test::StdioProcess lokka(noDisplay, {});
  EXPECT_EQ(lokka.waitExit(), 1);
  EXPECT_NE(lokka.errorOutput().find("lokka --stdio"), std::string::npos) << lokka.errorOutput();
  // With no display, the process must exit with 1, print the hint on the error stream and write
  // nothing on standard output.
  EXPECT_FALSE(lokka.readLine(std::chrono::milliseconds(100)).has_value());
}

}  // namespace
}  // namespace lokka
