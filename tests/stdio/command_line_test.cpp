#include "shell/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/process.h"

namespace lokka {
namespace {

using Mode = CommandLine::Mode;

TEST(CommandLine, ModesAndRefusals) {
  struct Case {
    std::vector<std::string_view> arguments;
    Mode mode;
    std::string problem;
  };
  const Case cases[] = {
      {{}, Mode::window, ""},
      {{"--inspect", "--automation"}, Mode::window, ""},
      // What the window tests and WebDriver pass stays a window start.
      {{"--self-test", "--screenshot=/tmp/a.png"}, Mode::window, ""},
      {{"--screenshot", "/tmp/a.png", "--inspect"}, Mode::window, ""},
      // A name is passed over until the window takes one.
      {{"/home/ann/Документы"}, Mode::window, ""},
      {{"--", "--no-such-option"}, Mode::window, ""},
      {{"--stdio"}, Mode::stdio, ""},
      {{"--automation", "--stdio"}, Mode::stdio, ""},
      {{"--help"}, Mode::help, ""},
      {{"--inspect", "-h"}, Mode::help, ""},
      {{"--version", "--help"}, Mode::version, ""},
      {{"--no-such-option"}, Mode::refused, "неизвестный параметр «--no-such-option»"},
      {{"--stdio", "-x"}, Mode::refused, "неизвестный параметр «-x»"},
      {{"--inspector"}, Mode::refused, "неизвестный параметр «--inspector»"},
      {{"--inspect=yes"}, Mode::refused, "параметр «--inspect» не принимает значения"},
      {{"--stdio=1"}, Mode::refused, "параметр «--stdio» не принимает значения"},
      {{"--screenshot"}, Mode::refused, "параметру «--screenshot» нужно имя файла"},
      {{"--screenshot="}, Mode::refused, "параметру «--screenshot» нужно имя файла"},
      // The first word that is wrong is the one told of.
      {{"--bad", "--help"}, Mode::refused, "неизвестный параметр «--bad»"},
  };
  for (const auto& c : cases) {
    const CommandLine line = parseCommandLine(c.arguments);
    const std::string shown = c.arguments.empty() ? "(none)" : std::string(c.arguments[0]);
    EXPECT_EQ(line.mode, c.mode) << shown;
    EXPECT_EQ(line.problem, c.problem) << shown;
  }
}

// What a user at a terminal sees: nothing starts for --help, --version or a
// mistyped option, so no display is needed.
TEST(CommandLine, TheProgramAnswersWithoutStarting) {
  const std::map<std::string, std::string> noDisplay = {
      {"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"DBUS_SESSION_BUS_ADDRESS", "disabled:"}};
  {
    test::StdioProcess lokka(noDisplay, {"--version"});
    EXPECT_EQ(lokka.readLine(), std::string("lokka (Quorvel) ") + LOKKA_VERSION);
    EXPECT_EQ(lokka.waitExit(), 0);
  }
  {
    test::StdioProcess lokka(noDisplay, {"--help"});
    std::string help;
    while (auto line = lokka.readLine()) {
      help += *line + "\n";
    }
    EXPECT_EQ(help, helpText());
    EXPECT_EQ(lokka.waitExit(), 0);
  }
  {
    test::StdioProcess lokka(noDisplay, {"--stdio", "--verbose"});
    EXPECT_EQ(lokka.waitExit(), kUsageStatus);
    EXPECT_EQ(lokka.errorOutput(), "lokka: неизвестный параметр «--verbose»\nСправка: lokka --help\n");
    EXPECT_FALSE(lokka.readLine(std::chrono::milliseconds(100)));
  }
}

}  // namespace
}  // namespace lokka
