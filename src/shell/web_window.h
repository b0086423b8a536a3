#pragma once

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bridge/bridge.h"
#include "platform/main_loop_only.h"
#include "scheme/held_answers.h"
#include "shell/crash_guard.h"
#include "shell/window_frame.h"

namespace lokka {

class AppCore;
class Settings;

struct WindowOptions {
  // The page can be inspected with WebKit's developer tools.
  bool inspect = false;
  // WebKit's WebDriver may drive the window's own web view.
  bool automation = false;
};

// The one window: the web view that shows the page over the app scheme, the
// bridge's transport (the "lokka" message handler with reply, events through
// window.__lokka), the file drop target, the drag strip along the top edge,
// the haptic hook, and the window's saved size. It adds transport only; the
// core does the rest. Main loop only.
class WebWindow final : public BridgeHost {
 public:
  static constexpr const char* kStartPage = "lokka://app/index.html";
  static constexpr int kDragStripHeight = 28;

  // Answers longer than this are fetched by the page from `answers`, which
  // the app scheme serves; shorter ones go with the reply.
  static constexpr std::size_t kLargestAnswerInReply = std::size_t{256} << 10;

  // The scheme must already be registered on `context`.
  WebWindow(GtkApplication* application, WebKitWebContext* context, AppCore& core, Settings& settings,
            std::shared_ptr<HeldAnswers> answers, WindowOptions options);
  ~WebWindow() override;
  WebWindow(const WebWindow&) = delete;
  WebWindow& operator=(const WebWindow&) = delete;

  // Loads the start page (`page`: it, perhaps with a query the page reads)
  // and brings the window to the front.
  void start(const std::string& page = kStartPage);
  void present();

  void deliverEvent(const std::string& name, const Json& payload) override;
  void setDarkTheme(bool dark) override;

  // The ends of the drop target: a file drag enters or leaves (sent only
  // when that changes), or drops its files ("drag" false, then "drop").
  void dragging(bool inside);
  void dropFiles(const std::vector<std::string>& paths);
  // Where a file drag is over the page, in the page's pixels ("dragover"
  // {x, y}, sent when it changes and just before a drop), so the page can
  // show and take the place under the pointer.
  void pointAt(double x, double y);

  // Writes the window's frame to the settings store now.
  void saveFrame();

  GtkWindow* window() const {
    loopOnly_.check();
    return window_;
  }
  WebKitWebView* view() const {
    loopOnly_.check();
    return view_;
  }
  WebKitUserContentManager* content() const {
    loopOnly_.check();
    return content_;
  }
  // Runs `source` in the page's top frame before its own scripts, at every load.
  void addPageScript(const char* source);
  // Called once, when the first bridge reply has gone to the page.
  void onFirstReply(std::function<void()> callback);
  // Called after each reload that followed a death of the web process.
  std::function<void()> onReloadAfterCrash;
  // Called as the user closes the window, which then hides.
  std::function<void()> onClosing;
  // Called when a WebDriver session closes the page (automation only).
  std::function<void()> onViewClosed;

 private:
  MainLoopOnly loopOnly_;
  struct ReplyChannel;

  void buildView(WebKitWebContext* context);
  void buildWindow();
  void restoreFrame();
  void scheduleFrameSave();
  static void styleStrip();
  static void silenceKeyBindingMenus(GtkWidget* widget);

  static gboolean onBridgeMessage(WebKitUserContentManager*, JSCValue* message,
                                  WebKitScriptMessageReply* reply, gpointer self);
  static void onHaptic(WebKitUserContentManager*, JSCValue*, gpointer);
  static gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                                 WebKitPolicyDecisionType type, gpointer self);
  static GtkWidget* onCreate(WebKitWebView*, WebKitNavigationAction* action, gpointer self);
  static gboolean onContextMenu(WebKitWebView*, WebKitContextMenu*, WebKitHitTestResult* hit, gpointer self);
  static gboolean onCloseRequest(GtkWindow*, gpointer self);
  static void onWebProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer self);
  static GdkDragAction onDropEnter(GtkDropTarget*, double, double, gpointer self);
  static GdkDragAction onDropMotion(GtkDropTarget*, double x, double y, gpointer self);
  static void onDropValue(GtkDropTarget* target, GParamSpec*, gpointer self);
  static void onDropLeave(GtkDropTarget*, gpointer self);
  static gboolean onDrop(GtkDropTarget*, const GValue* value, double, double, gpointer self);
  static void onFrameChanged(GObject*, GParamSpec*, gpointer self);
  static void onTitleChanged(GObject*, GParamSpec*, gpointer self);
  static void onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer self);

  GtkApplication* application_;
  AppCore& core_;
  Settings& settings_;
  WindowOptions options_;
  std::shared_ptr<ReplyChannel> replies_;
  CrashGuard crashGuard_;
  WindowFrame savedFrame_;
  guint frameSave_ = 0;
  // A drag is taken only once its data holds a local file.
  void offerFiles(bool local);

  bool dragInside_ = false;
  double dropX_ = 0;
  double dropY_ = 0;
  bool pointed_ = false;
  int pointedX_ = 0;
  int pointedY_ = 0;

  WebKitUserContentManager* content_ = nullptr;  // owned
  WebKitWebView* view_ = nullptr;                // owned by the window
  GtkWidget* overlay_ = nullptr;
  GtkWindow* window_ = nullptr;  // owned by the application
};

}  // namespace lokka
