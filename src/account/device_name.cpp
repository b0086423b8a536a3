/*
 * Chooses the name sent for this computer. It reads at most 64 KiB of /etc/machine-info and takes
 * the last PRETTY_HOSTNAME line with shell quoting removed. Failing that it uses gethostname, and
 * then a fixed name.
 */
#include "account/device_name.h"

#include <unistd.h>

#include <climits>
#include <fstream>
#include <sstream>

namespace lokka {

namespace {

constexpr std::string_view kKey = "PRETTY_HOSTNAME=";
constexpr std::size_t kMaxMachineInfo = std::size_t{64} << 10;

// One shell word as systemd writes it: quotes and backslash escapes taken away.
std::string unquote(std::string_view value) {
  std::string out;
  char quote = 0;
  for (std::size_t i = 0; i < value.size(); ++i) {
    char c = value[i];
    // Inside single quotes everything is literal, backslashes included, until the closing quote.
    if (quote == '\'') {
      if (c == '\'') {
        quote = 0;
      } else {
        out.push_back(c);
      }
    } else if (c == '\\' && i + 1 < value.size()) {
      out.push_back(value[++i]);
    } else if (c == '"' || (c == '\'' && quote == 0)) {
      // A double quote toggles double quoting, and a single quote inside double quotes is plain
      // text; so "My \"Box\"" gives My "Box".
      quote = quote == c ? '\0' : c;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

}  // namespace

std::optional<std::string> prettyHostName(std::string_view machineInfo) {
  std::optional<std::string> found;
  std::size_t start = 0;
  while (start < machineInfo.size()) {
    std::size_t end = machineInfo.find('\n', start);
    if (end == std::string_view::npos) {
      end = machineInfo.size();
    }
    std::string_view line = machineInfo.substr(start, end - start);
    start = end + 1;
    if (line.starts_with(kKey)) {
      found = unquote(line.substr(kKey.size()));  // the last assignment counts
    }
  }
  // A value made only of spaces and tabs counts as unset.
  if (!found || found->find_first_not_of(" \t") == std::string::npos) {
    return std::nullopt;
  }
  return found;
}

std::string deviceName() {
  std::ifstream file("/etc/machine-info", std::ios::binary);
  if (file) {
    std::string text(kMaxMachineInfo, '\0');
    file.read(text.data(), static_cast<std::streamsize>(text.size()));
    // gcount shrinks the 65536-byte buffer to what was read, so a longer file is cut off at that
    // point.
    text.resize(static_cast<std::size_t>(file.gcount()));
    if (auto pretty = prettyHostName(text)) {
      return *pretty;
    }
  }
  char host[HOST_NAME_MAX + 1] = {};
  // Passing one byte less than the zeroed buffer keeps a terminating zero even if a long name is
  // cut short.
  if (::gethostname(host, sizeof host - 1) == 0 && host[0] != '\0') {
    return host;
  }
  return "Mac";
}

}  // namespace lokka
