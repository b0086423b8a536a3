#include "engine/search.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <memory>
#include <optional>
#include <string_view>

#include "engine/listing.h"
#include "platform/folder_handle.h"

namespace lokka {

namespace {

struct Child {
  std::string name;
  bool folder;  // a real folder, not a link to one
};

struct Frame {
  std::string path;
  std::vector<Child> children;
  std::size_t next = 0;
};

// The visible children of a folder, read whole so that no descriptor stays
// open per level of a deep tree.
std::optional<Frame> readFolder(const std::string& path, bool isRoot) {
  // Below the root a folder swapped for a link meanwhile must not be followed.
  const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (isRoot ? 0 : O_NOFOLLOW);
  const int fd = ::open(path.c_str(), flags);
  if (fd < 0) {
    return std::nullopt;
  }
  FolderHandle folder(::fdopendir(fd));
  if (!folder) {
    ::close(fd);
    return std::nullopt;
  }
  const auto hidden = hiddenNames(fd);
  Frame frame{path, {}, 0};
  while (const dirent* item = ::readdir(folder.get())) {
    const char* name = item->d_name;
    if (name[0] == '.' || hidden.count(name) != 0) {
      continue;
    }
    bool isFolder = item->d_type == DT_DIR;
    if (item->d_type == DT_UNKNOWN) {
      struct stat info;
      isFolder = ::fstatat(fd, name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(info.st_mode);
    }
    frame.children.push_back({name, isFolder});
  }
  return frame;
}

bool isAscii(std::string_view text) {
  for (unsigned char c : text) {
    if (c >= 0x80) {
      return false;
    }
  }
  return true;
}

// lowerCase into `out`, whose storage is reused from name to name.
void lowerInto(std::string_view text, std::string& out) {
  out.clear();
  if (isAscii(text)) {
    out.append(text);
    for (char& c : out) {
      if (c >= 'A' && c <= 'Z') {
        c = static_cast<char>(c - 'A' + 'a');
      }
    }
    return;
  }
  icu::UnicodeString unicode =
      icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  unicode.toLower(icu::Locale::getRoot());
  unicode.toUTF8String(out);
}

}  // namespace

std::chrono::steady_clock::time_point coarseNow() {
  // The same clock as steady_clock (CLOCK_MONOTONIC), read at tick resolution.
  struct timespec now;
  if (::clock_gettime(CLOCK_MONOTONIC_COARSE, &now) != 0) {
    return std::chrono::steady_clock::now();
  }
  return std::chrono::steady_clock::time_point(
      std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::seconds(now.tv_sec) +
                                                                      std::chrono::nanoseconds(now.tv_nsec)));
}

std::string lowerCase(const std::string& text) {
  std::string lower;
  lowerInto(text, lower);
  return lower;
}

std::vector<LocalEntry> searchTree(const std::string& root, const std::string& query,
                                   const SearchLimits& limits) {
  std::vector<LocalEntry> results;
  const std::string needle = lowerCase(query);
  if (needle.empty()) {
    return results;
  }
  std::vector<Frame> stack;
  if (auto first = readFolder(root, true)) {
    stack.push_back(std::move(*first));
  } else {
    return results;
  }
  const auto start = limits.now();
  std::string lowered;
  while (!stack.empty()) {
    Frame& top = stack.back();
    if (top.next == top.children.size()) {
      stack.pop_back();
      continue;
    }
    Child child = std::move(top.children[top.next++]);
    if (results.size() >= limits.results || limits.now() - start > limits.time) {
      break;
    }
    // Most names do not match and are no folder: they cost no path of their own.
    lowerInto(child.name, lowered);
    const bool matches = lowered.find(needle) != std::string::npos;
    if (!matches && !child.folder) {
      continue;
    }
    std::string path = childPath(top.path, child.name);
    if (matches) {
      LocalEntry entry;
      entry.path = path;
      struct stat info;
      if (::stat(path.c_str(), &info) == 0) {
        entry.dir = S_ISDIR(info.st_mode);
        takeProperties(entry, info);
      }
      entry.name = std::move(child.name);
      results.push_back(std::move(entry));
    }
    if (child.folder) {
      if (auto frame = readFolder(path, false)) {
        stack.push_back(std::move(*frame));
      }
    }
  }
  return results;
}

}  // namespace lokka
