#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "engine/local_entry.h"

namespace lokka {

// The steady clock read at the kernel's tick: a search looks at it before
// every item, and the precise one costs more than reading a name does.
std::chrono::steady_clock::time_point coarseNow();

struct SearchLimits {
  std::size_t results = 200;
  std::chrono::milliseconds time{4000};
  std::function<std::chrono::steady_clock::time_point()> now = coarseNow;
};

// Full Unicode lower case (root locale); bytes that are not UTF-8 become U+FFFD.
std::string lowerForSearch(const std::string& text);

// Items below `root` whose name contains `query`, ignoring case, in
// depth-first order. Hidden items (a leading dot or listed in ".hidden") are
// neither found nor entered, links to folders are not followed and unreadable
// folders are skipped. Both limits are checked before every item, matching or
// not. An empty query or an unreadable root finds nothing.
std::vector<LocalEntry> searchTree(const std::string& root, const std::string& query,
                                   const SearchLimits& limits = {});

}  // namespace lokka
