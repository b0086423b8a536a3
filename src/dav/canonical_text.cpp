#include "dav/canonical_text.h"

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <algorithm>

namespace lokka {
namespace {

// Plain ASCII without CR: every byte is its own grapheme cluster and already
// in canonical form, so bytes compare directly.
bool isSimpleAscii(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80 && c != '\r'; });
}

}  // namespace

struct CanonicalText::Icu {
  const icu::Normalizer2* nfc = nullptr;

  icu::UnicodeString normalized(const icu::UnicodeString& text) const {
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString out = nfc->normalize(text, status);
    return U_SUCCESS(status) ? out : text;
  }
};

// ICU builds it on first use behind its own locks, unseen by the thread
// sanitizer; a static of ours hands it to every thread after that.
const icu::Normalizer2* sharedNfc() {
  static const icu::Normalizer2* const nfc = [] {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* instance = icu::Normalizer2::getNFCInstance(status);
    return U_SUCCESS(status) ? instance : nullptr;
  }();
  return nfc;
}

CanonicalText::CanonicalText() : icu_(std::make_unique<Icu>()) { icu_->nfc = sharedNfc(); }

CanonicalText::~CanonicalText() = default;

bool CanonicalText::equal(std::string_view a, std::string_view b) {
  if (a == b) {
    return true;
  }
  if ((isSimpleAscii(a) && isSimpleAscii(b)) || !icu_->nfc) {
    return false;
  }
  auto left = icu::UnicodeString::fromUTF8(icu::StringPiece(a.data(), static_cast<int32_t>(a.size())));
  auto right = icu::UnicodeString::fromUTF8(icu::StringPiece(b.data(), static_cast<int32_t>(b.size())));
  return icu_->normalized(left) == icu_->normalized(right);
}

}  // namespace lokka
