/*
 * Drives the window's self-test and its screenshot-only start. In the full test, the page sends
 * "selftest" steps: hello gets the fixture folder made at construction, drop replays a file drag,
 * and each verdict is checked. The first passing verdict leads to checks on the window and menu,
 * an optional screenshot, and then the ending of the web process. A second verdict must then come
 * after the page has reloaded by itself; the frame is saved and the run ends with 0. The
 * screenshot-only start waits for the first bridge reply and the first painted folder, then saves
 * the picture. end reports one status through the main loop, and a 90-second deadline ends the run
 * with 3.
 */
#include "shell/self_test.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <chrono>
#include <cstdio>
#include <set>
#include <system_error>
#include <utility>

#include "common/app.h"
#include "shell/start_time.h"
#include "shell/web_window.h"

namespace lokka {

namespace {

// A verdict that never comes fails the run; this bounds it, it times nothing.
constexpr guint kDeadlineSeconds = 90;
// Frames drawn after the page answered, so that what it drew is on screen.
constexpr int kSettleFrames = 6;
// A blank or single-colour window has very few; a page with text has hundreds.
constexpr std::size_t kMinColours = 16;

// The page marks its root "data-ready" once its first folder is listed; the
// frame after the next one has that folder on screen. Told by a handler of
// our own, so the page itself carries nothing for the measurement.
constexpr const char* kPaintedScript =
    "new MutationObserver((_, seen) => {"
    "  if (document.documentElement.dataset.ready !== 'true') return;"
    "  seen.disconnect();"
    "  requestAnimationFrame(() => requestAnimationFrame(() =>"
    "    window.webkit.messageHandlers.painted.postMessage(performance.now())));"
    "}).observe(document.documentElement, { attributes: true, attributeFilter: ['data-ready'] });";

// The menu as the user meets it: titles, items, separators ("-") and the keys
// each item shows or answers to. Hiding has none: Ctrl+H is the page's.
constexpr const char* kExpectedMenu =
    "Quorvel: Скрыть Quorvel [] | - | Завершить Quorvel [<Control>q]\n"
    "Правка: Отменить [<Control>z] | - | Вырезать [<Control>x] | Копировать [<Control>c] | Вставить "
    "[<Control>v] | "
    "Выбрать всё [<Control>a]\n"
    "Окно: Свернуть [<Control>m] | Закрыть [<Control>w]\n";

// Gives "" when the item lacks the attribute or the attribute is not a string.
std::string attribute(GMenuModel* model, int item, const char* name) {
  char* value = nullptr;
  std::string text;
  if (g_menu_model_get_item_attribute(model, item, name, "s", &value)) {
    text = value;
    g_free(value);
  }
  return text;
}

// Builds one line per menu bar title, such as "Окно: Свернуть [<Control>m] | Закрыть
// [<Control>w]", in the format of kExpectedMenu. A null application or a missing menu bar gives
// "".
std::string describeMenu(GtkApplication* application) {
  GMenuModel* bar = application ? gtk_application_get_menubar(application) : nullptr;
  std::string text;
  for (int i = 0; bar && i < g_menu_model_get_n_items(bar); ++i) {
    text += attribute(bar, i, G_MENU_ATTRIBUTE_LABEL) + ":";
    GMenuModel* submenu = g_menu_model_get_item_link(bar, i, G_MENU_LINK_SUBMENU);
    const int sections = submenu ? g_menu_model_get_n_items(submenu) : 0;
    for (int s = 0; s < sections; ++s) {
      GMenuModel* section = g_menu_model_get_item_link(submenu, s, G_MENU_LINK_SECTION);
      // Each section after the first starts with " | -", which stands for the separator between
      // sections.
      text += s > 0 ? " | -" : "";
      for (int j = 0; section && j < g_menu_model_get_n_items(section); ++j) {
        std::string key = attribute(section, j, "accel");
        if (key.empty()) {
          // A real accelerator: the key the action answers to.
          char** accels = gtk_application_get_accels_for_action(
              application, attribute(section, j, G_MENU_ATTRIBUTE_ACTION).c_str());
          // Only the first accelerator bound to the item's action is shown; when none is bound,
          // the brackets stay empty.
          key = accels && accels[0] ? accels[0] : "";
          g_strfreev(accels);
        }
        // In GTK's own spelling: <Primary> is <Control> on this desktop.
        if (key.rfind("<Primary>", 0) == 0) {
          // 9 is the length of "<Primary>", so "<Primary>q" becomes "<Control>q".
          key = "<Control>" + key.substr(9);
        }
        text +=
            (s > 0 || j > 0 ? " | " : " ") + attribute(section, j, G_MENU_ATTRIBUTE_LABEL) + " [" + key + "]";
      }
      if (section) {
        g_object_unref(section);
      }
    }
    if (submenu) {
      g_object_unref(submenu);
    }
    text += "\n";
  }
  return text;
}

// Milliseconds since the launch time recorded by launchedAt().
long long millisecondsSinceStart() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                               launchedAt())
      .count();
}

