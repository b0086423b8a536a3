/*
 * Builds the numbered name offered in place of a taken one.
 */
#include "common/numbered_name.h"

namespace lokka {

std::string numberedName(std::string_view name, unsigned long n) {
  std::string_view base = name;
  std::string_view extension;
  const auto dot = name.rfind('.');
  // For "a.b.jpg" dot is 3, so base "a.b" and extension ".jpg" give "a.b 2.jpg".
  if (dot != std::string_view::npos && dot > 0 && dot + 1 < name.size()) {
    base = name.substr(0, dot);
    extension = name.substr(dot);
  }
  std::string out(base);
  out += ' ';
  out += std::to_string(n);
  out += extension;
  return out;
}

}  // namespace lokka
