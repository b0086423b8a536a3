#pragma once

#include <vector>

namespace lokka {

// The windowed program: one GtkApplication per user (a second start presents
// the first window), the engine made at start-up before the window, the
// window and its menu, and the two-phase quit. Returns the exit status.
int runWindow(int argc, char** argv);

// The arguments for GOption to parse: the program's name and the options it
// knows, exactly as written. Anything else is left out, so that it is
// ignored rather than refused: "--inspect=" with a value (only the exact
// "--inspect" opens the page to the inspector), an unknown option, a file
// or folder name, and everything after "--".
std::vector<char*> optionArguments(int argc, char** argv);

}  // namespace lokka
