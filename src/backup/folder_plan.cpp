/*
 * Decides, per folder, which local files are sent and which are skipped as already held, and which
 * remote entries a mirror would delete. Both listings are matched on their normalised name key,
 * and the state is consulted only for files.
 */
#include "backup/folder_plan.h"

#include <unordered_set>

#include "dav/upload_part.h"

namespace lokka {

bool unchanged(const LocalItem& item, const RemoteEntry* there, const StateEntry* known) {
  if (there == nullptr || there->isDir || there->size != item.size) {
    return false;
  }
  // An entry that is not a size-and-time pair never matches here, so its file is sent again.
  return known == nullptr || (known->isPair() && known->size == there->size && known->mtime == item.mtime);
}

FolderPlan plan(const std::string& localFolder, const std::vector<LocalItem>& localItems,
                std::unordered_map<std::string, RemoteEntry> remoteByName, const BackupState& state) {
  FolderPlan planned;
  std::unordered_set<std::string> localNames;
  for (std::size_t i = 0; i < localItems.size(); ++i) {
    const LocalItem& item = localItems[i];
    // The key is recorded for folders too, so a remote entry of the same name is not marked for
    // removal.
    std::string key = nameKey(item.name);
    if (!item.isDir) {
      auto there = remoteByName.find(key);
      auto known = state.find(localChild(localFolder, item.name));
      const bool held = unchanged(item, there == remoteByName.end() ? nullptr : &there->second,
                                  known == state.end() ? nullptr : &known->second);
      (held ? planned.skip : planned.upload).push_back(i);
    }
    localNames.insert(std::move(key));
  }
  for (auto& [key, entry] : remoteByName) {
    // A partial upload is ours in flight, or left by a run that stopped: never the user's item.
    if (!localNames.contains(key) && !entry.name.ends_with(kUploadPartSuffix)) {
      planned.remove.push_back(std::move(entry));
    }
  }
  return planned;
}

}  // namespace lokka
