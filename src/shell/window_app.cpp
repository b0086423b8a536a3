#include "shell/window_app.h"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include "common/app.h"
#include "engine/environment.h"
#include "engine/remote_clients.h"
#include "platform/autostart.h"
#include "platform/desktop.h"
#include "platform/glib_text.h"
#include "platform/gtk_inhibitor.h"
#include "platform/main_loop.h"
#include "platform/resources.h"
#include "platform/secret_store.h"
#include "scheme/app_scheme.h"
#include "scheme/thumbnails.h"
#include "shell/app_core.h"
#include "shell/folder_to_open.h"
#include "shell/self_test.h"
#include "shell/web_window.h"
#include "shell/window_menu.h"

namespace lokka {

namespace {

constexpr std::chrono::seconds kSettle{1};

constexpr const char* kWorkGoesOnText = "Передачи продолжаются в фоне";
constexpr const char* kQuitQuestion = "Идёт передача. Завершить Quorvel?";
constexpr const char* kQuitButton = "Завершить";
constexpr const char* kCancelButton = "Отмена";

// Everything the window program owns, in the order it is made; it goes in
// reverse. The loop comes first and goes last: background work reports to it.
struct WindowApp {
  GtkApplication* application = nullptr;
  WindowOptions options;
  bool selfTest = false;
  std::string screenshot;
  int exitStatus = 0;

  std::unique_ptr<GlibMainLoop> loop;
  std::unique_ptr<XdgAutostart> loginItem;
  std::unique_ptr<SystemSecretStore> secrets;
  std::unique_ptr<GtkInhibitor> inhibitor;
  std::unique_ptr<DavClients> clients;
  std::unique_ptr<GioDesktop> desktop;
  std::unique_ptr<AppCore> core;
  std::unique_ptr<Thumbnails> thumbnails;
  std::unique_ptr<AppScheme> scheme;
  std::unique_ptr<WebWindow> window;
  std::unique_ptr<SelfTest> test;
  // A folder asked for before the window was made: the page's first listing.
  std::optional<FolderToOpen> openAtStart;
  guint signals[2] = {0, 0};
  bool toldOfWorkGoingOn = false;
  GtkWindow* quitQuestion = nullptr;

  int scale() const {
    // The thumbnails' pixels per point: the window's monitor, 2 with no display.
    return window ? std::max(1, gtk_widget_get_scale_factor(GTK_WIDGET(window->window()))) : 2;
  }

  void quit() {
    if (!core) {
      g_application_quit(G_APPLICATION(application));
      return;
    }
    if (window) {
      window->saveFrame();
    }
    core->shutDown([this] { g_application_quit(G_APPLICATION(application)); });
  }

  // Quitting by the menu or its key: with transfers or a backup running, the
  // user is asked first, since they would end with the program.
  void askToQuit() {
    if (!core || !window || !core->engine().running()) {
      quit();
      return;
    }
    window->present();
    if (quitQuestion) {
      gtk_window_present(quitQuestion);
      return;
    }
    GtkWidget* dialog = gtk_message_dialog_new(
        window->window(), static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
        GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE, "%s", kQuitQuestion);
    gtk_dialog_add_button(GTK_DIALOG(dialog), kCancelButton, GTK_RESPONSE_CANCEL);
    gtk_dialog_add_button(GTK_DIALOG(dialog), kQuitButton, GTK_RESPONSE_ACCEPT);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
    gtk_window_set_title(GTK_WINDOW(dialog), kAppName);
    quitQuestion = GTK_WINDOW(dialog);
    g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog* asked, int response, gpointer self) {
                       auto* app = static_cast<WindowApp*>(self);
                       app->quitQuestion = nullptr;
                       gtk_window_destroy(GTK_WINDOW(asked));
                       if (response == GTK_RESPONSE_ACCEPT) {
                         app->quit();
                       }
                     }),
                     this);
    gtk_window_present(quitQuestion);
  }

  // A backup run's end: a run the user started is told only while the
  // window is out of sight; a click opens the job's page.
  void tell(const BackupNotice& notice) {
    GtkWindow* shown = window ? window->window() : nullptr;
    if (notice.byHand && shown && gtk_widget_get_visible(GTK_WIDGET(shown)) && gtk_window_is_active(shown)) {
      return;
    }
    GNotification* told = g_notification_new(notice.title.c_str());
    g_notification_set_body(told, notice.body.c_str());
    g_notification_set_default_action_and_target(told, "app.show-job", "s", notice.job.c_str());
    g_application_send_notification(G_APPLICATION(application), ("backup-" + notice.job).c_str(), told);
    g_object_unref(told);
  }

  void showJob(const std::string& id) {
    if (!window) {
      return;
    }
    window->present();
    core->emit("backup.show", Json{{"id", id}});
  }

  // Closing the window only hides it; once a session, with work running,
  // the desktop says so, lest the user think it ended.
  void onWindowClosing() {
    if (toldOfWorkGoingOn || !core || !core->engine().running()) {
      return;
    }
    toldOfWorkGoingOn = true;
    GNotification* notice = g_notification_new(kWorkGoesOnText);
    g_notification_set_body(notice, "Окно можно открыть снова, запустив Quorvel.");
    g_application_send_notification(G_APPLICATION(application), "work-goes-on", notice);
    g_object_unref(notice);
  }
};

