/*
 * Starts a private D-Bus session bus and a gnome-keyring daemon on it, with HOME and the XDG
 * folders inside the given state folder. Tests then get a secret service whose login collection is
 * unlocked. The constructor launches dbus-daemon and polls until it can connect to the bus socket.
 * It then launches the keyring with its password on stdin and polls over D-Bus until the login
 * collection reports unlocked. Both waits share one 10-second deadline, and on timeout, as in the
 * destructor, stop() terminates and reaps the keyring first and then the bus.
 */
#include "support/keyring.h"

#include <fcntl.h>
#include <gio/gio.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

namespace lokka::test {

namespace {

using namespace std::chrono_literals;

// Starts `argv` with `env` as its whole environment; `input` goes to its stdin.
pid_t launch(const std::vector<std::string>& argv, const std::vector<std::string>& env,
             const std::string& input) {
  // O_CLOEXEC keeps both pipe ends out of the program that is run. The copy that dup2 makes as
  // stdin does not carry the flag, so only that copy survives execve.
  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  std::vector<char*> args;
  for (const auto& a : argv) {
    args.push_back(const_cast<char*>(a.c_str()));
  }
  args.push_back(nullptr);
  std::vector<char*> envp;
  for (const auto& e : env) {
    envp.push_back(const_cast<char*>(e.c_str()));
  }
  envp.push_back(nullptr);
  // The argument and environment arrays are built before fork, so the child only redirects and
  // calls execve. Its stdout and stderr go to /dev/null, and exit status 127 marks a failed
  // execve.
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(pipeFds[0], 0);
    int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    ::dup2(null, 2);
    ::execve(args[0], args.data(), envp.data());
    ::_exit(127);
  }
  ::close(pipeFds[0]);
  // The parent writes the input and then closes its write end, so the child reads end-of-file
  // right after it.
  if (!input.empty()) {
    (void)!::write(pipeFds[1], input.data(), input.size());
  }
  ::close(pipeFds[1]);
  if (pid < 0) {
    throw std::runtime_error("fork failed");
  }
  return pid;
}

GVariant* call(GDBusConnection* bus, const char* name, const char* path, const char* interface,
               const char* method, GVariant* args) {
  // NO_AUTO_START keeps the bus from activating a service just because it was called. Each call
  // waits at most 2000 ms and returns null on failure.
  return g_dbus_connection_call_sync(bus, name, path, interface, method, args, nullptr,
                                     G_DBUS_CALL_FLAGS_NO_AUTO_START, 2000, nullptr, nullptr);
}

// Ready means the secrets name has an owner and the login collection's Locked property is false.
// Any failed call counts as not ready, so the caller tries again.
bool loginUnlocked(GDBusConnection* bus) {
  GVariant* owner = call(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                         "NameHasOwner", g_variant_new("(s)", "org.freedesktop.secrets"));
  if (!owner) {
    return false;
  }
  gboolean owned = FALSE;
  g_variant_get(owner, "(b)", &owned);
  g_variant_unref(owner);
  if (!owned) {
    return false;
  }
  GVariant* locked = call(bus, "org.freedesktop.secrets", "/org/freedesktop/secrets/collection/login",
                          "org.freedesktop.DBus.Properties", "Get",
                          g_variant_new("(ss)", "org.freedesktop.Secret.Collection", "Locked"));
  if (!locked) {
    return false;
  }
  GVariant* value = nullptr;
  g_variant_get(locked, "(v)", &value);
  bool unlocked = !g_variant_get_boolean(value);
  g_variant_unref(value);
  g_variant_unref(locked);
  return unlocked;
}

}  // namespace

TestKeyring::TestKeyring(std::filesystem::path stateDir) : stateDir_(std::move(stateDir)) {
  std::filesystem::create_directories(stateDir_ / "data");
  std::filesystem::create_directories(stateDir_ / "runtime");
  ::chmod((stateDir_ / "runtime").c_str(), 0700);
  address_ = "unix:path=" + (stateDir_ / "bus").string();
  std::error_code ignored;
  // Removes any socket file already at this path before the new bus binds it.
  std::filesystem::remove(stateDir_ / "bus", ignored);
  // The daemons get only these variables, so the keyring's files, runtime folder and bus all lie
  // under stateDir_.
  std::vector<std::string> env = {"HOME=" + stateDir_.string(),
                                  "XDG_DATA_HOME=" + (stateDir_ / "data").string(),
                                  "XDG_RUNTIME_DIR=" + (stateDir_ / "runtime").string(),
                                  "DBUS_SESSION_BUS_ADDRESS=" + address_, "PATH=/usr/bin:/bin"};
  bus_ = launch({"/usr/bin/dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=" + address_},
                env, "");
  auto deadline = std::chrono::steady_clock::now() + 10s;
  GDBusConnection* bus = nullptr;
  // Connecting fails until dbus-daemon has created its socket, so this retries every 20 ms until
  // the shared deadline.
  while (!bus && std::chrono::steady_clock::now() < deadline) {
    bus = g_dbus_connection_new_for_address_sync(
        address_.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    if (!bus) {
      std::this_thread::sleep_for(20ms);
    }
  }
  if (!bus) {
    stop();
    throw std::runtime_error("the test session bus did not start");
  }
  // The unlock password is read from stdin, without a trailing newline.
  keyring_ = launch({"/usr/bin/gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"},
                    env, "test");
  bool ready = false;
  while (!ready && std::chrono::steady_clock::now() < deadline) {
    ready = loginUnlocked(bus);
    if (!ready) {
      std::this_thread::sleep_for(20ms);
    }
  }
  g_object_unref(bus);
  if (!ready) {
    stop();
    throw std::runtime_error("the test keyring did not unlock");
  }
}

TestKeyring::~TestKeyring() { stop(); }

void TestKeyring::stop() {
  // Stops the keyring before the bus it uses. Each pid is set to -1 after waitpid, so a second
  // call to stop does nothing.
  for (pid_t* pid : {&keyring_, &bus_}) {
    if (*pid > 0) {
      ::kill(*pid, SIGTERM);
      int status = 0;
      ::waitpid(*pid, &status, 0);
      *pid = -1;
    }
  }
}

}  // namespace lokka::test
