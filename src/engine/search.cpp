#include "engine/search.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include "common/unique_fd.h"
#include "engine/listing.h"
#include "platform/read_folder.h"

namespace lokka {

namespace {

bool isAscii(std::string_view text) {
  for (unsigned char c : text) {
    if (c >= 0x80) {
      return false;
    }
  }
  return true;
}

// lowerForSearch into `out`, whose storage is reused from name to name.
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

// Whether a name, in lower case, contains the needle (already in lower case).
class NameMatcher {
 public:
  explicit NameMatcher(std::string needle) : needle_(std::move(needle)) {}

  bool operator()(std::string_view name) {
    // Most names are ASCII: lowered in one pass on the stack.
    if (name.size() <= sizeof(ascii_)) {
      unsigned char high = 0;
      for (std::size_t i = 0; i < name.size(); ++i) {
        const auto c = static_cast<unsigned char>(name[i]);
        high |= c;
        ascii_[i] = static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
      }
      if (high < 0x80) {
        // memmem prepares a table per call, which costs more than these short names.
        return std::string_view(ascii_, name.size()).find(needle_) != std::string_view::npos;
      }
    }
    lowerInto(name, scratch_);
    return scratch_.find(needle_) != std::string::npos;
  }

 private:
  std::string needle_;
  std::string scratch_;
  char ascii_[256];
};

struct Child {
  std::string name;
  bool folder;  // a real folder, not a link to one
  bool matches;
};

struct Frame {
  std::string path;
  // Only what the walk goes on with: matches and folders, in the folder's order.
  std::vector<Child> children;
  std::size_t next = 0;
};

// One walk over a tree. Each folder is read whole, so that no descriptor
// stays open per level of a deep tree, and its names are matched as they are
// read.
class Walk {
 public:
  Walk(const std::string& needle, const SearchLimits& limits)
      : matches_(needle), limits_(limits), start_(limits.now()) {}

  // False once the time is up.
  bool timeLeft() {
    outOfTime_ = outOfTime_ || limits_.now() - start_ > limits_.time;
    return !outOfTime_;
  }
  bool outOfTime() const { return outOfTime_; }

  // The children of a folder the walk needs; nothing when it cannot be
  // opened. A read that fails midway keeps what it read.
  std::optional<Frame> childrenOf(const std::string& path, bool isRoot) {
    // Below the root a folder swapped for a link meanwhile must not be followed.
    const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (isRoot ? 0 : O_NOFOLLOW);
    const UniqueFd fd(::open(path.c_str(), flags));
    if (!fd) {
      return std::nullopt;
    }
    const auto hidden = hiddenNames(fd.get());
    Frame frame{path, {}, 0};
    (void)readFolder(fd.get(), [&](const FolderEntry& item) {
      const std::string_view name = item.name;
      if (name[0] == '.' || (!hidden.empty() && hidden.count(std::string(name)) != 0)) {
        return true;
      }
      if (!timeLeft()) {
        return false;
      }
      bool isFolder = item.type == DT_DIR;
      if (item.type == DT_UNKNOWN) {
        struct stat info;
        isFolder = ::fstatat(fd.get(), name.data(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(info.st_mode);
      }
      const bool hit = matches_(name);
      if (hit || isFolder) {
        frame.children.push_back({std::string(name), isFolder, hit});
      }
      return true;
    });
    return frame;
  }

 private:
  NameMatcher matches_;
  const SearchLimits& limits_;
  const std::chrono::steady_clock::time_point start_;
  bool outOfTime_ = false;
};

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

std::string lowerForSearch(const std::string& text) {
  std::string lower;
  lowerInto(text, lower);
  return lower;
}

std::vector<LocalEntry> searchTree(const std::string& root, const std::string& query,
                                   const SearchLimits& limits) {
  std::vector<LocalEntry> results;
  const std::string needle = lowerForSearch(query);
  if (needle.empty()) {
    return results;
  }
  Walk walk(needle, limits);
  std::vector<Frame> stack;
  if (auto first = walk.childrenOf(root, true)) {
    stack.push_back(std::move(*first));
  }
  // Once the time is up, what was found before stands; the walk goes no further.
  while (!stack.empty() && !walk.outOfTime()) {
    Frame& top = stack.back();
    if (top.next == top.children.size()) {
      stack.pop_back();
      continue;
    }
    Child child = std::move(top.children[top.next++]);
    if (results.size() >= limits.results || !walk.timeLeft()) {
      break;
    }
    std::string path = childPath(top.path, child.name);
    if (child.matches) {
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
      if (auto frame = walk.childrenOf(path, false)) {
        stack.push_back(std::move(*frame));
      }
    }
  }
  return results;
}

}  // namespace lokka
