#pragma once

#include <curl/curl.h>

#include "common/error.h"

namespace lokka {

// What failed beneath HTTP, for every client's curl failures: `osErrno` is
// CURLINFO_OS_ERRNO, which tells a network that is down from a host that
// refused. Each client gives the kind its own words.
Error::Transport transportKind(CURLcode code, int osErrno = 0);

}  // namespace lokka