// Writes a real image of the given size and type: red rises across the width, green down the
// height, and blue stays at 128. At x = 300 in a width of 600, red is 300*255/600 = 127. Returns
// whether the save succeeded.
bool writeImage(const std::filesystem::path& file, int width, int height, const char* type) {
  GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, width, height);
  guchar* pixels = gdk_pixbuf_get_pixels(pixbuf);
  const int stride = gdk_pixbuf_get_rowstride(pixbuf);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // Three bytes per pixel, since the pixbuf has no alpha. The row stride may be wider than
      // width*3, so rows are stepped by the stride.
      guchar* p = pixels + static_cast<std::ptrdiff_t>(y) * stride + static_cast<std::ptrdiff_t>(x) * 3;
      p[0] = static_cast<guchar>(x * 255 / width);
      p[1] = static_cast<guchar>(y * 255 / height);
      p[2] = 128;
    }
  }
  gboolean saved = gdk_pixbuf_save(pixbuf, file.c_str(), type, nullptr, nullptr);
  g_object_unref(pixbuf);
  return saved;
}

// Makes a temporary folder holding a 600x300 PNG, a 400x800 JPEG, a text file and a subfolder, and
// fills dropPaths with three of them. Gives an empty path when the folder cannot be made; the file
// writes are not checked.
std::filesystem::path makeFixtures(std::vector<std::string>& dropPaths) {
  GError* error = nullptr;
  char* made = g_dir_make_tmp("lokka-window-XXXXXX", &error);
  if (!made) {
    g_clear_error(&error);
    return {};
  }
  std::filesystem::path folder(made);
  g_free(made);
  writeImage(folder / "landscape.png", 600, 300, "png");
  writeImage(folder / "portrait.jpg", 400, 800, "jpeg");
  g_file_set_contents((folder / "notes.txt").c_str(), "Это текст, не картинка.\n", -1, nullptr);
  std::error_code ignored;
  std::filesystem::create_directory(folder / "Папка с фото", ignored);
  dropPaths = {(folder / "landscape.png").string(), (folder / "notes.txt").string(),
               (folder / "Папка с фото").string()};
  return folder;
}

}  // namespace

