#pragma once

#include <string>
#include <string_view>

namespace lokka {

// The n-th name offered when `name` is taken (n >= 2): "base n.ext", with
// only the last extension split off; a leading or trailing dot starts none.
// "a.jpg" gives "a 2.jpg", ".bashrc" gives ".bashrc 2", "a." gives "a. 2".
std::string numberedName(std::string_view name, unsigned long n);

}  // namespace lokka
