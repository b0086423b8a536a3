#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "common/cancel_token.h"
#include "common/result.h"
#include "dav/remote_client.h"

namespace lokka {

class TransferReports;

// The files of one transfer task, up to kMaxInFlight at once: the task's own
// thread and a helper thread per further file in flight, each request on a
// connection of the client's pool, which keeps it for the next file. Files
// are taken in their order, and what must follow that order (choosing a
// name on the server, making a folder) is planned for one file at a time;
// only the sending overlaps. A task of one file runs on its own thread alone.
//
// The first failure ends the task: no further file is taken, and those in
// flight end as they would have, each counted when it arrived whole. Once
// the server says it is busy (429, 503) the rest go one at a time.
class FilesInFlight {
 public:
  static constexpr size_t kMaxInFlight = 4;

  // Sends one planned file with its own progress (bytes of that file).
  using Send = std::function<std::optional<Error>(const TransferProgress& progress)>;
  struct Planned {
    // Two files of one key are never in flight at once: the later waits (an
    // upload's temporary name on the server is made from its target).
    std::string key;
    Send send;  // empty: nothing to send, the file counts as done
  };
  // Runs for one file at a time, in the files' order.
  using Plan = std::function<Result<Planned>(size_t index)>;
  // Whether two keys name one thing (the server's names compare canonically).
  using SameKey = std::function<bool(const std::string&, const std::string&)>;

  // `cancel`: the user's; `width`: how many files at most in flight.
  FilesInFlight(TransferReports& reports, const CancelToken* cancel, size_t width = kMaxInFlight);
  FilesInFlight(const FilesInFlight&) = delete;
  FilesInFlight& operator=(const FilesInFlight&) = delete;

  // The task's retry waits, which also mark the server busy on a 429 or 503.
  const RetryWait& retries() const { return retries_; }
  // Runs `plan` on the holder of the turn, as planning does: for what a send
  // must do in order with the planning of others.
  template <class Step>
  auto inTurn(Step step) {
    std::lock_guard lock(turn_);
    return step();
  }

  // The files of `sizes`, planned by `plan`; the failure that ended them, if any.
  std::optional<Error> run(const std::vector<int64_t>& sizes, const Plan& plan, const SameKey& same);

  // Whether the server was found busy, so that the rest went one at a time.
  bool narrowed() const { return oneAtATime_.load(); }

 private:
  void work(size_t lane, const std::vector<int64_t>& sizes, const Plan& plan, const SameKey& same);
  void failed(Error error);
  // With the turn held.
  void recordFailure(Error error);
  TransferProgress progressOf(size_t lane);
  void fileEnded(size_t lane, int64_t counted);

  TransferReports& reports_;
  const CancelToken* cancel_;
  const size_t width_;
  RetryWait retries_;
  std::atomic<bool> oneAtATime_{false};

  // Held while a file is planned; also guards the fields below.
  std::mutex turn_;
  std::condition_variable ended_;
  size_t next_ = 0;
  std::vector<std::string> keys_;  // by lane, of the file in flight there
  std::optional<Error> failure_;

  // The task's bytes: files done plus what each file in flight has sent.
  std::mutex bytes_;
  int64_t finished_ = 0;
  std::vector<int64_t> sending_;  // by lane
};

}  // namespace lokka
