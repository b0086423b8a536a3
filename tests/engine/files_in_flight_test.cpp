#include "engine/files_in_flight.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <numeric>
#include <set>
#include <thread>

#include "engine/transfer_runner.h"
#include "support/engine_services.h"
#include "support/loop.h"

namespace lokka {
namespace {

using namespace std::chrono_literals;

// A task's reports, and a record of which sends overlapped.
struct Bench {
  GlibMainLoop loop;
  test::FakeInhibitor inhibitor;
  TaskRegistry tasks{loop, inhibitor, [] {}};
  TaskRegistry::NewTask task = tasks.add("upload", "t", 0);
  std::shared_ptr<int> alive = std::make_shared<int>(0);
  TransferReports reports{loop, alive, tasks, task.id};
  CancelToken cancel;

  std::mutex mutex;
  std::vector<size_t> planned;  // in the order planned
  std::set<size_t> sent;
  std::map<std::string, int> activeByKey;
  int active = 0;
  int mostAtOnce = 0;
  int mostOfOneKey = 0;

  // A send that stays in flight a moment, keeping count of what overlaps it.
  FilesInFlight::Send holding(size_t index, std::string key) {
    return [this, index, key](const TransferProgress& progress) -> std::optional<Error> {
      {
        std::lock_guard lock(mutex);
        mostAtOnce = std::max(mostAtOnce, ++active);
        mostOfOneKey = std::max(mostOfOneKey, ++activeByKey[key]);
      }
      progress(1);
      std::this_thread::sleep_for(5ms);
      std::lock_guard lock(mutex);
      --active;
      --activeByKey[key];
      sent.insert(index);
      return std::nullopt;
    };
  }
};

bool sameKey(const std::string& a, const std::string& b) { return a == b; }

TEST(FilesInFlight, FilesArePlannedInOrderAndOfOneKeyNeverGoTogether) {
  Bench bench;
  FilesInFlight inFlight(bench.reports, &bench.cancel);
  constexpr size_t kFiles = 24;
  // Every third file shares one key, as two uploads to one name on the server would.
  auto keyOf = [](size_t i) { return i % 3 == 0 ? std::string("shared") : std::to_string(i); };
  auto error = inFlight.run(
      std::vector<int64_t>(kFiles, 10),
      [&](size_t index) -> Result<FilesInFlight::Planned> {
        bench.planned.push_back(index);
        if (index == 5) {
          return FilesInFlight::Planned{};  // skipped: nothing to send
        }
        return FilesInFlight::Planned{keyOf(index), bench.holding(index, keyOf(index))};
      },
      sameKey);
  EXPECT_FALSE(error);
  std::vector<size_t> inOrder(kFiles);
  std::iota(inOrder.begin(), inOrder.end(), 0);
  EXPECT_EQ(bench.planned, inOrder);
  EXPECT_EQ(bench.sent.size(), kFiles - 1);
  EXPECT_GT(bench.mostAtOnce, 1);
  EXPECT_LE(bench.mostAtOnce, static_cast<int>(FilesInFlight::kMaxInFlight));
  EXPECT_EQ(bench.mostOfOneKey, 1);
  // Every file counts in full once the task ends, the skipped one too.
  ASSERT_TRUE(test::runLoopUntil([&] { return bench.tasks.list().front().done == int64_t{10} * kFiles; }));
}

// A failure while planning ends the task with it: no later file is taken, and
// the file already in flight arrives and counts.
TEST(FilesInFlight, AFailureTakesNoFurtherFileAndLetsTheOnesInFlightArrive) {
  Bench bench;
  FilesInFlight inFlight(bench.reports, &bench.cancel);
  std::atomic<bool> refused{false};
  auto error = inFlight.run(
      std::vector<int64_t>(10, 7),
      [&](size_t index) -> Result<FilesInFlight::Planned> {
        bench.planned.push_back(index);
        if (index == 1) {
          refused = true;
          return Error::failure("отказано");
        }
        return FilesInFlight::Planned{"", [&, index](const TransferProgress&) -> std::optional<Error> {
                                        EXPECT_TRUE(test::waitFor([&] { return refused.load(); }));
                                        std::lock_guard lock(bench.mutex);
                                        bench.sent.insert(index);
                                        return std::nullopt;
                                      }};
      },
      sameKey);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->message, "отказано");
  EXPECT_EQ(bench.planned, (std::vector<size_t>{0, 1}));
  EXPECT_EQ(bench.sent, std::set<size_t>{0});
  ASSERT_TRUE(test::runLoopUntil([&] { return bench.tasks.list().front().done == 7; }));
}

// Once a file meets 429 or 503, the files after it go one at a time; those
// already in flight end as they began.
TEST(FilesInFlight, ABusyServerGetsTheRestOneAtATime) {
  for (int status : {429, 503}) {
    SCOPED_TRACE(status);
    Bench bench;
    FilesInFlight inFlight(bench.reports, &bench.cancel);
    bool busy = false;  // on the planning turn
    size_t late = 0;    // files planned after the answer
    int lateAtOnce = 0;
    int mostLateAtOnce = 0;
    auto error = inFlight.run(
        std::vector<int64_t>(16, 1),
        [&](size_t index) -> Result<FilesInFlight::Planned> {
          const bool isLate = busy;
          late += isLate;
          return FilesInFlight::Planned{
              "", [&, index, isLate](const TransferProgress&) -> std::optional<Error> {
                if (index == 0) {
                  // What a request does with the answer before it tries again.
                  EXPECT_TRUE(
                      inFlight.retries()(Error::refusedStatus(status, "занят"), std::chrono::seconds(0)));
                  inFlight.inTurn([&] { busy = true; });
                } else if (!isLate) {
                  EXPECT_TRUE(test::waitFor([&] { return inFlight.inTurn([&] { return busy; }); }));
                }
                {
                  std::lock_guard lock(bench.mutex);
                  mostLateAtOnce = std::max(mostLateAtOnce, lateAtOnce += isLate);
                }
                std::this_thread::sleep_for(2ms);
                std::lock_guard lock(bench.mutex);
                lateAtOnce -= isLate;
                return std::nullopt;
              }};
        },
        sameKey);
    EXPECT_FALSE(error);
    EXPECT_TRUE(inFlight.narrowed());
    EXPECT_GE(late, 12u) << "at most four were taken before the server said so";
    EXPECT_EQ(mostLateAtOnce, 1);
  }
}

}  // namespace
}  // namespace lokka
