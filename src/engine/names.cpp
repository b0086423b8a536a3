#include "engine/names.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <memory>

#include "common/numbered_name.h"
#include "engine/messages.h"

namespace lokka::names {

namespace {

bool isBlank(UChar32 c) { return c == '\t' || (c >= 0 && u_charType(c) == U_SPACE_SEPARATOR); }

// Byte length of the blank characters at the start of `text`.
std::size_t leadingBlanks(std::string_view text) {
  int32_t offset = 0;
  const auto length = static_cast<int32_t>(text.size());
  while (offset < length) {
    int32_t next = offset;
    UChar32 c;
    U8_NEXT(text.data(), next, length, c);
    if (!isBlank(c)) {
      break;
    }
    offset = next;
  }
  return static_cast<std::size_t>(offset);
}

// Byte length of the blank characters at the end of `text`.
std::size_t trailingBlanks(std::string_view text) {
  int32_t end = static_cast<int32_t>(text.size());
  while (end > 0) {
    int32_t previous = end;
    UChar32 c;
    U8_PREV(text.data(), 0, previous, c);
    if (!isBlank(c)) {
      break;
    }
    end = previous;
  }
  return text.size() - static_cast<std::size_t>(end);
}

// Only a successful look counts: a folder that cannot be searched would
// otherwise make every candidate look taken, and the loop would never end.
bool taken(const std::filesystem::path& path) {
  struct stat info;
  return ::lstat(path.c_str(), &info) == 0;
}

}  // namespace

std::string clean(std::string_view typed) {
  std::string name(typed);
  for (char& c : name) {
    // NUL would cut the path short at the system call.
    if (c == '/' || c == ':' || c == '\0') {
      c = '-';
    }
  }
  std::string_view view = name;
  view.remove_prefix(leadingBlanks(view));
  view.remove_suffix(trailingBlanks(view));
  if (view.empty() || view == "." || view == "..") {
    return messages::kUntitled;
  }
  return std::string(view);
}

std::filesystem::path free(const std::filesystem::path& wished) {
  if (!taken(wished)) {
    return wished;
  }
  const std::string name = wished.filename().string();
  const auto folder = wished.parent_path();
  for (unsigned long n = 2;; ++n) {
    auto candidate = folder / numberedName(name, n);
    if (!taken(candidate)) {
      return candidate;
    }
  }
}

std::filesystem::path real(const std::filesystem::path& path) {
  std::unique_ptr<char, decltype(&::free)> resolved(::realpath(path.c_str(), nullptr), &::free);
  if (!resolved) {
    return path;
  }
  return std::filesystem::path(resolved.get());
}

}  // namespace lokka::names
