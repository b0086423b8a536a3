#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>
#include <numeric>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lokka {

// The order in which a file browser shows names: the locale's collation with
// digit runs compared by value (file2 before file10), letter case only as the
// last tie-break. Local and remote listings both sort with it.
class FileOrder {
 public:
  // `locale` is an ICU or POSIX locale name ("ru_RU.UTF-8"); "", "C" and
  // "POSIX" mean the root locale.
  explicit FileOrder(const std::string& locale);
  ~FileOrder();
  FileOrder(const FileOrder&) = delete;
  FileOrder& operator=(const FileOrder&) = delete;

  // The order of the user's locale (LC_ALL, LC_COLLATE, LANG), made once per
  // thread because a collator is not to be shared between threads.
  static const FileOrder& forUser();

  // Negative, zero or positive as `a` sorts before, with or after `b`.
  // Bytes that are not UTF-8 compare as U+FFFD.
  int compare(std::string_view a, std::string_view b) const;
  // Bytes whose plain byte order is the order of compare().
  std::string key(std::string_view name) const;

  // Sort keys of many names at once; a long list is shared between a few
  // threads (the collator's const calls are safe to make in parallel).
  std::vector<std::string> keys(const std::vector<std::string_view>& names) const;

  // Stable sort: folders first, then names in this order.
  template <class T, class Name, class IsFolder>
  void sort(std::vector<T>& items, Name name, IsFolder isFolder) const {
    std::vector<std::string_view> names;
    names.reserve(items.size());
    for (const auto& item : items) {
      names.push_back(name(item));
    }
    std::vector<std::string> sortKeys = keys(names);
    struct Slot {
      bool file;
      std::string key;
      std::size_t index;
    };
    std::vector<Slot> slots;
    slots.reserve(items.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
      slots.push_back({!isFolder(items[i]), std::move(sortKeys[i]), i});
    }
    std::stable_sort(slots.begin(), slots.end(), [](const Slot& a, const Slot& b) {
      if (a.file != b.file) {
        return !a.file;
      }
      return a.key < b.key;
    });
    std::vector<T> sorted;
    sorted.reserve(items.size());
    for (auto& slot : slots) {
      sorted.push_back(std::move(items[slot.index]));
    }
    items = std::move(sorted);
  }

 private:
  struct Collation;
  std::unique_ptr<Collation> collation_;
};

// The collation locale the user's environment names, "" when none.
std::string userCollationLocale();

}  // namespace lokka
