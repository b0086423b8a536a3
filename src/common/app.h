/*
 * Constants naming the application, shared across the program.
 */
#pragma once

namespace lokka {

inline constexpr const char* kAppId = "app.quorvel.Lokka";
inline constexpr const char* kAppName = "Quorvel";

}  // namespace lokka
