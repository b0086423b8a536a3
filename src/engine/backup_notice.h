#pragma once

#include <optional>
#include <string>

#include "backup/backup.h"
#include "engine/config.h"

namespace lokka {

// What the desktop is told when a backup run ends, for a job whose page the
// notice opens when clicked.
struct BackupNotice {
  std::string job;  // its id
  std::string title;
  std::string body;
  // A run the user started: told only while the window is out of sight,
  // whatever its outcome. A scheduled run is told only when it went wrong.
  bool byHand = false;
};

// The notice for a run's end, if it has one. A run that was stopped (by the
// user or by quitting) has none.
std::optional<BackupNotice> backupNotice(const JobConfig& job, const BackupReport& report, bool byHand);

}  // namespace lokka
