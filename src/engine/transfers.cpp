#include "engine/transfers.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <set>

#include "common/file_time.h"
#include "common/numbered_name.h"
#include "common/unique_fd.h"
#include "dav/canonical_text.h"
#include "dav/dav.h"
#include "dav/folder_levels.h"
#include "dav/messages.h"
#include "dav/remote_path.h"
#include "engine/file_ops.h"
#include "engine/files_in_flight.h"
#include "engine/messages.h"
#include "engine/names.h"
#include "engine/path_handle.h"
#include "engine/remote_walk.h"
#include "engine/transfer_runner.h"
#include "engine/within_folder.h"
#include "platform/file_error.h"
#include "platform/read_folder.h"

namespace lokka {

namespace {

// Only regular files are sent: a pipe or a device would never end.
void addFile(std::vector<LocalFile>& files, const std::filesystem::path& path, std::string rel,
             const struct stat& info) {
  if (S_ISREG(info.st_mode)) {
    files.push_back({path, std::move(rel), static_cast<int64_t>(info.st_size), wholeSeconds(info.st_mtim)});
  }
}

// Depth first in the order the folder lists its entries; unreadable folders are passed over.
void collectFolder(std::vector<LocalFile>& files, const std::filesystem::path& folder,
                   const std::string& rel) {
  const UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir) {
    return;
  }
  (void)readFolder(dir.get(), [&](const FolderEntry& item) {
    struct stat info {};
    if (::fstatat(dir.get(), item.name.data(), &info, AT_SYMLINK_NOFOLLOW) != 0 || S_ISLNK(info.st_mode)) {
      return true;
    }
    const std::string name(item.name);
    std::filesystem::path child = folder / name;
    if (S_ISDIR(info.st_mode)) {
      collectFolder(files, child, rel + "/" + name);
    } else {
      addFile(files, child, rel + "/" + name, info);
    }
    return true;
  });
}

Error outsideTheFolder(const std::string& place) { return Error::failure(messages::outsideTheFolder(place)); }

// The remote folders one upload has made or found already there. Each level
// is asked for once per upload rather than once per file: on a network with
// latency, a MKCOL per level per file costs more than the small files it
// carries. A file that then finds its folder gone (deleted on the server
// meanwhile) has it made again, as asking every time would have.
class UploadFolders {
 public:
  explicit UploadFolders(RemoteClient& client) : client_(client) {}

  // Makes every level of `folder` not known to exist; a level that is there
  // already is no failure. Gives whether any request was needed.
  Result<bool> make(const std::string& folder, const CancelToken* cancel) {
    return makeFolderLevels(client_, folder, cancel, known_);
  }

  // Forgets `folder` and the levels above it.
  void forget(const std::string& folder) {
    std::string level = joinRemote(folder);
    while (!level.empty()) {
      known_.erase(level);
      level = remoteParent(level);
    }
  }

 private:
  RemoteClient& client_;
  std::set<std::string> known_;
};

// Where each selected item of an upload lands, by its top-level name, given
// what the destination folder held when the upload began.
class UploadPlaces {
 public:
  struct Place {
    bool skip = false;
    std::string name;  // the top-level name on the server
    WhenTaken taken = WhenTaken::keep;
  };

  UploadPlaces(RemoteClient& client, std::string to, const ConflictAnswers& answers, UploadFolders& folders)
      : client_(client), to_(std::move(to)), answers_(answers), folders_(folders) {}

  // Reads what the destination holds. Unread (not there yet, or a listing
  // the server will not give), it counts as empty: every name is then kept,
  // and the MOVE's Overwrite: F and MKCOL still keep what is there.
  std::optional<Error> look(const CancelToken* cancel) {
    auto listing = client_.list(to_, cancel);
    if (!listing) {
      return listing.error().isCancelled() ? std::optional<Error>(listing.error()) : std::nullopt;
    }
    present_ = std::move(listing.value().entries);
    return std::nullopt;
  }

  Result<Place> of(const std::string& top, bool folder, const CancelToken* cancel) {
    if (auto known = decided_.find(top); known != decided_.end()) {
      return known->second;
    }
    auto place = decide(top, folder, cancel);
    if (place) {
      decided_[top] = place.value();
    }
    return place;
  }

