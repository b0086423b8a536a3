// What a run does in one folder, decided from the listings and the state alone.
#include "backup/folder_plan.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace lokka {
namespace {

// Builds a plain local file with the given size and modification time; every other LocalItem
// member keeps its default, so isDir stays false unless the caller sets it.
LocalItem file(std::string name, int64_t size, int64_t mtime) {
  LocalItem item;
  item.name = std::move(name);
  item.size = size;
  item.mtime = mtime;
  return item;
}

// Builds a listing entry whose path lies under "copy/", so a planned removal can be recognised by
// its path alone.
RemoteEntry remoteEntry(std::string name, int64_t size, bool isDir = false) {
  RemoteEntry entry;
  entry.path = "copy/" + name;
  entry.name = std::move(name);
  entry.size = size;
  entry.isDir = isDir;
  entry.mtime = 5;  // the upload's time on servers that keep none: never compared
  return entry;
}

// Each case is checked twice: through unchanged directly, and through plan for a one-item folder,
// where skip and upload must be exact complements and nothing is removed.
TEST(BackupPlan, SkipsOnlyWhatTheServerHoldsAsItIs) {
  struct Case {
    const char* what;
    std::optional<RemoteEntry> there;
    std::optional<StateEntry> known;
    bool skipped;
  };
  // The rule the cases pin: skip only when the server holds a file, not a folder, of the local
  // size. A state entry, when there is one, must also match size and mtime and have a null third
  // member.
  const std::vector<Case> cases = {
      {"not on the server", std::nullopt, std::nullopt, false},
      {"same size, never sent by us", remoteEntry("f", 10), std::nullopt, true},
      {"sent as it is now", remoteEntry("f", 10), StateEntry{10, 100, nullptr}, true},
      {"other size there", remoteEntry("f", 9), std::nullopt, false},
      {"changed since sent, same size", remoteEntry("f", 10), StateEntry{10, 99, nullptr}, false},
      {"state of another size", remoteEntry("f", 10), StateEntry{9, 100, nullptr}, false},
      {"state of a foreign shape", remoteEntry("f", 10),
       StateEntry{10, 100, std::make_shared<const std::vector<int64_t>>(std::vector<int64_t>{10, 100, 1})},
       false},
      {"a folder of that name there", remoteEntry("f", 10, true), std::nullopt, false},
  };
  const LocalItem item = file("f", 10, 100);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(unchanged(item, c.there ? &*c.there : nullptr, c.known ? &*c.known : nullptr), c.skipped);

    std::unordered_map<std::string, RemoteEntry> remote;
    if (c.there) {
      remote.emplace("f", *c.there);
    }
    BackupState state;
    if (c.known) {
      // The state key is the folder path joined with the item name, so "/home/u" and "f" give
      // "/home/u/f".
      state.emplace("/home/u/f", *c.known);
    }
    const FolderPlan planned = plan("/home/u", {item}, remote, state);
    EXPECT_EQ(planned.skip, (c.skipped ? std::vector<size_t>{0} : std::vector<size_t>{}));
    EXPECT_EQ(planned.upload, (c.skipped ? std::vector<size_t>{} : std::vector<size_t>{0}));
    EXPECT_TRUE(planned.remove.empty());
  }
}

TEST(BackupPlan, NamesMatchInNfcAndOnlyStrangersAreRemoved) {
  const std::string composed = "\xC3\xA9.txt";     // "é.txt" as U+00E9
  const std::string decomposed = "e\xCC\x81.txt";  // the same as e + combining acute
  LocalItem folder = file("Photos", 0, 0);
  folder.isDir = true;
  const std::vector<LocalItem> local = {folder, file(decomposed, 3, 7), file("new.txt", 1, 7)};
  std::unordered_map<std::string, RemoteEntry> remote;
  for (RemoteEntry entry :
       {remoteEntry(composed, 3), remoteEntry("Photos", 0, true), remoteEntry("old.txt", 4),
        remoteEntry("Old", 0, true), remoteEntry("new.txt.lokka-part", 1), remoteEntry(".lokka-part", 1)}) {
    // Keys go through nameKey, so the composed and decomposed spellings meet under one key.
    remote.emplace(nameKey(entry.name), std::move(entry));
  }
  const FolderPlan planned = plan("/home/u", local, remote, {});
  // Index 0 is a folder that the server also holds as a folder, so it lands in neither list. Index
  // 1 matches the composed entry of size 3 and is skipped. Index 2 has only a ".lokka-part" entry
  // on the server, so it is uploaded.
  EXPECT_EQ(planned.skip, std::vector<size_t>{1});
  EXPECT_EQ(planned.upload, std::vector<size_t>{2});
  std::set<std::string> removed;
  for (const auto& entry : planned.remove) {
    removed.insert(entry.path);
  }
  // Only old.txt and Old, which match no local item, are removed; the entries ending in
  // ".lokka-part" stay, including the bare one.
  EXPECT_EQ(removed, (std::set<std::string>{"copy/old.txt", "copy/Old"}));
}

}  // namespace
}  // namespace lokka
