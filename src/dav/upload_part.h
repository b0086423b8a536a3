#pragma once

#include <string_view>

namespace lokka {

// An upload is sent under its final name with this appended and moved into
// place only once whole, so the final name never holds half a file.
inline constexpr std::string_view kUploadPartSuffix = ".lokka-part";

// Whether a remote item is such a temporary file of ours: a file whose name
// is some other name with the suffix appended. Listings leave these out.
inline bool isUploadPart(std::string_view name, bool isDir) {
  return !isDir && name.size() > kUploadPartSuffix.size() && name.ends_with(kUploadPartSuffix);
}

}  // namespace lokka
