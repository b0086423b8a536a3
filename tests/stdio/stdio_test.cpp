// `lokka --stdio` as a user of the headless mode meets it: a separate process
// spoken to through pipes.
#include <gtest/gtest.h>

#include "support/process.h"
#include "support/sandbox.h"

namespace lokka {
namespace {

using namespace std::chrono_literals;

class Stdio : public ::testing::Test {
 protected:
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
  lokka.sendRaw("{\"id\":1,\"method\":\"state\"}\n");
  lokka.closeInput();
  auto reply = lokka.readJson();
  ASSERT_TRUE(reply);
  EXPECT_EQ((*reply)["id"], 1);
  const Json& state = (*reply)["value"];
  EXPECT_EQ(state.size(), 8u);
  EXPECT_EQ(state["settings"], Json::parse(R"({"accent":"#4f6bed","theme":"system","hidden":false,)"
                                           R"("view":"list","launchAtLogin":false})"));
  EXPECT_EQ(state["platform"], "linux");
  // End of input ends the process, with nothing more on either stream.
  EXPECT_FALSE(lokka.readLine(1s));
  EXPECT_EQ(lokka.waitExit(), 0);
  EXPECT_EQ(lokka.errorOutput(), "");
}

TEST_F(Stdio, BadInputGetsItsAnswerAndTheProcessCarriesOn) {
  test::StdioProcess lokka(environment());
  struct Case {
    const char* name;
    std::string line;
    const char* reply;
  };
  const Case cases[] = {
      {"not JSON", "hello", R"({"id":null,"error":"bad message"})"},
      {"two values", R"({"id":1} {"id":2})", R"({"id":null,"error":"bad message"})"},
      {"invalid UTF-8", "{\"id\":3,\"method\":\"st\xff\xfe\"}", R"({"id":null,"error":"bad message"})"},
      {"deep nesting", std::string(100000, '[') + std::string(100000, ']'), R"({"id":null,"error":"bad message"})"},
      {"bare string", R"("state")", R"({"id":null,"error":"bad message"})"},
      {"method number", R"({"id":"x","method":7})", R"({"id":"x","error":"bad message"})"},
      {"no id", R"({"method":"nope"})", R"({"id":null,"error":"unknown method"})"},
      {"letter case", R"({"id":[1,{"a":2}],"method":"STATE"})", R"({"id":[1,{"a":2}],"error":"unknown method"})"},
      {"wrong types", R"({"id":4,"method":"set","args":{"key":["hidden"],"value":{}}})", R"({"id":4,"value":null})"},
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

TEST_F(Stdio, TenQuickSetsGiveOneStateEventAfterATenthOfASecond) {
  test::StdioProcess lokka(environment());
  std::string burst;
  for (int i = 0; i < 10; ++i) {
    burst += dumpJson({{"id", i}, {"method", "set"}, {"args", {{"key", "view"}, {"value", "v" + std::to_string(i)}}}}) +
             "\n";
  }
  lokka.sendRaw(burst);
  auto firstReply = lokka.readJson();
  auto sentAt = std::chrono::steady_clock::now();
  ASSERT_TRUE(firstReply);
  EXPECT_EQ((*firstReply)["id"], 0);
  std::vector<Json> events;
  int replies = 1;
  std::chrono::steady_clock::time_point eventAt;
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
  EXPECT_GE(eventAt - sentAt, 80ms);
  EXPECT_LT(eventAt - sentAt, 500ms);
}

TEST_F(Stdio, HandWrittenServersFileIsReadAndRewrittenWithoutTheExtraMember) {
  sandbox.write("support/servers.json",
                R"([{"id":"A","name":"Дом","url":"https://h/","user":"u","pin":"ab","note":"mine"}])");
  {
    test::StdioProcess lokka(environment());
    auto reply = lokka.call(1, "state");
    ASSERT_TRUE(reply);
    EXPECT_EQ((*reply)["value"]["servers"],
              Json::parse(R"([{"id":"A","name":"Дом","url":"https://h/","user":"u","pinned":true,"account":false}])"));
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
  ASSERT_TRUE(lokka.call(3, "set", {{"key", "launchAtLogin"}, {"value", "yes"}}));
  EXPECT_FALSE(sandbox.exists("config/autostart/app.quorvel.Lokka.desktop"));
}

TEST_F(Stdio, PlainStartWithoutAWindowSaysHowToUseStdio) {
  test::StdioProcess lokka(environment(), {});
  auto line = lokka.readLine();
  ASSERT_TRUE(line);
  EXPECT_NE(line->find("--stdio"), std::string::npos);
  EXPECT_EQ(lokka.waitExit(), 0);
}

}  // namespace
}  // namespace lokka
