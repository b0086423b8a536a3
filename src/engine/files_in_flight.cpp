#include "engine/files_in_flight.h"

#include <algorithm>
#include <chrono>
#include <system_error>
#include <thread>

#include "engine/transfer_runner.h"

namespace lokka {

namespace {

// How often a file that waits for another of its key looks at the cancel.
constexpr std::chrono::milliseconds kKeyPoll{50};

bool saysBusy(const Error& failure) { return failure.httpStatus == 429 || failure.httpStatus == 503; }

}  // namespace

FilesInFlight::FilesInFlight(TransferReports& reports, const CancelToken* cancel, size_t width)
    : reports_(reports), cancel_(cancel), width_(std::clamp<size_t>(width, 1, kMaxInFlight)) {
  retries_ = [this, wait = reports.retries(cancel)](const Error& failure, std::chrono::seconds delay) {
    if (saysBusy(failure)) {
      oneAtATime_.store(true);
    }
    return wait(failure, delay);
  };
}

std::optional<Error> FilesInFlight::run(const std::vector<int64_t>& sizes, const Plan& plan,
                                        const SameKey& same) {
  keys_.assign(width_, std::string());
  sending_.assign(width_, 0);
  {
    std::vector<std::jthread> helpers;
    const size_t lanes = std::min(width_, sizes.size());
    for (size_t lane = 1; lane < lanes; ++lane) {
      try {
        helpers.emplace_back([&, lane] { work(lane, sizes, plan, same); });
      } catch (const std::system_error&) {
        break;  // fewer in flight, same files
      }
    }
    work(0, sizes, plan, same);
  }
  std::lock_guard lock(turn_);
  if (failure_) {
    return failure_;
  }
  if (next_ < sizes.size()) {
    return Error::cancelled();  // stopped before the last file was taken
  }
  return std::nullopt;
}

void FilesInFlight::work(size_t lane, const std::vector<int64_t>& sizes, const Plan& plan,
                         const SameKey& same) {
  for (;;) {
    size_t index = 0;
    Planned planned;
    {
      std::unique_lock lock(turn_);
      if (failure_ || cancel_->isCancelled() || next_ >= sizes.size() || (lane > 0 && oneAtATime_.load())) {
        return;
      }
      index = next_++;
      auto result = plan(index);
      if (!result) {
        // Recorded before the turn passes, so that no other file is taken after it.
        recordFailure(result.error());
        lock.unlock();
        ended_.notify_all();
        return;
      }
      planned = std::move(result.value());
      if (planned.send && !planned.key.empty()) {
        auto taken = [&] {
          return std::any_of(keys_.begin(), keys_.end(),
                             [&](const std::string& key) { return !key.empty() && same(key, planned.key); });
        };
        while (taken()) {
          if (cancel_->isCancelled()) {
            recordFailure(Error::cancelled());
            return;
          }
          ended_.wait_for(lock, kKeyPoll);
        }
        keys_[lane] = planned.key;
      }
    }
    if (!planned.send) {
      fileEnded(lane, sizes[index]);
      continue;
    }
    auto error = planned.send(progressOf(lane));
    {
      std::lock_guard lock(turn_);
      keys_[lane].clear();
    }
    ended_.notify_all();
    // A file that did not arrive whole counts for nothing: its temporary copy is gone.
    fileEnded(lane, error ? 0 : sizes[index]);
    if (error) {
      failed(std::move(*error));
      return;
    }
  }
}

void FilesInFlight::failed(Error error) {
  {
    std::lock_guard lock(turn_);
    recordFailure(std::move(error));
  }
  ended_.notify_all();
}

void FilesInFlight::recordFailure(Error error) {
  // The first failure is the task's: a later one, or a cancel that follows it, is not what ended it.
  if (!failure_) {
    failure_ = std::move(error);
  }
}

TransferProgress FilesInFlight::progressOf(size_t lane) {
  return [this, lane](int64_t bytes) {
    std::lock_guard lock(bytes_);
    // The count never goes back, also when a file is sent a second time.
    if (bytes <= sending_[lane]) {
      return;
    }
    sending_[lane] = bytes;
    int64_t done = finished_;
    for (int64_t part : sending_) {
      done = addSizes(done, part);
    }
    reports_.progressSoon(done);
  };
}

void FilesInFlight::fileEnded(size_t lane, int64_t counted) {
  std::lock_guard lock(bytes_);
  sending_[lane] = 0;
  finished_ = addSizes(finished_, counted);
  int64_t done = finished_;
  for (int64_t part : sending_) {
    done = addSizes(done, part);
  }
  reports_.progress(done);
}

}  // namespace lokka
