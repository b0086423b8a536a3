/*
 * Checks the shell's pure helpers without a window or bus: the launch-time note taken from the
 * environment, the filtering of the command line before GOption sees it, the application id for
 * test-mode starts, the crash reload guard, and the checking of stored window frames. Each test
 * feeds edge cases through a table or a sequence and compares exact results.
 */
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "shell/crash_guard.h"
#include "shell/start_time.h"
#include "shell/window_app.h"
#include "shell/window_frame.h"

namespace lokka {
namespace {

using namespace std::chrono_literals;

// GOption would refuse what it does not know and end the start with status 1.
// The start counts from the launcher's note only when the note is a moment
// before this program's own start and within the last minute; the note never
// stays in the environment for the programs the window starts.
TEST(WindowStartTime, OnlyAPlausibleLaunchNoteMovesTheStart) {
  using std::chrono::steady_clock;
  // Read before any note is taken; every refused note must leave it unchanged.
  const steady_clock::time_point own = launchedAt();
  auto noteAt = [](steady_clock::time_point at) {
    return std::to_string(
        std::chrono::duration_cast<std::chrono::nanoseconds>(at.time_since_epoch()).count());
  };
  // Refused are empty, non-numeric, trailing junk, negative, 1 ms after this start, two minutes
  // old, and a count beyond 64-bit range.
  const std::string refused[] = {"",
                                 "soon",
                                 "12abc",
                                 "-5",
                                 noteAt(own + std::chrono::milliseconds(1)),
                                 noteAt(own - std::chrono::minutes(2)),
                                 "99999999999999999999999"};
  for (const std::string& note : refused) {
    SCOPED_TRACE(note);
    // Overwriting replaces the previous note, and the getenv check shows that takeLaunchNote
    // removes it even when refused.
    setenv(kLaunchedAtVariable, note.c_str(), 1);
    takeLaunchNote();
    EXPECT_EQ(launchedAt(), own);
    EXPECT_EQ(std::getenv(kLaunchedAtVariable), nullptr);
  }
  // 20 ms before this start is plausible, and because noteAt writes whole nanoseconds the moved
  // start must match to the nanosecond.
  const steady_clock::time_point launcher = own - std::chrono::milliseconds(20);
  setenv(kLaunchedAtVariable, noteAt(launcher).c_str(), 1);
  takeLaunchNote();
  EXPECT_EQ(std::chrono::duration_cast<std::chrono::nanoseconds>(launchedAt() - launcher).count(), 0);
  EXPECT_EQ(std::getenv(kLaunchedAtVariable), nullptr);
}

TEST(WindowArguments, OnlyKnownOptionsReachGOption) {
  struct Case {
    std::vector<std::string> given;
    std::vector<std::string> parsed;
  };
  // Shown here: valued or mistyped --inspect forms and unknown options are dropped; --screenshot
  // takes the next argument; bare paths move after an added "--" with options first; everything
  // after a given "--" stays positional.
  const Case cases[] = {
      {{"lokka", "--inspect=1", "--self-test"}, {"lokka", "--self-test"}},
      {{"lokka", "--inspect=", "--inspect"}, {"lokka", "--inspect"}},
      {{"lokka", "--inspector", "--automation"}, {"lokka", "--automation"}},
      {{"lokka", "--no-such-option", "-x", "--inspect"}, {"lokka", "--inspect"}},
      {{"lokka", "/home/ann/Документы", "file:///tmp"},
       {"lokka", "--", "/home/ann/Документы", "file:///tmp"}},
      {{"lokka", "--screenshot", "a.png", "b.png"}, {"lokka", "--screenshot", "a.png", "--", "b.png"}},
      {{"lokka", "--screenshot=a.png", "--screenshot"}, {"lokka", "--screenshot=a.png"}},
      {{"lokka", "--", "--inspect", "-x"}, {"lokka", "--", "--inspect", "-x"}},
      {{"lokka", "Фото", "--inspect", "-x", "--", "--y"}, {"lokka", "--inspect", "--", "Фото", "--y"}},
      {{"lokka", "--help"}, {"lokka", "--help"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> given = c.given;
    std::vector<char*> argv;
    // given is a mutable copy because argv needs writable char*, which the const case cannot
    // supply.
    for (auto& argument : given) {
      argv.push_back(argument.data());
    }
    std::vector<std::string> parsed;
    for (char* argument : optionArguments(static_cast<int>(argv.size()), argv.data())) {
      parsed.emplace_back(argument);
    }
    // The first real argument labels the failing case.
    EXPECT_EQ(parsed, c.parsed) << c.given[1];
  }
}

TEST(WindowArguments, TestModeStartsAreInstancesOfTheirOwn) {
  // No id or an empty one gives the base id; distinct paths give distinct ids, the same path gives
  // the same id, and each must pass GIO's id check.
  EXPECT_EQ(applicationId(nullptr), "app.quorvel.Lokka");
  EXPECT_EQ(applicationId(""), "app.quorvel.Lokka");
  const std::string a = applicationId("/tmp/a/support");
  EXPECT_NE(a, applicationId("/tmp/b/support"));
  EXPECT_EQ(a, applicationId("/tmp/a/support"));
  EXPECT_TRUE(g_application_id_is_valid(a.c_str())) << a;
}

TEST(WindowCrashGuard, ReloadsUntilTheLimitWithinTheWindowThenAgainLater) {
  CrashGuard guard(3, 60s);
  const auto start = CrashGuard::Clock::time_point{} + 1000s;
  EXPECT_TRUE(guard.allowReload(start));
  EXPECT_TRUE(guard.allowReload(start + 1s));
  EXPECT_TRUE(guard.allowReload(start + 2s));
  // A page that dies on every load stops being reloaded.
  EXPECT_FALSE(guard.allowReload(start + 3s));
  // Still inside the 60 s window opened by the reload at start.
  EXPECT_FALSE(guard.allowReload(start + 59s));
  // Once the first reload is a minute old, one more is allowed.
  EXPECT_TRUE(guard.allowReload(start + 60s));
  // At the same instant, 1 s, 2 s and 60 s fill the limit of three again.
  EXPECT_FALSE(guard.allowReload(start + 60s));
  // Far apart, deaths never add up.
  CrashGuard rare(3, 60s);
  for (int i = 0; i < 10; ++i) {
    // At 61 s apart, each earlier reload is already outside the window.
    EXPECT_TRUE(rare.allowReload(start + i * 61s));
  }
}

TEST(WindowFrame, StoredFramesAreCheckedBeforeUse) {
  struct Case {
    const char* name;
    Json stored;
    WindowFrame frame;
  };
  // A missing or zero field takes its default, a small one is raised to the minimum 420×620, and
  // an oversized width falls back alone while height 700 stays; strings, fractions and a
  // non-boolean maximized are ignored.
  const Case cases[] = {
      {"nothing stored", nullptr, {1160, 780, false}},
      {"not an object", "1000x700", {1160, 780, false}},
      {"a saved frame", {{"width", 1000}, {"height", 700}, {"maximized", true}}, {1000, 700, true}},
      {"below the minimum", {{"width", 100}, {"height", 100}}, {420, 620, false}},
      {"zero and negative", {{"width", 0}, {"height", -5}}, {1160, 780, false}},
      {"absurdly large", {{"width", 10000000}, {"height", 700}}, {1160, 700, false}},
      {"wrong types", {{"width", "900"}, {"height", 700.5}, {"maximized", 1}}, {1160, 780, false}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(WindowFrame::fromJson(c.stored), c.frame);
  }
  const WindowFrame frame{900, 650, true};
  // A frame written by toJson must read back unchanged.
  EXPECT_EQ(WindowFrame::fromJson(frame.toJson()), frame);
}

}  // namespace
}  // namespace lokka
