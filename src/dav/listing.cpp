#include "dav/listing.h"

#include <algorithm>
#include <span>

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

// What every child of one folder shares, worked out once per listing so that
// an href that starts with the folder's own URL path, byte for byte, as
// servers mostly write them, costs only the decoding of its last segment.
// The result is the same as the segment-wise reading below gives.
class ChildNames {
 public:
  ChildNames(const std::string& folderPath, const std::vector<std::string>& folderSegments, size_t baseSize)
      : folderPath_(folderPath) {
    usable_ = baseSize <= folderSegments.size() && folderPath.ends_with('/');
    if (!usable_) {
      return;
    }
    std::vector<std::string> twice;
    for (const auto& segment : folderSegments) {
      auto decoded = percentDecode(segment);
      if (!decoded) {
        twiceDecodes_ = false;
        break;
      }
      twiceUsable_ = twiceUsable_ && isUsableName(*decoded);
      twice.push_back(std::move(*decoded));
    }
    auto tail = std::span(folderSegments).subspan(baseSize);
    onceRel_ = joinPieces(tail);
    if (twiceDecodes_) {
      twiceRel_ = joinPieces(std::span(twice).subspan(baseSize));
    }
  }

  enum class Verdict { notMine, folder, dropped, child };

  // `rel` and `name` one below the other, in one allocation.
  static std::string joined(const std::string& rel, const std::string& name) {
    if (rel.empty()) {
      return name;
    }
    std::string out;
    out.reserve(rel.size() + 1 + name.size());
    out.append(rel).append(1, '/').append(name);
    return out;
  }

  // Whether `hrefPath` is the folder or a direct child written as the folder
  // is; notMine leaves it to the full reading.
  Verdict read(std::string_view hrefPath, std::string& name, std::string& path) const {
    if (!usable_ || !hrefPath.starts_with(folderPath_)) {
      return Verdict::notMine;
    }
    std::string_view rest = hrefPath.substr(folderPath_.size());
    while (rest.ends_with('/')) {
      rest.remove_suffix(1);
    }
    if (rest.empty()) {
      if (hrefPath.size() != folderPath_.size()) {
        return Verdict::notMine;
      }
      return twiceDecodes_ && !twiceUsable_ ? Verdict::dropped : Verdict::folder;
    }
    if (rest.find('/') != std::string_view::npos) {
      return Verdict::notMine;
    }
    auto once = percentDecode(rest);
    const bool valid = once.has_value();  // decoded text is UTF-8
    std::string onceName = once ? std::move(*once) : std::string(rest);
    if (!isUsableName(onceName)) {
      return Verdict::dropped;
    }
    if (valid && onceName.find('%') == std::string::npos) {
      // Decodes again to itself: only the folder's own second decoding counts.
      if (twiceDecodes_ && !twiceUsable_) {
        return Verdict::dropped;
      }
      name = std::move(onceName);
      const std::string& rel = twiceDecodes_ ? twiceRel_ : onceRel_;
      path = joined(rel, name);
      return Verdict::child;
    }
    auto twice = twiceDecodes_ ? percentDecode(onceName) : std::nullopt;
    if (!twice) {
      name = std::move(onceName);
      path = joined(onceRel_, name);
      return Verdict::child;
    }
    if (!twiceUsable_ || !isUsableName(*twice)) {
      return Verdict::dropped;
    }
    name = std::move(*twice);
    path = joined(twiceRel_, name);
    return Verdict::child;
  }

 private:
  const std::string& folderPath_;
  bool usable_ = false;
  bool twiceDecodes_ = true;
  bool twiceUsable_ = true;
  std::string onceRel_;
  std::string twiceRel_;
};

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
  const ChildNames children(folder.path, *folderSegments, baseSegments->size());
  listing.entries.reserve(responses.size());
  std::string name;
  std::string path;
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
    switch (children.read(hrefPath, name, path)) {
      case ChildNames::Verdict::folder:
        if (response.free) {
          listing.free = response.free;
        }
        continue;
      case ChildNames::Verdict::dropped:
        continue;
      case ChildNames::Verdict::child:
        listing.entries.push_back(RemoteEntry{std::move(name), std::move(path), response.isDir,
                                              response.isDir ? 0 : response.size, response.mtime});
        continue;
      case ChildNames::Verdict::notMine:
        break;
    }
    // Where the href points is judged on the form decoded once, as the
    // folder's own URL; names come from the second decoding.
    auto segments = decodedSegments(hrefPath);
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
    path = joinPieces(std::span(*names).subspan(std::min(baseSegments->size(), names->size())));
    // A folder has no size of its own; lighttpd gives its directory's block size.
    listing.entries.push_back(RemoteEntry{names->back(), std::move(path), response.isDir,
                                          response.isDir ? 0 : response.size, response.mtime});
  }
  return listing;
}

}  // namespace lokka