gint onLocalOptions(GApplication*, GVariantDict* options, gpointer data) {
  auto* app = static_cast<WindowApp*>(data);
  app->options.inspect = g_variant_dict_contains(options, "inspect");
  app->options.automation = g_variant_dict_contains(options, "automation");
  app->selfTest = g_variant_dict_contains(options, "self-test");
  const char* screenshot = nullptr;
  if (g_variant_dict_lookup(options, "screenshot", "^&ay", &screenshot) && screenshot) {
    app->screenshot = screenshot;
  }
  return -1;
}

void onStartup(GApplication* application, gpointer data) {
  auto* app = static_cast<WindowApp*>(data);
  // The engine is made before the window, as soon as the program is the one
  // instance that runs.
  app->loop = std::make_unique<GlibMainLoop>();
  app->loginItem = std::make_unique<XdgAutostart>(XdgAutostart::forCurrentUser());
  app->secrets = std::make_unique<SystemSecretStore>();
  app->inhibitor = std::make_unique<GtkInhibitor>(GTK_APPLICATION(application));
  const Environment environment = Environment::fromProcess();
  app->clients = std::make_unique<DavClients>(environment.noDataTimeout);
  app->desktop = std::make_unique<GioDesktop>();
  app->core = std::make_unique<AppCore>(
      environment, EngineServices{*app->loop, *app->loginItem, *app->secrets, *app->inhibitor, *app->clients},
      *app->desktop);
  app->thumbnails = std::make_unique<Thumbnails>(*app->loop, ThumbnailHelper::besideProgram());
  app->scheme =
      std::make_unique<AppScheme>(resourceFolder() / "web", *app->thumbnails, [app] { return app->scale(); });

  WebKitWebContext* context = webkit_web_context_get_default();
  app->scheme->registerOn(context);
  if (app->options.automation) {
    webkit_web_context_set_automation_allowed(context, TRUE);
    g_signal_connect(context, "automation-started",
                     G_CALLBACK(+[](WebKitWebContext*, WebKitAutomationSession* session, gpointer owner) {
                       WebKitApplicationInfo* info = webkit_application_info_new();
                       // The name a WebDriver session asks for as its browserName.
                       webkit_application_info_set_name(info, "lokka");
                       webkit_automation_session_set_application_info(session, info);
                       webkit_application_info_unref(info);
                       g_signal_connect(
                           session, "create-web-view",
                           G_CALLBACK(+[](WebKitAutomationSession*, gpointer self) -> WebKitWebView* {
                             auto* running = static_cast<WindowApp*>(self);
                             return running->window ? running->window->view() : nullptr;
                           }),
                           owner);
                     }),
                     app);
  }
  app->core->engine().noticed = [app](const BackupNotice& notice) { app->tell(notice); };
  GSimpleAction* showJob = g_simple_action_new("show-job", G_VARIANT_TYPE_STRING);
  g_signal_connect(showJob, "activate", G_CALLBACK(+[](GSimpleAction*, GVariant* target, gpointer self) {
                     static_cast<WindowApp*>(self)->showJob(g_variant_get_string(target, nullptr));
                   }),
                   app);
  g_action_map_add_action(G_ACTION_MAP(application), G_ACTION(showJob));
  g_object_unref(showJob);
  installMenu(
      GTK_APPLICATION(application), [](gpointer self) { static_cast<WindowApp*>(self)->askToQuit(); }, app);
  auto onSignal = [](gpointer self) -> gboolean {
    static_cast<WindowApp*>(self)->quit();
    return G_SOURCE_CONTINUE;
  };
  app->signals[0] = g_unix_signal_add(SIGTERM, onSignal, app);
  app->signals[1] = g_unix_signal_add(SIGINT, onSignal, app);
}

