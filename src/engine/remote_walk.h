#pragma once

#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "common/cancel_token.h"
#include "common/error.h"
#include "dav/canonical_text.h"
#include "dav/remote_entry.h"

namespace lokka {

class RemoteClient;

// A remote folder's listing kept to its direct children with usable names,
// our own half-sent files left out. Each child's path is rebuilt on the
// folder's own, so that nothing the server wrote in an href can reach another
// folder, here or on disk.
std::vector<RemoteEntry> directChildren(const std::string& folder, std::vector<RemoteEntry> listed,
                                        CanonicalText& text);

// The files below the selected remote items, depth first in the server's
// order, for downloads and restores. Iterative and bounded: a cancel, or a
// tree deeper or larger than the limits (a listing that leads back into
// itself is endlessly deep), ends it with an error.
class RemoteWalk {
 public:
  static constexpr std::size_t kMaxFolderDepth = 64;
  static constexpr std::size_t kMaxCollected = 1'000'000;

  RemoteWalk(RemoteClient& client, const CancelToken* cancel) : client_(client), cancel_(cancel) {}

  std::optional<Error> add(const RemoteEntry& selected);

  std::vector<RemoteEntry> files;
  // Every folder walked into, parents before their children: an empty one
  // comes down as an empty folder.
  std::vector<RemoteEntry> folders;

 private:
  struct Frame {
    std::vector<RemoteEntry> children;
    std::size_t next = 0;
  };

  std::optional<Error> take(RemoteEntry file);
  std::optional<Error> enter(const RemoteEntry& folder, std::vector<Frame>& open,
                             std::set<std::string>& visited);
  std::optional<Error> count();

  RemoteClient& client_;
  const CancelToken* cancel_;
  CanonicalText text_;
  std::size_t collected_ = 0;
};

}  // namespace lokka
