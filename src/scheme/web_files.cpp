/*
 * Maps a request path, still percent-encoded, to a canonical file inside a web folder and opens
 * it, and parses the query items the scheme reads. openWebFile calls webFilePath, which decodes
 * the path, refuses control characters and backslashes, resolves dot segments itself, then
 * resolves the root and the candidate with realpath and checks that the candidate lies inside the
 * root. openWebFile then opens the result without blocking, checks it is a regular file within
 * kMaxWebFile, and types it with webMimeType. thumbnailSize parses the value that queryValue
 * returns for an item.
 */
#include "scheme/web_files.h"

#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <memory>
#include <utility>
#include <vector>

namespace lokka {

namespace {

struct GFreeDeleter {
  void operator()(char* text) const { g_free(text); }
};
using GText = std::unique_ptr<char, GFreeDeleter>;

// realpath with a null buffer allocates the result, which std::free releases here; it fails, and
// so gives nothing, for a path that does not exist or cannot be resolved.
std::optional<std::filesystem::path> realPath(const std::filesystem::path& path) {
  std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
  if (!real) {
    return std::nullopt;
  }
  return std::filesystem::path(real.get());
}

// A plain prefix test on the canonical strings: "/srv/www/a" lies in "/srv/www", while
// "/srv/wwwx/a" fails on the '/' test and "/srv/www/" fails on length, so the folder itself never
// counts.
bool insideFolder(const std::filesystem::path& folder, const std::filesystem::path& path) {
  const std::string& f = folder.native();
  const std::string& p = path.native();
  return p.size() > f.size() + 1 && p.compare(0, f.size(), f) == 0 && p[f.size()] == '/';
}

}  // namespace

std::optional<std::filesystem::path> webFilePath(const std::filesystem::path& root,
                                                 std::string_view encodedPath) {
  // A path that is empty or does not start with "/" is refused before any decoding.
  if (encodedPath.empty() || encodedPath.front() != '/') {
    return std::nullopt;
  }
  std::string relative;
  if (encodedPath == "/") {
    relative = "index.html";
  } else {
    // An escaped "/" would let one segment hold several; GLib refuses it
    // (and an escaped NUL, and broken escapes) by answering nothing.
    GText decoded(g_uri_unescape_string(std::string(encodedPath).c_str(), "/"));
    if (!decoded) {
      return std::nullopt;
    }
    // The leading "/" stays; the split below drops the empty segment before it.
    relative = decoded.get();
  }
  // Checked after decoding, so "%0A" is refused as the newline it decodes to.
  if (std::any_of(relative.begin(), relative.end(), [](char c) {
        auto u = static_cast<unsigned char>(c);
        return u < 0x20 || u == 0x7f || c == '\\';
      })) {
    return std::nullopt;
  }
  // Dot segments are resolved here, not trusted to the URL parser: escaped
  // ones reach us as they were written.
  std::vector<std::string_view> segments;
  std::string_view rest = relative;
  // For "/a/./b/../c" the segments end as "a", "c"; a ".." with nothing left to remove refuses the
  // whole path rather than stopping at the root.
  while (!rest.empty()) {
    std::size_t slash = rest.find('/');
    std::string_view segment = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    if (segment.empty() || segment == ".") {
      continue;
    }
    if (segment == "..") {
      if (segments.empty()) {
        return std::nullopt;
      }
      segments.pop_back();
      continue;
    }
    segments.push_back(segment);
  }
  // "/", "/./" and "/a/.." leave no segment and would name the folder itself.
  if (segments.empty()) {
    return std::nullopt;
  }
  // The root is resolved on each call, so the containment test compares two canonical forms even
  // when the root path holds a link.
  auto realRoot = realPath(root);
  if (!realRoot) {
    return std::nullopt;
  }
  std::filesystem::path candidate = *realRoot;
  for (auto segment : segments) {
    candidate /= std::string(segment);
  }
  // Symbolic links are followed, and the end must still lie inside.
  auto real = realPath(candidate);
  // A missing file fails realpath, so a path to nothing is refused here.
  if (!real || !insideFolder(*realRoot, *real)) {
    return std::nullopt;
  }
  return real;
}

std::string_view webMimeType(const std::filesystem::path& file) {
  // The array's size must match the number of entries; lookup is a linear scan.
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 22> kTypes{{
      {"html", "text/html"},
      {"htm", "text/html"},
      {"js", "text/javascript"},
      {"mjs", "text/javascript"},
      {"css", "text/css"},
      {"json", "application/json"},
      {"map", "application/json"},
      {"svg", "image/svg+xml"},
      {"png", "image/png"},
      {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},
      {"gif", "image/gif"},
      {"webp", "image/webp"},
      {"avif", "image/avif"},
      {"ico", "image/vnd.microsoft.icon"},
      {"woff", "font/woff"},
      {"woff2", "font/woff2"},
      {"ttf", "font/ttf"},
      {"otf", "font/otf"},
      {"txt", "text/plain"},
      {"wasm", "application/wasm"},
      {"webmanifest", "application/manifest+json"},
  }};
  std::string extension = file.extension().string();
  // extension() keeps the dot, so "a.HTML" gives ".HTML", then "html", then "text/html"; no
  // extension, or a lone dot, is an unknown type.
  if (extension.size() < 2) {
    return "application/octet-stream";
  }
  extension.erase(0, 1);
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  for (const auto& [known, type] : kTypes) {
    if (extension == known) {
      return type;
    }
  }
  return "application/octet-stream";
}

std::optional<WebFile> openWebFile(const std::filesystem::path& root, std::string_view encodedPath) {
  auto path = webFilePath(root, encodedPath);
  if (!path) {
    return std::nullopt;
  }
  // Non-blocking, so that a FIFO put in the folder cannot hold the main loop.
  UniqueFd fd(::open(path->c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW));
  struct stat info {};
  // With O_NOFOLLOW, a link put at the last component after webFilePath resolved it makes open
  // fail; the type and size come from fstat of the opened descriptor.
  if (!fd || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > kMaxWebFile) {
    return std::nullopt;
  }
  // The type comes from the canonical path, so a link's target name decides it.
  return WebFile{std::move(fd), static_cast<std::int64_t>(info.st_size), std::string(webMimeType(*path))};
}

// For "a=1&s=%32%30&s=9" and name "s" the answer is "20". The name is compared undecoded, and a
// first "s" without a value ends the search even if a later one has one.
std::optional<std::string> queryValue(std::string_view query, std::string_view name) {
  while (true) {
    std::size_t amp = query.find('&');
    std::string_view item = query.substr(0, amp);
    std::size_t eq = item.find('=');
    if (item.substr(0, eq) == name) {
      // The first item of that name counts, with a value or not.
      if (eq == std::string_view::npos || eq + 1 == item.size()) {
        return std::nullopt;
      }
      GText decoded(g_uri_unescape_string(std::string(item.substr(eq + 1)).c_str(), nullptr));
      // GLib answers null for a broken escape or an escaped NUL; an empty result is also refused.
      if (!decoded || *decoded == '\0') {
        return std::nullopt;
      }
      return std::string(decoded.get());
    }
    if (amp == std::string_view::npos) {
      return std::nullopt;
    }
    query.remove_prefix(amp + 1);
  }
}

int thumbnailSize(const std::optional<std::string>& text) {
  constexpr long long kDefault = 128;
  long long size = kDefault;
  if (text && !text->empty()) {
    // from_chars takes a minus but not a plus; a number too large for the
    // integer is no number at all, like any other text that is not one.
    std::string_view number = *text;
    // "+600" parses as 600, then clamps to 512; "+-5" loses the plus, then fails the digit test
    // and stays 128.
    const bool plus = number.front() == '+';
    if (plus) {
      number.remove_prefix(1);
    }
    const std::size_t firstDigit = !plus && number.front() == '-' ? 1 : 0;
    long long value = 0;
    auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    // "-5" gives -5, then 32; "12px" fails the end test and "99999999999999999999" fails with out
    // of range, both staying 128.
    if (number.size() > firstDigit && std::isdigit(static_cast<unsigned char>(number[firstDigit])) &&
        end == number.data() + number.size() && error == std::errc()) {
      size = value;
    }
  }
  // Clamped while still a long long, so the cast cannot overflow.
  return static_cast<int>(std::clamp(size, 32LL, 512LL));
}

}  // namespace lokka