namespace {

// Counts distinct RGBA values, with each pixel's four bytes packed into one 32-bit key. Counting
// stops at kMinColours, so a page with hundreds of colours costs only as many set inserts as it
// takes to find 16.
std::size_t colourCount(GdkTexture* texture) {
  const int w = gdk_texture_get_width(texture);
  const int h = gdk_texture_get_height(texture);
  std::vector<guchar> pixels(static_cast<std::size_t>(w) * h * 4);
  gdk_texture_download(texture, pixels.data(), static_cast<gsize>(w) * 4);
  std::set<guint32> colours;
  for (std::size_t i = 0; i + 3 < pixels.size() && colours.size() < kMinColours; i += 4) {
    colours.insert(guint32(pixels[i]) | guint32(pixels[i + 1]) << 8 | guint32(pixels[i + 2]) << 16 |
                   guint32(pixels[i + 3]) << 24);
  }
  return colours.size();
}

// The window as drawn, with the page's own picture laid over the web view:
// the view draws through WebKit's compositor, which the window's node does
// not carry into an offscreen rendering.
std::string composeAndSave(GtkWindow* window, GtkWidget* view, GdkTexture* page, const std::string& file) {
  GtkWidget* widget = GTK_WIDGET(window);
  const int width = gtk_widget_get_width(widget);
  const int height = gtk_widget_get_height(widget);
  GskRenderer* renderer = gtk_native_get_renderer(GTK_NATIVE(window));
  graphene_rect_t bounds;
  // The view's bounds within the window are where the page's own picture is laid.
  if (width <= 0 || height <= 0 || !renderer || !gtk_widget_compute_bounds(view, widget, &bounds)) {
    return "the window is not on screen";
  }
  const std::size_t colours = colourCount(page);
  // The page picture is checked before anything is composed, so a blank page fails even though the
  // window chrome around it has colour.
  if (colours < kMinColours) {
    return "the page is blank: " + std::to_string(colours) + " colours";
  }
  GdkPaintable* paintable = gtk_widget_paintable_new(widget);
  GtkSnapshot* snapshot = gtk_snapshot_new();
  gdk_paintable_snapshot(paintable, GDK_SNAPSHOT(snapshot), width, height);
  gtk_snapshot_append_texture(snapshot, page, &bounds);
  GskRenderNode* node = gtk_snapshot_free_to_node(snapshot);
  g_object_unref(paintable);
  if (!node) {
    return "the window drew nothing";
  }
  graphene_rect_t viewport;
  graphene_rect_init(&viewport, 0, 0, float(width), float(height));
  // Renders offscreen at the window's size, from the top-left corner.
  GdkTexture* texture = gsk_renderer_render_texture(renderer, node, &viewport);
  gsk_render_node_unref(node);
  const bool saved = gdk_texture_save_to_png(texture, file.c_str());
  g_object_unref(texture);
  return saved ? std::string() : "could not write the screenshot to " + file;
}

// Owned by the snapshot callback, which frees it with a unique_ptr.
struct PictureRequest {
  GtkWindow* window;
  GtkWidget* view;
  std::string file;
  std::function<void(std::string)> done;
};

}  // namespace

// `done` gets "" on success or a sentence saying what went wrong, from the snapshot callback.
void saveWindowPicture(WebWindow& window, const std::string& file, std::function<void(std::string)> done) {
  auto* request = new PictureRequest{window.window(), GTK_WIDGET(window.view()), file, std::move(done)};
  webkit_web_view_get_snapshot(
      window.view(), WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<PictureRequest> pending(static_cast<PictureRequest*>(data));
        GError* error = nullptr;
        GdkTexture* page = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, &error);
        if (!page) {
          std::string why = std::string("the web view gave no picture: ") + (error ? error->message : "");
          g_clear_error(&error);
          pending->done(why);
          return;
        }
        std::string problem = composeAndSave(pending->window, pending->view, page, pending->file);
        g_object_unref(page);
        pending->done(problem);
      },
      request);
}

SelfTest::SelfTest(WebWindow& window, std::string screenshot, Finish finish)
    : window_(window), screenshot_(std::move(screenshot)), finish_(std::move(finish)) {
  // The fixtures exist before the page can send "hello" and ask for them.
  fixtures_ = makeFixtures(dropPaths_);
  int width = 0;
  int height = 0;
  gtk_window_get_default_size(window_.window(), &width, &height);
  // Prints the starting frame, so a run shows what the previous run saved with saveFrame.
  std::printf("window frame at start: %dx%d maximized=%d\n", width, height,
              gtk_window_is_maximized(window_.window()) ? 1 : 0);
  std::fflush(stdout);
  WebKitUserContentManager* content = window_.content();
  g_signal_connect(content, "script-message-with-reply-received::selftest", G_CALLBACK(onMessage), this);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "selftest", nullptr);
  // The full test compares this flag with crashed_ when its second verdict arrives.
  window_.onReloadAfterCrash = [this] { reloaded_ = true; };
  startDeadline();
}

