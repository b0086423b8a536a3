#include "dav/listing.h"

#include <algorithm>

#include "common/hex.h"
#include "dav/canonical_text.h"
#include "dav/percent_encoding.h"
#include "dav/remote_path.h"
#include "dav/url_parts.h"

namespace lokka {
namespace {

// True when every "%" of `segment` starts an escape of two hexadecimal digits.
bool fullyEscaped(std::string_view segment) {
  for (size_t at = segment.find('%'); at != std::string_view::npos; at = segment.find('%', at + 1)) {
    if (at + 2 >= segment.size() || hexValue(segment[at + 1]) < 0 || hexValue(segment[at + 2]) < 0) {
      return false;
    }
  }
  return true;
}

// The name one href segment stands for, decoded exactly once: "%2520" is the
// name "%20". A server that left a lone "%" unescaped meant it literally.
// Nothing when the name is not UTF-8 (the page could only show it as another
// name) or could mean another place than itself.
std::optional<std::string> decodedName(std::string_view segment) {
  std::optional<std::string> name;
  if (fullyEscaped(segment)) {
    name = percentDecode(segment);
  } else if (isValidUtf8(segment)) {
    name = std::string(segment);
  }
  if (!name || !isUsableName(*name)) {
    return std::nullopt;
  }
  return name;
}

// The decoded segments of a URL path, empty ones (doubled or edge slashes)
// left out; nothing when one of them cannot be a name.
std::optional<std::vector<std::string>> decodedSegments(std::string_view path) {
  std::vector<std::string> out = splitRemote(path);
  for (auto& segment : out) {
    auto name = decodedName(segment);
    if (!name) {
      return std::nullopt;
    }
    segment = std::move(*name);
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

std::string childPath(const std::string& folder, const std::string& name) {
  if (folder.empty()) {
    return name;
  }
  std::string out;
  out.reserve(folder.size() + 1 + name.size());
  out.append(folder).append(1, '/').append(name);
  return out;
}

enum class Verdict { notMine, folder, dropped, child };

// Most servers write each child's href as the folder's own URL path, byte for
// byte, plus one segment: that costs only the decoding of the last segment.
// Anything else is left to the segment-wise reading.
Verdict readQuickly(std::string_view hrefPath, std::string_view folderPath, std::string& name) {
  if (!folderPath.ends_with('/') || !hrefPath.starts_with(folderPath)) {
    return Verdict::notMine;
  }
  std::string_view rest = hrefPath.substr(folderPath.size());
  while (rest.ends_with('/')) {
    rest.remove_suffix(1);
  }
  if (rest.empty()) {
    return hrefPath.size() == folderPath.size() ? Verdict::folder : Verdict::notMine;
  }
  if (rest.find('/') != std::string_view::npos) {
    return Verdict::notMine;
  }
  auto decoded = decodedName(rest);
  if (!decoded) {
    return Verdict::dropped;
  }
  name = std::move(*decoded);
  return Verdict::child;
}

}  // namespace

Listing listingFromResponses(const std::vector<PropfindResponse>& responses, std::string_view folderUrl,
                             const std::string& folderPath) {
  Listing listing;
  const UrlParts folder = splitUrl(folderUrl);
  const auto folderSegments = decodedSegments(folder.path);
  if (!folderSegments) {
    return listing;
  }
  const std::string folderRemote = joinRemote(folderPath);
  CanonicalText text;
  listing.entries.reserve(responses.size());
  std::string name;
  UrlParts href;
  for (const auto& response : responses) {
    // Most servers send a plain absolute path, which needs no splitting.
    std::string_view hrefPath = response.href;
    // (find_first_of would call memchr for every character.)
    if (!hrefPath.starts_with('/') || hrefPath.starts_with("//") ||
        std::any_of(hrefPath.begin(), hrefPath.end(), [](char c) { return c == '?' || c == '#'; })) {
      href = splitUrl(response.href);
      // The host decides where a name lives; scheme and port may differ behind a proxy.
      if (!href.host.empty() && href.host != folder.host) {
        continue;
      }
      // Servers send absolute paths; a relative one cannot be placed safely.
      if (!href.path.empty() && !href.path.starts_with('/')) {
        continue;
      }
      hrefPath = href.path;
    }
    Verdict verdict = readQuickly(hrefPath, folder.path, name);
    if (verdict == Verdict::notMine) {
      auto segments = decodedSegments(hrefPath);
      if (!segments || !startsWith(text, *segments, *folderSegments)) {
        continue;
      }
      if (segments->size() == folderSegments->size()) {
        verdict = Verdict::folder;
      } else if (segments->size() == folderSegments->size() + 1) {
        name = std::move(segments->back());
        verdict = Verdict::child;
      } else {
        continue;  // not a direct child
      }
    }
    switch (verdict) {
      case Verdict::folder:
        if (response.free) {
          listing.free = response.free;
        }
        break;
      case Verdict::child:
        // The folder's part of the path is the one that was asked for, never
        // a reading of the href: an href can only name the child.
        // A folder has no size of its own; lighttpd gives its directory's block size.
        listing.entries.push_back(RemoteEntry{name, childPath(folderRemote, name), response.isDir,
                                              response.isDir ? 0 : response.size, response.mtime});
        break;
      case Verdict::dropped:
      case Verdict::notMine:
        break;
    }
  }
  return listing;
}

}  // namespace lokka
