#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include "common/json.h"
#include "common/result.h"
#include "engine/lifetime.h"
#include "platform/main_loop.h"

namespace lokka {

class ServerDirectory;

// Remote files opened in a program of the desktop: each is downloaded into a
// folder of its own below `root` (the user's cache), and watched, so that a
// copy the program changed can be sent back to where it came from. Main loop
// only; the disk and the server are reached on workers.
class OpenedFiles {
 public:
  using Done = std::function<void(Result<Json>)>;
  // Copies older than this are left from earlier runs and go at start.
  static constexpr std::chrono::hours kKeptFor{72};

  OpenedFiles(MainLoop& loop, ServerDirectory& servers, std::filesystem::path root);

  // Downloads the file; gives {"id", "path"}, the local copy to open. Its
  // name must be one a local file may have.
  void fetch(const std::string& server, const std::string& path, Done done);
  // The copies changed since they were fetched or last named here, each
  // once per change: [{"id", "name", "path"}], the path the remote one.
  void changed(Done done);
  // Sends the copy back over the remote file it came from: the user asked to
  // replace it. The upload lands under a temporary name first, so a failure
  // leaves the remote file as it was.
  void sendBack(const std::string& id, Done done);

 private:
  struct Stamp {
    int64_t mtime = 0;  // nanoseconds
    int64_t size = -1;
    bool operator==(const Stamp&) const = default;
  };
  struct Copy {
    std::string server;
    std::string remote;
    std::filesystem::path local;
    Stamp seen;
  };
  static Stamp stampOf(const std::filesystem::path& path);

  MainLoop& loop_;
  ServerDirectory& servers_;
  const std::filesystem::path root_;
  std::map<std::string, Copy> copies_;
  Lifetime lifetime_;
};

}  // namespace lokka
