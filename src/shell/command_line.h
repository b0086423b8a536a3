#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace lokka {

// What a start of `lokka` asks for, read from its arguments before anything
// is loaded, so that a mistyped option ends the start with a word rather than
// a window or GLib's complaints.
struct CommandLine {
  enum class Mode { window, stdio, help, version, refused };
  Mode mode = Mode::window;
  // For refused: the one line that says what is wrong.
  std::string problem;
};

CommandLine parseCommandLine(const std::vector<std::string_view>& arguments);

// The texts of --help and --version, each ending in a newline.
std::string helpText();
std::string versionText();

// What stderr gets for a refused start, the hint to the help included.
std::string refusalText(const CommandLine& refused);

// The exit status of a start refused for its arguments, as other programs give.
inline constexpr int kUsageStatus = 2;

}  // namespace lokka
