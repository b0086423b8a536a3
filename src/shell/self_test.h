#pragma once

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/json.h"

namespace lokka {

class WebWindow;

// Drives the real window for the window tests and for pictures of it.
//
// With a test page (LOKKA_RESOURCES), the page runs its checks through the
// real scheme and bridge and sends its verdict to the "selftest" handler;
// this side gives it fixture files, plays a file drop through the window's
// drop ends, checks the window itself, saves a screenshot when asked and
// checks it is not blank, kills the web process and waits for the reloaded
// page's second verdict. `finish` gets 0 when every check held, 1 when one
// failed (each failure is printed on stderr), 3 when the page gave no
// verdict in time.
class SelfTest {
 public:
  using Finish = std::function<void(int status)>;

  SelfTest(WebWindow& window, std::string screenshot, Finish finish);
  ~SelfTest();
  SelfTest(const SelfTest&) = delete;
  SelfTest& operator=(const SelfTest&) = delete;

  // Only the picture: saved once the page has answered its first request
  // and drawn its first folder, with the time from start to each printed on
  // stdout ("first bridge reply: N ms", "first folder painted: N ms").
  static std::unique_ptr<SelfTest> screenshotOnly(WebWindow& window, std::string screenshot, Finish finish);

 private:
  struct ScreenshotOnly {};
  SelfTest(ScreenshotOnly, WebWindow& window, std::string screenshot, Finish finish);

  static void onMessage(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                        gpointer self);
  Json answer(const Json& message);
  void verdict(const Json& message);
  void startDeadline();
  void pictureWhenShown();
  void crash();
  void afterFrames(int frames, std::function<void()> then);
  void fail(const std::string& why);
  void end(int status);
  std::vector<std::string> checkWindow();

  WebWindow& window_;
  std::string screenshot_;
  Finish finish_;
  std::filesystem::path fixtures_;
  std::vector<std::string> dropPaths_;
  int verdicts_ = 0;
  bool crashed_ = false;
  bool reloaded_ = false;
  bool ended_ = false;
  bool answered_ = false;
  bool painted_ = false;
  guint deadline_ = 0;
  guint ticks_ = 0;
  std::function<void()> afterTicks_;
  int ticksLeft_ = 0;
};

// Saves a picture of the whole window, the page included, as PNG; `done` gets
// an error text when that failed or the page is blank (a handful of colours
// at most), else "".
void saveWindowPicture(WebWindow& window, const std::string& file, std::function<void(std::string)> done);

}  // namespace lokka
