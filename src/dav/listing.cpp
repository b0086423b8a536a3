#include "dav/listing.h"

#include <algorithm>

#include "dav/canonical_text.h"
#include "dav/percent_encoding.h"
#include "dav/remote_path.h"
#include "dav/url_parts.h"

namespace lokka {
namespace {

// The decoded segments of a URL path, empty ones (doubled or edge slashes)
// left out; nothing when one of them cannot be a name. A segment that cannot
// be decoded stays as it is.
std::optional<std::vector<std::string>> decodedSegments(std::string_view path) {
  std::vector<std::string> out = splitRemote(path);
  for (auto& segment : out) {
    if (auto decoded = percentDecode(segment)) {
      segment = std::move(*decoded);
    }
    if (!isUsableName(segment)) {
      return std::nullopt;
    }
  }
  return out;
}

// Some servers encode names twice, so the path is decoded once more when all
// of it decodes: a name that holds "%41" arrives as "%2541" and reads as "A",
// as listings have always shown it. Nothing when a name turns unusable.
std::optional<std::vector<std::string>> decodedAgain(const std::vector<std::string>& segments) {
  std::vector<std::string> out;
  for (const auto& segment : segments) {
    auto decoded = percentDecode(segment);
    if (!decoded) {
      return segments;
    }
    out.push_back(std::move(*decoded));
  }
  for (const auto& segment : out) {
    if (!isUsableName(segment)) {
      return std::nullopt;
    }
  }
  return out;
}

bool startsWith(CanonicalText& text, const std::vector<std::string>& whole,
                const std::vector<std::string>& head) {
  if (whole.size() < head.size()) {
    return false;
  }
  for (size_t i = 0; i < head.size(); ++i) {
    if (!text.equal(whole[i], head[i])) {
      return false;
    }
  }
  return true;
}

}  // namespace

Listing listingFromResponses(const std::vector<PropfindResponse>& responses, std::string_view baseUrl,
                             std::string_view folderUrl) {
  Listing listing;
  const UrlParts folder = splitUrl(folderUrl);
  const auto baseSegments = decodedSegments(splitUrl(baseUrl).path);
  const auto folderSegments = decodedSegments(folder.path);
  if (!baseSegments || !folderSegments) {
    return listing;
  }
  CanonicalText text;
  for (const auto& response : responses) {
    UrlParts href = splitUrl(response.href);
    // The host decides where a name lives; scheme and port may differ behind a proxy.
    if (!href.host.empty() && href.host != folder.host) {
      continue;
    }
    // Servers send absolute paths; a relative one cannot be placed safely.
    if (!href.path.empty() && !href.path.starts_with('/')) {
      continue;
    }
    // Where the href points is judged on the form decoded once, as the
    // folder's own URL; names come from the second decoding.
    auto segments = decodedSegments(href.path);
    if (!segments || !startsWith(text, *segments, *folderSegments)) {
      continue;
    }
    auto names = decodedAgain(*segments);
    if (!names) {
      continue;
    }
    if (segments->size() == folderSegments->size()) {
      if (response.free) {
        listing.free = response.free;
      }
      continue;
    }
    if (segments->size() != folderSegments->size() + 1) {
      continue;  // not a direct child
    }
    std::string path = joinPieces(std::span(*names).subspan(std::min(baseSegments->size(), names->size())));
    // A folder has no size of its own; lighttpd gives its directory's block size.
    listing.entries.push_back(RemoteEntry{names->back(), std::move(path), response.isDir,
                                          response.isDir ? 0 : response.size, response.mtime});
  }
  return listing;
}

}  // namespace lokka
