#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/unique_fd.h"

namespace lokka {

// The file of the web folder `root` that the request path `encodedPath` (as
// the URL carries it, still percent-encoded, beginning with "/") names, as a
// canonical path inside the folder; nothing when it names no such file.
// "/" names "index.html". Refused: an encoded "/" or NUL, bad escapes,
// backslashes and control characters, ".." that climbs out of the folder, the
// folder itself, and a symbolic link whose target lies outside it.
std::optional<std::filesystem::path> webFilePath(const std::filesystem::path& root,
                                                 std::string_view encodedPath);

// The MIME type of a web file by its extension, "application/octet-stream"
// for any other.
std::string_view webMimeType(const std::filesystem::path& file);

// A web file opened for the scheme's answer.
struct WebFile {
  UniqueFd fd;
  std::int64_t size = 0;
  std::string mimeType;
};

// Web files larger than this are refused: the page's own files are small.
inline constexpr std::int64_t kMaxWebFile = std::int64_t{64} << 20;

// Opens what `webFilePath` names, when it is a regular file of at most
// `kMaxWebFile` bytes. Never blocks on a FIFO or device.
std::optional<WebFile> openWebFile(const std::filesystem::path& root, std::string_view encodedPath);

// The first value of the query item `name` in a URL query (without "?"),
// percent-decoded; nothing when the item is missing, has no "=" or an empty
// value, or decodes to something holding NUL.
std::optional<std::string> queryValue(std::string_view query, std::string_view name);

// The thumbnail size in points from the "s" item: a decimal integer with an
// optional sign, clamped to 32..512; 128 when it is missing or not a number.
int thumbnailSize(const std::optional<std::string>& text);

}  // namespace lokka
