#include "shell/web_window.h"

#include <string>
#include <string_view>
#include <utility>

#include "common/app.h"
#include "common/encoded_json.h"
#include "engine/settings.h"
#include "shell/app_core.h"

namespace lokka {

namespace {

// Text nested this deep or this large is no request the page would send.
constexpr int kMaxMessageDepth = 256;
constexpr std::size_t kMaxMessageValues = std::size_t{1} << 20;
// Resizing sends many size changes; the frame is written once they settle.
constexpr guint kFrameSaveDelayMs = 400;

constexpr const char* kHapticScript =
    "window.__haptic = function () { window.webkit.messageHandlers.haptic.postMessage(1) }";
constexpr const char* kCrashLoopText =
    "Страница перестаёт работать при каждой загрузке. Перезапустите Quorvel.";

bool isScheme(const char* uri, const char* scheme) {
  const char* found = uri ? g_uri_peek_scheme(uri) : nullptr;
  return found && g_strcmp0(found, scheme) == 0;
}

}  // namespace

// How replies reach the page; shared with every reply still out, which may
// outlive the window (an async method that ends after it).
struct WebWindow::ReplyChannel {
  std::function<void()> firstReply;
  std::shared_ptr<HeldAnswers> answers;
};

WebWindow::WebWindow(GtkApplication* application, WebKitWebContext* context, AppCore& core,
                     Settings& settings, std::shared_ptr<HeldAnswers> answers, WindowOptions options)
    : application_(application),
      core_(core),
      settings_(settings),
      options_(options),
      replies_(std::make_shared<ReplyChannel>(ReplyChannel{nullptr, std::move(answers)})) {
  buildView(context);
  buildWindow();
}

WebWindow::~WebWindow() {
  if (frameSave_ != 0) {
    g_source_remove(frameSave_);
  }
  g_signal_handlers_disconnect_by_data(content_, this);
  if (window_) {
    g_signal_handlers_disconnect_by_data(window_, this);
    g_signal_handlers_disconnect_by_data(view_, this);
    gtk_window_destroy(window_);
  }
  g_object_unref(content_);
}

void WebWindow::buildView(WebKitWebContext* context) {
  content_ = webkit_user_content_manager_new();
  // Connected before registering, so no early message is missed.
  g_signal_connect(content_, "script-message-with-reply-received::lokka", G_CALLBACK(onBridgeMessage), this);
  webkit_user_content_manager_register_script_message_handler_with_reply(content_, "lokka", nullptr);
  g_signal_connect(content_, "script-message-received::haptic", G_CALLBACK(onHaptic), this);
  webkit_user_content_manager_register_script_message_handler(content_, "haptic", nullptr);
  addPageScript(kHapticScript);

  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_developer_extras(settings, options_.inspect);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_allow_file_access_from_file_urls(settings, FALSE);
  webkit_settings_set_allow_universal_access_from_file_urls(settings, FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                       content_, "settings", settings, "is-controlled-by-automation",
                                       options_.automation ? TRUE : FALSE, nullptr));
  g_object_unref(settings);
  // The window shows through while the page loads.
  GdkRGBA clear{0, 0, 0, 0};
  webkit_web_view_set_background_color(view_, &clear);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(onDecidePolicy), this);
  g_signal_connect(view_, "create", G_CALLBACK(onCreate), this);
  g_signal_connect(view_, "context-menu", G_CALLBACK(onContextMenu), this);
  silenceKeyBindingMenus(GTK_WIDGET(view_));
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(onWebProcessTerminated), this);
  g_signal_connect(view_, "notify::title", G_CALLBACK(onTitleChanged), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(onLoadChanged), this);
  if (options_.automation) {
    // A driver's quit closes the page; the program quits with it, without
    // asking about work that runs.
    g_signal_connect(view_, "close", G_CALLBACK(+[](WebKitWebView*, gpointer self) {
                       if (auto& closed = static_cast<WebWindow*>(self)->onViewClosed) {
                         closed();
                       }
                     }),
                     this);
  }
}

void WebWindow::addPageScript(const char* source) {
  loopOnly_.check();
  WebKitUserScript* script =
      webkit_user_script_new(source, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content_, script);
  webkit_user_script_unref(script);
}

