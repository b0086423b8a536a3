#pragma once

#include <string>

namespace lokka {

// The Russian text of a system error number: our own words for the causes a
// user meets most, the system's own text for the rest.
std::string systemErrorText(int errnum);

}  // namespace lokka
