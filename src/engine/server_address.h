#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace lokka {

// `text` without leading and trailing tabs and Unicode space separators;
// line breaks stay, as they make an address invalid rather than untidy.
std::string trimBlanks(std::string_view text);

// The host of an address when it parses as an absolute URL with one, else nothing.
std::optional<std::string> addressHost(const std::string& address);

// Whether a server address may be tried: it parses, its scheme is "http" or
// "https" exactly as written (lower case), and it has a host.
bool isServerAddress(const std::string& address);

}  // namespace lokka
