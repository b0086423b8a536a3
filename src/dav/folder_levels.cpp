/*
 * Creates a remote folder path one level at a time with MKCOL, using and filling a caller-held set
 * of levels already known to exist so that repeated calls skip them.
 */
#include "dav/folder_levels.h"

#include "dav/dav.h"
#include "dav/remote_path.h"

namespace lokka {

Result<bool> makeFolderLevels(RemoteClient& client, std::string_view folder, const CancelToken* cancel,
                              std::set<std::string>& known) {
  auto pieces = remotePieces(folder);
  if (!pieces) {
    return pieces.error();
  }
  bool asked = false;
  for (size_t count = 1; count <= pieces.value().size(); ++count) {
    std::string level = joinPieces(pieces.value(), count);
    if (known.contains(level)) {
      continue;
    }
    asked = true;
    auto made = client.mkdir(level, cancel);
    // MKCOL answers 405 when the collection is already there, so that also counts as made.
    if (made || made.error().httpStatus == 405) {
      known.insert(std::move(level));
    } else if (!isFolderConflict(made.error())) {
      return made.error();
    }
  }
  return asked;
}

}  // namespace lokka