void WebWindow::silenceKeyBindingMenus(GtkWidget* widget) {
  // WebKit learns what a key means for editing by passing each key press to
  // a hidden text view of its own; Shift+F10 and the menu key would open that
  // view's editing menu (Cut, Copy, ..., Insert Emoji), which then keeps the
  // keyboard. The page has its own menu for these keys.
  for (GtkWidget* child = gtk_widget_get_first_child(widget); child;
       child = gtk_widget_get_next_sibling(child)) {
    if (GTK_IS_TEXT_VIEW(child)) {
      gtk_widget_action_set_enabled(child, "menu.popup", FALSE);
    }
    silenceKeyBindingMenus(child);
  }
}

void WebWindow::buildWindow() {
  window_ = GTK_WINDOW(gtk_application_window_new(application_));
  gtk_window_set_title(window_, kAppName);
  gtk_window_set_icon_name(window_, kAppId);
  // No header bar: the page reaches the top edge.
  GtkWidget* noTitlebar = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
  gtk_widget_set_visible(noTitlebar, FALSE);
  gtk_window_set_titlebar(window_, noTitlebar);
  gtk_widget_set_size_request(GTK_WIDGET(window_), WindowFrame::kMinWidth, WindowFrame::kMinHeight);
  // Closing hides: transfers, backups and the schedule go on.
  gtk_window_set_hide_on_close(window_, TRUE);
  gtk_application_window_set_show_menubar(GTK_APPLICATION_WINDOW(window_), TRUE);

  overlay_ = gtk_overlay_new();
  gtk_overlay_set_child(GTK_OVERLAY(overlay_), GTK_WIDGET(view_));
  GtkWidget* strip = gtk_window_handle_new();
  gtk_widget_set_size_request(strip, -1, kDragStripHeight);
  gtk_widget_set_valign(strip, GTK_ALIGN_START);
  gtk_widget_set_halign(strip, GTK_ALIGN_FILL);
  gtk_widget_add_css_class(strip, "lokka-strip");
  // Close, minimise and maximise at both ends of the strip, where the
  // desktop's button layout puts them (a side without any stays empty).
  GtkWidget* band = gtk_center_box_new();
  gtk_center_box_set_start_widget(GTK_CENTER_BOX(band), gtk_window_controls_new(GTK_PACK_START));
  gtk_center_box_set_end_widget(GTK_CENTER_BOX(band), gtk_window_controls_new(GTK_PACK_END));
  gtk_window_handle_set_child(GTK_WINDOW_HANDLE(strip), band);
  styleStrip();
  gtk_overlay_add_overlay(GTK_OVERLAY(overlay_), strip);

  // In the capture phase on the overlay: WebKit's own target would turn a
  // file drop into a navigation to file:// and the page sees no paths.
  // The data is read while the drag hovers: a list of web links is also a
  // file list to GTK, and only its content tells it from local files.
  GtkDropTarget* drop = gtk_drop_target_new(GDK_TYPE_FILE_LIST, GDK_ACTION_COPY);
  gtk_drop_target_set_preload(drop, TRUE);
  gtk_event_controller_set_propagation_phase(GTK_EVENT_CONTROLLER(drop), GTK_PHASE_CAPTURE);
  g_signal_connect(drop, "enter", G_CALLBACK(onDropEnter), this);
  g_signal_connect(drop, "motion", G_CALLBACK(onDropMotion), this);
  g_signal_connect(drop, "notify::value", G_CALLBACK(onDropValue), this);
  g_signal_connect(drop, "leave", G_CALLBACK(onDropLeave), this);
  g_signal_connect(drop, "drop", G_CALLBACK(onDrop), this);
  gtk_widget_add_controller(overlay_, GTK_EVENT_CONTROLLER(drop));
  // A drag we refuse would reach WebKit's own target next, which follows a
  // dropped link as a navigation: the page takes no drops of its own.
  GListModel* controllers = gtk_widget_observe_controllers(GTK_WIDGET(view_));
  for (guint i = 0, n = g_list_model_get_n_items(controllers); i < n; ++i) {
    auto* controller = static_cast<GtkEventController*>(g_list_model_get_item(controllers, i));
    if (GTK_IS_DROP_TARGET_ASYNC(controller) || GTK_IS_DROP_TARGET(controller)) {
      gtk_event_controller_set_propagation_phase(controller, GTK_PHASE_NONE);
    }
    g_object_unref(controller);
  }
  g_object_unref(controllers);

  gtk_window_set_child(window_, overlay_);
  g_signal_connect(window_, "close-request", G_CALLBACK(onCloseRequest), this);
  restoreFrame();
  g_signal_connect(window_, "notify::default-width", G_CALLBACK(onFrameChanged), this);
  g_signal_connect(window_, "notify::default-height", G_CALLBACK(onFrameChanged), this);
  g_signal_connect(window_, "notify::maximized", G_CALLBACK(onFrameChanged), this);
}

