#pragma once

#include <chrono>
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
#include "dav/pin_rule.h"
#include "dav/remote_client.h"
#include "dav/remote_entry.h"

namespace lokka {

struct DavExchange;

// What callers decide on: the status of the answer, never the message.
inline bool isNotFound(const Error& error) { return error.httpStatus == 404; }
// A MOVE's or COPY's answer when Overwrite: F kept what stands at the destination.
inline bool isTaken(const Error& error) { return error.httpStatus == 412; }
// MKCOL's answer for a folder that exists already, or whose parent is missing.
inline bool isFolderConflict(const Error& error) {
  return error.httpStatus == 405 || error.httpStatus == 409;
}

// The client of one WebDAV server. Requests are synchronous and meant for
// worker threads; any number of threads may call one DAV at once. It opens at
// most four connections to the server and reuses them; further requests wait
// for a free one. Every failure is an Error with the user's Russian message
// and its kind (the refused HTTP status, or what failed beneath it), the
// certificate error with the refused leaf's fingerprint, or
// Error::cancelled() when the caller's token was set. Its fields never change
// after construction.
class DAV final : public RemoteClient {
 public:
  static constexpr size_t kMaxConnections = 4;
  // The largest PROPFIND answer read: some 160,000 entries as rclone writes
  // them (about 420 bytes each). Beyond it the listing fails rather than hold
  // whatever a hostile server sends.
  static constexpr size_t kMaxListingBytes = size_t{64} << 20;
  // How many names a download tries ("a.jpg", "a 2.jpg", ...) before it
  // gives up: a folder crowded on purpose must not keep it searching.
  static constexpr unsigned long kMaxNumberedNames = 10000;
  // How long a connection attempt, or a request waiting for the next byte
  // either way, may last before it fails with "Сервер не отвечает"; an
  // upload waits twice as long, for servers that take a while to store it.
  static constexpr std::chrono::seconds kNoDataTimeout{60};
  // The longest a cancelled upload spends deleting its temporary file: short
  // enough for a quitting program to wait for it.
  static constexpr std::chrono::seconds kDiscardTimeout{3};
  // How many names an upload that keeps what is there tries on the server;
  // each is a request, so fewer than a download tries on disk.
  static constexpr unsigned long kMaxUploadNames = 1000;
  // Bodies up to this size go without "Expect: 100-continue".
  static constexpr int64_t kAskBeforeSendingAbove = int64_t{1} << 20;

  // `baseUrl`: an http or https address, normally ending in "/", as the user
  // wrote it (a path with spaces or Cyrillic letters is encoded here). `pin`:
  // the SHA-256 fingerprint (64 hex digits, either case) that admits a
  // certificate the system refuses ("" for none), or under PinRule::alone
  // the only certificate taken. `noData`: see kNoDataTimeout; at least a second.
  DAV(const std::string& baseUrl, std::string_view user, std::string_view password, std::string_view pin = {},
      std::chrono::seconds noData = kNoDataTimeout, PinRule pinRule = PinRule::admitsRefused);
  ~DAV();
  DAV(const DAV&) = delete;
  DAV& operator=(const DAV&) = delete;

  const std::string& base() const { return base_; }
  const std::string& pin() const { return pin_; }

  // The request URL of a remote path: each "/"-separated piece appended as
  // one percent-encoded segment; folders end in "/". Every request URL is
  // made here, so a path with a "." or ".." piece is refused here: no
  // request leaves the base folder.
  Result<std::string> url(std::string_view path, bool directory) const;
  // The value of the Authorization header for these credentials.
  static std::string basicAuthorization(std::string_view user, std::string_view password);

