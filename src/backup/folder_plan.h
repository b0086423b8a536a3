#pragma once

#include <cstddef>
#include <string>
#include <unordered_map>
#include <vector>

#include "backup/local_listing.h"
#include "backup/state_file.h"
#include "dav/remote_entry.h"

namespace lokka {

// The server holds the file as it is now: its copy has the same size and,
// when the state knows the file, the state says this size and time were sent.
// A file never sent by us but found on the server at its size counts as held.
bool unchanged(const LocalItem& item, const RemoteEntry* there, const StateEntry* known);

// What a run does in one folder, decided from its two listings and the state.
struct FolderPlan {
  std::vector<std::size_t> skip;    // files held unchanged: indices into the local items
  std::vector<std::size_t> upload;  // files to send
  // Remote items no local item is named as, but for partial uploads: what a mirror deletes.
  std::vector<RemoteEntry> remove;
};

// `remoteByName` is keyed by `nameKey`; the state by local path, below `localFolder`.
FolderPlan plan(const std::string& localFolder, const std::vector<LocalItem>& localItems,
                std::unordered_map<std::string, RemoteEntry> remoteByName, const BackupState& state);

}  // namespace lokka
