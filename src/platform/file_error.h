#pragma once

#include <string>

#include "common/error.h"

typedef struct _GError GError;  // NOLINT(bugprone-reserved-identifier): GLib's own name

namespace lokka {

// The Russian text of a system error number: our own words for the common
// causes, the system's own text for the rest.
std::string fileErrorText(int errnum);
// The same for a GIO error; GIO's own message when it has no errno meaning.
std::string fileErrorText(const GError* error);

// A failed file operation on `item` (a path; its last component is named),
// of the local file kind.
Error fileError(int errnum, const std::string& item);
Error fileError(const GError* error, const std::string& item);

}  // namespace lokka
