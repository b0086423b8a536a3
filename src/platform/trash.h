#pragma once

#include <string>

#include "common/result.h"

namespace lokka {

// Moves the item (a link itself, not its target) to the freedesktop trash:
// the user's own under $XDG_DATA_HOME, or the one at the top of another file
// system. The error names the item.
Result<void> moveToTrash(const std::string& path);

}  // namespace lokka
