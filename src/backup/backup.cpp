#include "backup/backup.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "backup/messages.h"
#include "common/sha256.h"
#include "common/system_error_text.h"
#include "dav/dav.h"
#include "dav/messages.h"
#include "dav/remote_path.h"

namespace lokka {

namespace {

using namespace std::chrono_literals;

// Messages after which nothing new is started: the server or the account is
// unusable as a whole.
constexpr std::array<const char*, 5> kFatalMessages = {davmessage::kWrongLogin, davmessage::kNoSpace,
                                                       davmessage::kCertificate, davmessage::kNoAnswer,
                                                       davmessage::kHostNotFound};

// The waits before the three attempts of one upload.
constexpr std::array<std::chrono::seconds, 3> kAttemptDelays = {0s, 1s, 3s};

// Retry waits look at the user's stop this often; a fatal message wakes them at once.
constexpr auto kStopPoll = 50ms;

bool isFatal(const std::string& message) {
  return std::any_of(kFatalMessages.begin(), kFatalMessages.end(),
                     [&](const char* fatal) { return message == fatal; });
}

// Another attempt would meet the same answer.
bool endsAttempts(const std::string& message) {
  return isFatal(message) || message == davmessage::kForbidden;
}

bool endsWith(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

int64_t wholeSeconds(const struct timespec& time) {
  return time.tv_sec < 0 && time.tv_nsec > 0 ? time.tv_sec + 1 : time.tv_sec;
}

// A source as the walk names it: absolute, without trailing slashes.
std::string sourcePath(const std::string& given) {
  std::string path = given;
  if (!path.empty() && path.front() != '/') {
    std::error_code ignored;
    auto absolute = std::filesystem::absolute(path, ignored);
    if (!ignored) {
      path = absolute.string();
    }
  }
  while (path.size() > 1 && path.back() == '/') {
    path.pop_back();
  }
  return path;
}

bool isFolder(const std::string& path) {
  struct stat info {};
  return path.find('\0') == std::string::npos && !path.empty() && ::stat(path.c_str(), &info) == 0 &&
         S_ISDIR(info.st_mode);
}

std::string lastName(const std::string& path) {
  auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

struct Backup::Queue {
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
    paths.push_back(sourcePath(given));
  }

  lock.unlock();
  int64_t total = 0;
  for (const auto& path : paths) {
    if (userCancelled() || aborted()) {
      break;
    }
    if (isFolder(path)) {
      total += count(path, 0);
    }
  }
  lock.lock();
  total_ = total;

  std::unordered_set<std::string> used;
  for (size_t i = 0; i < paths.size(); ++i) {
    if (stopping(lock)) {
      break;
    }
    if (!isFolder(paths[i])) {
      if (errors_.size() < kHeldErrors) {
        errors_.push_back(backupmessage::kNoFolderPrefix + sources_[i]);
      }
      continue;
    }
    std::string base = lastName(paths[i]);
    if (base.empty()) {
      base = backupmessage::kDiskName;
    }
    std::string name = base;
    for (int counter = 2; used.contains(name); ++counter) {
      name = base + " " + std::to_string(counter);
    }
    used.insert(name);
    const std::string remote = join(remote_, name);
    lock.unlock();
    walk(paths[i], remote, 0);
    lock.lock();
  }

  save(lock);

  BackupReport report;
  report.uploaded = uploaded_;
  report.skipped = skipped_;
  report.failed = failed_;
  report.bytes = bytes_;
  report.errors.assign(errors_.begin(), errors_.begin() + std::min(errors_.size(), kReportedErrors));
  report.cancelled = userCancelled() || aborted();
  report.fatal = fatal_;
  return report;
}

int64_t Backup::count(const std::string& folder, size_t depth) {
  int64_t files = 0;
  for (const auto& item : listLocalFolder(folder).items) {
    if (userCancelled() || aborted()) {
      break;
    }
    if (!item.isDir) {
      ++files;
    } else if (depth < kMaxDepth) {
      files += count(localChild(folder, item.name), depth + 1);
    }
  }
  return files;
}

void Backup::walk(const std::string& local, const std::string& remote, size_t depth) {
  Lock lock(mutex_);
  if (stopping(lock)) {
    return;
  }
  if (depth > kMaxDepth) {
    fail(lock, local, Error::failure(backupmessage::tooDeep(kMaxDepth)));
    return;
  }
  lock.unlock();

  LocalListing listing = listLocalFolder(local);
  if (listing.error != 0) {
    // An unreadable folder lists as empty; mirroring that would delete the
    // whole remote copy of it. It is reported and left alone on both sides.
    lock.lock();
    fail(lock, local, Error::failure(systemErrorText(listing.error)));
    return;
  }

  const CancelToken* abort = hooks_.abort.get();
  std::unordered_map<std::string, RemoteEntry> remoteByName;
  auto listed = dav_->list(remote, abort);
  if (!listed) {
    if (listed.error().isCancelled()) {
      return;
    }
    if (!isNotFound(listed.error())) {
      lock.lock();
      fail(lock, remote, listed.error());
      return;
    }
    auto made = dav_->mkdirs(remote, abort);
    if (!made) {
      if (!made.error().isCancelled()) {
        lock.lock();
        fail(lock, remote, made.error());
      }
      return;
    }
  } else {
    for (auto& entry : listed.value().entries) {
      std::string key = nameKey(entry.name);
      remoteByName.try_emplace(std::move(key), std::move(entry));  // a repeated name: the first counts
    }
    listed.value().entries.clear();
  }

  Queue queue;
  queue.remote = remote;
  lock.lock();
  for (const auto& item : listing.items) {
    if (item.isDir) {
      continue;
    }
    std::string path = localChild(local, item.name);
    auto there = remoteByName.find(nameKey(item.name));
    auto known = state_.find(path);
    const bool unchanged =
        there != remoteByName.end() && !there->second.isDir && there->second.size == item.size &&
        (known == state_.end() || (known->second.isPair() && known->second.size == there->second.size &&
                                   known->second.mtime == item.mtime));
    if (unchanged) {
      ++skipped_;
      ++seen_;
      StateEntry entry{there->second.size, item.mtime, nullptr};
      if (known != state_.end()) {
        known->second = std::move(entry);
      } else {
        state_.emplace(std::move(path), std::move(entry));
      }
      report(lock, item.name);
    } else {
      queue.items.push_back(item);
      queue.paths.push_back(std::move(path));
    }
  }
  lock.unlock();

  drain(queue);

  for (const auto& item : listing.items) {
    if (item.isDir) {
      walk(localChild(local, item.name), join(remote, item.name), depth + 1);
    }
  }

  lock.lock();
  if (!mirror_ || stopping(lock)) {
    return;
  }
  std::unordered_set<std::string> localNames;
  for (const auto& item : listing.items) {
    localNames.insert(nameKey(item.name));
  }
  for (const auto& [key, entry] : remoteByName) {
    if (localNames.contains(key) || endsWith(entry.name, ".lokka-part")) {
      continue;
    }
    lock.unlock();
    // A folder goes by its collection URL, which some servers insist on.
    auto removed = dav_->remove(entry.isDir ? entry.path + "/" : entry.path, abort);
    lock.lock();
    if (!removed && !removed.error().isCancelled()) {
      fail(lock, entry.path, removed.error());
    }
  }
}

void Backup::drain(Queue& queue) {
  auto work = [this, &queue] {
    Lock lock(mutex_);
    while (queue.next < queue.items.size()) {
      const size_t index = queue.next++;
      upload(lock, queue.items[index], queue.paths[index], queue.remote);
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

void Backup::upload(Lock& lock, const LocalItem& item, const std::string& localPath,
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
    // Gone, or no longer a plain file (a link now stands there): nothing to send.
    struct stat info {};
    if (::lstat(localPath.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
      return;
    }
    lock.unlock();
    auto sent = dav_->upload(localPath, join(remote, item.name), item.mtime, {}, hooks_.abort.get());
    lock.lock();
    if (sent) {
      // The entry says what the server got; a file changed while it was sent keeps the old one.
      struct stat after {};
      if (::lstat(localPath.c_str(), &after) == 0 && static_cast<int64_t>(after.st_size) == item.size &&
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
    if (endsAttempts(last->message)) {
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
  if (!fatal_ && isFatal(error.message)) {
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
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string encoded;
  for (const char c : jobId) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F || c == '/' || c == '\\' || c == '%') {
      encoded += '%';
      encoded += kHex[byte >> 4];
      encoded += kHex[byte & 0xF];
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

}  // namespace lokka
