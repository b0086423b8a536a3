#pragma once

#include <string>
#include <string_view>

namespace lokka {

// SHA-256 of `bytes` as 64 lower-case hexadecimal digits (GLib's, which is
// loaded from the start, unlike OpenSSL).
std::string sha256Hex(std::string_view bytes);

}  // namespace lokka
