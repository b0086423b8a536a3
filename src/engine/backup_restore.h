#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/cancel_token.h"
#include "common/json.h"
#include "common/result.h"
#include "dav/remote_client.h"
#include "engine/config.h"
#include "engine/lifetime.h"
#include "engine/task_registry.h"
#include "engine/transfers.h"
#include "platform/main_loop.h"
#include "platform/main_loop_only.h"

namespace lokka {

class TransferReports;
class TransferRunner;

// What to bring back from a job's copy on the server, and where.
struct RestoreRequest {
  // The job's folder on the server; nothing outside it is asked for.
  std::string remote;
  // Each top folder of the copy and the source it was made from ("Фото" ← "/home/…/Фото").
  std::vector<std::pair<std::string, std::string>> origins;
  // Paths on the server below `remote`; none: the whole copy.
  std::vector<std::string> items;
  // A chosen folder; none: each file back to where its source is.
  std::optional<std::filesystem::path> folder;
  // By path below `remote` ("Фото/a.txt"): what to do with a file that
  // differs from the one already there. A file with no answer is left
  // alone and reported, so the user can be asked.
  std::map<std::string, OnConflict> answers;
  // The job's backup state: a file back at its source that the backup last
  // sent as it is now counts as the copy's, as the backup itself judges it,
  // also where the server keeps no modification times. None: not used.
  std::filesystem::path stateFile;
};

struct RestoreReport {
  int64_t restored = 0;
  int64_t skipped = 0;  // the same size and time were there already, or the user said skip
  int64_t failed = 0;
  int64_t bytes = 0;
  std::vector<std::string> errors;     // "path: reason", the first few
  std::vector<std::string> conflicts;  // paths below `remote` that differ and wait for an answer
  bool cancelled = false;
  std::optional<std::string> fatal;  // ended early: the server or the login is unusable
};

// Where one file of the copy goes, by its path below the job's folder, or
// why it cannot: every piece must be a local name and the place must stay
// within the destination (the chosen folder, or the file's source).
// `bases` are the selected items' parents below the job's folder, as for
// downloads: a chosen folder gets each selected item by its own name.
struct RestorePlace {
  std::filesystem::path root;
  std::filesystem::path path;
};
Result<RestorePlace> restorePlace(const std::string& rel, const RestoreRequest& request,
                                  const std::vector<std::string>& bases);

// Runs a restore on a worker: walks the selected items, then brings each
// file through the client's download (a temporary file, never replacing),
// skips one that is there unchanged and gives its modification time from
// the server's. Stops early only for a cancel or a fatal server answer.
RestoreReport restoreFiles(RemoteClient& client, TransferReports& reports, const CancelToken* cancel,
                           const RestoreRequest& request);

// Restores of backup jobs, each a task of its own; the last report of each
// job stays for its page until the next restore. Main loop only.
class BackupRestores {
 public:
  BackupRestores(MainLoop& loop, TaskRegistry& tasks, TransferRunner& runner, std::function<void()> changed);

  // Starts a restore of `job`'s copy; gives its task's id. Refused while
  // one of the same job runs, or for items outside the job's folder.
  Result<std::string> start(const JobConfig& job, RestoreRequest request);
  // The job's running or last restore for its page; null when none.
  Json json(const std::string& jobId) const;
  // The job is gone: its restore stops, and its report goes with it.
  void forget(const std::string& jobId);

 private:
  MainLoopOnly loopOnly_;
  struct Entry {
    std::string task;
    bool running = true;
    std::string to;  // "" for the sources' places
    RestoreReport report;
  };

  MainLoop& loop_;
  TaskRegistry& tasks_;
  TransferRunner& runner_;
  std::function<void()> changed_;
  std::map<std::string, Entry> restores_;
  Lifetime lifetime_;
};

// The copy's top folders with their sources, as the page shows them.
std::vector<std::pair<std::string, std::string>> backupOrigins(const JobConfig& job);

}  // namespace lokka
