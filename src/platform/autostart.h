#pragma once

#include <filesystem>
#include <string>

namespace lokka {

// Whether the application starts when the user logs in.
class LoginItem {
 public:
  virtual ~LoginItem() = default;
  [[nodiscard]] virtual bool enabled() const = 0;
  // Failures are not reported; `enabled` tells the real state afterwards.
  virtual void setEnabled(bool on) = 0;
};

// A freedesktop autostart entry. It counts as enabled when the file exists and
// is not switched off by "Hidden=true" or "X-GNOME-Autostart-enabled=false"
// (which is what session settings tools write).
class XdgAutostart final : public LoginItem {
 public:
  XdgAutostart(std::filesystem::path entry, std::filesystem::path program);
  // $XDG_CONFIG_HOME/autostart/<app id>.desktop starting this very executable.
  static XdgAutostart forCurrentUser();

  bool enabled() const override;
  void setEnabled(bool on) override;

  // The Exec line that starts `program` with no arguments, quoted as the
  // desktop entry format requires.
  static std::string execLine(const std::filesystem::path& program);

  // What the entry starts when `running` is this executable: the window runs
  // as lokka-window, but users and the desktop entry start `lokka` beside it.
  static std::filesystem::path launcherFor(const std::filesystem::path& running);

 private:
  std::filesystem::path entry_;
  std::filesystem::path program_;
};

}  // namespace lokka
