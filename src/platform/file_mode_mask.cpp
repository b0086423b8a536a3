/*
 * Reads the umask from the "Umask:" line of /proc/self/status as octal after its six-character
 * prefix, so "Umask:\t0022" gives 022.
 */
#include "platform/file_mode_mask.h"

#include <cstdlib>
#include <fstream>
#include <string>

namespace lokka {

mode_t fileModeMask() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("Umask:")) {
      const char* digits = line.c_str() + 6;
      char* end = nullptr;
      const unsigned long mask = std::strtoul(digits, &end, 8);
      if (end != digits && mask <= 0777) {
        return static_cast<mode_t>(mask);
      }
    }
  }
  return 022;
}

}  // namespace lokka
