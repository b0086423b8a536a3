#include "engine/transfer_runner.h"

#include <gtest/gtest.h>

#include <mutex>

#include "engine/engine.h"
#include "engine/messages.h"
#include "support/empty_server.h"
#include "support/engine_services.h"
#include "support/loop.h"
#include "support/sandbox.h"
#include "support/scripted_server.h"

namespace lokka {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Progress within a file is thinned out; the count after each whole file is not.
TEST(EngineTransferReports, ThrottlingLetsTheLastCountOfEachFileThrough) {
  GlibMainLoop loop;
  test::FakeInhibitor inhibitor;
  TaskRegistry tasks(loop, inhibitor, [] {});
  auto task = tasks.add("upload", "a", 300);
  auto alive = std::make_shared<int>(0);
  std::chrono::steady_clock::time_point now{1h};
  TransferReports reports(loop, alive, tasks, task.id, [&] { return now; });
  auto done = [&] { return tasks.list().front().done; };
  // Everything posted so far has reached the registry.
  auto settle = [&] {
    bool flushed = false;
    loop.post([&] { flushed = true; });
    return test::runLoopUntil([&] { return flushed; });
  };

  auto first = reports.forFile(0);
  first(10);
  first(20);  // within the interval: dropped
  ASSERT_TRUE(settle());
  EXPECT_EQ(done(), 10);
  now += TransferReports::kInterval;
  first(40);
  ASSERT_TRUE(settle());
  EXPECT_EQ(done(), 40);
  first(99);  // dropped again, but the file's end is counted in full
  reports.progress(100);
  ASSERT_TRUE(settle());
  EXPECT_EQ(done(), 100);
  // The next file's first report within the interval of the last one is dropped too.
  reports.forFile(100)(50);
  reports.progress(300);
  reports.end(std::nullopt);
  ASSERT_TRUE(settle());
  EXPECT_EQ(tasks.list().front().status, "done");
  EXPECT_EQ(done(), 300);

  // Reports that arrive after their runner is gone change nothing.
  auto later = tasks.add("upload", "b", 5);
  TransferReports orphan(loop, std::weak_ptr<int>(), tasks, later.id);
  orphan.end(Error::failure("x"));
  ASSERT_TRUE(settle());
  EXPECT_EQ(tasks.list().front().status, "active");
  tasks.finish(later.id, std::nullopt);
}

// A stand-in server that keeps what it was sent.
class RecordingClient final : public test::EmptyServer {
 public:
  Result<void> mkdir(std::string_view path, const CancelToken*) override {
    record("mkdir " + std::string(path));
    return Result<void>::success();
  }
  Result<void> upload(const fs::path& local, std::string_view path, int64_t, TransferProgress progress,
                      const CancelToken*, WhenTaken, const RetryWait&) override {
    record("upload " + local.filename().string() + " -> " + std::string(path));
    progress(1);
    return Result<void>::success();
  }

  std::vector<std::string> calls() {
    std::lock_guard lock(mutex_);
    return calls_;
  }

 private:
  void record(std::string call) {
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(call));
  }
  std::mutex mutex_;
  std::vector<std::string> calls_;
};

class OneClient final : public RemoteClientFactory {
 public:
  std::shared_ptr<RemoteClient> make(const std::string&, const std::string&, const std::string&,
                                     const std::string&, PinRule) override {
    return client;
  }
  std::shared_ptr<RecordingClient> client = std::make_shared<RecordingClient>();
};

TEST(EngineTransfers, AnUploadListsItsSelectionOffTheMainLoop) {
  test::Sandbox sandbox;
  test::EngineParts parts;
  OneClient clients;
  EngineServices services = parts.services();
  Engine engine(parts.environment(sandbox), EngineServices{services.loop, services.loginItem,
                                                           services.secrets, services.inhibitor, clients});
  std::string server = engine.servers().save({.url = "https://example.invalid/dav/"}).value();
  sandbox.write("local/Photos/a.jpg", "aaa");
  sandbox.write("local/Photos/2020/b.jpg", "bb");

  engine.transfers().upload(server, {(sandbox / "local/empty").string()}, "docs");
  engine.transfers().upload(server, {(sandbox / "local/Photos").string()}, "docs");
  // The reply goes before any folder was read: no task yet.
  EXPECT_TRUE(engine.tasks().list().empty());
  ASSERT_TRUE(test::runLoopUntil(
      [&] { return !engine.tasks().list().empty() && engine.tasks().list()[0].status != "active"; }));
  ASSERT_EQ(engine.tasks().list().size(), 1u) << "a selection without files makes no task";
  const TaskInfo& task = engine.tasks().list()[0];
  EXPECT_EQ(task.status, "done");
  EXPECT_EQ(task.title, messages::uploadTitle(2));
  EXPECT_EQ(task.done, 5);
  auto calls = clients.client->calls();
  std::sort(calls.begin(), calls.end());
  // Each folder level is asked for once, whichever file comes first.
  EXPECT_EQ(calls, (std::vector<std::string>{"mkdir docs", "mkdir docs/Photos", "mkdir docs/Photos/2020",
                                             "upload a.jpg -> docs/Photos/a.jpg",
                                             "upload b.jpg -> docs/Photos/2020/b.jpg"}));

  // Once quitting has begun, a new transfer is not taken.
  engine.stop();
  engine.transfers().upload(server, {(sandbox / "local/Photos").string()}, "again");
  engine.transfers().download(server, {"x"}, (sandbox / "down").string());
  test::runLoopFor(50ms);
  EXPECT_EQ(engine.tasks().list().size(), 1u);
}

// A busy engine goes at once: its transfer is cancelled, and the request in
// flight to a server that never answers ends with it.
TEST(EngineShutdown, DestroyingABusyEngineEndsItsTransfersPromptly) {
  test::ScriptedServer server(
      [](const test::RecordedRequest&) { return test::ScriptedAnswer{.hang = true}; });
  test::Sandbox sandbox;
  auto parts = std::make_unique<test::EngineParts>();
  auto engine = std::make_unique<Engine>(parts->environment(sandbox), parts->services());
  std::string id = engine->servers().save({.url = server.url("/dav/")}).value();
  fs::create_directories(sandbox / "down");
  engine->transfers().download(id, {"big.bin"}, (sandbox / "down").string());
  ASSERT_TRUE(test::runLoopUntil([&] { return !server.requests().empty(); }));
  ASSERT_TRUE(engine->running());

  auto start = std::chrono::steady_clock::now();
  engine.reset();
  parts.reset();  // the loop joins its workers
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
  EXPECT_TRUE(fs::is_empty(sandbox / "down"));
}

}  // namespace
}  // namespace lokka
