#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "dav/propfind_parser.h"
#include "dav/remote_entry.h"

namespace lokka {

// Turns the responses of a PROPFIND on `folderUrl`, the URL of the remote
// folder `folderPath`, into the folder's direct children (in document order)
// and its free space. Each href segment is decoded exactly once and compared
// with the folder's URL in canonical form; a child's path is `folderPath`
// plus its name. Only the folder itself and its direct children count: an
// href naming another host, a place outside the folder, a grandchild, or a
// segment that is not UTF-8, decodes to "." or "..", or holds "/" or a
// control character is dropped.
Listing listingFromResponses(const std::vector<PropfindResponse>& responses, std::string_view folderUrl,
                             const std::string& folderPath);

}  // namespace lokka
