/*
 * Wraps an ICU collator chosen from a locale name, so that file names can be compared directly or
 * turned into byte sort keys. The constructor falls back to the root locale when the named one
 * cannot be made, then sets strength, numeric and normalization attributes. compare, key and keys
 * all use that one collator, and keys passes long lists to shareWork. forUser builds one instance
 * per thread from the environment.
 */
#include "engine/file_order.h"

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <cstdlib>

#include "common/parallel.h"

namespace lokka {

namespace {

// "ru_RU.UTF-8@euro" → "ru_RU"; the C locale has no collation of its own.
std::string icuLocaleName(const std::string& posix) {
  // With neither '.' nor '@' present, find gives npos and substr keeps the whole name, so "de_DE"
  // stays "de_DE".
  std::string name = posix.substr(0, posix.find_first_of(".@"));
  if (name == "C" || name == "POSIX") {
    return "";
  }
  return name;
}

icu::UnicodeString unicode(std::string_view text) {
  return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

}  // namespace

struct FileOrder::Collation {
  std::unique_ptr<icu::Collator> collator;
};

std::string userCollationLocale() {
  for (const char* variable : {"LC_ALL", "LC_COLLATE", "LANG"}) {
    const char* value = std::getenv(variable);
    if (value && *value) {
      return icuLocaleName(value);
    }
  }
  return "";
}

FileOrder::FileOrder(const std::string& locale) : collation_(std::make_unique<Collation>()) {
  auto& collator = collation_->collator;
  UErrorCode status = U_ZERO_ERROR;
  const std::string name = icuLocaleName(locale);
  icu::Locale where = name.empty() ? icu::Locale::getRoot() : icu::Locale::createCanonical(name.c_str());
  collator.reset(icu::Collator::createInstance(where, status));
  // ICU calls do nothing when status already holds a failure, so it is reset before falling back
  // to the root locale.
  if (U_FAILURE(status) || !collator) {
    status = U_ZERO_ERROR;
    collator.reset(icu::Collator::createInstance(icu::Locale::getRoot(), status));
  }
  // Tertiary strength: case and width decide only when all else is equal.
  collator->setStrength(icu::Collator::TERTIARY);
  collator->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, status);
  // Normalization makes a precomposed letter and the same letter with a combining mark compare as
  // equal.
  collator->setAttribute(UCOL_NORMALIZATION_MODE, UCOL_ON, status);
}

FileOrder::~FileOrder() = default;

const FileOrder& FileOrder::forUser() {
  // The environment is read only on each thread's first call; later changes to it are not seen by
  // that thread.
  thread_local FileOrder order(userCollationLocale());
  return order;
}

int FileOrder::compare(std::string_view a, std::string_view b) const {
  UErrorCode status = U_ZERO_ERROR;
  return collation_->collator->compare(unicode(a), unicode(b), status);
}

std::string FileOrder::key(std::string_view name) const {
  const auto& collator = collation_->collator;
  const icu::UnicodeString text = unicode(name);
  // Most keys fit on the stack; the string is then made at its final size.
  uint8_t small[512];
  // getSortKey returns the full length needed even when the buffer is too short: a 700-byte key
  // gives 700 here, is fetched again below into a string of that size, then cut to 699.
  int32_t length = collator->getSortKey(text, small, sizeof small);
  // The key ends with a zero byte that plain comparison does not need.
  if (length <= static_cast<int32_t>(sizeof small)) {
    return std::string(reinterpret_cast<const char*>(small),
                       length > 0 ? static_cast<std::size_t>(length - 1) : 0);
  }
  std::string bytes(static_cast<std::size_t>(length), '\0');
  collator->getSortKey(text, reinterpret_cast<uint8_t*>(bytes.data()), length);
  bytes.resize(static_cast<std::size_t>(length - 1));
  return bytes;
}

std::vector<std::string> FileOrder::keys(const std::vector<std::string_view>& names) const {
  std::vector<std::string> result(names.size());
  // The result is sized up front and each slot is written by its index, so threads never insert
  // into it.
  shareWork(names.size(), 4096, [&](std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end; ++i) {
      result[i] = key(names[i]);
    }
  });
  return result;
}

}  // namespace lokka
