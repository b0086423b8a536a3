#pragma once

#include <string>

#include "common/result.h"

namespace lokka {

// Copies `source` to `target`, where nothing may exist yet. A folder comes
// with everything in it; links are copied as links and never followed, so a
// link loop ends like any other link. Modification times and permissions are
// kept. Sockets, pipes and devices inside a folder are left out; one given
// directly fails. On failure the partial copy stays as it is.
Result<void> copyItem(const std::string& source, const std::string& target);

// Renames on one file system without ever replacing `target`.
Result<void> renameItem(const std::string& source, const std::string& target);

// Renames without ever replacing `target`. Across file systems it copies and
// removes the source only after the copy is whole.
Result<void> moveItem(const std::string& source, const std::string& target);

// The copy-then-remove half of moveItem. A failed copy leaves the source as it
// was and takes away the partial copy.
Result<void> moveAcross(const std::string& source, const std::string& target);

}  // namespace lokka
