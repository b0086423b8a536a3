#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace lokka {

// One path segment with every byte outside A-Z a-z 0-9 "-._~" escaped, so a
// "/", "%", "#", "?" or space in a name stays part of that one segment.
std::string encodePathSegment(std::string_view segment);

// The decoded text, or nothing when a "%" is not followed by two hexadecimal
// digits or the result is not valid UTF-8.
std::optional<std::string> percentDecode(std::string_view text);

bool isValidUtf8(std::string_view text);

}  // namespace lokka