// This start makes no fixtures, so fixtures_ stays empty and the destructor removes nothing.
SelfTest::SelfTest(ScreenshotOnly, WebWindow& window, std::string screenshot, Finish finish)
    : window_(window), screenshot_(std::move(screenshot)), finish_(std::move(finish)) {
  startDeadline();
  WebKitUserContentManager* content = window_.content();
  g_signal_connect(content, "script-message-received::painted",
                   G_CALLBACK(+[](WebKitUserContentManager*, JSCValue*, gpointer self) {
                     auto* test = static_cast<SelfTest*>(self);
                     // Only the first painted message counts; later ones return at once.
                     if (std::exchange(test->painted_, true)) {
                       return;
                     }
                     std::printf("first folder painted: %lld ms after start\n", millisecondsSinceStart());
                     std::fflush(stdout);
                     test->pictureWhenShown();
                   }),
                   this);
  webkit_user_content_manager_register_script_message_handler(content, "painted", nullptr);
  window_.addPageScript(kPaintedScript);
  window_.onFirstReply([this] {
    std::printf("first bridge reply: %lld ms after start\n", millisecondsSinceStart());
    std::fflush(stdout);
    answered_ = true;
    pictureWhenShown();
  });
}

// Both the painted message and the first reply call this. Only the second of the two to arrive
// goes on, after kSettleFrames frames, to save the picture and end with 0 or 1.
void SelfTest::pictureWhenShown() {
  if (!answered_ || !painted_) {
    return;
  }
  afterFrames(kSettleFrames, [this] {
    saveWindowPicture(window_, screenshot_, [this](const std::string& problem) {
      if (!problem.empty()) {
        std::fprintf(stderr, "screenshot: %s\n", problem.c_str());
      }
      end(problem.empty() ? 0 : 1);
    });
  });
}

// The ScreenshotOnly tag selects the constructor that skips fixtures and the "selftest" handler.
std::unique_ptr<SelfTest> SelfTest::screenshotOnly(WebWindow& window, std::string screenshot, Finish finish) {
  return std::unique_ptr<SelfTest>(
      new SelfTest(ScreenshotOnly{}, window, std::move(screenshot), std::move(finish)));
}

void SelfTest::startDeadline() {
  deadline_ = g_timeout_add_seconds(
      kDeadlineSeconds,
      [](gpointer self) -> gboolean {
        auto* test = static_cast<SelfTest*>(self);
        // Zeroed because returning G_SOURCE_REMOVE removes the source, and the destructor must not
        // remove it a second time.
        test->deadline_ = 0;
        std::fprintf(stderr, "self-test: the test page gave no verdict within %u s (%d verdicts so far)\n",
                     kDeadlineSeconds, test->verdicts_);
        test->end(3);
        return G_SOURCE_REMOVE;
      },
      this);
}

// Drops the timer, the tick callback, the signal handlers and the window hooks, since each of them
// holds this pointer.
SelfTest::~SelfTest() {
  if (deadline_ != 0) {
    g_source_remove(deadline_);
  }
  if (ticks_ != 0 && window_.window()) {
    gtk_widget_remove_tick_callback(GTK_WIDGET(window_.window()), ticks_);
  }
  // Both the "selftest" and "painted" handlers were connected with this object as their data, so
  // one call disconnects whichever was connected.
  g_signal_handlers_disconnect_by_data(window_.content(), this);
  window_.onReloadAfterCrash = nullptr;
  window_.onFirstReply(nullptr);
  if (!fixtures_.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(fixtures_, ignored);
  }
}

// A message that cannot be turned into JSON becomes a null Json, which answer treats as an unknown
// step. The reply is built in the message's own JavaScript context.
void SelfTest::onMessage(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                         gpointer self) {
  auto* test = static_cast<SelfTest*>(self);
  Json request;
  if (char* text = jsc_value_to_json(message, 0)) {
    request = parseJson(text).value_or(Json());
    g_free(text);
  }
  Json result = test->answer(request);
  JSCValue* value = jsc_value_new_from_json(jsc_value_get_context(message), dumpJson(result).c_str());
  webkit_script_message_reply_return_value(reply, value);
  g_object_unref(value);
}

