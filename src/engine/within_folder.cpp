/*
 * Decides whether a path lands strictly below a folder after resolving symbolic links in whichever
 * leading parts of both paths exist on disk.
 */
#include "engine/within_folder.h"

#include <sys/stat.h>

#include "engine/names.h"

namespace lokka {

namespace {

// `path` with its existing part resolved (links followed) and the rest kept.
std::filesystem::path resolvedAsFarAsItExists(const std::filesystem::path& path) {
  // A trailing slash leaves an empty filename, so it is dropped. The root "/" has no relative path
  // and is kept.
  std::filesystem::path existing = path.lexically_normal();
  if (!existing.has_filename() && existing.has_relative_path()) {
    existing = existing.parent_path();
  }
  std::filesystem::path rest;
  struct stat info {};
  // Strips components until lstat finds one that exists. With only "/home/u" on disk,
  // "/home/u/new/a/b" gives existing "/home/u" and rest "new/a/b".
  while (::lstat(existing.c_str(), &info) != 0 && existing.has_relative_path()) {
    rest = rest.empty() ? existing.filename() : existing.filename() / rest;
    existing = existing.parent_path();
  }
  return (names::real(existing) / rest).lexically_normal();
}

}  // namespace

bool staysWithin(const std::filesystem::path& folder, const std::filesystem::path& path) {
  // Only the parent is resolved, so a final component that is itself a link is judged by its own
  // name, not by its target.
  std::filesystem::path parent = resolvedAsFarAsItExists(path.parent_path());
  std::filesystem::path inside = resolvedAsFarAsItExists(folder);
  std::filesystem::path relative = (parent / path.filename()).lexically_relative(inside);
  // "." means the path is the folder itself, and a leading ".." means it lies outside; neither
  // counts as within.
  return !relative.empty() && relative != "." && *relative.begin() != "..";
}

}  // namespace lokka
