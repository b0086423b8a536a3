/*
 * Forks and execs a private dbus-daemon listening on a socket inside the given state folder, with
 * a small fixed environment that points HOME, XDG_DATA_HOME and XDG_RUNTIME_DIR at test folders,
 * then waits until a client can connect. stop() sends SIGTERM and reaps the daemon, from the
 * destructor or when startup times out.
 */
#include "support/session_bus.h"

#include <fcntl.h>
#include <gio/gio.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <thread>

namespace lokka::test {

using namespace std::chrono_literals;

SessionBus::SessionBus(const std::filesystem::path& stateDir, const std::filesystem::path& home,
                       const std::filesystem::path& dataHome) {
  // The runtime folder gets mode 0700, as XDG_RUNTIME_DIR requires.
  std::filesystem::create_directories(stateDir / "runtime");
  ::chmod((stateDir / "runtime").c_str(), 0700);
  address_ = "unix:path=" + (stateDir / "bus").string();
  // Strings are built before fork so the child only has to call async-signal-safe functions; PATH
  // is limited to the system folders.
  const std::string environment[] = {"HOME=" + home.string(), "XDG_DATA_HOME=" + dataHome.string(),
                                     "XDG_RUNTIME_DIR=" + (stateDir / "runtime").string(),
                                     "DBUS_SESSION_BUS_ADDRESS=" + address_, "PATH=/usr/bin:/bin"};
  const std::string listen = "--address=" + address_;
  bus_ = ::fork();
  if (bus_ == 0) {
    // The daemon's standard streams go to /dev/null, so its output never mixes with the test's.
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 0);
    ::dup2(null, 1);
    ::dup2(null, 2);
    const char* envp[] = {environment[0].c_str(), environment[1].c_str(), environment[2].c_str(),
                          environment[3].c_str(), environment[4].c_str(), nullptr};
    const char* argv[] = {"/usr/bin/dbus-daemon", "--session",    "--nofork",
                          "--nopidfile",          listen.c_str(), nullptr};
    ::execve(argv[0], const_cast<char**>(argv), const_cast<char**>(envp));
    ::_exit(127);
  }
  if (bus_ < 0) {
    throw std::runtime_error("fork failed");
  }
  // Polls every 20 ms for up to 10 seconds; a connection that authenticates as a bus client shows
  // the daemon is listening, and it is dropped at once.
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (std::chrono::steady_clock::now() < deadline) {
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
        address_.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    if (bus) {
      g_object_unref(bus);
      return;
    }
    std::this_thread::sleep_for(20ms);
  }
  // A throwing constructor gets no destructor call, so the daemon is stopped here or it would be
  // left running.
  stop();
  throw std::runtime_error("the test session bus did not start");
}

SessionBus::~SessionBus() { stop(); }

void SessionBus::stop() {
  // bus_ is reset so a second call does nothing.
  if (bus_ > 0) {
    ::kill(bus_, SIGTERM);
    int status = 0;
    ::waitpid(bus_, &status, 0);
    bus_ = -1;
  }
}

}  // namespace lokka::test
