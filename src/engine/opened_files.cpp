/*
 * Keeps local copies of files opened from servers. fetch downloads a file into root_/<random
 * id>/<name> and records it with its stamp, the nanosecond mtime and the size. changed stats every
 * copy on a worker and lists those whose stamp differs from the one last seen, then updates it.
 * sendBack uploads a copy over its remote path. copies_ is read and written only in the calling
 * methods and their finishing callbacks; the worker closures get copies of the values they need.
 * The constructor clears copy folders older than kKeptFor.
 */
#include "engine/opened_files.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <string>
#include <vector>

#include "common/unique_fd.h"
#include "dav/messages.h"
#include "dav/remote_path.h"
#include "engine/server_directory.h"
#include "engine/transfers.h"
#include "platform/random_id.h"
#include "platform/read_folder.h"

namespace lokka {

namespace {

constexpr const char* kNotOpened = "Этот файл больше не открыт";
constexpr const char* kFolderInItsPlace = "На сервере на месте файла теперь папка";

// Folders of copies older than `age` go, with what they hold; links are
// left alone, never followed.
void removeOlder(const std::filesystem::path& root, std::chrono::hours age) {
  // A root that cannot be opened as a folder means there is nothing to clear.
  const UniqueFd folder(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder) {
    return;
  }
  const auto oldest = std::chrono::system_clock::now() - age;
  std::vector<std::string> old;
  (void)readFolder(folder.get(), [&](const FolderEntry& item) {
    struct stat info {};
    // With AT_SYMLINK_NOFOLLOW a link to a folder is not a folder here. Only whole seconds of the
    // mtime are compared against the cutoff.
    if (::fstatat(folder.get(), item.name.data(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(info.st_mode) &&
        std::chrono::system_clock::from_time_t(info.st_mtim.tv_sec) < oldest) {
      old.emplace_back(item.name);
    }
    return true;
  });
  // Removal waits until the folder has been read through, so the folder does not change while it
  // is being listed.
  for (const auto& name : old) {
    std::error_code ignored;
    std::filesystem::remove_all(root / name, ignored);
  }
}

}  // namespace

OpenedFiles::OpenedFiles(MainLoop& loop, ServerDirectory& servers, std::filesystem::path root)
    : loop_(loop), servers_(servers), root_(std::move(root)) {
  // An empty root disables the copies: fetch then refuses every file.
  if (!root_.empty()) {
    loop_.spawn([root = root_] { removeOlder(root, kKeptFor); });
  }
}

OpenedFiles::Stamp OpenedFiles::stampOf(const std::filesystem::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    return {};
  }
  // tv_sec 2 and tv_nsec 5 give a mtime of 2000000005.
  return {static_cast<int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec,
          static_cast<int64_t>(info.st_size)};
}

void OpenedFiles::fetch(const std::string& server, const std::string& path, Done done) {
  const std::string name = remoteName(path);
  auto pieces = remotePieces(path);
  // A remote path that will not split, a name unusable on this disk, or no root all fail as a bad
  // file name.
  if (!pieces || !isUsableName(name) || root_.empty()) {
    done(Error::failure(davmessage::naming(davmessage::kBadFileName, name)));
    return;
  }
  auto client = servers_.client(server);
  if (!client) {
    done(client.error());
    return;
  }
  struct Fetched {
    std::filesystem::path local;
    Stamp stamp;
  };
  // Each fetch gets its own folder, so two open files of the same name do not overwrite each
  // other.
  const std::string id = randomUuid();
  loop_.background(
      Lane::request("server " + server),
      [client = client.value(), path, target = root_ / id / name]() -> Result<Fetched> {
        auto landed = client->download(path, target);
        if (!landed) {
          return landed.error();
        }
        return Fetched{landed.value(), stampOf(landed.value())};
      },
      lifetime_.guard([this, id, server, path, done = std::move(done)](Result<Fetched> fetched) {
        if (!fetched) {
          done(fetched.error());
          return;
        }
        // The stamp taken just after the download is the first one seen, so the download itself is
        // never reported as a change.
        copies_[id] = Copy{server, joinRemote(path), fetched.value().local, fetched.value().stamp};
        done(Json{{"id", id}, {"path", fetched.value().local.string()}});
      }));
}

void OpenedFiles::changed(Done done) {
  // A snapshot of the local paths, so the worker never reads copies_.
  std::map<std::string, std::filesystem::path> watched;
  for (const auto& [id, copy] : copies_) {
    watched[id] = copy.local;
  }
  loop_.background(
      [watched = std::move(watched)] {
        std::map<std::string, Stamp> now;
        for (const auto& [id, local] : watched) {
          now[id] = stampOf(local);
        }
        return now;
      },
      lifetime_.guard([this, done = std::move(done)](const std::map<std::string, Stamp>& now) {
        Json list = Json::array();
        for (const auto& [id, stamp] : now) {
          auto copy = copies_.find(id);
          // A copy deleted meanwhile has nothing to send.
          if (copy == copies_.end() || stamp.size < 0 || stamp == copy->second.seen) {
            continue;
          }
          // Updating the stamp means each change is reported once, and again only after a later
          // change.
          copy->second.seen = stamp;
          list.push_back(
              {{"id", id}, {"name", remoteName(copy->second.remote)}, {"path", copy->second.remote}});
        }
        done(std::move(list));
      }));
}

void OpenedFiles::sendBack(const std::string& id, Done done) {
  auto copy = copies_.find(id);
  if (copy == copies_.end()) {
    done(Error::failure(kNotOpened));
    return;
  }
  auto client = servers_.client(copy->second.server);
  if (!client) {
    done(client.error());
    return;
  }
  loop_.background(
      Lane::request("server " + copy->second.server),
      [client = client.value(), local = copy->second.local, remote = copy->second.remote]() -> Result<Json> {
        // Only the file itself is replaced, never a folder that took its name.
        auto there = client->stat(remote);
        if (!there) {
          return there.error();
        }
        // A null value means nothing is at the remote path, and the upload proceeds.
        if (there.value() && there.value()->isDir) {
          return Error::failure(kFolderInItsPlace);
        }
        // Nanoseconds become whole seconds for the upload: 2000000005 gives 2.
        int64_t mtime = stampOf(local).mtime / 1'000'000'000;
        return nullOr(client->upload(local, remote, mtime, {}, nullptr, WhenTaken::replace));
      },
      lifetime_.guard(std::move(done)));
}

}  // namespace lokka
