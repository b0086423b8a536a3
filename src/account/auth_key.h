#pragma once

#include <string>
#include <string_view>

namespace lokka {

// Full Unicode lower-casing, the same in every locale (ICU's root locale).
std::string unicodeLowerCase(std::string_view text);

// The key the hub sees in place of the password: PBKDF2-HMAC-SHA256 over the
// password in NFKC, salted with "usr-hash|" and the lower-cased login (not
// trimmed: that is the caller's job), 200,000 rounds, 32 bytes as 64
// lower-case hex digits. Deliberately slow: never call it on the main loop.
std::string authKey(std::string_view login, std::string_view password);

}  // namespace lokka