void onActivate(GApplication* application, gpointer data) {
  auto* app = static_cast<WindowApp*>(data);
  if (!app->core) {
    g_application_quit(application);
    return;
  }
  if (app->window) {
    app->window->present();
    return;
  }
  app->window =
      std::make_unique<WebWindow>(GTK_APPLICATION(application), webkit_web_context_get_default(), *app->core,
                                  app->core->engine().settings(), app->scheme->heldAnswers(), app->options);
  app->window->onClosing = [app] { app->onWindowClosing(); };
  app->window->onViewClosed = [app] { app->quit(); };
  if (app->selfTest) {
    app->test = std::make_unique<SelfTest>(*app->window, app->screenshot, [app](int status) {
      app->exitStatus = status;
      app->quit();
    });
  } else if (!app->screenshot.empty()) {
    // A picture of the page once it has answered its first request.
    app->test = SelfTest::screenshotOnly(*app->window, app->screenshot, [app](int status) {
      app->exitStatus = status;
      app->quit();
    });
  }
  app->core->start(*app->window);
  app->window->start(app->openAtStart ? app->openAtStart->startPage(WebWindow::kStartPage)
                                      : std::string(WebWindow::kStartPage));
  app->openAtStart.reset();
}

// `lokka FOLDER`, also from a second start, which hands its files to this one.
void onOpen(GApplication* application, GFile** files, gint count, const gchar*, gpointer data) {
  auto* app = static_cast<WindowApp*>(data);
  if (count < 1) {
    onActivate(application, data);
    return;
  }
  // The window waits for the answer, as activation would for the page.
  g_application_hold(application);
  findFolderToOpen(files[0], [application, app](FolderToOpen target) {
    if (app->window) {
      app->window->deliverEvent("open", target.toJson());
      app->window->present();
    } else {
      app->openAtStart = std::move(target);
      onActivate(application, app);
    }
    g_application_release(application);
  });
}

void onShutdown(GApplication*, gpointer data) {
  auto* app = static_cast<WindowApp*>(data);
  for (guint& source : app->signals) {
    if (source != 0) {
      g_source_remove(source);
      source = 0;
    }
  }
  app->test.reset();
  if (app->quitQuestion) {
    gtk_window_destroy(std::exchange(app->quitQuestion, nullptr));
  }
  app->window.reset();
}

// Without a GPU render node, GL in GTK and WebKit's compositing both run in
// software (llvmpipe): drawing with cairo and no compositing is then leaner
// and quicker to the first page (bench/window.sh: about 210 against 350 MB).
// GTK would still load Mesa as it opens the display, only to choose a visual,
// and WebKit to set up buffers it then does not use: leaving both out takes
// about a fifth off the time to the first reply. WebKit also looks for the
// GPU's render node through EGL as the first page loads, which brings Mesa
// and LLVM into this process while the main loop waits (a few hundred ms,
// some 15 MB): without a node there is nothing to find, and naming /dev/null
// skips the search; the web process then draws into shared memory, as it
// did. A choice the user made in the environment stands.
void preferSoftwareDrawingWithoutGpu() {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", error)) {
    if (entry.path().filename().string().rfind("renderD", 0) == 0) {
      return;
    }
  }
  setenv("GSK_RENDERER", "cairo", 0);
  setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 0);
  setenv("GDK_DEBUG", "gl-disable", 0);
  setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 0);
  setenv("WEBKIT_WEB_RENDER_DEVICE_FILE", "/dev/null", 0);
}

}  // namespace

