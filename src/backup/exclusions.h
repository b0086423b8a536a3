#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace lokka {

// What a job leaves out: shell globs (fnmatch(3) with FNM_PATHNAME, so "*"
// and "?" never cross a "/", and "**" is no more than "*") on an item's path
// below its source. A pattern ending in "/" takes folders only; one holding
// another "/" (a leading one included) is matched against the whole path from
// the source, any other against the last name at any depth. So "*.tmp",
// "node_modules/" and ".cache/" work anywhere, "/build/" and "docs/*.pdf"
// only where they say. Blank lines and surrounding spaces are ignored.
class Exclusions {
 public:
  Exclusions() = default;
  explicit Exclusions(const std::vector<std::string>& patterns);

  [[nodiscard]] bool empty() const { return patterns_.empty(); }
  // `relative`: the path below the source, pieces joined by "/", no leading one.
  [[nodiscard]] bool excludes(std::string_view relative, bool isDir) const;

 private:
  struct Pattern {
    std::string glob;
    bool foldersOnly = false;
    bool wholePath = false;
  };
  std::vector<Pattern> patterns_;
};

}  // namespace lokka
