#pragma once

#include <string>
#include <vector>

#include "common/result.h"
#include "dav/remote_client.h"
#include "engine/transfers.h"

namespace lokka {

// Moves or copies remote items into another folder of the same server.
enum class Relocation { move, copy };

// Refuses, before any request, what no server should be asked: a path with a
// "." or ".." piece (it would leave the base folder), the base folder itself,
// and a folder into itself or one of its own folders.
Result<void> checkRelocation(const std::vector<std::string>& paths, const std::string& to);

// Each item in turn into the folder `to`, under its own name. Nothing there is
// replaced unasked: the request says Overwrite: F, and a name the server says
// is taken is handled as `answers` says for it (by its name): kept both (the
// default; the item lands under the first free numbered name), skipped, or,
// for a file over a file, replaced by deleting the one there first. A move
// into the folder the item is in already does nothing; a copy there is kept
// beside it under a numbered name. The first failure stops it, and what was
// done stays done.
Result<void> relocateItems(RemoteClient& client, Relocation how, const std::vector<std::string>& paths,
                           const std::string& to, const ConflictAnswers& answers);

}  // namespace lokka