  Result<Listing> list(std::string_view path, const CancelToken* cancel = nullptr) override;
  Result<std::optional<RemoteEntry>> stat(std::string_view path,
                                          const CancelToken* cancel = nullptr) override;
  // GET into a temporary file in the deepest folder of `destination` that
  // exists; only after a complete 200 answer are the missing folders made and
  // the file put in place. Nothing is ever replaced: when `destination` is
  // taken (by a file or a folder, even one that appeared meanwhile) the next
  // free numbered name is used ("a.jpg", "a 2.jpg", "a 3.jpg", ...). Gives the
  // path where the file landed. On failure or cancel the temporary file is
  // gone and no folder was made. Progress counts only the body of the 200.
  //
  // Given `retry`, a failure that may pass (mayPass) is tried again up to
  // three times, each after the wait `retry` is given; an answer cut short
  // is then asked for from where it stopped (Range with If-Range), and only
  // a 206 that begins there is appended: any other answer is taken whole.
  Result<std::filesystem::path> download(std::string_view path, const std::filesystem::path& destination,
                                         TransferProgress progress = {}, const CancelToken* cancel = nullptr,
                                         const RetryWait& retry = {}) override;
  Result<void> mkdir(std::string_view path, const CancelToken* cancel = nullptr) override;
  Result<void> mkdirs(std::string_view path, const CancelToken* cancel = nullptr) override;
  // DELETE; an item that is not there counts as deleted. Like `move` and
  // `upload`, it refuses the empty path, which would name the base folder.
  // A path ending in "/" names a folder, which is then asked for by its
  // collection URL (with the trailing slash some servers insist on); any
  // other path goes as it is, and only when the server refuses it in the way
  // those servers refuse a folder without its slash (400, 409) does one
  // PROPFIND of Depth 0 tell whether to ask again as a folder.
  Result<void> remove(std::string_view path, const CancelToken* cancel = nullptr) override;
  // MOVE with Overwrite: F: an item at `to` stays, and the server's 412
  // (isTaken) says so. A folder (told as for `remove`) moves between
  // collection URLs.
  Result<void> move(std::string_view from, std::string_view to, const CancelToken* cancel = nullptr) override;
  // COPY of the item and all it holds, never replacing, as `move`.
  Result<void> copy(std::string_view from, std::string_view to, const CancelToken* cancel = nullptr) override;
  // PUT to path + ".lokka-part", streamed from disk, then MOVE onto `path`.
  // Keeping what is there, the MOVE says Overwrite: F, so that not even a
  // file that appeared during the PUT is replaced; the server's 412 then
  // moves on to the next numbered name. An upload cancelled in flight or
  // while it waits to try again, or whose MOVE failed, deletes its temporary
  // file within kDiscardTimeout. Given `retry`, a PUT that may pass is sent
  // again as a download is asked again.
  Result<void> upload(const std::filesystem::path& local, std::string_view path, int64_t mtime,
                      TransferProgress progress = {}, const CancelToken* cancel = nullptr,
                      WhenTaken taken = WhenTaken::keep, const RetryWait& retry = {}) override;
  Result<void> uploadOpened(int file, std::string_view path, int64_t mtime, TransferProgress progress = {},
                            const CancelToken* cancel = nullptr, WhenTaken taken = WhenTaken::keep,
                            const RetryWait& retry = {}) override;
  // Lists the base folder; gives the free space it reports.
  Result<std::optional<int64_t>> check(const CancelToken* cancel = nullptr) override;

 private:
  struct Slot;

  // Sends one request and checks its status against `exchange.ok`.
  Result<long> send(DavExchange& exchange);
  Result<bool> isFolder(std::string_view path, const CancelToken* cancel);
  Result<void> removeAs(std::string_view path, bool folder, const CancelToken* cancel);
  Result<void> relocate(const char* method, std::string_view from, std::string_view to,
                        const CancelToken* cancel);
  Result<void> moveAs(std::string_view from, std::string_view to, bool folder, bool replace,
                      const CancelToken* cancel, const char* method = "MOVE");
  // Best effort, bounded by kDiscardTimeout, and not stopped by any cancel.
  void discard(const std::string& temporary);
  Result<std::string> itemUrl(std::string_view path) const;
  Result<long> performOn(Slot& slot, DavExchange& exchange);
  // GETs `fileUrl` into the empty file `fd`, with the retries of `download`.
  Result<void> fetchInto(const std::string& fileUrl, int fd, const TransferProgress& progress,
                         const CancelToken* cancel, const RetryWait& retry);
  std::unique_ptr<Slot> acquire(const CancelToken* cancel,
                                std::optional<std::chrono::steady_clock::time_point> deadline);
  void release(std::unique_ptr<Slot> slot);

  const std::string base_;
  const std::string auth_;
  const std::string pin_;
  const PinRule pinRule_;
  const long noDataSeconds_;

  // The connection pool: each slot is one curl handle that keeps at most one
  // connection alive, so four slots bound the client to four connections
  // while each request still runs on its caller's thread.
  std::mutex poolMutex_;
  std::condition_variable poolFreed_;
  std::vector<std::unique_ptr<Slot>> idle_;
  size_t created_ = 0;
};

}  // namespace lokka