 private:
  const RemoteEntry* present(std::string_view name) {
    for (const auto& entry : present_) {
      if (text_.equal(entry.name, name)) {
        return &entry;
      }
    }
    return nullptr;
  }

  Result<Place> decide(const std::string& top, bool folder, const CancelToken* cancel) {
    const RemoteEntry* there = present(top);
    if (!there) {
      return Place{false, top, WhenTaken::keep};
    }
    auto answer = answers_.find(top);
    OnConflict asked = answer == answers_.end() ? OnConflict::keep : answer->second;
    if (asked == OnConflict::skip) {
      return Place{true, top, WhenTaken::keep};
    }
    if (asked == OnConflict::replace && there->isDir == folder) {
      return Place{false, top, WhenTaken::replace};
    }
    // The first numbered name the listing does not hold. A file's MOVE and a
    // folder's MKCOL still never take one that appeared since.
    if (folder) {
      if (auto made = folders_.make(to_, cancel); !made) {
        return made.error();
      }
    }
    for (unsigned long n = 2; n <= DAV::kMaxUploadNames; ++n) {
      std::string name = numberedName(top, n);
      if (present(name)) {
        continue;
      }
      if (!folder) {
        return Place{false, name, WhenTaken::keep};
      }
      auto made = client_.mkdir(remoteChild(to_, name), cancel);
      if (made) {
        return Place{false, name, WhenTaken::keep};
      }
      if (!isFolderConflict(made.error())) {
        return made.error();
      }
    }
    return Error::failure(davmessage::noFreeName(top));
  }

  RemoteClient& client_;
  const std::string to_;
  const ConflictAnswers& answers_;
  UploadFolders& folders_;
  std::vector<RemoteEntry> present_;
  std::map<std::string, Place> decided_;
  CanonicalText text_;
};

// The answers of a PUT whose folder is missing: 409 from most servers, 404 from some.
bool folderMissing(const Error& error) { return error.httpStatus == 409 || error.httpStatus == 404; }

// Sends the files, several at once; the failure that ended them, if any.
std::optional<Error> sendFiles(RemoteClient& client, TransferReports& reports, const CancelToken* cancel,
                               const std::vector<LocalFile>& files, const std::string& to,
                               const ConflictAnswers& answers) {
  FilesInFlight inFlight(reports, cancel);
  UploadFolders folders(client);
  UploadPlaces places(client, to, answers, folders);
  if (auto failed = places.look(cancel)) {
    return failed;
  }
  std::vector<int64_t> sizes;
  sizes.reserve(files.size());
  for (const auto& file : files) {
    sizes.push_back(file.size);
  }
  // Folders and names are decided in the files' order, on the planning turn.
  auto plan = [&](size_t index) -> Result<FilesInFlight::Planned> {
    const LocalFile& file = files[index];
    size_t slash = file.rel.find('/');
    std::string top = file.rel.substr(0, slash);
    auto place = places.of(top, slash != std::string::npos, cancel);
    if (!place) {
      return place.error();
    }
    if (place.value().skip) {
      return FilesInFlight::Planned{};
    }
    std::string rel =
        slash == std::string::npos ? place.value().name : place.value().name + file.rel.substr(slash);
    std::string folder = joinRemote(to + "/" + remoteParent(rel));
    bool folderChecked = true;
    if (!folder.empty()) {
      auto made = folders.make(folder, cancel);
      if (!made) {
        return made.error();
      }
      folderChecked = made.value();
    }
    std::string target =
        remoteChild(folder, slash == std::string::npos ? place.value().name : file.path.filename().string());
    const WhenTaken taken = place.value().taken;
    auto send = [&client, &folders, &inFlight, cancel, &file, folder, target, taken,
                 folderChecked](const TransferProgress& progress) -> std::optional<Error> {
      const RetryWait& retries = inFlight.retries();
      auto sent = client.upload(file.path, target, file.mtime, progress, cancel, taken, retries);
      if (!sent && !folderChecked && folderMissing(sent.error())) {
        auto made = inFlight.inTurn([&] {
          folders.forget(folder);
          return folders.make(folder, cancel);
        });
        if (!made) {
          return made.error();
        }
        sent = client.upload(file.path, target, file.mtime, progress, cancel, taken, retries);
      }
      return sent ? std::nullopt : std::optional<Error>(sent.error());
    };
    return FilesInFlight::Planned{target, std::move(send)};
  };
  CanonicalText text;
  return inFlight.run(sizes, plan,
                      [&text](const std::string& a, const std::string& b) { return text.equal(a, b); });
}

}  // namespace

