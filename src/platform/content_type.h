#pragma once

#include <string>

namespace lokka {

// The desktop's type of a file by its name alone ("application/pdf"): the
// file is never read for it, as it may be a pipe. Empty when none is known.
std::string contentTypeByName(const std::string& path);

// The type's description in the user's language ("Документ PDF").
std::string contentTypeDescription(const std::string& type);

}  // namespace lokka
