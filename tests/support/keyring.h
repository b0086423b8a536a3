#pragma once

#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <string>

namespace lokka::test {

// A private D-Bus session bus with an unlocked GNOME Keyring on it: a real
// Secret Service that never sees the user's own. Reusing the same state folder
// (and so the same keyring file) gives back the secrets stored earlier.
class TestKeyring {
 public:
  // Starts both daemons and waits until the login collection is unlocked.
  explicit TestKeyring(std::filesystem::path stateDir);
  ~TestKeyring();
  TestKeyring(const TestKeyring&) = delete;
  TestKeyring& operator=(const TestKeyring&) = delete;

  // For DBUS_SESSION_BUS_ADDRESS of the processes that should use it.
  const std::string& busAddress() const { return address_; }
  // The keyring's own files, to check what reached the disk.
  std::filesystem::path keyringDir() const { return stateDir_ / "data/keyrings"; }

 private:
  void stop();

  std::filesystem::path stateDir_;
  std::string address_;
  pid_t bus_ = -1;
  pid_t keyring_ = -1;
};

}  // namespace lokka::test
