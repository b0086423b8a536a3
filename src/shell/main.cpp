#include <csignal>
#include <cstdio>
#include <glib.h>
#include <string_view>

#include "engine/engine.h"
#include "engine/environment.h"
#include "platform/autostart.h"
#include "platform/desktop.h"
#include "platform/inhibitor.h"
#include "platform/main_loop.h"
#include "platform/secret_store.h"
#include "shell/stdio_host.h"

namespace {

int runHeadless() {
  using namespace lokka;
  GlibMainLoop loop;
  XdgAutostart loginItem = XdgAutostart::forCurrentUser();
  SystemSecretStore secrets;
  LogindInhibitor inhibitor;
  Engine engine(Environment::fromProcess(), EngineServices{loop, loginItem, secrets, inhibitor});
  GioDesktop desktop;
  StdioHost host(engine, desktop, loop);
  host.start();
  GMainLoop* running = g_main_loop_new(nullptr, FALSE);
  g_main_loop_run(running);
  g_main_loop_unref(running);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // A peer that hangs up must not kill the process mid-write.
  std::signal(SIGPIPE, SIG_IGN);
  bool headless = false;
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--stdio") {
      headless = true;
    }
  }
  if (headless) {
    return runHeadless();
  }
  std::puts("Окна пока нет: запустите «lokka --stdio» и пишите запросы JSON по одному в строке.");
  return 0;
}
