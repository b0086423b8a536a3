#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

#include "common/cancel_token.h"
#include "common/result.h"
#include "dav/remote_entry.h"

namespace lokka {

// Cumulative bytes of the current transfer; called on the worker thread that
// runs the request.
using TransferProgress = std::function<void(int64_t bytes)>;

// How a transfer waits before it tries again after a failure that may pass
// (dav/retry.h): called on the worker with that failure and the wait; gives
// false when the transfer was cancelled meanwhile. Empty: a single attempt.
using RetryWait = std::function<bool(const Error& failure, std::chrono::seconds wait)>;

// What an upload does when its name is taken on the server: `keep` what is
// there and land under the first free numbered name beside it ("a 2.txt"),
// or `replace` it. Keeping is the default: the server has no trash.
enum class WhenTaken { keep, replace };

// What the engine asks of a file server. DAV is the real one; tests may
// stand in for it where a real server adds nothing. Requests are synchronous,
// for worker threads, and any number of threads may call one client at once.
class RemoteClient {
 public:
  virtual ~RemoteClient() = default;

  virtual Result<Listing> list(std::string_view path, const CancelToken* cancel = nullptr) = 0;
  virtual Result<std::optional<RemoteEntry>> stat(std::string_view path,
                                                  const CancelToken* cancel = nullptr) = 0;
  // Never replaces anything: a taken name gets the next free numbered one,
  // which is the path given back.
  virtual Result<std::filesystem::path> download(std::string_view path,
                                                 const std::filesystem::path& destination,
                                                 TransferProgress progress = {},
                                                 const CancelToken* cancel = nullptr,
                                                 const RetryWait& retry = {}) = 0;
  virtual Result<void> mkdir(std::string_view path, const CancelToken* cancel = nullptr) = 0;
  virtual Result<void> mkdirs(std::string_view path, const CancelToken* cancel = nullptr) = 0;
  virtual Result<void> remove(std::string_view path, const CancelToken* cancel = nullptr) = 0;
  // Both never replace what stands at `to`.
  virtual Result<void> move(std::string_view from, std::string_view to,
                            const CancelToken* cancel = nullptr) = 0;
  virtual Result<void> copy(std::string_view from, std::string_view to,
                            const CancelToken* cancel = nullptr) = 0;
  virtual Result<void> upload(const std::filesystem::path& local, std::string_view path, int64_t mtime,
                              TransferProgress progress = {}, const CancelToken* cancel = nullptr,
                              WhenTaken taken = WhenTaken::keep, const RetryWait& retry = {}) = 0;
  // The same from a regular file the caller opened (read from its start by
  // offset; the descriptor stays the caller's), so what is sent is the file
  // the caller checked, whatever its path now leads to.
  virtual Result<void> uploadOpened(int file, std::string_view path, int64_t mtime,
                                    TransferProgress progress = {}, const CancelToken* cancel = nullptr,
                                    WhenTaken taken = WhenTaken::keep, const RetryWait& retry = {}) = 0;
  // Lists the base folder; gives the free space it reports.
  virtual Result<std::optional<int64_t>> check(const CancelToken* cancel = nullptr) = 0;
};

}  // namespace lokka