std::vector<LocalFile> localFiles(const std::vector<std::string>& paths) {
  std::vector<LocalFile> files;
  for (const auto& selected : paths) {
    std::filesystem::path resolved = names::real(selected);
    struct stat info {};
    if (::stat(resolved.c_str(), &info) != 0) {
      continue;
    }
    std::string name = resolved.filename().string();
    if (S_ISDIR(info.st_mode)) {
      collectFolder(files, resolved, name);
    } else {
      addFile(files, resolved, name, info);
    }
  }
  return files;
}

std::vector<std::string> downloadBases(const std::vector<std::string>& selected) {
  std::vector<std::string> bases;
  bases.reserve(selected.size());
  for (const auto& path : selected) {
    bases.push_back(remoteParent(path));
  }
  return bases;
}

std::optional<std::string> downloadPlace(const std::string& path, const std::vector<std::string>& bases) {
  std::string joined = joinRemote(path);
  std::string rel = joined;
  for (const auto& base : bases) {
    if (base.empty()) {
      break;
    }
    if (joined.starts_with(base + "/")) {
      rel = joined.substr(base.size() + 1);
      break;
    }
  }
  if (rel.empty()) {
    return std::nullopt;
  }
  size_t start = 0;
  while (start <= rel.size()) {
    size_t slash = std::min(rel.find('/', start), rel.size());
    if (!isUsableName(std::string_view(rel).substr(start, slash - start))) {
      return std::nullopt;
    }
    start = slash + 1;
  }
  return rel;
}

Transfers::Transfers(MainLoop& loop, TransferRunner& runner) : loop_(loop), runner_(runner) {}

void Transfers::upload(const std::string& server, const std::vector<std::string>& paths,
                       const std::string& to, ConflictAnswers answers, Originals originals) {
  loopOnly_.check();
  if (runner_.stopped()) {
    return;
  }
  struct Selection {
    std::vector<std::string> exact;
    std::vector<LocalFile> files;
  };
  // The selection is read on a worker: a folder may be huge, or sit on a
  // mount that hangs, and the main loop must stay free meanwhile.
  loop_.background(
      Lane::job(),
      [paths] {
        // Handles from the page (path_handle.h); one that names no path gives nothing, as a missing item
        // does.
        Selection selection;
        for (const auto& handle : paths) {
          if (auto path = pathOfHandle(handle)) {
            selection.exact.push_back(std::move(*path));
          }
        }
        selection.files = localFiles(selection.exact);
        return selection;
      },
      lifetime_.guard(
          [this, server, to, answers = std::move(answers), originals](Selection selection) mutable {
            if (!runner_.stopped()) {
              send(server, std::move(selection.files), to, std::move(answers),
                   originals == Originals::trash ? std::move(selection.exact) : std::vector<std::string>{});
            }
          }));
}

void Transfers::send(const std::string& server, std::vector<LocalFile> files, const std::string& to,
                     ConflictAnswers answers, std::vector<std::string> trashed) {
  if (files.empty()) {
    return;
  }
  int64_t total = 0;
  for (const auto& file : files) {
    total = addSizes(total, file.size);
  }
  std::string title = files.size() == 1 ? files.front().rel : messages::uploadTitle(files.size());
  auto task = runner_.begin("upload", title, total);
  runner_.run(task, server,
              [files = std::move(files), to = joinRemote(to), answers = std::move(answers),
               trashed = std::move(trashed)](RemoteClient& client, TransferReports& reports,
                                             const CancelToken* cancel) -> std::optional<Error> {
                auto failed = sendFiles(client, reports, cancel, files, to, answers);
                if (trashed.empty()) {
                  return failed;
                }
                if (failed) {
                  if (!failed->isCancelled()) {
                    failed->message = messages::originalsKept(failed->message);
                  }
                  return failed;
                }
                // Every file arrived: only now may the originals go.
                if (auto trash = trashAll(trashed); !trash) {
                  return Error::failure(messages::originalsNotTrashed(trash.error().message));
                }
                return std::nullopt;
              });
}