std::vector<char*> optionArguments(int argc, char** argv) {
  // Ours and GApplication's own; only "--screenshot" takes a value.
  static constexpr std::string_view kSwitches[] = {
      "--inspect", "--automation", "--self-test",         "--help",
      "-h",        "--help-all",   "--help-gapplication", "--gapplication-service"};
  static constexpr std::string_view kWithValue = "--screenshot";
  static char kNamesFollow[] = "--";
  std::vector<char*> kept;
  std::vector<char*> names;
  if (argc > 0) {
    kept.push_back(argv[0]);
  }
  int i = 1;
  for (; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument == "--") {
      ++i;
      break;
    }
    const bool valueJoined = argument.starts_with(kWithValue) && argument.size() > kWithValue.size() &&
                             argument[kWithValue.size()] == '=';
    if (valueJoined ||
        std::find(std::begin(kSwitches), std::end(kSwitches), argument) != std::end(kSwitches)) {
      kept.push_back(argv[i]);
    } else if (argument == kWithValue && i + 1 < argc) {
      kept.push_back(argv[i]);
      kept.push_back(argv[++i]);
    } else if (!argument.starts_with('-')) {
      names.push_back(argv[i]);
    }
  }
  for (; i < argc; ++i) {
    names.push_back(argv[i]);
  }
  // After "--", a folder whose name begins with a dash is still a name.
  if (!names.empty()) {
    kept.push_back(kNamesFollow);
    kept.insert(kept.end(), names.begin(), names.end());
  }
  return kept;
}

// The application's id: the user's one instance; in test mode, one instance
// per support folder, so that tests never meet each other or the user's.
std::string applicationId(const char* support) {
  if (!support || !*support) {
    return kAppId;
  }
  GText digest(g_compute_checksum_for_string(G_CHECKSUM_SHA256, support, -1));
  return std::string(kAppId) + ".Test_" + std::string(digest.get()).substr(0, 16);
}

int runWindow(int argc, char** argv) {
  preferSoftwareDrawingWithoutGpu();
  // GTK would end the process with a bare warning; say what to do instead.
  if (!gtk_init_check()) {
    std::fputs(
        "lokka: no display to open the window on (DISPLAY or WAYLAND_DISPLAY); "
        "«lokka --stdio» runs without a window\n",
        stderr);
    return 1;
  }
  // Self-tests, pictures and automation run beside any other instance. A
  // test's own support folder is an instance of its own, so that a second
  // start there hands its folder over as on a user's desktop.
  bool separate = false;
  for (int i = 1; i < argc; ++i) {
    std::string_view argument = argv[i];
    separate = separate || argument == "--self-test" || argument == "--automation" ||
               argument.starts_with("--screenshot");
  }
  const std::string id = applicationId(std::getenv("LOKKA_SUPPORT"));
  WindowApp app;
  app.application = gtk_application_new(
      id.c_str(),
      static_cast<GApplicationFlags>(G_APPLICATION_HANDLES_OPEN |
                                     (separate ? G_APPLICATION_NON_UNIQUE : G_APPLICATION_DEFAULT_FLAGS)));
  g_set_application_name(kAppName);
  GApplication* application = G_APPLICATION(app.application);
  g_application_add_main_option(application, "inspect", 0, G_OPTION_FLAG_NONE, G_OPTION_ARG_NONE,
                                "Allow the web inspector", nullptr);
  g_application_add_main_option(application, "automation", 0, G_OPTION_FLAG_NONE, G_OPTION_ARG_NONE,
                                "Let WebKit's WebDriver drive the window", nullptr);
  g_application_add_main_option(application, "self-test", 0, G_OPTION_FLAG_HIDDEN, G_OPTION_ARG_NONE,
                                "Run the test page's checks and exit with their verdict", nullptr);
  g_application_add_main_option(application, "screenshot", 0, G_OPTION_FLAG_HIDDEN, G_OPTION_ARG_FILENAME,
                                "Save a picture of the window as PNG and exit", "FILE");
  g_signal_connect(application, "handle-local-options", G_CALLBACK(onLocalOptions), &app);
  g_signal_connect(application, "startup", G_CALLBACK(onStartup), &app);
  g_signal_connect(application, "activate", G_CALLBACK(onActivate), &app);
  g_signal_connect(application, "open", G_CALLBACK(onOpen), &app);
  g_signal_connect(application, "shutdown", G_CALLBACK(onShutdown), &app);
  std::vector<char*> arguments = optionArguments(argc, argv);
  int status = g_application_run(application, static_cast<int>(arguments.size()), arguments.data());

  app.scheme.reset();
  app.core.reset();
  app.thumbnails.reset();
  app.desktop.reset();
  app.clients.reset();
  app.inhibitor.reset();
  app.secrets.reset();
  app.loginItem.reset();
  g_object_unref(app.application);
  // A worker stuck in the kernel must not hold the process.
  if (app.loop && !app.loop->settle(kSettle)) {
    static_cast<void>(app.loop.release());
  }
  return app.exitStatus != 0 ? app.exitStatus : status;
}

}  // namespace lokka
