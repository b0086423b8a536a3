#pragma once

#include <sys/types.h>

namespace lokka {

// The process's file mode creation mask (umask), read without changing it:
// umask() can only read it by setting it, for every thread at once. 022 when
// the system does not tell.
mode_t fileModeMask();

}  // namespace lokka
