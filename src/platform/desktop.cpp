/*
 * Implements GioDesktop through GIO. open launches the default handler asynchronously, openWith
 * starts only an application offered for the type guessed from the name, appsFor lists those
 * applications with the default marked, and reveal asks the file manager over the session bus to
 * show the items. A RevealRequest is allocated on the heap and carried through the asynchronous
 * chain. It is deleted either after a successful ShowItems reply or in openFallback.
 */
#include "platform/desktop.h"

#include <gio/gio.h>

#include <filesystem>
#include <memory>

#include "platform/content_type.h"

namespace lokka {

namespace {

// Turns a local path into a file URI through GFile, releasing both GLib allocations before
// returning.
std::string uriOf(const std::string& path) {
  GFile* file = g_file_new_for_path(path.c_str());
  gchar* uri = g_file_get_uri(file);
  std::string result = uri;
  g_free(uri);
  g_object_unref(file);
  return result;
}

// Asynchronous launch; the finish callback discards both the outcome and the error.
void launchDefault(const std::string& uri) {
  g_app_info_launch_default_for_uri_async(
      uri.c_str(), nullptr, nullptr,
      [](GObject*, GAsyncResult* result, gpointer) {
        // Nothing to tell anyone: opening is best effort.
        g_app_info_launch_default_for_uri_finish(result, nullptr);
      },
      nullptr);
}

struct RevealRequest {
  std::vector<std::string> uris;
  std::string fallback;  // the first item's folder
};

// Last step of a failed reveal: opens the first item's folder instead, then frees the request.
void openFallback(RevealRequest* request) {
  launchDefault(request->fallback);
  delete request;
}

// A null reply means the ShowItems call failed, for example because no file manager answers on the
// bus.
void onShowItems(GObject* source, GAsyncResult* result, gpointer data) {
  auto* request = static_cast<RevealRequest*>(data);
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
  if (reply) {
    g_variant_unref(reply);
    delete request;
    return;
  }
  openFallback(request);
}

void onBus(GObject*, GAsyncResult* result, gpointer data) {
  auto* request = static_cast<RevealRequest*>(data);
  GDBusConnection* bus = g_bus_get_finish(result, nullptr);
  if (!bus) {
    openFallback(request);
    return;
  }
  GVariantBuilder uris;
  g_variant_builder_init(&uris, G_VARIANT_TYPE("as"));
  for (const auto& uri : request->uris) {
    g_variant_builder_add(&uris, "s", uri.c_str());
  }
  // The empty string is the startup id. The request travels on as user data to onShowItems, which
  // takes over freeing it.
  g_dbus_connection_call(bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                         "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(ass)", &uris, ""),
                         nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &onShowItems, request);
  g_object_unref(bus);
}

// The applications for `type`, each once, the default first.
std::vector<GAppInfo*> appsOfType(const char* type) {
  std::vector<GAppInfo*> apps;
  GAppInfo* preferred = g_app_info_get_default_for_type(type, FALSE);
  if (preferred) {
    apps.push_back(preferred);
  }
  GList* all = g_app_info_get_all_for_type(type);
  for (GList* item = all; item; item = item->next) {
    auto* app = G_APP_INFO(item->data);
    if (preferred && g_app_info_equal(app, preferred)) {
      g_object_unref(app);
    } else {
      apps.push_back(app);
    }
  }
  g_list_free(all);
  return apps;
}

void release(std::vector<GAppInfo*>& apps) {
  for (GAppInfo* app : apps) {
    g_object_unref(app);
  }
  apps.clear();
}

}  // namespace

FileApps GioDesktop::appsFor(const std::string& path) {
  FileApps result;
  const std::string type = contentTypeByName(path);
  if (type.empty()) {
    return result;
  }
  result.type = contentTypeDescription(type);
  // The first entry is the default only when one exists; otherwise index 0 is just the first
  // application offered.
  const bool hasDefault = [&] {
    GAppInfo* preferred = g_app_info_get_default_for_type(type.c_str(), FALSE);
    if (preferred) {
      g_object_unref(preferred);
    }
    return preferred != nullptr;
  }();
  auto apps = appsOfType(type.c_str());
  for (std::size_t i = 0; i < apps.size(); ++i) {
    const char* id = g_app_info_get_id(apps[i]);
    const char* name = g_app_info_get_display_name(apps[i]);
    // Applications without an id or a display name are skipped, because the page could neither
    // name nor show them.
    if (id && name) {
      result.apps.push_back({id, name, hasDefault && i == 0});
    }
  }
  release(apps);
  return result;
}

bool GioDesktop::openWith(const std::string& path, const std::string& appId) {
  const std::string type = contentTypeByName(path);
  if (type.empty() || path.empty()) {
    return false;
  }
  // Only an application the desktop offers for this type: the page names
  // one, it does not get to start any program it likes.
  auto apps = appsOfType(type.c_str());
  GAppInfo* chosen = nullptr;
  for (GAppInfo* app : apps) {
    const char* id = g_app_info_get_id(app);
    if (id && appId == id) {
      chosen = app;
      break;
    }
  }
  bool started = false;
  if (chosen) {
    GFile* file = g_file_new_for_path(path.c_str());
    // A one-element GList on the stack is enough to pass the single file to g_app_info_launch.
    GList files = {file, nullptr, nullptr};
    started = g_app_info_launch(chosen, &files, nullptr, nullptr);
    g_object_unref(file);
  }
  release(apps);
  return started;
}

void GioDesktop::open(const std::string& path) {
  if (path.empty()) {
    return;
  }
  launchDefault(uriOf(path));
}

void GioDesktop::reveal(const std::vector<std::string>& paths) {
  if (paths.empty()) {
    return;
  }
  auto* request = new RevealRequest;
  for (const auto& path : paths) {
    request->uris.push_back(uriOf(path));
  }
  // Fallback target: the folder of the first selected path.
  request->fallback = uriOf(std::filesystem::path(paths.front()).parent_path().string());
  g_bus_get(G_BUS_TYPE_SESSION, nullptr, &onBus, request);
}

}  // namespace lokka
