#pragma once

#include <string>
#include <vector>

namespace lokka {

// The desktop's own handling of files: default applications and the file manager.
// Both calls return at once; whether the desktop managed is not reported.
class Desktop {
 public:
  virtual ~Desktop() = default;
  virtual void open(const std::string& path) = 0;
  virtual void reveal(const std::vector<std::string>& paths) = 0;
};

// GIO's default applications and the FileManager1 D-Bus interface; when no
// file manager answers on the bus, reveal opens the folder of the first item.
class GioDesktop final : public Desktop {
 public:
  void open(const std::string& path) override;
  void reveal(const std::vector<std::string>& paths) override;
};

}  // namespace lokka
