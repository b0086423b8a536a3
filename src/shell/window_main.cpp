// The window's own program. `lokka` starts it for every start but the
// headless one, which thereby never loads GTK and WebKit.
#include <csignal>

#include "shell/start_time.h"
#include "shell/window_app.h"

int main(int argc, char** argv) {
  lokka::takeLaunchNote();
  // A peer that hangs up must not kill the process mid-write.
  std::signal(SIGPIPE, SIG_IGN);
  // A write past the file-size limit fails with EFBIG, which is reported,
  // rather than ending the process (also when started directly).
  std::signal(SIGXFSZ, SIG_IGN);
  return lokka::runWindow(argc, argv);
}