Json SelfTest::answer(const Json& message) {
  const std::string step = message.is_object() ? message.value("step", "") : "";
  if (step == "hello") {
    // "run" is 1 on the first load and 2 after the reload that follows the crash.
    return {{"fixtures", fixtures_.string()}, {"drop", dropPaths_}, {"run", verdicts_ + 1}};
  }
  if (step == "drop") {
    // The drop target's own ends, as a file drag from outside reaches them.
    window_.dragging(true);
    window_.dragging(false);
    window_.dragging(true);
    window_.dropFiles(dropPaths_);
    // GTK's leave after a drop must not send a second "drag" false.
    window_.dragging(false);
    return nullptr;
  }
  if (step == "verdict") {
    // Answered first; the verdict may tear the page down.
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          auto* pair = static_cast<std::pair<SelfTest*, Json>*>(data);
          pair->first->verdict(pair->second);
          return G_SOURCE_REMOVE;
        },
        new std::pair<SelfTest*, Json>(this, message),
        [](gpointer data) { delete static_cast<std::pair<SelfTest*, Json>*>(data); });
    return nullptr;
  }
  return {{"error", "unknown step"}};
}

namespace {

// The drag strip holds the desktop's window buttons: what is wrong, or "".
std::string missingWindowControls(GtkWindow* window) {
  // Takes the last GtkWindowHandle among the overlay's children. It must be mapped at
  // kDragStripHeight, and the window-control boxes at both ends of its centre box must show at
  // least three mapped buttons between them.
  GtkWidget* overlay = gtk_window_get_child(window);
  GtkWidget* strip = nullptr;
  for (GtkWidget* child = overlay ? gtk_widget_get_first_child(overlay) : nullptr; child;
       child = gtk_widget_get_next_sibling(child)) {
    if (GTK_IS_WINDOW_HANDLE(child)) {
      strip = child;
    }
  }
  if (!strip) {
    return "the window has no drag strip";
  }
  int height = 0;
  gtk_widget_get_size_request(strip, nullptr, &height);
  if (height != WebWindow::kDragStripHeight || !gtk_widget_get_mapped(strip)) {
    return "the drag strip is not shown " + std::to_string(WebWindow::kDragStripHeight) + " pixels tall";
  }
  GtkWidget* band = gtk_window_handle_get_child(GTK_WINDOW_HANDLE(strip));
  int shown = 0;
  for (GtkWidget* side : {band ? gtk_center_box_get_start_widget(GTK_CENTER_BOX(band)) : nullptr,
                          band ? gtk_center_box_get_end_widget(GTK_CENTER_BOX(band)) : nullptr}) {
    if (side && GTK_IS_WINDOW_CONTROLS(side) && !gtk_window_controls_get_empty(GTK_WINDOW_CONTROLS(side))) {
      for (GtkWidget* button = gtk_widget_get_first_child(side); button;
           button = gtk_widget_get_next_sibling(button)) {
        shown += gtk_widget_get_mapped(button) ? 1 : 0;
      }
    }
  }
  // Close, minimise and maximise in the desktop's default layout.
  if (shown < 3) {
    return "the drag strip shows " + std::to_string(shown) + " window buttons";
  }
  return "";
}

}  // namespace

// Collects every problem instead of stopping at the first. The minimum size must be exactly
// 420x620, and a title bar widget must be set but hidden.
std::vector<std::string> SelfTest::checkWindow() {
  std::vector<std::string> problems;
  GtkWindow* window = window_.window();
  if (g_strcmp0(gtk_window_get_title(window), kAppName) != 0) {
    problems.push_back("the window title is not Quorvel");
  }
  int minWidth = 0;
  int minHeight = 0;
  gtk_widget_get_size_request(GTK_WIDGET(window), &minWidth, &minHeight);
  if (minWidth != 420 || minHeight != 620) {
    problems.push_back("the minimum size is " + std::to_string(minWidth) + "x" + std::to_string(minHeight));
  }
  GtkWidget* titlebar = gtk_window_get_titlebar(window);
  if (!titlebar || gtk_widget_get_visible(titlebar)) {
    problems.push_back("the window shows a title bar");
  }
  if (const std::string missing = missingWindowControls(window); !missing.empty()) {
    problems.push_back(missing);
  }
  const std::string menu = describeMenu(gtk_window_get_application(window));
  if (menu != kExpectedMenu) {
    problems.push_back("the menu reads\n" + menu + "\ninstead of\n" + kExpectedMenu);
  }
  return problems;
}

