/*
 * Drives the bridge's request handler with JSON messages and checks each reply, along with its
 * effects on a recording desktop, a recording host and the engine's settings and forms. The
 * fixture builds the engine in a sandbox and forwards every engine change to the host as a "state"
 * event. It collects a request's replies in a vector, so a missing or doubled answer shows up.
 * Reply is also tested alone: the first answer wins, and one dropped unanswered still answers with
 * an error.
 */
#include "bridge/bridge.h"

#include <gtest/gtest.h>

#include "engine/engine.h"
#include "platform/desktop.h"
#include "support/engine_services.h"
#include "support/loop.h"
#include "support/sandbox.h"

namespace lokka {
namespace {

using namespace std::chrono_literals;

// Records open and reveal calls in order; the app queries answer with nothing.
class RecordingDesktop final : public Desktop {
 public:
  void open(const std::string& path) override { opened.push_back(path); }
  void reveal(const std::vector<std::string>& paths) override { revealed.push_back(paths); }
  FileApps appsFor(const std::string&) override { return {}; }
  bool openWith(const std::string&, const std::string&) override { return false; }
  std::vector<std::string> opened;
  std::vector<std::vector<std::string>> revealed;
};

// Keeps every event and theme change the bridge passes to the host, in arrival order.
class RecordingHost final : public BridgeHost {
 public:
  void deliverEvent(const std::string& name, const Json& payload) override {
    events.push_back({name, payload});
  }
  void setDarkTheme(bool dark) override { themes.push_back(dark); }
  std::vector<std::pair<std::string, Json>> events;
  std::vector<bool> themes;
};

class BridgeTest : public ::testing::Test {
 protected:
  // Member order matters here: engine is built from sandbox and parts, and bridge from engine,
  // desktop and host, so all of them are declared before bridge.
  BridgeTest() : engine(parts.environment(sandbox), parts.services()), bridge(engine, desktop, host) {
    engine.changed = [this] { bridge.emit("state", engine.snapshot()); };
  }
  // Every request must be answered exactly once.
  std::vector<Result<Json>> send(const Json& message) {
    std::vector<Result<Json>> replies;
    // The callback captures replies by reference, so only answers delivered before handle returns
    // are counted.
    bridge.handle(message, Reply([&](const Result<Json>& outcome) { replies.push_back(outcome); }));
    return replies;
  }
  Result<Json> call(const Json& message) {
    auto replies = send(message);
    EXPECT_EQ(replies.size(), 1u) << message.dump();
    // A missing reply becomes a failure, so the caller's checks on the result still run after the
    // size expectation fails.
    return replies.empty() ? Result<Json>(Error::failure("no reply")) : replies.front();
  }

