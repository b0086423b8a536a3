#pragma once

#include <set>
#include <string>
#include <string_view>

#include "common/cancel_token.h"
#include "common/result.h"
#include "dav/remote_client.h"

namespace lokka {

// MKCOL for each level of `folder`, outermost first, skipping the levels
// `known` holds; a level that is there already is no failure. The whole path
// is judged before anything is made. Each level made or found there joins
// `known`; a 409 (its parent missing) does not, and the next level reports
// it. Gives whether any request was needed.
Result<bool> makeFolderLevels(RemoteClient& client, std::string_view folder, const CancelToken* cancel,
                              std::set<std::string>& known);

}  // namespace lokka
