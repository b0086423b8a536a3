#pragma once

#include <vector>

namespace lokka {

// The windowed program: one GtkApplication per user (a second start presents
// the first window), the engine made at start-up before the window, the
// window and its menu, and the two-phase quit. Returns the exit status.
int runWindow(int argc, char** argv);

// The arguments for GOption to parse: all but "--inspect=" with a value. Only
// the exact "--inspect" opens the page to the inspector, yet a value after it
// must not stop the program, and GOption refuses a value on a switch.
// Arguments after "--" are left as they are.
std::vector<char*> optionArguments(int argc, char** argv);

}  // namespace lokka
