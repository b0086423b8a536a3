#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "common/cancel_token.h"
#include "common/result.h"

namespace lokka {

// Told of each stretch of bytes as it is written, on the copying thread.
using BytesCopied = std::function<void(int64_t bytes)>;

// The bytes of the regular files at and below `path`, links not followed;
// what cannot be read counts as nothing. A cancel ends it early.
int64_t treeBytes(const std::string& path, const CancelToken* cancel = nullptr);

// A failure to make `target`: when the folder it goes in is missing, not a
// folder, read-only or closed to us, that folder is what the user must hear
// about; otherwise the item itself.
Error creationError(int errnum, const std::string& target);

// Copies `source` to `target`, where nothing may exist yet. A folder comes
// with everything in it; links are copied as links and never followed, so a
// link loop ends like any other link. Pipes, sockets and devices become new
// nodes of their kind; a device the system will not let us make is left out
// of a folder, and fails when given directly. Modification times, permissions
// and extended attributes are kept; a copy of someone else's item gets no
// set-ID bits or file capabilities, and the umask. On failure the folders and
// whole files copied so far stay; a file cut off part way does not. Errors name the item
// they are about: a missing or closed target folder is named, not the source.
// A cancel stops it between items and within a file, as a failure would.
Result<void> copyItem(const std::string& source, const std::string& target,
                      const CancelToken* cancel = nullptr, const BytesCopied& copied = {});

// Renames on one file system without ever replacing `target`.
Result<void> renameItem(const std::string& source, const std::string& target);

// Renames without ever replacing `target`. Across file systems it copies and
// removes the source only after the copy is whole.
Result<void> moveItem(const std::string& source, const std::string& target,
                      const CancelToken* cancel = nullptr, const BytesCopied& copied = {});

// The copy-then-remove half of moveItem. Every item must be copied, devices
// too, or the move fails, leaves the source as it was and takes away the
// partial copy. Then it removes exactly what it copied: an item added to the
// source meanwhile, or a file changed since it was copied, stays (with its
// folders), and the move reports it.
Result<void> moveAcross(const std::string& source, const std::string& target,
                        const CancelToken* cancel = nullptr, const BytesCopied& copied = {});

}  // namespace lokka
