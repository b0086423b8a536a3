#pragma once

#include <chrono>

namespace lokka {

// When the user's start began. `lokka` notes the moment in the environment
// before it hands over to the window's program, whose two hundred libraries
// then take some 20 ms to load before any of its code runs; the figures of a
// start count from the note.
inline constexpr const char* kLaunchedAtVariable = "LOKKA_LAUNCHED_AT";

// In `lokka`, just before the window's program takes over: notes when
// `lokka` itself had loaded.
void noteLaunch();
// First thing in the window's program, before any thread starts: takes the
// note out of the environment (programs started from the window do not see
// it). A note that is missing, malformed, in the future or older than a
// minute is ignored, and the start is then this program's own.
void takeLaunchNote();
// The start, as the figures count it.
std::chrono::steady_clock::time_point launchedAt();

}  // namespace lokka
