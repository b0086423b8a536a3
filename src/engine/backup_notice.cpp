/*
 * Chooses the desktop notice for a run's end by precedence: a cancelled run gets none, a fatal
 * error comes first, then failed files or errors, and a clean run is told only when started by
 * hand.
 */
#include "engine/backup_notice.h"

#include "engine/messages.h"

namespace lokka {

std::optional<BackupNotice> backupNotice(const JobConfig& job, const BackupReport& report, bool byHand) {
  if (report.cancelled) {
    return std::nullopt;
  }
  const std::string name = job.name.empty() ? messages::kUnnamedJob : job.name;
  BackupNotice notice{job.id, "", "", byHand};
  if (report.fatal) {
    notice.title = messages::backupFailedTitle(name);
    notice.body = *report.fatal;
  } else if (report.failed > 0 || !report.errors.empty()) {
    notice.title = messages::backupErrorsTitle(name);
    // A failed count outranks the error list, whose first message is shown otherwise.
    notice.body = report.failed > 0 ? messages::backupNotCopied(report.failed) : report.errors.front();
  } else if (byHand) {
    notice.title = messages::backupDoneTitle(name);
    notice.body = messages::backupSent(report.uploaded);
  } else {
    return std::nullopt;
  }
  return notice;
}

}  // namespace lokka
