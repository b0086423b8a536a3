/*
 * Restores files from a backup job's copy on the server to local disk. BackupRestores::start
 * checks the request on the main loop, fills in the job's folder and the sources' origins, and
 * hands restoreFiles to the transfer runner as a task. When that task finishes, its report is
 * posted back to the loop and stored in restores_ under the job's id, where json reads it.
 * restoreFiles first walks every selected item into a flat file list and sums their sizes for
 * progress. It then places each file with restorePlace, skips unchanged ones, lists conflicts that
 * have no answer, and downloads the rest.
 */
#include "engine/backup_restore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "backup/folder_names.h"
#include "backup/run_failure.h"
#include "backup/state_file.h"
#include "dav/remote_path.h"
#include "engine/messages.h"
#include "engine/remote_walk.h"
#include "engine/transfer_runner.h"
#include "engine/within_folder.h"
#include "platform/file_error.h"

namespace lokka {

namespace {

// Caps on how many error lines and conflict paths a report keeps; report.failed goes on counting
// past them.
constexpr size_t kReportedErrors = 30;
constexpr size_t kReportedConflicts = 1000;

// `path` below `folder` ("" for the folder itself), or none when it is not below it.
std::optional<std::string> below(const std::string& folder, const std::string& path) {
  // An empty folder contains every path, so the path comes back as it is.
  if (folder.empty()) {
    return path;
  }
  if (path == folder) {
    return std::string();
  }
  // The '/' check keeps "Fotos/x" from counting as below "Foto": with folder "Foto" and path
  // "Foto/a.txt", 10 > 4, the prefix matches and path[4] is '/', giving "a.txt".
  if (path.size() > folder.size() && path.starts_with(folder) && path[folder.size()] == '/') {
    return path.substr(folder.size() + 1);
  }
  return std::nullopt;
}

struct Found {
  std::string rel;  // below the job's folder
  RemoteEntry entry;
};

// Same when the local entry is a regular file whose size and whole-second modification time match
// the server's; the caller uses lstat, so a symlink or folder never matches.
bool sameFile(const struct stat& info, const RemoteEntry& entry) {
  return S_ISREG(info.st_mode) && info.st_size == entry.size && info.st_mtim.tv_sec == entry.mtime;
}

// The backup's own rule for a file it need not send again: the server's copy
// has the size the file has, and the file is as it was when last sent.
bool sentAsItIs(const struct stat& info, const RemoteEntry& entry, const BackupState& state,
                const std::filesystem::path& place) {
  if (!S_ISREG(info.st_mode) || info.st_size != entry.size) {
    return false;
  }
  // The state is keyed by the local path's string; only an entry for which isPair holds, with
  // recorded size and seconds equal to the file's now, counts as sent unchanged.
  auto known = state.find(place.string());
  return known != state.end() && known->second.isPair() && known->second.size == info.st_size &&
         known->second.mtime == info.st_mtim.tv_sec;
}

}  // namespace

// Pairs names[i] with sources[i] by position.
std::vector<std::pair<std::string, std::string>> backupOrigins(const JobConfig& job) {
  std::vector<std::pair<std::string, std::string>> origins;
  const auto names = backupFolderNames(job.sources);
  for (size_t i = 0; i < names.size(); ++i) {
    origins.emplace_back(names[i], backupSourcePath(job.sources[i]));
  }
  return origins;
}

Result<RestorePlace> restorePlace(const std::string& rel, const RestoreRequest& request,
                                  const std::vector<std::string>& bases) {
  const std::vector<std::string> pieces = splitRemote(rel);
  // Refuses an empty path, one that does not come back unchanged from splitting and rejoining, and
  // any piece that is not a usable local name.
  if (pieces.empty() || joinRemote(rel) != rel ||
      !std::all_of(pieces.begin(), pieces.end(),
                   [](const std::string& piece) { return isUsableName(piece); })) {
    return Error::failure(messages::kRestoreBadName);
  }
  RestorePlace place;
  std::string rest = rel;
  if (request.folder) {
    place.root = *request.folder;
    // With a chosen folder, the first nonempty base that is a parent of rel is cut off, so a
    // selected item lands under its own name. Selecting "Foto/2023" gives base "Foto", and
    // "Foto/2023/a.jpg" goes to <folder>/2023/a.jpg; an empty base cuts nothing.
    for (const auto& base : bases) {
      if (!base.empty() && rel.starts_with(base + "/")) {
        rest = rel.substr(base.size() + 1);
        break;
      }
    }
  } else {
    const auto origin = std::find_if(request.origins.begin(), request.origins.end(),
                                     [&](const auto& each) { return each.first == pieces.front(); });
    // A file straight in the job's folder came from no source.
    if (origin == request.origins.end() || pieces.size() < 2 || origin->second.empty() ||
        origin->second.front() != '/') {
      return Error::failure(messages::restoreNoSource(pieces.front()));
    }
    place.root = origin->second;
    // Drops the first piece and its slash: "Foto/a.txt" with origin "/home/u/Foto" becomes
    // /home/u/Foto/a.txt.
    rest = rel.substr(pieces.front().size() + 1);
  }
  place.path = place.root / rest;
  // A last guard after the name checks: the joined path must not leave its root.
  if (!staysWithin(place.root, place.path)) {
    return Error::failure(messages::outsideTheFolder(rel));
  }
  return place;
}

RestoreReport restoreFiles(RemoteClient& client, TransferReports& reports, const CancelToken* cancel,
                           const RestoreRequest& request) {
  RestoreReport report;
  // Counts every failure but keeps only the first kReportedErrors messages, each as "rel: reason".
  auto failed = [&](const std::string& rel, const Error& error) {
    ++report.failed;
    if (report.errors.size() < kReportedErrors) {
      report.errors.push_back(rel + ": " + error.message);
    }
  };
  // Stops the restore: gives true when the error ends it.
  auto ends = [&](const Error& error) {
    if (error.isCancelled()) {
      report.cancelled = true;
      return true;
    }
    // endsRun decides which errors stop the whole run; its message becomes report.fatal.
    if (endsRun(error)) {
      report.fatal = error.message;
      return true;
    }
    return false;
  };

  RemoteWalk walk(client, cancel);
  std::vector<std::string> bases;
  // No items means the whole copy: the job's folder itself is the only item.
  std::vector<std::string> items =
      request.items.empty() ? std::vector<std::string>{request.remote} : request.items;
  for (const auto& item : items) {
    // start refuses items outside request.remote, so "" here means the job's folder itself.
    const std::string rel = below(request.remote, item).value_or("");
    // The item's parent below the job's folder is kept as a base for restorePlace's chosen-folder
    // case.
    bases.push_back(remoteParent(rel));
    // The job's folder is a folder whatever its own entry says; the base
    // folder of a server often answers for itself under another href.
    if (rel.empty()) {
      RemoteEntry folder;
      folder.path = item;
      folder.isDir = true;
      // walk.add gives an error when it could not walk the item; one that does not end the run is
      // counted under "/" and the next item is tried.
      if (auto stopped = walk.add(folder)) {
        if (ends(*stopped)) {
          return report;
        }
        failed("/", *stopped);
      }
      continue;
    }
    // An error that ends the run returns the report so far, another counts as a failure, and no
    // entry means the item is gone and is passed over.
    auto found = client.stat(item, cancel);
    if (!found) {
      if (ends(found.error())) {
        return report;
      }
      failed(rel, found.error());
      continue;
    }
    if (!found.value()) {
      continue;  // gone since the page listed it
    }
    RemoteEntry selected = *found.value();
    selected.path = item;  // the server's answer names no other place than the one asked for
    if (auto stopped = walk.add(selected)) {
      if (ends(*stopped)) {
        return report;
      }
      failed(rel, *stopped);
    }
  }

  std::vector<Found> files;
  // Files are keyed by their path below the job's folder; any outside it, and the folder itself,
  // are dropped. Entries are moved out of walk.files, which is not read again.
  for (auto& file : walk.files) {
    if (auto rel = below(request.remote, joinRemote(file.path)); rel && !rel->empty()) {
      files.push_back({std::move(*rel), std::move(file)});
    }
  }
  // The byte total drives progress; finished and report.bytes are summed with the same addSizes.
  int64_t total = 0;
  for (const auto& file : files) {
    total = addSizes(total, file.entry.size);
  }
  reports.total(total);
  const RetryWait retries = reports.retries(cancel);
  // Only a file back at its source is one the backup sent from there.
  const BackupState state =
      request.folder || request.stateFile.empty() ? BackupState{} : loadBackupState(request.stateFile);
  int64_t finished = 0;
  for (const auto& [rel, entry] : files) {
    // Checked once per file before any work; a cancel during a download shows up as that
    // download's error instead.
    if (cancel->isCancelled()) {
      report.cancelled = true;
      break;
    }
    auto place = restorePlace(rel, request, bases);
    // A file with no valid place still counts toward progress, so the bar can reach the total.
    if (!place) {
      failed(rel, place.error());
      finished = addSizes(finished, entry.size);
      reports.progress(finished);
      continue;
    }
    const std::filesystem::path& target = place.value().path;
    struct stat info {};
    bool replace = false;
    // lstat, not stat: a symlink at the target is judged as itself and never followed.
    if (::lstat(target.c_str(), &info) == 0) {
      const auto answer = request.answers.find(rel);
      // Skip when the local file already matches by size and time, matches the backup state, or
      // the user answered skip; each of these also advances progress.
      if (sameFile(info, entry) || sentAsItIs(info, entry, state, target) ||
          (answer != request.answers.end() && answer->second == OnConflict::skip)) {
        ++report.skipped;
        finished = addSizes(finished, entry.size);
        reports.progress(finished);
        continue;
      }
      // A folder at the target cannot be replaced, whatever the answer.
      if (S_ISDIR(info.st_mode)) {
        failed(rel, Error::failure(messages::kRestoreFolderThere));
        continue;
      }
      // With no answer the file stays as it is and is listed for the user to decide; the list
      // stops growing at kReportedConflicts.
      if (answer == request.answers.end()) {
        if (report.conflicts.size() < kReportedConflicts) {
          report.conflicts.push_back(rel);
        }
        continue;
      }
      // Any answer other than replace leaves replace false, so the file lands under the free name
      // the download picks and the old one stays.
      replace = answer->second == OnConflict::replace;
    }
    // Lands under a free numbered name when the place is taken; a
    // replacement then takes the place in one rename, so the old file
    // stays whole until the new one is.
    auto fetched = client.download(entry.path, target, reports.forFile(finished), cancel, retries);
    if (!fetched) {
      // Reports progress as it stood before this file.
      reports.progress(finished);
      if (ends(fetched.error())) {
        break;
      }
      failed(rel, fetched.error());
      continue;
    }
    std::filesystem::path landed = fetched.value();
    // The landed name comes from the download, so it is checked against the root again; a file
    // outside it is removed and counted as failed.
    if (!staysWithin(place.value().root, landed)) {
      ::unlink(landed.c_str());
      failed(rel, Error::failure(messages::outsideTheFolder(rel)));
      continue;
    }
    if (replace && landed != target) {
      struct stat now {};
      // Checked again just before the rename, since a folder may have taken the place during the
      // download.
      if (::lstat(target.c_str(), &now) == 0 && S_ISDIR(now.st_mode)) {
        ::unlink(landed.c_str());
        failed(rel, Error::failure(messages::kRestoreFolderThere));
        continue;
      }
      if (::rename(landed.c_str(), target.c_str()) != 0) {
        // errno is saved first because unlink may overwrite it.
        const int error = errno;
        ::unlink(landed.c_str());
        failed(rel, fileError(error, target.string()));
        continue;
      }
      // From here landed is the target, so the time below is set on the restored file.
      landed = target;
    }
    // Access and modification time both become the server's mtime in whole seconds;
    // AT_SYMLINK_NOFOLLOW leaves a symlink's target untouched. The call's result is not checked,
    // so the file counts as restored either way.
    struct timespec times[2] = {{entry.mtime, 0}, {entry.mtime, 0}};
    ::utimensat(AT_FDCWD, landed.c_str(), times, AT_SYMLINK_NOFOLLOW);
    ++report.restored;
    report.bytes = addSizes(report.bytes, entry.size);
    finished = addSizes(finished, entry.size);
    reports.progress(finished);
  }
  return report;
}

BackupRestores::BackupRestores(MainLoop& loop, TaskRegistry& tasks, TransferRunner& runner,
                               std::function<void()> changed)
    : loop_(loop), tasks_(tasks), runner_(runner), changed_(std::move(changed)) {}

// Runs on the main loop. Items are normalised through remotePieces and joinPieces, then each must
// be below the job's folder, and a relative chosen folder is refused; all checks happen before any
// task begins.
Result<std::string> BackupRestores::start(const JobConfig& job, RestoreRequest request) {
  loopOnly_.check();
  // Only a running restore of the same job refuses a new one; a finished entry is overwritten
  // below.
  if (auto known = restores_.find(job.id); known != restores_.end() && known->second.running) {
    return Error::failure(messages::kRestoreRunning);
  }
  request.remote = joinRemote(job.remote);
  request.origins = backupOrigins(job);
  for (auto& item : request.items) {
    auto pieces = remotePieces(item);
    if (!pieces) {
      return Error::failure(messages::kRestoreOutsideCopy);
    }
    item = joinPieces(pieces.value(), pieces.value().size());
    if (!below(request.remote, item)) {
      return Error::failure(messages::kRestoreOutsideCopy);
    }
  }
  if (request.folder && !request.folder->is_absolute()) {
    return Error::failure(messages::kRestoreNoFolder);
  }
  auto task = runner_.begin("restore", messages::restoreTitle(job.name), 0);
  // Any earlier report of the job is discarded here.
  Entry& entry = restores_[job.id];
  entry = Entry{task.id, true, request.folder ? request.folder->string() : std::string(), {}};
  changed_();
  // The report comes back before the task's own end, in the order posted.
  runner_.run(task, job.server,
              [request = std::move(request), loop = &loop_, alive = lifetime_.watch(), this, jobId = job.id,
               taskId = task.id](RemoteClient& client, TransferReports& reports,
                                 const CancelToken* cancel) -> std::optional<Error> {
                // Runs on the worker with the request it owns.
                RestoreReport report = restoreFiles(client, reports, cancel, request);
                std::optional<Error> end;
                // A cancel or fatal error becomes the task's ending error; otherwise the task ends
                // without one, even when files failed.
                if (report.cancelled) {
                  end = Error::cancelled();
                } else if (report.fatal) {
                  end = Error::failure(*report.fatal);
                }
                loop->post([alive, this, jobId, taskId, report = std::move(report)]() mutable {
                  // alive keeps a destroyed BackupRestores from being touched, and the task id
                  // check keeps a report from an older or forgotten restore off the current entry.
                  if (!alive.lock()) {
                    return;
                  }
                  auto known = restores_.find(jobId);
                  if (known != restores_.end() && known->second.task == taskId) {
                    known->second.running = false;
                    known->second.report = std::move(report);
                    changed_();
                  }
                });
                return end;
              });
  // A server that is gone ends the task before it ran.
  if (!tasks_.running(task.id)) {
    entry.running = false;
    entry.report.fatal = messages::kServerNotFound;
  }
  return task.id;
}

void BackupRestores::forget(const std::string& jobId) {
  loopOnly_.check();
  auto known = restores_.find(jobId);
  if (known == restores_.end()) {
    return;
  }
  // A running restore is cancelled through the registry; its later posted report finds no entry
  // and is dropped.
  if (known->second.running) {
    tasks_.cancel(known->second.task);
  }
  restores_.erase(known);
}

Json BackupRestores::json(const std::string& jobId) const {
  loopOnly_.check();
  auto known = restores_.find(jobId);
  if (known == restores_.end()) {
    return nullptr;
  }
  const Entry& entry = known->second;
  Json object = {{"task", entry.task}, {"running", entry.running}, {"to", entry.to}};
  // Counts appear only once the restore has ended; while it runs the page gets task, running and
  // to alone.
  if (!entry.running) {
    const RestoreReport& r = entry.report;
    object["restored"] = r.restored;
    object["skipped"] = r.skipped;
    object["failed"] = r.failed;
    object["bytes"] = r.bytes;
    object["errors"] = r.errors;
    object["conflicts"] = r.conflicts;
    object["cancelled"] = r.cancelled;
    if (r.fatal) {
      object["fatal"] = *r.fatal;
    }
  }
  return object;
}

}  // namespace lokka
