#include "dav/canonical_text.h"

#include <unicode/brkiter.h>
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
  std::unique_ptr<icu::BreakIterator> graphemes;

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

namespace {

// ICU builds this on first use behind its own locks; building it once here
// keeps that start-up out of the worker threads that list folders in parallel.

const icu::BreakIterator* graphemePrototype() {
  static const std::unique_ptr<icu::BreakIterator> prototype = [] {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> iterator(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    return U_SUCCESS(status) ? std::move(iterator) : nullptr;
  }();
  return prototype.get();
}

}  // namespace

CanonicalText::CanonicalText() : icu_(std::make_unique<Icu>()) {
  icu_->nfc = sharedNfc();
  if (const icu::BreakIterator* prototype = graphemePrototype()) {
    icu_->graphemes.reset(prototype->clone());
  }
}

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

std::optional<std::string> CanonicalText::dropPrefix(std::string_view text, std::string_view prefix) {
  if (isSimpleAscii(text) && isSimpleAscii(prefix)) {
    if (text.substr(0, prefix.size()) != prefix) {
      return std::nullopt;
    }
    return std::string(text.substr(prefix.size()));
  }
  if (!icu_->nfc || !icu_->graphemes) {
    return std::nullopt;
  }
  auto whole = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  auto head =
      icu::UnicodeString::fromUTF8(icu::StringPiece(prefix.data(), static_cast<int32_t>(prefix.size())));

  int32_t clusters = 0;
  icu_->graphemes->setText(head);
  for (int32_t at = icu_->graphemes->next(); at != icu::BreakIterator::DONE; at = icu_->graphemes->next()) {
    ++clusters;
  }
  icu_->graphemes->setText(whole);
  int32_t cut = 0;
  for (int32_t i = 0; i < clusters; ++i) {
    cut = icu_->graphemes->next();
    if (cut == icu::BreakIterator::DONE) {
      return std::nullopt;
    }
  }
  icu::UnicodeString lead(whole, 0, cut);
  if (icu_->normalized(lead) != icu_->normalized(head)) {
    return std::nullopt;
  }
  std::string rest;
  icu::UnicodeString(whole, cut).toUTF8String(rest);
  return rest;
}

bool canonicallyEqual(std::string_view a, std::string_view b) {
  if (a == b) {
    return true;
  }
  if (isSimpleAscii(a) && isSimpleAscii(b)) {
    return false;
  }
  CanonicalText text;
  return text.equal(a, b);
}

}  // namespace lokka
