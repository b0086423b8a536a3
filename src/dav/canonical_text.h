#pragma once

#include <unicode/normalizer2.h>

#include <string_view>

namespace lokka {

// Unicode comparison of remote names: canonically equivalent text (NFC and
// NFD forms of one name) is equal. UTF-8 in.
class CanonicalText {
 public:
  bool equal(std::string_view a, std::string_view b) const;
};

// ICU's NFC normaliser, the one instance every thread shares; null if ICU
// cannot make it.
const icu::Normalizer2* sharedNfc();

}  // namespace lokka