void Transfers::download(const std::string& server, const std::vector<std::string>& paths,
                         const std::string& to) {
  loopOnly_.check();
  if (runner_.stopped()) {
    return;
  }
  std::string title = paths.size() == 1 ? remoteName(paths.front()) : messages::downloadTitle(paths.size());
  auto task = runner_.begin("download", title, 0);
  // Refused as the local operations refuse a missing folder: a relative one
  // would land wherever the process happens to run.
  if (to.empty() || to.front() != '/') {
    runner_.fail(task, fileError(ENOENT, ""));
    return;
  }
  runner_.run(task, server,
              [paths, folder = std::filesystem::path(to)](RemoteClient& client, TransferReports& reports,
                                                          const CancelToken* cancel) -> std::optional<Error> {
                RemoteWalk walk(client, cancel);
                for (const auto& path : paths) {
                  if (cancel->isCancelled()) {
                    return Error::cancelled();
                  }
                  auto found = client.stat(path, cancel);
                  if (!found) {
                    return found.error();
                  }
                  if (found.value()) {
                    if (auto failed = walk.add(*found.value())) {
                      return failed;
                    }
                  }
                }
                int64_t total = 0;
                for (const auto& entry : walk.files) {
                  total = addSizes(total, entry.size);
                }
                reports.total(total);

                std::vector<std::string> bases = downloadBases(paths);
                FilesInFlight inFlight(reports, cancel);
                std::vector<int64_t> sizes;
                for (const auto& entry : walk.files) {
                  sizes.push_back(entry.size);
                }
                // Each file lands under a name of its own: the client takes a
                // free one without ever replacing, also against the files in flight.
                auto plan = [&](size_t index) -> Result<FilesInFlight::Planned> {
                  const RemoteEntry& entry = walk.files[index];
                  auto place = downloadPlace(entry.path, bases);
                  if (!place) {
                    return FilesInFlight::Planned{};
                  }
                  std::filesystem::path planned = folder / *place;
                  if (!staysWithin(folder, planned)) {
                    return outsideTheFolder(*place);
                  }
                  auto fetch = [&client, &inFlight, cancel, &entry, &folder, planned,
                                place = *place](const TransferProgress& progress) -> std::optional<Error> {
                    auto fetched = client.download(entry.path, planned, progress, cancel, inFlight.retries());
                    if (!fetched) {
                      return fetched.error();
                    }
                    // The client may have taken another free name; it must still be ours.
                    if (!staysWithin(folder, fetched.value())) {
                      return outsideTheFolder(place);
                    }
                    struct timespec times[2] = {{entry.mtime, 0}, {entry.mtime, 0}};
                    ::utimensat(AT_FDCWD, fetched.value().c_str(), times, AT_SYMLINK_NOFOLLOW);
                    return std::nullopt;
                  };
                  return FilesInFlight::Planned{"", std::move(fetch)};
                };
                if (auto failed = inFlight.run(
                        sizes, plan, [](const std::string&, const std::string&) { return false; })) {
                  return failed;
                }
                // The folders the files did not make: those that hold no file.
                for (const auto& entry : walk.folders) {
                  if (cancel->isCancelled()) {
                    return Error::cancelled();
                  }
                  auto place = downloadPlace(entry.path, bases);
                  if (!place) {
                    continue;
                  }
                  std::filesystem::path planned = folder / *place;
                  if (!staysWithin(folder, planned)) {
                    return outsideTheFolder(*place);
                  }
                  std::error_code failed;
                  std::filesystem::create_directories(planned, failed);
                  if (failed) {
                    return fileError(failed.value(), planned.string());
                  }
                }
                return std::nullopt;
              });
}

}  // namespace lokka