void WebWindow::styleStrip() {
  // The strip is as tall as the page's band; the theme's title buttons are
  // made for a taller header bar.
  static GtkCssProvider* provider = [] {
    GtkCssProvider* css = gtk_css_provider_new();
    gtk_css_provider_load_from_data(css,
                                    ".lokka-strip windowcontrols { margin: 0 4px; }"
                                    ".lokka-strip windowcontrols button"
                                    " { min-width: 22px; min-height: 22px; padding: 0; margin: 0 2px; }",
                                    -1);
    gtk_style_context_add_provider_for_display(gdk_display_get_default(), GTK_STYLE_PROVIDER(css),
                                               GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    return css;
  }();
  static_cast<void>(provider);
}

gboolean WebWindow::onCloseRequest(GtkWindow*, gpointer self) {
  if (auto& closing = static_cast<WebWindow*>(self)->onClosing) {
    closing();
  }
  // The window only hides.
  return FALSE;
}

void WebWindow::restoreFrame() {
  savedFrame_ = WindowFrame::fromJson(settings_.value(kWindowFrameKey));
  gtk_window_set_default_size(window_, savedFrame_.width, savedFrame_.height);
  if (savedFrame_.maximized) {
    gtk_window_maximize(window_);
  }
}

void WebWindow::onFrameChanged(GObject*, GParamSpec*, gpointer self) {
  static_cast<WebWindow*>(self)->scheduleFrameSave();
}

void WebWindow::scheduleFrameSave() {
  if (frameSave_ != 0) {
    g_source_remove(frameSave_);
  }
  frameSave_ = g_timeout_add(
      kFrameSaveDelayMs,
      [](gpointer self) -> gboolean {
        auto* window = static_cast<WebWindow*>(self);
        window->frameSave_ = 0;
        window->saveFrame();
        return G_SOURCE_REMOVE;
      },
      this);
}

void WebWindow::saveFrame() {
  loopOnly_.check();
  WindowFrame frame;
  // GTK keeps the unmaximized size in the default size.
  gtk_window_get_default_size(window_, &frame.width, &frame.height);
  frame.maximized = gtk_window_is_maximized(window_);
  frame = WindowFrame::fromJson(frame.toJson());
  if (frame != savedFrame_) {
    savedFrame_ = frame;
    settings_.store(kWindowFrameKey, frame.toJson());
  }
}

void WebWindow::start(const std::string& page) {
  loopOnly_.check();
  webkit_web_view_load_uri(view_, page.c_str());
  present();
}

void WebWindow::present() {
  loopOnly_.check();
  gtk_window_present(window_);
}

void WebWindow::onFirstReply(std::function<void()> callback) {
  loopOnly_.check();
  replies_->firstReply = std::move(callback);
}

gboolean WebWindow::onBridgeMessage(WebKitUserContentManager*, JSCValue* message,
                                    WebKitScriptMessageReply* reply, gpointer self) {
  auto* window = static_cast<WebWindow*>(self);
  std::optional<Json> request;
  if (char* text = jsc_value_to_json(message, 0)) {
    request = parseJson(text, kMaxMessageDepth, kMaxMessageValues);
    g_free(text);
  }
  std::shared_ptr<WebKitScriptMessageReply> held(webkit_script_message_reply_ref(reply),
                                                 &webkit_script_message_reply_unref);
  // The reply's value is made in the message's own context, kept until then:
  // a context of our own would start a second JavaScript engine in this process.
  // It is the answer's JSON text, which the page parses: WebKit hands a string
  // to the page as one block, where an object of 100,000 entries was taken
  // apart and rebuilt member by member, for seconds, with this loop waiting.
  // A long text still costs WebKit two copies here, so it waits in the held
  // answers and the reply names it, after an "@", which begins no JSON text.
  std::shared_ptr<JSCContext> context(JSC_CONTEXT(g_object_ref(jsc_value_get_context(message))),
                                      &g_object_unref);
  Reply answer([held, context, channel = window->replies_](Result<Json> outcome) {
    if (outcome) {
      const JsonText written = takeJsonText(std::move(outcome).value());
      std::string named;
      std::string_view text = written.text;
      if (text.size() > kLargestAnswerInReply) {
        const HeldAnswers::Held kept = channel->answers->hold(written.owner, text);
        named = "@" + kept.id + "/" + std::to_string(kept.parts);
        text = named;
      }
      GBytes* bytes = g_bytes_new(text.data(), text.size());
      JSCValue* value = jsc_value_new_string_from_bytes(context.get(), bytes);
      g_bytes_unref(bytes);
      webkit_script_message_reply_return_value(held.get(), value);
      g_object_unref(value);
    } else {
      webkit_script_message_reply_return_error_message(held.get(), outcome.error().message.c_str());
    }
    if (auto first = std::exchange(channel->firstReply, nullptr)) {
      first();
    }
  });
  if (!request) {
    // undefined, a function, or text too deep or large: not a request.
    answer.error("bad message");
    return TRUE;
  }
  window->core_.handle(*request, std::move(answer));
  return TRUE;
}

void WebWindow::onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
  // A new page never asks for the answers the last one left.
  if (event == WEBKIT_LOAD_STARTED) {
    static_cast<WebWindow*>(self)->replies_->answers->clear();
  }
}

