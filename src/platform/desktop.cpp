#include "platform/desktop.h"

#include <gio/gio.h>

#include <filesystem>

namespace lokka {

namespace {

std::string uriOf(const std::string& path) {
  GFile* file = g_file_new_for_path(path.c_str());
  gchar* uri = g_file_get_uri(file);
  std::string result = uri;
  g_free(uri);
  g_object_unref(file);
  return result;
}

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

void openFallback(RevealRequest* request) {
  launchDefault(request->fallback);
  delete request;
}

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
  g_dbus_connection_call(bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                         "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(ass)", &uris, ""),
                         nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &onShowItems, request);
  g_object_unref(bus);
}

}  // namespace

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
  request->fallback = uriOf(std::filesystem::path(paths.front()).parent_path().string());
  g_bus_get(G_BUS_TYPE_SESSION, nullptr, &onBus, request);
}

}  // namespace lokka
