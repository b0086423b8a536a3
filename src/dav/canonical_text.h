#pragma once

#include <unicode/normalizer2.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace lokka {

// Unicode comparison of remote names: canonically equivalent text (NFC and
// NFD forms of one name) is equal. UTF-8 in.
class CanonicalText {
 public:
  CanonicalText();
  ~CanonicalText();
  CanonicalText(const CanonicalText&) = delete;
  CanonicalText& operator=(const CanonicalText&) = delete;

  bool equal(std::string_view a, std::string_view b);

 private:
  struct Icu;
  std::unique_ptr<Icu> icu_;
};

// ICU's NFC normaliser, the one instance every thread shares; null if ICU
// cannot make it.
const icu::Normalizer2* sharedNfc();

}  // namespace lokka