void WebWindow::onHaptic(WebKitUserContentManager*, JSCValue*, gpointer) {
  // No haptic hardware on this desktop: the hook exists and does nothing.
}

void WebWindow::deliverEvent(const std::string& name, const Json& payload) {
  loopOnly_.check();
  std::string script = "window.__lokka && window.__lokka(..." + dumpJson(Json::array({name, payload})) + ")";
  webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                      nullptr, nullptr, nullptr, nullptr);
}

void WebWindow::setDarkTheme(bool dark) {
  loopOnly_.check();
  g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", dark ? TRUE : FALSE, nullptr);
}

gboolean WebWindow::onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    return FALSE;
  }
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri =
      action ? webkit_uri_request_get_uri(webkit_navigation_action_get_request(action)) : nullptr;
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && isScheme(uri, "lokka")) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  // Nothing leaves the application: a web link, even one the user clicked,
  // opens nothing.
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

GtkWidget* WebWindow::onCreate(WebKitWebView*, WebKitNavigationAction*, gpointer) {
  // One window only: window.open and target="_blank" get none.
  return nullptr;
}

gboolean WebWindow::onContextMenu(WebKitWebView*, WebKitContextMenu*, WebKitHitTestResult* hit,
                                  gpointer self) {
  // The page draws its own menus (also for Shift+F10 and the menu key); the
  // web view's own, with its editing popovers, only in a text field, or with
  // the inspector, which is opened from it.
  const bool inspect = static_cast<WebWindow*>(self)->options_.inspect;
  return inspect || webkit_hit_test_result_context_is_editable(hit) ? FALSE : TRUE;
}

void WebWindow::onTitleChanged(GObject*, GParamSpec*, gpointer self) {
  // The page names the open folder («Документы — Quorvel») for window lists
  // and the task switcher; a page without a title leaves the program's name.
  auto* window = static_cast<WebWindow*>(self);
  const char* title = webkit_web_view_get_title(window->view_);
  gtk_window_set_title(window->window_, title && *title ? title : kAppName);
}