void SelfTest::verdict(const Json& message) {
  // Verdicts after the end are ignored, including one deferred from before it.
  if (ended_) {
    return;
  }
  ++verdicts_;
  // A verdict without these fields counts as zero passed and no failures, so it fails with "the
  // page ran no checks".
  const Json failures = message.value("failures", Json::array());
  const int passed = message.value("passed", 0);
  std::printf("test page run %d: %d checks held, %zu failed\n", verdicts_, passed, failures.size());
  std::fflush(stdout);
  if (!failures.empty() || passed == 0) {
    for (const auto& failure : failures) {
      std::fprintf(stderr, "self-test run %d: %s\n", verdicts_, failure.dump().c_str());
    }
    if (passed == 0 && failures.empty()) {
      std::fprintf(stderr, "self-test run %d: the page ran no checks\n", verdicts_);
    }
    end(1);
    return;
  }
  // The first passing verdict checks the window, then after six frames saves the optional
  // screenshot and ends the web process.
  if (verdicts_ == 1) {
    for (const auto& problem : checkWindow()) {
      fail(problem);
    }
    // Each fail has already called end, so any window problem stops the run here.
    if (ended_) {
      return;
    }
    afterFrames(kSettleFrames, [this] {
      if (screenshot_.empty()) {
        crash();
        return;
      }
      saveWindowPicture(window_, screenshot_, [this](const std::string& problem) {
        if (!problem.empty()) {
          fail("screenshot: " + problem);
          return;
        }
        std::printf("screenshot saved: %s\n", screenshot_.c_str());
        crash();
      });
    });
    return;
  }
  // A later verdict passes only after crash() has run and the window has reported a reload.
  if (!crashed_ || !reloaded_) {
    fail("a second verdict came without a reload after the web process ended");
    return;
  }
  // The next start must find this frame.
  gtk_window_set_default_size(window_.window(), 1000, 700);
  window_.saveFrame();
  end(0);
}

void SelfTest::crash() {
  if (ended_) {
    return;
  }
  // The page must come back by itself, and the bridge work again.
  crashed_ = true;
  webkit_web_view_terminate_web_process(window_.view());
}

// Runs `then` on the frame-clock tick numbered `frames`. ticks_ is zeroed and the callback moved
// out before it runs, so the callback may start another wait.
void SelfTest::afterFrames(int frames, std::function<void()> then) {
  afterTicks_ = std::move(then);
  ticksLeft_ = frames;
  ticks_ = gtk_widget_add_tick_callback(
      GTK_WIDGET(window_.window()),
      [](GtkWidget*, GdkFrameClock*, gpointer self) -> gboolean {
        auto* test = static_cast<SelfTest*>(self);
        // With frames = 6, ticks one to five keep the callback and the sixth runs `then`.
        if (--test->ticksLeft_ > 0) {
          return G_SOURCE_CONTINUE;
        }
        test->ticks_ = 0;
        auto next = std::move(test->afterTicks_);
        next();
        return G_SOURCE_REMOVE;
      },
      this, nullptr);
}

void SelfTest::fail(const std::string& why) {
  std::fprintf(stderr, "self-test: %s\n", why.c_str());
  end(1);
}

// Only the first status counts. finish_ is copied and called from an idle source, so the finish
// callback may destroy this object without the call touching it afterwards.
void SelfTest::end(int status) {
  if (ended_) {
    return;
  }
  ended_ = true;
  // Left to the loop: the caller may be inside this object.
  auto finish = finish_;
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        auto* call = static_cast<std::pair<Finish, int>*>(data);
        call->first(call->second);
        return G_SOURCE_REMOVE;
      },
      new std::pair<Finish, int>(finish, status),
      [](gpointer data) { delete static_cast<std::pair<Finish, int>*>(data); });
}

}  // namespace lokka
