#pragma once

#include <unicode/normalizer2.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace lokka {

// Unicode comparison of remote names: canonically equivalent text (NFC and
// NFD forms of one name) is equal, and prefixes end only between
// user-perceived characters (grapheme clusters). UTF-8 in and out.
// Not thread-safe: one instance per thread (it keeps an ICU break iterator).
class CanonicalText {
 public:
  CanonicalText();
  ~CanonicalText();
  CanonicalText(const CanonicalText&) = delete;
  CanonicalText& operator=(const CanonicalText&) = delete;

  bool equal(std::string_view a, std::string_view b);
  // `text` without a leading part canonically equal to `prefix` and as many
  // grapheme clusters long; nothing when `text` does not begin so.
  std::optional<std::string> dropPrefix(std::string_view text, std::string_view prefix);

 private:
  struct Icu;
  std::unique_ptr<Icu> icu_;
};

// Canonical equality for a single comparison.
bool canonicallyEqual(std::string_view a, std::string_view b);

// ICU's NFC normaliser, the one instance every thread shares; null if ICU
// cannot make it.
const icu::Normalizer2* sharedNfc();

}  // namespace lokka
