#include "backup/backup.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <thread>
#include <unordered_map>

#include "backup/folder_names.h"
#include "backup/folder_plan.h"
#include "backup/folder_walk.h"
#include "backup/messages.h"
#include "backup/run_failure.h"
#include "common/file_time.h"
#include "common/hex.h"
#include "common/sha256.h"
#include "common/system_error_text.h"
#include "common/unique_fd.h"
#include "dav/dav.h"
#include "dav/remote_path.h"

namespace lokka {

namespace {

using namespace std::chrono_literals;

// The waits before the three attempts of one upload.
constexpr std::array<std::chrono::seconds, 3> kAttemptDelays = {0s, 1s, 3s};

// Retry waits look at the user's stop this often; a fatal message wakes them at once.
constexpr auto kStopPoll = 50ms;

bool isFolder(const std::string& path) {
  struct stat info {};
  return path.find('\0') == std::string::npos && !path.empty() && ::stat(path.c_str(), &info) == 0 &&
         S_ISDIR(info.st_mode);
}

// A source the user chose, links followed; below it nothing is followed.
UniqueFd openSource(const std::string& path) {
  if (path.find('\0') != std::string::npos || path.empty()) {
    errno = ENOENT;
    return UniqueFd();
  }
  return UniqueFd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

// The path below the source of `name` in the folder at `relative`.
std::string below(const std::string& relative, const std::string& name) {
  return relative.empty() ? name : relative + "/" + name;
}

}  // namespace

struct Backup::Queue {
  int folder = -1;  // the open folder the items are in
  std::vector<LocalItem> items;
  std::vector<std::string> paths;
  std::string remote;
  size_t next = 0;
};

Backup::Backup(std::shared_ptr<RemoteClient> dav, std::string remote, std::vector<std::string> sources,
               bool mirror, std::filesystem::path stateFile, BackupHooks hooks)
    : dav_(std::move(dav)),
      remote_(std::move(remote)),
      sources_(std::move(sources)),
      mirror_(mirror),
      stateFile_(std::move(stateFile)),
      hooks_(std::move(hooks)) {}

Backup::~Backup() = default;

std::string Backup::join(std::string_view head, std::string_view tail) {
  std::vector<std::string> pieces = splitRemote(head);
  for (auto& piece : splitRemote(tail)) {
    pieces.push_back(std::move(piece));
  }
  return joinPieces(pieces);
}

bool Backup::userCancelled() const { return hooks_.cancelled && hooks_.cancelled(); }

bool Backup::aborted() const { return hooks_.abort && hooks_.abort->isCancelled(); }

bool Backup::stopping(const Lock&) const { return fatal_.has_value() || userCancelled() || aborted(); }

BackupReport Backup::run() {
  // The state is read here, on the run's own thread, never where the object was made.
  BackupState loaded = loadBackupState(stateFile_);
  Lock lock(mutex_);
  state_ = std::move(loaded);

  std::vector<std::string> paths;
  for (const auto& given : sources_) {
    paths.push_back(backupSourcePath(given));
  }

  lock.unlock();
  int64_t total = 0;
  std::vector<int64_t> files(paths.size(), 0);
  std::vector<UniqueFd> roots(paths.size());
  std::vector<int> rootErrors(paths.size(), 0);
  for (size_t i = 0; i < paths.size(); ++i) {
    if (userCancelled() || aborted()) {
      break;
    }
    roots[i] = openSource(paths[i]);
    if (!roots[i]) {
      rootErrors[i] = errno;
      continue;
    }
    files[i] = count(roots[i].get());
    total += files[i];
  }
  lock.lock();
  total_ = total;

  const std::vector<std::string> names = backupFolderNames(sources_);
  for (size_t i = 0; i < paths.size(); ++i) {
    if (stopping(lock)) {
      break;
    }
    struct stat info {};
    if (!roots[i] || ::fstat(roots[i].get(), &info) != 0) {
      if (!isFolder(paths[i])) {
        if (errors_.size() < kHeldErrors) {
          errors_.push_back(backupmessage::kNoFolderPrefix + paths[i]);
        }
      } else {
        ++unreadFolders_;
        fail(lock, paths[i], Error::failure(systemErrorText(rootErrors[i] != 0 ? rootErrors[i] : errno)));
      }
      continue;
    }
    const auto device = static_cast<int64_t>(info.st_dev);
    // An unmounted disk leaves an empty folder on another device: a mirror
    // of that would wipe the copy.
    const std::string recordKey = sourceRecordKey(paths[i]);
    auto record = state_.find(recordKey);
    const bool suspect = record != state_.end() && record->second.isPair() &&
                         ((record->second.mtime != 0 && files[i] == 0) || record->second.size != device);
    const std::string remote = join(remote_, names[i]);
    const int64_t unreadBefore = unreadFolders_;
    remoteSeen_ = 0;
    gone_.clear();
    lock.unlock();
    walk(roots[i].get(), paths[i], remote);
    lock.lock();
    const bool held = mirrorSource(lock, paths[i], suspect);
    // Only a source read whole, and not held in doubt, sets what the next run compares with.
    if (!held && !stopping(lock) && unreadFolders_ == unreadBefore) {
      state_.insert_or_assign(recordKey, StateEntry{device, files[i] > 0 ? 1 : 0, nullptr});
    }
  }

  save(lock);

  BackupReport report;
  report.uploaded = uploaded_;
  report.skipped = skipped_;
  report.failed = failed_;
  report.bytes = bytes_;
  report.errors.assign(errors_.begin(), errors_.begin() + static_cast<std::ptrdiff_t>(
                                                              std::min(errors_.size(), kReportedErrors)));
  report.cancelled = userCancelled() || aborted();
  report.fatal = fatal_;
  report.held = held_;
  return report;
}

int64_t Backup::count(int root) {
  int64_t files = 0;
  FolderWalk tree(root, [](const std::string&, int) {});
  while (tree.next() && !userCancelled() && !aborted()) {
    std::vector<std::string> subfolders;
    for (auto& item : listLocalFolder(tree.folder()).items) {
      if (exclusions_.excludes(below(tree.relative(), item.name), item.isDir)) {
        continue;
      }
      if (item.isDir) {
        subfolders.push_back(std::move(item.name));
      } else {
        ++files;
      }
    }
    tree.enter(std::move(subfolders));
  }
  return files;
}

void Backup::walk(int root, const std::string& local, const std::string& remote) {
  FolderWalk tree(root, [this, &local](const std::string& relative, int error) {
    // Gone, or a link now stands in its place: nothing below it is known.
    Lock lock(mutex_);
    ++unreadFolders_;
    fail(lock, localChild(local, relative), Error::failure(systemErrorText(error)));
  });
  while (tree.next()) {
    const std::string& relative = tree.relative();
    tree.enter(visit(tree.folder(), relative, relative.empty() ? local : localChild(local, relative),
                     join(remote, relative)));
  }
}

std::vector<std::string> Backup::visit(int folder, const std::string& relative, const std::string& local,
                                       const std::string& remote) {
  {
    Lock lock(mutex_);
    if (stopping(lock)) {
      return {};
    }
  }

  LocalListing listing = listLocalFolder(folder);
  if (listing.error != 0) {
    // An unreadable folder lists as empty; mirroring that would delete the
    // whole remote copy of it. It is reported and left alone on both sides.
    Lock lock(mutex_);
    ++unreadFolders_;
    fail(lock, listing.failedName.empty() ? local : localChild(local, listing.failedName),
         Error::failure(systemErrorText(listing.error)));
    return {};
  }
  // Left out as if absent here; their copies on the server are spared below by the same test.
  std::erase_if(listing.items, [&](const LocalItem& item) {
    return exclusions_.excludes(below(relative, item.name), item.isDir);
  });
  auto listed = remoteEntries(remote);
  if (!listed) {
    return {};
  }
  const auto remoteCount = static_cast<int64_t>(listed->size());
  std::unordered_map<std::string, RemoteEntry> remoteByName;
  for (auto& entry : *listed) {
    std::string key = nameKey(entry.name);
    remoteByName.try_emplace(std::move(key), std::move(entry));  // a repeated name: the first counts
  }
  listed.reset();

  Lock lock(mutex_);
  remoteSeen_ += remoteCount;
  FolderPlan planned = plan(local, listing.items, std::move(remoteByName), state_);
  for (const size_t index : planned.skip) {
    const LocalItem& item = listing.items[index];
    ++skipped_;
    ++seen_;
    state_.insert_or_assign(localChild(local, item.name), StateEntry{item.size, item.mtime, nullptr});
    report(lock, item.name);
  }
  lock.unlock();

  Queue queue;
  queue.folder = folder;
  queue.remote = remote;
  for (const size_t index : planned.upload) {
    queue.items.push_back(listing.items[index]);
    queue.paths.push_back(localChild(local, listing.items[index].name));
  }
  drain(queue);
  lock.lock();
  // What is gone locally is only gathered here; it is deleted once the
  // whole source has been read, after every subfolder below this one.
  if (mirror_ && !stopping(lock)) {
    for (auto& entry : planned.remove) {
      if (!exclusions_.excludes(below(relative, entry.name), entry.isDir)) {
        gone_.push_back(std::move(entry));
      }
    }
  }
  lock.unlock();

  std::vector<std::string> subfolders;
  for (auto& item : listing.items) {
    if (item.isDir) {
      subfolders.push_back(std::move(item.name));
    }
  }
  return subfolders;
}

std::optional<std::vector<RemoteEntry>> Backup::remoteEntries(const std::string& remote) {
  const CancelToken* abort = hooks_.abort.get();
  auto listed = dav_->list(remote, abort);
  if (listed) {
    return std::move(listed.value().entries);
  }
  if (listed.error().isCancelled()) {
    return std::nullopt;
  }
  if (!isNotFound(listed.error())) {
    Lock lock(mutex_);
    fail(lock, remote, listed.error());
    return std::nullopt;
  }
  auto made = dav_->mkdirs(remote, abort);
  if (!made) {
    if (!made.error().isCancelled()) {
      Lock lock(mutex_);
      fail(lock, remote, made.error());
    }
    return std::nullopt;
  }
  return std::vector<RemoteEntry>{};
}

bool Backup::mirrorSource(Lock& lock, const std::string& source, bool suspect) {
  std::vector<RemoteEntry> gone = std::move(gone_);
  gone_.clear();
  if (gone.empty() || stopping(lock)) {
    return false;
  }
  if (!allowMassDeletion_) {
    const size_t seen = static_cast<size_t>(remoteSeen_);
    if (suspect || (gone.size() > kMassDeletion && gone.size() * 2 > seen)) {
      held_ += static_cast<int64_t>(gone.size());
      fail(lock, source,
           Error::failure(suspect ? backupmessage::kEmptiedSource
                                  : backupmessage::massDeletion(gone.size(), seen)));
      return true;
    }
  }
  const CancelToken* abort = hooks_.abort.get();
  for (const auto& entry : gone) {
    lock.unlock();
    // A folder goes by its collection URL, which some servers insist on.
    auto removed = dav_->remove(entry.isDir ? entry.path + "/" : entry.path, abort);
    lock.lock();
    if (!removed && !removed.error().isCancelled()) {
      fail(lock, entry.path, removed.error());
    }
  }
  return false;
}

void Backup::drain(Queue& queue) {
  auto work = [this, &queue] {
    Lock lock(mutex_);
    while (queue.next < queue.items.size()) {
      const size_t index = queue.next++;
      upload(lock, queue.folder, queue.items[index], queue.paths[index], queue.remote);
    }
  };
  std::vector<std::jthread> helpers;
  const size_t wanted = std::min(kParallelUploads, queue.items.size());
  for (size_t i = 1; i < wanted; ++i) {
    try {
      helpers.emplace_back(work);
    } catch (const std::system_error&) {
      break;  // fewer hands, same work
    }
  }
  work();
}

void Backup::upload(Lock& lock, int folder, const LocalItem& item, const std::string& localPath,
                    const std::string& remote) {
  std::optional<Error> last;
  for (const auto delay : kAttemptDelays) {
    if (stopping(lock)) {
      return;
    }
    if (delay > 0s) {
      const auto deadline = std::chrono::steady_clock::now() + delay;
      while (!stopping(lock) && std::chrono::steady_clock::now() < deadline) {
        wake_.wait_until(lock, std::min(deadline, std::chrono::steady_clock::now() + kStopPoll));
      }
      if (stopping(lock)) {
        return;
      }
    }
    // Gone, or no longer the plain file listed (a link or another file now
    // stands there): nothing to send. Not blocking, in case a pipe does.
    UniqueFd file(::openat(folder, item.name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat info {};
    if (!file || ::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode) ||
        static_cast<uint64_t>(info.st_dev) != item.device ||
        static_cast<uint64_t>(info.st_ino) != item.inode) {
      return;
    }
    lock.unlock();
    // A changed file replaces its older copy, which is what the backup keeps.
    auto sent = dav_->uploadOpened(file.get(), join(remote, item.name), item.mtime, {}, hooks_.abort.get(),
                                   WhenTaken::replace);
    lock.lock();
    if (sent) {
      // The entry says what the server got; a file changed while it was sent keeps the old one.
      struct stat after {};
      if (::fstat(file.get(), &after) == 0 && static_cast<int64_t>(after.st_size) == item.size &&
          wholeSeconds(after.st_mtim) == item.mtime) {
        state_.insert_or_assign(localPath, StateEntry{item.size, item.mtime, nullptr});
      }
      ++uploaded_;
      bytes_ += item.size;
      ++seen_;
      if (++sinceSave_ >= kUploadsPerSave) {
        save(lock);
      }
      report(lock, item.name);
      return;
    }
    if (sent.error().isCancelled()) {
      return;  // the process is quitting: not the file's failure
    }
    last = sent.error();
    if (endsAttempts(*last)) {
      break;
    }
  }
  ++seen_;
  fail(lock, localPath, *last);
  report(lock, item.name);
}

void Backup::fail(Lock&, const std::string& path, const Error& error) {
  ++failed_;
  if (errors_.size() < kHeldErrors) {
    errors_.push_back(path + ": " + error.message);
  }
  if (!fatal_ && endsRun(error)) {
    fatal_ = error.message;
    wake_.notify_all();
  }
}

void Backup::save(Lock&) {
  sinceSave_ = 0;
  if (hooks_.keepState && !hooks_.keepState()) {
    return;
  }
  (void)writeStateDurably(stateFile_, encodeBackupState(state_));
}

void Backup::report(Lock&, const std::string& name) {
  if (hooks_.progress) {
    hooks_.progress(BackupProgress{seen_, total_, uploaded_, bytes_, name});
  }
}

std::filesystem::path backupStateFile(const std::filesystem::path& support, std::string_view jobId) {
  static constexpr size_t kMaxIdBytes = 200;
  std::string encoded;
  for (const char c : jobId) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F || c == '/' || c == '\\' || c == '%') {
      appendPercentEncoded(encoded, byte);
    } else {
      encoded += c;
    }
  }
  if (encoded.size() > kMaxIdBytes) {
    // Too long for a file name: the id's SHA-256 instead. "%h" never comes
    // out of the encoding above, so no ordinary id can take this name.
    // In upper case, as the files already on disk are named.
    std::string digest = sha256Hex(jobId);
    for (char& c : digest) {
      if (c >= 'a' && c <= 'f') {
        c = static_cast<char>(c - 'a' + 'A');
      }
    }
    encoded = "%h" + digest;
  }
  return support / ("state-" + encoded + ".json");
}

std::filesystem::path backupLockFile(const std::filesystem::path& support, std::string_view jobId) {
  return backupStateFile(support, jobId).replace_extension(".lock");
}

}  // namespace lokka
