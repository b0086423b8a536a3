#include "dav/listing.h"

#include "dav/canonical_text.h"
#include "dav/curl_handles.h"
#include "dav/percent_encoding.h"

namespace lokka {
namespace {

bool hasScheme(std::string_view text) {
  auto colon = text.find(':');
  if (colon == 0 || colon == std::string_view::npos) {
    return false;
  }
  auto isAlpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (!isAlpha(text[0])) {
    return false;
  }
  for (char c : text.substr(1, colon - 1)) {
    if (!isAlpha(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') {
      return false;
    }
  }
  return true;
}

// Characters a URL reference may hold as they are (RFC 3986), besides "%".
bool isUrlCharacter(unsigned char c) {
  static constexpr std::string_view kAllowed = "-._~:/?#[]@!$&'()*+,;=%";
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
         kAllowed.find(static_cast<char>(c)) != std::string_view::npos;
}

std::string decodedOrSame(std::string_view text) {
  auto decoded = percentDecode(text);
  return decoded ? std::move(*decoded) : std::string(text);
}

std::string withoutTrailingSlash(std::string text) {
  if (!text.empty() && text.back() == '/') {
    text.pop_back();
  }
  return text;
}

std::string withTrailingSlash(std::string text) {
  if (text.empty() || text.back() != '/') {
    text.push_back('/');
  }
  return text;
}

// The folder form of a URL's path: decoded, ending in exactly the one "/" it had or got.
std::string folderPath(std::string_view url) {
  return withTrailingSlash(withoutTrailingSlash(urlPath(url).value_or("")));
}

}  // namespace

std::optional<std::string> urlPath(std::string_view reference) {
  for (unsigned char c : reference) {
    if (!isUrlCharacter(c)) {
      return std::nullopt;
    }
  }
  if (hasScheme(reference)) {
    CurlUrl url(curl_url());
    std::string text(reference);
    if (!url || curl_url_set(url.get(), CURLUPART_URL, text.c_str(),
                             CURLU_NON_SUPPORT_SCHEME | CURLU_PATH_AS_IS) != CURLUE_OK) {
      return std::nullopt;
    }
    char* raw = nullptr;
    if (curl_url_get(url.get(), CURLUPART_PATH, &raw, 0) != CURLUE_OK) {
      return std::nullopt;
    }
    CurlText path(raw);
    return decodedOrSame(path.get());
  }
  auto end = reference.find_first_of("?#");
  return decodedOrSame(reference.substr(0, end));
}

Listing listingFromResponses(const std::vector<PropfindResponse>& responses, std::string_view baseUrl,
                             std::string_view folderUrl) {
  const std::string basePath = folderPath(baseUrl);
  const std::string requestPath = folderPath(folderUrl);
  CanonicalText text;
  Listing listing;
  for (const auto& response : responses) {
    auto parsed = urlPath(response.href);
    std::string candidate = parsed ? withoutTrailingSlash(std::move(*parsed)) : decodedOrSame(response.href);
    // Some servers encode names twice; a name that holds "%41" arrives as
    // "%2541" and decodes to "A" here, as listings have always shown it.
    candidate = decodedOrSame(candidate);

    if (text.equal(withTrailingSlash(candidate), requestPath)) {
      if (response.free) {
        listing.free = response.free;
      }
      continue;
    }
    auto rest = text.dropPrefix(candidate, basePath);
    if (!rest) {
      continue;
    }
    std::string_view relative = *rest;
    while (!relative.empty() && relative.front() == '/') {
      relative.remove_prefix(1);
    }
    while (!relative.empty() && relative.back() == '/') {
      relative.remove_suffix(1);
    }
    if (relative.empty()) {
      continue;
    }
    auto slash = relative.rfind('/');
    std::string name(slash == std::string_view::npos ? relative : relative.substr(slash + 1));
    listing.entries.push_back(
        RemoteEntry{std::move(name), std::string(relative), response.isDir, response.size, response.mtime});
  }
  return listing;
}

}  // namespace lokka
