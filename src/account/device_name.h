#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace lokka {

// PRETTY_HOSTNAME from the text of /etc/machine-info (shell-style quoting), when set and not empty.
std::optional<std::string> prettyHostName(std::string_view machineInfo);

// The name the hub shows for this computer: the pretty host name, else the
// host name, else "Mac". Reads a file: call it off the main loop.
std::string deviceName();

}  // namespace lokka
