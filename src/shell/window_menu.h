#pragma once

#include <gtk/gtk.h>

namespace lokka {

// The main menu with its actions and keys, installed on `application`. The
// clipboard items show their keys but leave them to the web view, so that the
// page still sees Ctrl+C and the rest; undo and redo are real accelerators.
// `quit` runs for "Завершить Quorvel"; the window items act on the active window.
void installMenu(GtkApplication* application, void (*quit)(gpointer), gpointer data);

}  // namespace lokka
