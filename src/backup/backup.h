#pragma once

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "backup/exclusions.h"
#include "backup/local_listing.h"
#include "backup/state_file.h"
#include "common/cancel_token.h"
#include "common/error.h"
#include "dav/remote_client.h"

namespace lokka {

struct BackupProgress {
  int64_t filesDone = 0;
  int64_t filesTotal = 0;
  int64_t uploaded = 0;
  int64_t bytes = 0;
  std::string current;
};

struct BackupReport {
  int64_t uploaded = 0;
  int64_t skipped = 0;
  int64_t failed = 0;
  int64_t bytes = 0;
  std::vector<std::string> errors;
  bool cancelled = false;
  std::optional<std::string> fatal;
  // Remote items gone locally but kept, for want of the user's word.
  int64_t held = 0;
};

struct BackupHooks {
  std::function<bool()> cancelled;                      // the user's stop; any thread
  std::function<void(const BackupProgress&)> progress;  // any thread; never blocks
  // Asked before every save of the state file; false skips it (the job was removed).
  std::function<bool()> keepState = [] { return true; };
  // Set only when the process quits: handed to every request, so the uploads in flight end too.
  std::shared_ptr<const CancelToken> abort;  // may be null
};

// One run of one backup job: copies the files below `sources` into `remote`
// on the server, skipping those the server holds unchanged, optionally
// deleting remote items gone locally, and remembering what it sent in
// `stateFile`. Its own fields are guarded by one mutex that is let go around
// every request and every retry wait, so up to three uploads overlap on the
// network while their bookkeeping stays one step at a time.
class Backup {
 public:
  // At most this many uploads are in flight at once.
  static constexpr size_t kParallelUploads = 3;
  // Error lines held during a run, and how many of them the report carries.
  static constexpr size_t kHeldErrors = 100;
  static constexpr size_t kReportedErrors = 30;
  // The state file is written after this many uploads, and at the end.
  static constexpr int64_t kUploadsPerSave = 100;
  // A source's mirror deletions wait for the user's word when they are more
  // than this many and more than half of its remote items.
  static constexpr size_t kMassDeletion = 50;

  // Reads the state file (a missing or broken one reads as empty).
  Backup(std::shared_ptr<RemoteClient> dav, std::string remote, std::vector<std::string> sources, bool mirror,
         std::filesystem::path stateFile, BackupHooks hooks);
  ~Backup();
  Backup(const Backup&) = delete;
  Backup& operator=(const Backup&) = delete;

  // Before run(): the user has seen what would be deleted and wants it done,
  // even for a source that looks emptied or moved to another disk, or more
  // than half of a copy.
  void allowMassDeletion() { allowMassDeletion_ = true; }
  // Before run(): what is neither copied nor, by the mirror, deleted from the server.
  void exclude(Exclusions exclusions) { exclusions_ = std::move(exclusions); }

  // Blocking; call once, on a worker thread. Loads nothing on the caller's loop.
  BackupReport run();

  // The remote path of `tail` below `head`: both split at "/", empty pieces dropped.
  static std::string join(std::string_view head, std::string_view tail);

 private:
  using Lock = std::unique_lock<std::mutex>;
  struct Queue;

  bool stopping(const Lock&) const;
  bool userCancelled() const;
  bool aborted() const;
  // Folders are walked by descriptor, each opened below its parent without
  // following links, so a folder swapped for a link mid-run leads nowhere.
  int64_t count(int root);
  void walk(int root, const std::string& local, const std::string& remote);
  // Backs up one folder's files and gathers what is gone from it; gives its subfolders.
  std::vector<std::string> visit(int folder, const std::string& relative, const std::string& local,
                                 const std::string& remote);
  // The remote folder's items, the folder made when missing (then none);
  // nothing when neither worked, the failure reported unless cancelled.
  std::optional<std::vector<RemoteEntry>> remoteEntries(const std::string& remote);
  // Deletes what the source's walk found gone, unless it waits for the
  // user's word (then true).
  bool mirrorSource(Lock& lock, const std::string& source, bool suspect);
  void drain(Queue& queue);
  void upload(Lock& lock, int folder, const LocalItem& item, const std::string& localPath,
              const std::string& remote);
  void fail(Lock& lock, const std::string& path, const Error& error);
  void save(Lock& lock);
  void report(Lock& lock, const std::string& name);

  const std::shared_ptr<RemoteClient> dav_;
  const std::string remote_;
  const std::vector<std::string> sources_;
  const bool mirror_;
  const std::filesystem::path stateFile_;
  const BackupHooks hooks_;

  mutable std::mutex mutex_;
  std::condition_variable wake_;  // fatal set: retry waits end early
  BackupState state_;
  int64_t uploaded_ = 0;
  int64_t skipped_ = 0;
  int64_t failed_ = 0;
  int64_t seen_ = 0;
  int64_t total_ = 0;
  int64_t sinceSave_ = 0;
  int64_t bytes_ = 0;
  int64_t held_ = 0;
  bool allowMassDeletion_ = false;
  Exclusions exclusions_;
  // The source being walked: its remote items seen, and those gone locally,
  // deleted together once the whole source has been read.
  int64_t remoteSeen_ = 0;
  int64_t unreadFolders_ = 0;  // local folders of the run that could not be read whole
  std::vector<RemoteEntry> gone_;
  std::vector<std::string> errors_;
  std::optional<std::string> fatal_;
};

// "state-<id>.json" in `support` for ordinary ids (canonical UUIDs keep exactly that name);
// an id holding "/", "\\", NUL, control characters, or longer than 200 bytes is encoded so the
// file always lies directly in `support` (e.g. percent-encode those bytes and "%"; hash over-long ids).
std::filesystem::path backupStateFile(const std::filesystem::path& support, std::string_view jobId);
// "state-<id>.lock" beside it, named the same safe way: held by the process running the job.
std::filesystem::path backupLockFile(const std::filesystem::path& support, std::string_view jobId);

}  // namespace lokka
