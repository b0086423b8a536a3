#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace lokka {

// Reads the HTTP date form "Sun, 06 Nov 1994 08:49:37 GMT" (English names,
// zone GMT, UTC or UT, or an offset such as GMT+03:00) as seconds since 1970.
// Other forms (RFC 850, asctime, ISO 8601) and impossible dates give nothing.
std::optional<int64_t> parseHttpDate(std::string_view text);

// A decimal 64-bit integer with an optional sign and nothing else; nothing on
// overflow or any other character.
std::optional<int64_t> parseDecimal(std::string_view text);

}  // namespace lokka
