/*
 * Escapes a path segment byte by byte, reverses percent escapes, and checks UTF-8. Both decoding
 * paths finish with the UTF-8 check, so decoded text only comes back when it is valid UTF-8.
 */
#include "dav/percent_encoding.h"

#include <unicode/utf8.h>

#include <climits>

#include "common/hex.h"

namespace lokka {
namespace {

bool isUnreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

}  // namespace

std::string encodePathSegment(std::string_view segment) {
  std::string out;
  // Room for the worst case, in which every byte is escaped as three characters.
  out.reserve(segment.size() * 3);
  for (unsigned char c : segment) {
    if (isUnreserved(c)) {
      out.push_back(static_cast<char>(c));
    } else {
      appendPercentEncoded(out, c);
    }
  }
  return out;
}

std::optional<std::string> percentDecode(std::string_view text) {
  if (text.find('%') == std::string_view::npos) {
    return isValidUtf8(text) ? std::optional<std::string>(text) : std::nullopt;
  }
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out.push_back(text[i]);
      continue;
    }
    // A "%" needs two more characters: "a%4" has size 3, and at i = 1 we get 1 + 2 >= 3, so it is
    // refused.
    if (i + 2 >= text.size()) {
      return std::nullopt;
    }
    int high = hexValue(text[i + 1]);
    int low = hexValue(text[i + 2]);
    if (high < 0 || low < 0) {
      return std::nullopt;
    }
    // For example, "%41" gives 4 * 16 + 1 = 65, the byte "A".
    out.push_back(static_cast<char>(high * 16 + low));
    i += 2;
  }
  // Escapes can assemble multi-byte sequences, so validity is judged only after decoding.
  if (!isValidUtf8(out)) {
    return std::nullopt;
  }
  return out;
}

bool isValidUtf8(std::string_view text) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  // ICU offsets are int32_t, so longer text is refused rather than measured wrongly.
  if (text.size() > INT32_MAX) {
    return false;
  }
  const auto length = static_cast<int32_t>(text.size());
  int32_t offset = 0;
  while (offset < length) {
    if (bytes[offset] < 0x80) {
      ++offset;
      continue;
    }
    UChar32 c;
    // U8_NEXT sets c below zero for an ill-formed or truncated sequence.
    U8_NEXT(bytes, offset, length, c);
    if (c < 0) {
      return false;
    }
  }
  return true;
}

}  // namespace lokka
