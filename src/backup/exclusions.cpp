/*
 * Turns the user's patterns into fnmatch globs tested against paths relative to a source. A
 * trailing "/" limits a pattern to folders; any other "/" makes it match the whole relative path
 * instead of the last name. For example, "/build" matches only a top-level "build", because
 * FNM_PATHNAME keeps "*" from crossing "/".
 */
#include "backup/exclusions.h"

#include <fnmatch.h>

namespace lokka {

namespace {

std::string_view trimmed(std::string_view text) {
  constexpr std::string_view kSpace = " \t\r\n";
  const auto first = text.find_first_not_of(kSpace);
  if (first == std::string_view::npos) {
    return {};
  }
  // Text that is all whitespace gives "", which the constructor then skips.
  return text.substr(first, text.find_last_not_of(kSpace) - first + 1);
}

}  // namespace

Exclusions::Exclusions(const std::vector<std::string>& patterns) {
  for (const auto& given : patterns) {
    std::string_view text = trimmed(given);
    // fnmatch reads up to a NUL: a pattern holding one would mean less than it says.
    if (text.find('\0') != std::string_view::npos) {
      continue;
    }
    Pattern pattern;
    // Trailing slashes are stripped before the "/" test, so "build/" still matches by name at any
    // depth.
    while (!text.empty() && text.back() == '/') {
      pattern.foldersOnly = true;
      text.remove_suffix(1);
    }
    if (text.find('/') != std::string_view::npos) {
      pattern.wholePath = true;
    }
    while (!text.empty() && text.front() == '/') {
      text.remove_prefix(1);
    }
    if (text.empty()) {
      continue;  // "/" alone would leave out the whole source
    }
    pattern.glob = std::string(text);
    patterns_.push_back(std::move(pattern));
  }
}

bool Exclusions::excludes(std::string_view relative, bool isDir) const {
  if (patterns_.empty()) {
    return false;
  }
  const std::string path(relative);
  const auto slash = path.rfind('/');
  // This points just past the last "/", or at the start when there is none: "a/b/c.txt" gives
  // "c.txt".
  const char* name = path.c_str() + (slash == std::string::npos ? 0 : slash + 1);
  for (const auto& pattern : patterns_) {
    if (pattern.foldersOnly && !isDir) {
      continue;
    }
    const char* subject = pattern.wholePath ? path.c_str() : name;
    if (::fnmatch(pattern.glob.c_str(), subject, FNM_PATHNAME) == 0) {
      return true;
    }
  }
  return false;
}

}  // namespace lokka
