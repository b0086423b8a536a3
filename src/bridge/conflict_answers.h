#pragma once

#include "bridge/args.h"
#include "engine/transfers.h"

namespace lokka {

// "onConflict": {"<top-level name>": "replace" | "skip" | "keep"}; names
// left out, and answers of any other kind, keep both.
ConflictAnswers conflictAnswers(const Args& a);

}  // namespace lokka
