#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>

namespace lokka::test {

// A private D-Bus session bus whose services (GVfs and its trash among them,
// started on demand) see `home` and `dataHome` as the user's: the desktop's
// trash:/// of a test's own folders, never the user's. The services end with
// the bus.
class SessionBus {
 public:
  SessionBus(const std::filesystem::path& stateDir, const std::filesystem::path& home,
             const std::filesystem::path& dataHome);
  ~SessionBus();
  SessionBus(const SessionBus&) = delete;
  SessionBus& operator=(const SessionBus&) = delete;

  // For DBUS_SESSION_BUS_ADDRESS of the processes that should use it.
  const std::string& address() const { return address_; }

 private:
  void stop();

  std::string address_;
  pid_t bus_ = -1;
};

}  // namespace lokka::test
