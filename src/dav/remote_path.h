#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace lokka {

// Whether a decoded remote name may stand for a file: not empty, not "." or
// "..", and free of "/" and control characters (NUL included), any of which
// would let it mean another place than itself once used in a path.
bool isUsableName(std::string_view name);

// The pieces of a remote path (split at "/", empty pieces dropped), or an
// error naming the path when a piece is "." or ".." or holds a NUL: such a
// path would reach outside the folder it names.
Result<std::vector<std::string_view>> remotePieces(std::string_view path);

// The pieces joined by "/", the first `count` of them.
std::string joinPieces(const std::vector<std::string_view>& pieces, size_t count);
// The pieces (names without a "/") joined by "/".
std::string joinPieces(std::span<const std::string> pieces);

// Remote paths as plain text: "/"-separated, empty parts (leading, trailing
// and doubled slashes) ignored. These only reshape text; the client refuses
// "." and ".." where it builds a request URL.

// The non-empty parts of `path`, in order.
std::vector<std::string> splitRemote(std::string_view path);
// The parts joined by "/", without a leading or trailing slash.
std::string joinRemote(std::string_view path);
// joinRemote(path) without its last part; "" for one part or none.
std::string remoteParent(std::string_view path);
// The last part; "" for none.
std::string remoteName(std::string_view path);
// joinRemote of `folder` and `name`, one below the other.
std::string remoteChild(std::string_view folder, std::string_view name);

// `text` with a "/" added unless it already ends in one: the form of a
// folder's URL.
std::string withTrailingSlash(std::string text);

}  // namespace lokka
