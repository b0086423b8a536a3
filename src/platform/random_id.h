#pragma once

#include <string>

namespace lokka {

// A random (version 4) UUID in its canonical 36-character upper-case form.
std::string randomUuid();

}  // namespace lokka
