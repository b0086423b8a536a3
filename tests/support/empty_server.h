/*
 * Implements every RemoteClient call as an immediate success that carries nothing: listings are
 * empty, stat finds no entry, and check returns no value. Tests derive from it and override only
 * the calls they want to observe.
 */
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "dav/remote_client.h"

namespace lokka::test {

// A stand-in server that holds nothing and takes everything, for engine
// tests where a real server adds nothing. Tests override what they watch.
class EmptyServer : public RemoteClient {
 public:
  Result<Listing> list(std::string_view, const CancelToken*) override { return Listing{}; }
  Result<std::optional<RemoteEntry>> stat(std::string_view, const CancelToken*) override {
    return std::optional<RemoteEntry>();
  }
  // Reports the destination as downloaded without writing to it, so a caller that opens that path
  // finds whatever was already there.
  Result<std::filesystem::path> download(std::string_view, const std::filesystem::path& destination,
                                         TransferProgress, const CancelToken*, const RetryWait&) override {
    return destination;
  }
  Result<void> mkdir(std::string_view, const CancelToken*) override { return Result<void>::success(); }
  Result<void> mkdirs(std::string_view, const CancelToken*) override { return Result<void>::success(); }
  Result<void> remove(std::string_view, const CancelToken*) override { return Result<void>::success(); }
  Result<void> move(std::string_view, std::string_view, const CancelToken*) override {
    return Result<void>::success();
  }
  Result<void> copy(std::string_view, std::string_view, const CancelToken*) override {
    return Result<void>::success();
  }
  // Uploads from a path and from an open descriptor both succeed without reading any bytes, so the
  // size and progress arguments are never used.
  Result<void> upload(const std::filesystem::path&, std::string_view, int64_t, TransferProgress,
                      const CancelToken*, WhenTaken, const RetryWait&) override {
    return Result<void>::success();
  }
  Result<void> uploadOpened(int, std::string_view, int64_t, TransferProgress, const CancelToken*, WhenTaken,
                            const RetryWait&) override {
    return Result<void>::success();
  }
  // check gives an empty optional instead of a number, the same "nothing known" shape that stat
  // returns.
  Result<std::optional<int64_t>> check(const CancelToken*) override { return std::optional<int64_t>(); }
};

}  // namespace lokka::test
