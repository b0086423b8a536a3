#pragma once

#include <string>
#include <vector>

namespace lokka {

// An application the desktop knows for a type of file.
struct DesktopApp {
  std::string id;    // its desktop entry, "org.gnome.TextEditor.desktop"
  std::string name;  // as the desktop shows it
  bool isDefault = false;
};

// What the desktop can do with a file of one type.
struct FileApps {
  std::string type;  // the type's description, in the user's language
  std::vector<DesktopApp> apps;
};

// The desktop's own handling of files: default applications and the file manager.
// open and reveal return at once; whether the desktop managed is not reported.
class Desktop {
 public:
  virtual ~Desktop() = default;
  virtual void open(const std::string& path) = 0;
  virtual void reveal(const std::vector<std::string>& paths) = 0;
  // The applications registered for the file's type (by its name), the
  // default first.
  virtual FileApps appsFor(const std::string& path) = 0;
  // Starts one of appsFor(path) on the file; false when `appId` is not one
  // of them or it could not be started.
  virtual bool openWith(const std::string& path, const std::string& appId) = 0;
};

// GIO's default applications and the FileManager1 D-Bus interface; when no
// file manager answers on the bus, reveal opens the folder of the first item.
class GioDesktop final : public Desktop {
 public:
  void open(const std::string& path) override;
  void reveal(const std::vector<std::string>& paths) override;
  FileApps appsFor(const std::string& path) override;
  bool openWith(const std::string& path, const std::string& appId) override;
};

}  // namespace lokka
