#include <glib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string_view>
#include <vector>

#include "engine/environment.h"
#include "engine/remote_clients.h"
#include "platform/autostart.h"
#include "platform/desktop.h"
#include "platform/inhibitor.h"
#include "platform/main_loop.h"
#include "platform/secret_store.h"
#include "shell/app_core.h"
#include "shell/backup_cli.h"
#include "shell/command_line.h"
#include "shell/start_time.h"
#include "shell/stdio_host.h"

namespace {

// How long background work still running after the wind-down gets before the
// process leaves without it.
constexpr std::chrono::seconds kSettle{1};

int runHeadless() {
  using namespace lokka;
  auto loop = std::make_unique<GlibMainLoop>();
  {
    XdgAutostart loginItem = XdgAutostart::forCurrentUser();
    SystemSecretStore secrets;
    LogindInhibitor inhibitor;
    const Environment environment = Environment::fromProcess();
    DavClients clients(environment.noDataTimeout);
    GioDesktop desktop;
    AppCore core(environment, EngineServices{*loop, loginItem, secrets, inhibitor, clients}, desktop);
    StdioHost host(core, *loop);
    host.run();
  }
  std::fflush(stdout);
  // A worker stuck in the kernel (a folder on a mount that hangs) must not
  // hold the process: its loop is then left to the end of the process rather
  // than waited for. Its work holds values of its own and the loop only.
  if (!loop->settle(kSettle)) {
    static_cast<void>(loop.release());
  }
  return 0;
}

// GTK and WebKit bring some two hundred libraries, whose loading alone takes
// longer than the headless host needs to answer its first request. The
// window is therefore a program of its own beside this one, which takes over
// this process (same id, arguments and descriptors).
int runWindowProgram(char** argv) {
  std::error_code error;
  const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
  const auto window = (error ? std::filesystem::path() : self.parent_path()) / "lokka-window";
  if (!error) {
    lokka::noteLaunch();
    ::execv(window.c_str(), argv);
  }
  std::fprintf(stderr, "lokka: не удалось запустить окно программы %s: %s\n", window.c_str(),
               std::strerror(error ? error.value() : errno));
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  // A peer that hangs up must not kill the process mid-write.
  std::signal(SIGPIPE, SIG_IGN);
  // Writing past the file-size limit then fails with EFBIG, which the
  // operation reports, rather than ending the process.
  std::signal(SIGXFSZ, SIG_IGN);
  // The backup commands read their own arguments.
  if (argc >= 2 && std::string_view(argv[1]) == "backup") {
    return lokka::runBackupCommand(argc - 2, argv + 2);
  }
  const std::vector<std::string_view> arguments(argv + std::min(argc, 1), argv + argc);
  const lokka::CommandLine line = lokka::parseCommandLine(arguments);
  switch (line.mode) {
    case lokka::CommandLine::Mode::help:
      std::fputs(lokka::helpText().c_str(), stdout);
      return 0;
    case lokka::CommandLine::Mode::version:
      std::fputs(lokka::versionText().c_str(), stdout);
      return 0;
    case lokka::CommandLine::Mode::refused:
      std::fputs(lokka::refusalText(line).c_str(), stderr);
      return lokka::kUsageStatus;
    case lokka::CommandLine::Mode::stdio:
      return runHeadless();
    case lokka::CommandLine::Mode::window:
      break;
  }
  return runWindowProgram(argv);
}
