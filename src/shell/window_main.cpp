// The window's own program. `lokka` starts it for every start but the
// headless one, which thereby never loads GTK and WebKit.
#include <csignal>

#include "shell/window_app.h"

int main(int argc, char** argv) {
  // A peer that hangs up must not kill the process mid-write.
  std::signal(SIGPIPE, SIG_IGN);
  return lokka::runWindow(argc, argv);
}
