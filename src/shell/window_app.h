#pragma once

namespace lokka {

// The windowed program: one GtkApplication per user (a second start presents
// the first window), the engine made at start-up before the window, the
// window and its menu, and the two-phase quit. Returns the exit status.
int runWindow(int argc, char** argv);

}  // namespace lokka
