#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "dav/propfind_parser.h"
#include "dav/remote_entry.h"

namespace lokka {

// Turns the responses of a PROPFIND on `folderUrl` into the folder's direct
// children (paths relative to `baseUrl`, in document order) and its free
// space. Hrefs are compared segment by segment in decoded, canonical form.
// Only the folder itself and its direct children count: an href naming
// another host, a place outside the folder, a grandchild, or a segment that
// decodes to "." or ".." or holds "/" or a control character is dropped.
Listing listingFromResponses(const std::vector<PropfindResponse>& responses, std::string_view baseUrl,
                             std::string_view folderUrl);

}  // namespace lokka