  test::Sandbox sandbox;
  test::EngineParts parts;
  RecordingDesktop desktop;
  RecordingHost host;
  Engine engine;
  Bridge bridge;
};

TEST_F(BridgeTest, MalformedAndUnknownRequestsGetTheirErrors) {
  struct Case {
    const char* name;
    const char* message;
    const char* error;
  };
  // A message that is not an object, or whose method is missing or not a string, gives "bad
  // message". A string method is matched exactly, case and spaces included, and anything else
  // gives "unknown method".
  const Case cases[] = {
      {"bare string", R"("state")", "bad message"},
      {"array", R"([{"method":"state"}])", "bad message"},
      {"null", "null", "bad message"},
      {"no method", R"({"args":{}})", "bad message"},
      {"method number", R"({"method":1})", "bad message"},
      {"method null", R"({"method":null})", "bad message"},
      {"method object", R"({"method":{"name":"state"}})", "bad message"},
      {"letter case", R"({"method":"State"})", "unknown method"},
      {"trailing space", R"({"method":"state "})", "unknown method"},
      {"empty", R"({"method":""})", "unknown method"},
      {"not a method", R"({"method":"fs.format"})", "unknown method"},
  };
  for (const auto& c : cases) {
    auto reply = call(Json::parse(c.message));
    ASSERT_FALSE(reply.ok()) << c.name;
    EXPECT_EQ(reply.error().message, c.error) << c.name;
  }
}

TEST_F(BridgeTest, StateRepliesWithTheSnapshot) {
  // "state" ignores args of any type.
  auto reply = call({{"method", "state"}, {"args", "ignored"}});
  ASSERT_TRUE(reply.ok());
  EXPECT_EQ(reply.value(), engine.snapshot());
}

TEST_F(BridgeTest, SetNeedsAStringKeyAndAPresentValue) {
  struct Case {
    const char* name;
    const char* args;
    const char* accent;
  };
  // The cases run in order on one engine, so each sees the accent the previous one left. A missing
  // value or a non-string key leaves it as it is, and null returns it to "#4f6bed".
  const Case cases[] = {
      {"value stored", R"({"key":"accent","value":"#111111"})", "#111111"},
      {"no value changes nothing", R"({"key":"accent"})", "#111111"},
      {"key not text changes nothing", R"({"key":1,"value":"#222222"})", "#111111"},
      {"null value removes", R"({"key":"accent","value":null})", "#4f6bed"},
  };
  for (const auto& c : cases) {
    auto reply = call({{"method", "set"}, {"args", Json::parse(c.args)}});
    ASSERT_TRUE(reply.ok()) << c.name;
    EXPECT_EQ(reply.value(), nullptr) << c.name;
    EXPECT_EQ(engine.snapshot()["settings"]["accent"], c.accent) << c.name;
  }
  // Settings changes reach the host as one coalesced state event.
  ASSERT_TRUE(test::runLoopUntil([&] { return !host.events.empty(); }, 2s));
  // The extra wait lets any further events arrive, so the size check proves the four calls were
  // merged into one event carrying the final value.
  test::runLoopFor(150ms);
  ASSERT_EQ(host.events.size(), 1u);
  EXPECT_EQ(host.events[0].first, "state");
  EXPECT_EQ(host.events[0].second["settings"]["accent"], "#4f6bed");
}

TEST_F(BridgeTest, ThemeIsDarkUnlessToldFalse) {
  // Only a boolean false turns dark off. An empty object, a non-boolean value, an array, and the
  // call without args all count as dark, giving six recorded themes.
  for (const char* args : {R"({})", R"({"dark":true})", R"({"dark":false})", R"({"dark":"no"})", R"([])"}) {
    auto reply = call({{"method", "theme"}, {"args", Json::parse(args)}});
    ASSERT_TRUE(reply.ok());
    EXPECT_EQ(reply.value(), nullptr);
  }
  EXPECT_TRUE(call({{"method", "theme"}}).ok());
  EXPECT_EQ(host.themes, (std::vector<bool>{true, true, false, true, true, true}));
}

TEST_F(BridgeTest, OpenAndRevealReadLenientArguments) {
  for (const char* message :
       {R"({"method":"fs.open","args":{"path":"/tmp/a b.txt"}})", R"({"method":"fs.open","args":{"path":7}})",
        R"({"method":"fs.reveal","args":{"paths":["/a","/b"]}})",
        R"({"method":"fs.reveal","args":{"paths":["/a",2]}})",
        R"({"method":"fs.reveal","args":{"paths":"/a"}})"}) {
    auto reply = call(Json::parse(message));
    ASSERT_TRUE(reply.ok()) << message;
    EXPECT_EQ(reply.value(), nullptr) << message;
  }
  // A path that is not a string is opened as the empty string.
  EXPECT_EQ(desktop.opened, (std::vector<std::string>{"/tmp/a b.txt", ""}));
  ASSERT_EQ(desktop.revealed.size(), 3u);
  EXPECT_EQ(desktop.revealed[0], (std::vector<std::string>{"/a", "/b"}));
  // A paths array holding any non-string, or paths that is not an array, reveals an empty list
  // rather than failing the request.
  EXPECT_TRUE(desktop.revealed[1].empty());
  EXPECT_TRUE(desktop.revealed[2].empty());
}

// The forms' members of another type read as absent; the engine's defaults fill them.
TEST_F(BridgeTest, ServerAndJobFormsReadMembersOfAnotherTypeAsAbsent) {
  // Every member of a wrong type here (name 5, url true, user null, pin an array) reads as absent,
  // so the engine's defaults fill the saved config.
  auto saved = call(Json::parse(
      R"({"method":"servers.save","args":{"id":"F","name":5,"url":true,"user":null,"pin":["x"]}})"));
  ASSERT_TRUE(saved.ok());
  EXPECT_EQ(saved.value(), "F");
  EXPECT_EQ(engine.servers().list().back(), (ServerConfig{"F", "Сервер", "/", "", ""}));
  auto fresh = call(Json::parse(R"({"method":"servers.save","args":{"id":7,"url":"https://h/"}})"));
  ASSERT_TRUE(fresh.ok());
  // An id that is not a string counts as absent, so a new 36-character id is made and returned.
  EXPECT_EQ(fresh.value().get<std::string>().size(), 36u);

  ASSERT_TRUE(call(Json::parse(R"({"method":"backup.save","args":{"id":"J","name":3,"server":"F",)"
                               R"("remote":"/a//b/","sources":["/x",2],"mirror":"yes","daily":true,)"
                               R"("time":null,"exclude":"*.tmp"}})"))
                  .ok());
  const JobConfig& job = engine.backups().list().back();
  EXPECT_EQ(job.id, "J");
  EXPECT_EQ(job.name, "Резервная копия");
  EXPECT_EQ(job.server, "F");
  // "/a//b/" is stored as "a/b": the slashes at both ends are dropped and the doubled one is
  // merged.
  EXPECT_EQ(job.remote, "a/b");
  // As with reveal, a sources array holding a non-string reads as absent and leaves sources empty.
  EXPECT_TRUE(job.sources.empty());
  EXPECT_FALSE(job.mirror);
  EXPECT_TRUE(job.daily);
  EXPECT_EQ(job.time, "03:00");
  EXPECT_TRUE(job.exclude.empty());
  // "" is a value, not an absence.
  ASSERT_TRUE(
      call(Json::parse(R"({"method":"backup.save","args":{"name":"","time":"","sources":["/x"]}})")).ok());
  const JobConfig& other = engine.backups().list().back();
  EXPECT_EQ(other.id.size(), 36u);
  EXPECT_EQ(other.name, "");
  EXPECT_EQ(other.time, "");
  EXPECT_EQ(other.sources, std::vector<std::string>{"/x"});
}

// Copies of a Reply share one answer: the copy's value is sent, the later error is dropped, and a
// Reply destroyed unanswered sends a failure.
TEST(BridgeReply, AnswersOnceAndAnswersALostRequest) {
  std::vector<Result<Json>> sent;
  {
    Reply reply([&](const Result<Json>& outcome) { sent.push_back(outcome); });
    Reply copy = reply;
    copy.value(1);
    reply.error("late");
  }
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].value(), 1);

  sent.clear();
  {
    Reply lost([&](const Result<Json>& outcome) { sent.push_back(outcome); });
  }
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_FALSE(sent[0].ok());
}

}  // namespace
}  // namespace lokka