void WebWindow::onWebProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer self) {
  auto* window = static_cast<WebWindow*>(self);
  if (window->crashGuard_.allowReload(CrashGuard::Clock::now())) {
    webkit_web_view_load_uri(window->view_, kStartPage);
    if (window->onReloadAfterCrash) {
      window->onReloadAfterCrash();
    }
    return;
  }
  GtkWidget* notice = gtk_label_new(kCrashLoopText);
  gtk_label_set_wrap(GTK_LABEL(notice), TRUE);
  gtk_widget_add_css_class(notice, "background");
  gtk_widget_set_hexpand(notice, TRUE);
  gtk_widget_set_vexpand(notice, TRUE);
  gtk_overlay_add_overlay(GTK_OVERLAY(window->overlay_), notice);
}

namespace {

// The local paths of a dropped file list, in its order; items with no local
// path (a web link, a network location) are nothing the engine can reach.
std::vector<std::string> localPaths(const GValue* value) {
  std::vector<std::string> paths;
  if (!value || !G_VALUE_HOLDS(value, GDK_TYPE_FILE_LIST)) {
    return paths;
  }
  GSList* files = gdk_file_list_get_files(static_cast<GdkFileList*>(g_value_get_boxed(value)));
  for (GSList* item = files; item; item = item->next) {
    if (char* path = g_file_get_path(G_FILE(item->data))) {
      paths.emplace_back(path);
      g_free(path);
    }
  }
  g_slist_free(files);
  return paths;
}

}  // namespace

GdkDragAction WebWindow::onDropEnter(GtkDropTarget* target, double x, double y, gpointer self) {
  auto* window = static_cast<WebWindow*>(self);
  window->dropX_ = x;
  window->dropY_ = y;
  // Usually still loading here; its end is onDropValue.
  window->offerFiles(!localPaths(gtk_drop_target_get_value(target)).empty());
  return window->dragInside_ ? GDK_ACTION_COPY : GdkDragAction(0);
}

GdkDragAction WebWindow::onDropMotion(GtkDropTarget*, double x, double y, gpointer self) {
  auto* window = static_cast<WebWindow*>(self);
  window->dropX_ = x;
  window->dropY_ = y;
  if (!window->dragInside_) {
    return GdkDragAction(0);
  }
  window->pointAt(x, y);
  return GDK_ACTION_COPY;
}

void WebWindow::onDropValue(GtkDropTarget* target, GParamSpec*, gpointer self) {
  const GValue* value = gtk_drop_target_get_value(target);
  if (value) {
    static_cast<WebWindow*>(self)->offerFiles(!localPaths(value).empty());
  }
}

void WebWindow::onDropLeave(GtkDropTarget*, gpointer self) { static_cast<WebWindow*>(self)->dragging(false); }

gboolean WebWindow::onDrop(GtkDropTarget*, const GValue* value, double x, double y, gpointer self) {
  auto* window = static_cast<WebWindow*>(self);
  std::vector<std::string> paths = localPaths(value);
  if (paths.empty()) {
    // Refused, as it was while it hovered: no events.
    window->dragging(false);
    return FALSE;
  }
  window->pointAt(x, y);
  window->dropFiles(paths);
  return TRUE;
}

void WebWindow::offerFiles(bool local) {
  if (local && !dragInside_) {
    dragging(true);
    pointAt(dropX_, dropY_);
  }
}

void WebWindow::pointAt(double x, double y) {
  loopOnly_.check();
  // The page's own coordinates: the view fills the window and the page is not zoomed.
  const int px = static_cast<int>(x);
  const int py = static_cast<int>(y);
  if (px != pointedX_ || py != pointedY_ || !pointed_) {
    pointed_ = true;
    pointedX_ = px;
    pointedY_ = py;
    deliverEvent("dragover", Json{{"x", px}, {"y", py}});
  }
}

void WebWindow::dragging(bool inside) {
  loopOnly_.check();
  // GTK may report a leave after the drop that already ended the drag.
  if (std::exchange(dragInside_, inside) != inside) {
    pointed_ = false;
    deliverEvent("drag", inside);
  }
}

void WebWindow::dropFiles(const std::vector<std::string>& paths) {
  loopOnly_.check();
  dragging(false);
  deliverEvent("drop", paths);
}

}  // namespace lokka
