#pragma once

#include <string>

namespace lokka {

enum class HexCase { lower, upper };

// Two hex digits of `byte`, high first.
inline void appendHex(std::string& out, unsigned char byte, HexCase letters) {
  const char* digits = letters == HexCase::upper ? "0123456789ABCDEF" : "0123456789abcdef";
  out.push_back(digits[byte >> 4]);
  out.push_back(digits[byte & 15]);
}

// "%XX", in the upper case RFC 3986 asks of producers.
inline void appendPercentEncoded(std::string& out, unsigned char byte) {
  out.push_back('%');
  appendHex(out, byte, HexCase::upper);
}

// 0 to 15 for a hex digit of either case, -1 for any other character.
inline int hexValue(char c) {
  if (c >= '0' && c <= '9') {
    return c - '0';
  }
  if (c >= 'a' && c <= 'f') {
    return c - 'a' + 10;
  }
  if (c >= 'A' && c <= 'F') {
    return c - 'A' + 10;
  }
  return -1;
}

}  // namespace lokka
