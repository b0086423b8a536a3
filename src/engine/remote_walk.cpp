/*
 * Gathers the files below the selected remote items for downloads and restores, walking folders
 * depth first without recursion. `add` drives a stack of frames, each holding one folder's
 * filtered children and a cursor to the next one. `enter` lists a folder and pushes its frame, and
 * `take` keeps a file. Both call `count`, which bounds the whole walk. The `visited` set lives
 * only for one `add` call.
 */
#include "engine/remote_walk.h"

#include <utility>

#include "dav/remote_client.h"
#include "dav/remote_path.h"
#include "dav/upload_part.h"
#include "engine/messages.h"

namespace lokka {

std::vector<RemoteEntry> directChildren(const std::string& folder, std::vector<RemoteEntry> listed,
                                        CanonicalText& text) {
  std::vector<RemoteEntry> children;
  for (auto& entry : listed) {
    std::string name = remoteName(entry.path);
    // Only direct children with usable names are kept, so an entry whose parent is not `folder`
    // (by `text.equal`) is dropped, along with upload parts.
    if (!isUsableName(name) || !text.equal(remoteParent(entry.path), folder) ||
        isUploadPart(name, entry.isDir)) {
      continue;
    }
    entry.path = remoteChild(folder, name);
    entry.name = std::move(name);
    children.push_back(std::move(entry));
  }
  return children;
}

std::optional<Error> RemoteWalk::add(const RemoteEntry& selected) {
  if (!selected.isDir) {
    return take(selected);
  }
  std::vector<Frame> open;
  std::set<std::string> visited;
  if (auto failed = enter(selected, open, visited)) {
    return failed;
  }
  while (!open.empty()) {
    Frame& top = open.back();
    // A frame whose cursor has passed its last child is done, and the walk climbs back to its
    // parent.
    if (top.next == top.children.size()) {
      open.pop_back();
      continue;
    }
    // The child is moved out and the cursor advanced before `enter`, because `enter` pushes onto
    // `open`, which may reallocate and leave `top` dangling. `top` is not used again in this turn.
    RemoteEntry child = std::move(top.children[top.next++]);
    auto failed = child.isDir ? enter(child, open, visited) : take(std::move(child));
    if (failed) {
      return failed;
    }
  }
  return std::nullopt;
}

std::optional<Error> RemoteWalk::take(RemoteEntry file) {
  if (auto full = count()) {
    return full;
  }
  files.push_back(std::move(file));
  return std::nullopt;
}

std::optional<Error> RemoteWalk::enter(const RemoteEntry& folder, std::vector<Frame>& open,
                                       std::set<std::string>& visited) {
  if (cancel_->isCancelled()) {
    return Error::cancelled();
  }
  if (auto full = count()) {
    return full;
  }
  // The selected folder enters with an empty stack, so at most 64 nested frames are open, the
  // selected one included.
  if (open.size() >= kMaxFolderDepth) {
    return Error::failure(messages::tooDeep(kMaxFolderDepth));
  }
  // A folder the listings name twice is fetched once.
  std::string path = joinRemote(folder.path);
  // The total is counted before this check, so a repeated folder still uses up the limit, but it
  // is not listed again.
  if (!visited.insert(path).second) {
    return std::nullopt;
  }
  auto listing = client_.list(path, cancel_);
  if (!listing) {
    return listing.error();
  }
  // Recorded before any child is walked, so parents precede their children in `folders`.
  folders.push_back(folder);
  open.push_back({directChildren(path, std::move(listing.value().entries), text_)});
  return std::nullopt;
}

std::optional<Error> RemoteWalk::count() {
  if (++collected_ > kMaxCollected) {
    return Error::failure(messages::tooMany(kMaxCollected));
  }
  return std::nullopt;
}

}  // namespace lokka
