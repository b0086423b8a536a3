#pragma once

#include <stdlib.h>
#include <time.h>

#include <optional>
#include <string>

namespace lokka::test {

// Puts the process in a time zone for one test and restores the one before.
class LocalZone {
 public:
  explicit LocalZone(const char* zone) {
    if (const char* before = getenv("TZ")) {
      before_ = before;
    }
    setenv("TZ", zone, 1);
    tzset();
  }
  ~LocalZone() {
    if (before_) {
      setenv("TZ", before_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  LocalZone(const LocalZone&) = delete;
  LocalZone& operator=(const LocalZone&) = delete;

 private:
  std::optional<std::string> before_;
};

}  // namespace lokka::test
