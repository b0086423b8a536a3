/*
 * Moves or copies remote items into one folder on the same server. checkRelocation refuses bad
 * paths and moves into the item itself. relocateItems then handles each item in order: it tries
 * the plain name first, and if the name is taken it follows the user's answer for that name (skip,
 * replace or keep). Keep retries under numbered names, and any error other than a taken name stops
 * the whole run.
 */
#include "engine/remote_relocation.h"

#include "common/numbered_name.h"
#include "dav/dav.h"
#include "dav/messages.h"
#include "dav/remote_path.h"
#include "engine/messages.h"

namespace lokka {

namespace {

Result<void> relocateOne(RemoteClient& client, Relocation how, const std::string& from,
                         const std::string& to) {
  // Any Relocation other than move is a copy.
  return how == Relocation::move ? client.move(from, to) : client.copy(from, to);
}

// Whether both are files, as a replace needs: a folder is never replaced by
// deleting it, nor a file by a folder.
Result<bool> bothFiles(RemoteClient& client, const std::string& from, const std::string& to) {
  auto source = client.stat(from);
  if (!source) {
    return source.error();
  }
  auto target = client.stat(to);
  if (!target) {
    return target.error();
  }
  // A missing source or target counts as not both files, so a replace falls back to keeping both.
  return source.value() && target.value() && !source.value()->isDir && !target.value()->isDir;
}

Result<void> underFreeName(RemoteClient& client, Relocation how, const std::string& from,
                           const std::string& to, const std::string& name) {
  // Tries numbered names from 2 up to DAV::kMaxUploadNames, in the same folder.
  for (unsigned long n = 2; n <= DAV::kMaxUploadNames; ++n) {
    auto done = relocateOne(client, how, from, remoteChild(to, numberedName(name, n)));
    // Stops at the first success, and at any failure other than a taken name.
    if (done || !isTaken(done.error())) {
      return done;
    }
  }
  // Reached only when every numbered name was taken.
  return Error::failure(davmessage::noFreeName(name));
}

}  // namespace

Result<void> checkRelocation(const std::vector<std::string>& paths, const std::string& to) {
  if (auto pieces = remotePieces(to); !pieces) {
    return pieces.error();
  }
  const std::string folder = joinRemote(to);
  for (const auto& path : paths) {
    auto pieces = remotePieces(path);
    if (!pieces) {
      return pieces.error();
    }
    if (pieces.value().empty()) {
      // A path with no pieces is the root, which cannot itself be moved or copied.
      return Error::failure(davmessage::naming(davmessage::kBadRemotePath, path));
    }
    const std::string item = joinRemote(path);
    // Both are compared joined, so a trailing slash does not matter; "/a" into "/a/b" is refused,
    // while "/ab" passes because the prefix checked is "/a/".
    if (folder == item || folder.starts_with(item + "/")) {
      return Error::failure(messages::kIntoItself);
    }
  }
  return Result<void>::success();
}

Result<void> relocateItems(RemoteClient& client, Relocation how, const std::vector<std::string>& paths,
                           const std::string& to, const ConflictAnswers& answers) {
  if (auto checked = checkRelocation(paths, to); !checked) {
    return checked;
  }
  const std::string folder = joinRemote(to);
  for (const auto& path : paths) {
    const std::string from = joinRemote(path);
    const std::string name = remoteName(from);
    const std::string target = remoteChild(folder, name);
    // The item already sits in the target folder: moving it there changes nothing, so only a copy
    // needs a new name.
    if (target == from) {
      if (how == Relocation::move) {
        continue;
      }
      // A copy beside its original: no server copies an item onto itself.
      if (auto copied = underFreeName(client, how, from, folder, name); !copied) {
        return copied;
      }
      continue;
    }
    auto done = relocateOne(client, how, from, target);
    if (done) {
      continue;
    }
    if (!isTaken(done.error())) {
      return done;
    }
    auto answer = answers.find(name);
    // A name with no answer is treated as keep.
    const OnConflict asked = answer == answers.end() ? OnConflict::keep : answer->second;
    if (asked == OnConflict::skip) {
      continue;
    }
    if (asked == OnConflict::replace) {
      auto files = bothFiles(client, from, target);
      if (!files) {
        return files.error();
      }
      // Only file over file is replaced; anything else falls through to keeping both under a
      // numbered name.
      if (files.value()) {
        // The existing file is deleted first, since the server reports the name as taken rather
        // than overwriting.
        if (auto removed = client.remove(target); !removed) {
          return removed;
        }
        done = relocateOne(client, how, from, target);
        if (done) {
          continue;
        }
        if (!isTaken(done.error())) {
          return done;
        }
        // Taken again meanwhile: that one is kept too.
      }
    }
    // Reached for keep, for a replace that was not file over file, or for a name taken again after
    // the removal.
    if (auto kept = underFreeName(client, how, from, folder, name); !kept) {
      return kept;
    }
  }
  return Result<void>::success();
}

}  // namespace lokka
