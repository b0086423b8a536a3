#pragma once

#include <string>
#include <vector>

namespace lokka {

// The windowed program: one GtkApplication per user (a second start presents
// the first window, and hands it the folder it was given), the engine made at start-up before the window, the
// window and its menu, and the two-phase quit. Returns the exit status.
int runWindow(int argc, char** argv);

// The arguments for GOption to parse: the program's name, the options it
// knows exactly as written, then "--" and the folder names (those not
// beginning with a dash, and everything after "--"). Anything else is left
// out, so that it is ignored rather than refused: "--inspect=" with a value
// (only the exact "--inspect" opens the page to the inspector) or an unknown
// option.
std::vector<char*> optionArguments(int argc, char** argv);

// The GApplication id for a start with test mode's support folder (none: the
// user's own).
std::string applicationId(const char* support);

}  // namespace lokka
