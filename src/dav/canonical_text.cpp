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

bool CanonicalText::equal(std::string_view a, std::string_view b) const {
  if (a == b) {
    return true;
  }
  const icu::Normalizer2* nfc = sharedNfc();
  if ((isSimpleAscii(a) && isSimpleAscii(b)) || !nfc) {
    return false;
  }
  auto normalized = [nfc](std::string_view text) {
    auto unicode =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString out = nfc->normalize(unicode, status);
    return U_SUCCESS(status) ? out : unicode;
  };
  return normalized(a) == normalized(b);
}

}  // namespace lokka
