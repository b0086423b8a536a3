/*
 * Checks an autostart entry kept as a desktop file. Turning it on writes an entry whose Exec line
 * holds the quoted program path, and turning it off deletes the file. Reading it back counts an
 * entry as on only when it parses and neither Hidden nor the GNOME switch turns it off. Also
 * checks how Exec values are escaped and when a program path is replaced by a launcher found
 * beside it.
 */
#include "platform/autostart.h"

#include <gtest/gtest.h>

#include "support/sandbox.h"

namespace lokka {
namespace {

TEST(PlatformAutostart, EnablingWritesAnEntryAndDisablingRemovesIt) {
  test::Sandbox sandbox;
  XdgAutostart item(sandbox / "autostart/app.desktop", "/opt/quorvel/lokka");
  EXPECT_FALSE(item.enabled());
  item.setEnabled(true);
  EXPECT_TRUE(item.enabled());
  std::string entry = sandbox.read("autostart/app.desktop");
  EXPECT_NE(entry.find("Exec=\"/opt/quorvel/lokka\""), std::string::npos) << entry;
  EXPECT_NE(entry.find("Type=Application"), std::string::npos) << entry;
  item.setEnabled(false);
  EXPECT_FALSE(item.enabled());
  EXPECT_FALSE(sandbox.exists("autostart/app.desktop"));
}

TEST(PlatformAutostart, EntrySwitchedOffBySessionSettingsIsNotEnabled) {
  struct Case {
    const char* name;
    const char* entry;
    bool enabled;
  };
  const Case cases[] = {
      {"plain", "[Desktop Entry]\nType=Application\nExec=lokka\n", true},
      {"hidden", "[Desktop Entry]\nType=Application\nExec=lokka\nHidden=true\n", false},
      {"gnome off", "[Desktop Entry]\nType=Application\nExec=lokka\nX-GNOME-Autostart-enabled=false\n",
       false},
      {"gnome on", "[Desktop Entry]\nType=Application\nExec=lokka\nX-GNOME-Autostart-enabled=true\n", true},
      {"not a key file", "garbage", false},
  };
  for (const auto& c : cases) {
    // A fresh sandbox for each case, so no entry file from an earlier case is still there to be
    // read.
    test::Sandbox sandbox;
    sandbox.write("a.desktop", c.entry);
    EXPECT_EQ(XdgAutostart(sandbox / "a.desktop", "lokka").enabled(), c.enabled) << c.name;
  }
}

TEST(PlatformAutostart, ExecLineQuotesReservedCharacters) {
  EXPECT_EQ(XdgAutostart::execLine("/usr/bin/lokka"), "\"/usr/bin/lokka\"");
  // Double quote, backslash, dollar and backtick each get a backslash before them, and a percent
  // sign is doubled instead. A space needs nothing, since the whole value sits inside quotes.
  EXPECT_EQ(XdgAutostart::execLine("/home/a b/$x`y\"z\\w/100%/lokka"),
            "\"/home/a b/\\$x\\`y\\\"z\\\\w/100%%/lokka\"");
}

TEST(PlatformAutostart, TheWindowProgramIsStartedThroughTheLauncherBesideIt) {
  test::Sandbox sandbox;
  sandbox.write("bin/lokka-window", "");
  sandbox.write("alone/lokka-window", "");
  sandbox.write("bin/other", "");
  sandbox.write("bin/lokka", "");
  // The path is swapped only for a file named lokka-window that has a file named lokka in the same
  // folder; every other path comes back unchanged.
  EXPECT_EQ(XdgAutostart::launcherFor(sandbox / "bin/lokka-window"), sandbox / "bin/lokka");
  EXPECT_EQ(XdgAutostart::launcherFor(sandbox / "alone/lokka-window"), sandbox / "alone/lokka-window");
  EXPECT_EQ(XdgAutostart::launcherFor(sandbox / "bin/other"), sandbox / "bin/other");
}

}  // namespace
}  // namespace lokka
