#pragma once

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/cancel_token.h"
#include "common/result.h"
#include "dav/remote_entry.h"

namespace lokka {

struct DAVExchange;

// Cumulative bytes of the current transfer; called on the worker thread that
// runs the request.
using TransferProgress = std::function<void(int64_t bytes)>;

// The client of one WebDAV server. Requests are synchronous and meant for
// worker threads; any number of threads may call one DAV at once. It opens at
// most four connections to the server and reuses them; further requests wait
// for a free one. Every failure is an Error with the user's Russian message,
// the certificate error with the refused leaf's fingerprint, or
// Error::cancelled() when the caller's token was set. Its fields never change
// after construction.
class DAV {
 public:
  static constexpr size_t kMaxConnections = 4;

  // `baseUrl`: an http or https address, normally ending in "/". `pin`: the
  // SHA-256 fingerprint (64 hex digits, either case) that admits a
  // certificate the system refuses; "" for none.
  DAV(std::string baseUrl, std::string_view user, std::string_view password, std::string_view pin = {});
  ~DAV();
  DAV(const DAV&) = delete;
  DAV& operator=(const DAV&) = delete;

  const std::string& base() const { return base_; }
  const std::string& pin() const { return pin_; }

  // The request URL of a remote path: each "/"-separated piece appended as
  // one percent-encoded segment; folders end in "/".
  std::string url(std::string_view path, bool directory) const;
  // The value of the Authorization header for these credentials.
  static std::string basicAuthorization(std::string_view user, std::string_view password);

  Result<Listing> list(std::string_view path, const CancelToken* cancel = nullptr);
  Result<std::optional<RemoteEntry>> stat(std::string_view path, const CancelToken* cancel = nullptr);
  // Writes to a temporary file beside `destination` and renames it into
  // place only after a complete 200 answer; gives the path where it landed.
  Result<std::filesystem::path> download(std::string_view path, const std::filesystem::path& destination,
                        TransferProgress progress = {}, const CancelToken* cancel = nullptr);
  Result<void> mkdir(std::string_view path, const CancelToken* cancel = nullptr);
  Result<void> mkdirs(std::string_view path, const CancelToken* cancel = nullptr);
  // DELETE; an item that is not there counts as deleted.
  Result<void> remove(std::string_view path, const CancelToken* cancel = nullptr);
  Result<void> move(std::string_view from, std::string_view to, const CancelToken* cancel = nullptr);
  // PUT to path + ".lokka-part", streamed from disk, then MOVE onto `path`.
  Result<void> upload(const std::filesystem::path& local, std::string_view path, int64_t mtime,
                      TransferProgress progress = {}, const CancelToken* cancel = nullptr);
  // Lists the base folder; gives the free space it reports.
  Result<std::optional<int64_t>> check(const CancelToken* cancel = nullptr);


 private:
  struct Slot;

  // Sends one request and checks its status against `exchange.ok`.
  Result<long> send(DAVExchange& exchange);
  Result<long> performOn(Slot& slot, DAVExchange& exchange);
  std::unique_ptr<Slot> acquire(const CancelToken* cancel);
  void release(std::unique_ptr<Slot> slot);

  const std::string base_;
  const std::string auth_;
  const std::string pin_;
  const bool baseValid_;

  // The connection pool: each slot is one curl handle that keeps at most one
  // connection alive, so four slots bound the client to four connections
  // while each request still runs on its caller's thread.
  std::mutex poolMutex_;
  std::condition_variable poolFreed_;
  std::vector<std::unique_ptr<Slot>> idle_;
  size_t created_ = 0;
};

}  // namespace lokka
