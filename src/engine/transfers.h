#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/lifetime.h"
#include "platform/main_loop.h"
#include "platform/main_loop_only.h"

namespace lokka {

class TransferRunner;

// What an upload does with a selected item whose name is already taken in
// the destination folder: `keep` both (the new one under a numbered name,
// "отчёт 2.pdf" or "Photos 2"), `replace` it (a folder merges into the one
// there, replacing its files of the same names), or `skip` the item. The
// page asks the user and answers per top-level name; a name it gives no
// answer for is kept, so nothing is ever replaced unasked. A file never
// replaces a folder, nor a folder a file: there `replace` keeps both.
enum class OnConflict { keep, replace, skip };
using ConflictAnswers = std::map<std::string, OnConflict>;

// One local file an upload sends.
struct LocalFile {
  std::filesystem::path path;
  std::string rel;  // "/"-separated, from the folder that holds the selected item
  int64_t size = 0;
  int64_t mtime = 0;  // whole seconds since 1970, cut toward zero
};

// The regular files to send for the selected paths, in order: a selected file
// as itself, a selected folder as every file below it (hidden ones included,
// symbolic links and empty folders not). Selections are resolved first, so a
// selected link is sent under its target's name; missing ones give nothing.
std::vector<LocalFile> localFiles(const std::vector<std::string>& paths);

// Where a remote path lands below the download folder: relative to the first
// selection's parent it lies under, or the whole path when none. Nothing
// unless every component is a local name, so it can never leave the folder.
std::optional<std::string> downloadPlace(const std::string& path, const std::vector<std::string>& bases);

// The parent of each selected remote path ("" for a single component).
std::vector<std::string> downloadBases(const std::vector<std::string>& selected);

// What an upload does with the selected local items once it ended: `keep`
// them, or move them to the trash (a cut pasted on a server), which happens
// only when every file arrived; after a failure or a cancel all stay.
enum class Originals { keep, trash };

// Uploads and downloads: each becomes a task and runs on a worker of its own;
// both return at once. Main loop only.
class Transfers {
 public:
  Transfers(MainLoop& loop, TransferRunner& runner);

  // The selection's files (see localFiles) to the folder `to` on the server;
  // nothing at all when it holds no file.
  void upload(const std::string& server, const std::vector<std::string>& paths, const std::string& to,
              ConflictAnswers answers = {}, Originals originals = Originals::keep);
  // The selected remote items, folders with all below them, into the local
  // folder `to`; nothing there is replaced.
  void download(const std::string& server, const std::vector<std::string>& paths, const std::string& to);

 private:
  MainLoopOnly loopOnly_;
  void send(const std::string& server, std::vector<LocalFile> files, const std::string& to,
            ConflictAnswers answers, std::vector<std::string> trashed);

  MainLoop& loop_;
  TransferRunner& runner_;
  Lifetime lifetime_;
};

}  // namespace lokka
