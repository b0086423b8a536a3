#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "dav/propfind_parser.h"
#include "dav/remote_entry.h"

namespace lokka {

// The path of a URL (text with a scheme and host) or of a bare path reference,
// percent-decoded, without query or fragment; nothing when it is neither.
std::optional<std::string> urlPath(std::string_view reference);

// Turns the responses of a PROPFIND on `folderUrl` into the folder's children
// (paths relative to `baseUrl`, in document order) and its free space. Hrefs
// outside the base are dropped; the folder's own response gives no entry.
Listing listingFromResponses(const std::vector<PropfindResponse>& responses, std::string_view baseUrl,
                             std::string_view folderUrl);

}  // namespace lokka
