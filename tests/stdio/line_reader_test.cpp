/*
 * Checks LineReader, which reads lines of JSON from a file descriptor and hands each to the main
 * loop, against a pipe filled by a writer thread. HeldLoop only queues posted tasks until
 * runPosted is called, so a test can see how much the reader posts while the loop falls behind and
 * whether it stops reading. Fixture makes the pipe and the reader, whose callbacks collect each
 * line (empty when a line is rejected) and mark the end of input; write() starts the writer and
 * then the reader, and drain() runs the loop until the end arrives. The cases cover back pressure
 * by count and by bytes, and the per-line limits on length and value count.
 */
#include "shell/line_reader.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <deque>
#include <mutex>
#include <thread>

namespace lokka {
namespace {

using namespace std::chrono_literals;

// A main loop that runs posted tasks only when told, as a busy one would.
class HeldLoop final : public MainLoop {
 public:
  void post(Task task) override {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
    // most_ is the highest number of tasks queued at once, which the tests compare with the
    // reader's limits.
    most_ = std::max(most_, tasks_.size());
  }
  // Timers and spawned work are dropped; Timer() is the default-constructed handle.
  Timer after(std::chrono::milliseconds, Task) override { return Timer(); }
  Timer every(std::chrono::milliseconds, Task) override { return Timer(); }
  using MainLoop::spawn;
  void spawn(Task, Lane) override {}

  std::size_t posted() const {
    std::lock_guard lock(mutex_);
    return tasks_.size();
  }
  std::size_t mostPosted() const {
    std::lock_guard lock(mutex_);
    return most_;
  }
  // Tasks are swapped out under the lock and run outside it, so a task that posts again adds to
  // the next batch instead of this one.
  void runPosted() {
    std::deque<Task> batch;
    {
      std::lock_guard lock(mutex_);
      batch.swap(tasks_);
    }
    for (auto& task : batch) {
      task();
    }
  }

 private:
  mutable std::mutex mutex_;
  std::deque<Task> tasks_;
  std::size_t most_ = 0;
};

// The condition is checked before the clock, so one that already holds returns true even with no
// time left.
bool waitFor(const std::function<bool()>& holds, std::chrono::milliseconds timeout = 10s) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!holds()) {
    if (std::chrono::steady_clock::now() > deadline) {
      return false;
    }
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

// A reader on a pipe whose far end a writer thread fills and closes.
struct Fixture {
  explicit Fixture(LineReader::Limits limits) {
    int fds[2];
    EXPECT_EQ(::pipe(fds), 0);
    in = fds[0];
    out = fds[1];
    reader = std::make_unique<LineReader>(
        loop, in, [this](std::optional<Json> line) { lines.push_back(std::move(line)); },
        [this] { ended = true; }, limits);
  }
  // The writer is joined before the read end is closed; the writer closes its own end.
  ~Fixture() {
    if (writer.joinable()) {
      writer.join();
    }
    ::close(in);
  }
  // Call once per Fixture: assigning a new thread to writer while it is still joinable would call
  // std::terminate.
  void write(std::string text) {
    writer = std::thread([this, text = std::move(text)] {
      // Loops because a pipe write may take only part of the text; on an error it stops, and still
      // closes the pipe so the reader sees end of input.
      for (std::size_t done = 0; done < text.size();) {
        const ssize_t wrote = ::write(out, text.data() + done, text.size() - done);
        if (wrote <= 0) {
          break;
        }
        done += static_cast<std::size_t>(wrote);
      }
      ::close(out);
      written = true;
    });
    reader->start();
  }
  // Lets the loop take everything until end of input.
  bool drain() {
    // Each poll runs what the reader has posted so far and then checks whether the end-of-input
    // callback has run.
    return waitFor([&] {
      loop.runPosted();
      return ended;
    });
  }

  HeldLoop loop;
  int in = -1;
  int out = -1;
  std::unique_ptr<LineReader> reader;
  std::thread writer;
  std::atomic<bool> written{false};
  std::vector<std::optional<Json>> lines;
  bool ended = false;
};

TEST(StdioLineReader, StopsReadingWhileTheLoopIsBehind) {
  // maxWaiting is 8, and about a megabyte of lines follows, so the reader must stop at 8 posted
  // lines and leave the rest in the pipe.
  Fixture f({.maxLine = 1 << 20, .maxValues = 1000, .maxWaiting = 8});
  std::string text;
  const std::string padding(1000, 'x');
  for (int i = 0; i < 1000; ++i) {
    text += dumpJson(Json{{"id", i}, {"pad", padding}}) + "\n";
  }
  f.write(text);
  // Exactly 8 posted, and no more, while the loop runs nothing.
  ASSERT_TRUE(waitFor([&] { return f.loop.posted() == 8; }));
  // A megabyte cannot fit in the pipe and the reader's buffer: the writer waits.
  EXPECT_FALSE(f.written);
  ASSERT_TRUE(f.drain());
  EXPECT_TRUE(f.written);
  // Never more than 8 lines were queued at once, plus the end-of-input task.
  EXPECT_LE(f.loop.mostPosted(), 8u + 1u);  // the lines and, last, the end of input
  ASSERT_EQ(f.lines.size(), 1000u);
  for (int i = 0; i < 1000; ++i) {
    ASSERT_TRUE(f.lines[i]) << i;
    ASSERT_EQ((*f.lines[i])["id"], i);
  }
}

TEST(StdioLineReader, WaitingTextIsBoundedTooAndOneLongLineMayWaitAlone) {
  // With maxWaiting at 64 the count is far off, so the limit reached below must come from the
  // bytes of waiting text.
  Fixture f({.maxLine = 1000, .maxValues = 1000, .maxWaiting = 64});
  std::string text;
  for (int i = 0; i < 20; ++i) {
    // 400 bytes each: two fit in the 1000 bytes, a third does not.
    text += "\"" + std::string(398, 'a') + "\"\n";
  }
  // 990 bytes between the quotes: within maxLine, but too long to wait beside any other line, so
  // it may only wait alone.
  text += "\"" + std::string(990, 'b') + "\"\n";
  f.write(text);
  ASSERT_TRUE(waitFor([&] { return f.loop.posted() == 2; }));
  ASSERT_TRUE(f.drain());
  EXPECT_LE(f.loop.mostPosted(), 2u + 1u);
  ASSERT_EQ(f.lines.size(), 21u);
  // The long last line is still delivered as a value, not rejected.
  EXPECT_TRUE(f.lines.back());
}

TEST(StdioLineReader, LinesTooLongOrWithTooManyValuesArriveAsNothing) {
  // maxValues is 100 and maxLine is 1000, so the 1200-character string is too long and the array
  // of 100 numbers has too many values.
  Fixture f({.maxLine = 1000, .maxValues = 100, .maxWaiting = 64});
  Json hundred = Json::array();
  for (int i = 0; i < 99; ++i) {
    hundred.push_back(i);
  }
  Json more = hundred;
  more.push_back(99);
  // After the string comes a line of only spaces, which produces no entry, and "{}" with no
  // newline, which end of input still delivers.
  f.write(dumpJson(hundred) + "\n" + dumpJson(more) + "\n\"" + std::string(1200, 'c') + "\"\n  \n{}");
  ASSERT_TRUE(f.drain());
  // The array itself counts: 99 numbers and the array are 100 values.
  ASSERT_EQ(f.lines.size(), 4u);
  EXPECT_EQ(f.lines[0], hundred);
  EXPECT_FALSE(f.lines[1]);
  EXPECT_FALSE(f.lines[2]);
  EXPECT_EQ(f.lines[3], Json::object());
}

}  // namespace
}  // namespace lokka
