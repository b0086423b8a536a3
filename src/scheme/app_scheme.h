#pragma once

#include <webkit/webkit.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "platform/main_loop_only.h"
#include "scheme/held_answers.h"
#include "scheme/thumbnails.h"
#include "scheme/type_icons.h"

namespace lokka {

// The "lokka" URL scheme: the page's own files from the web folder, and
// thumbnails of local files at "/thumb?p=<path>&s=<points>", and the icon
// theme's picture of a file's type at "/type-icon?n=<file name>", and long
// bridge answers at "/answer/<id>/<part>", each part once (HeldAnswers).
// Only the host "app" is served. Every failure fails the request as a
// missing file, with a text that names nothing. Every answer carries the
// page's Content-Security-Policy. Main loop only.
class AppScheme {
 public:
  static constexpr const char* kName = "lokka";
  static constexpr const char* kHost = "app";
  // No inline script or style, no remote origin, nothing framed or posted.
  static constexpr const char* kContentSecurityPolicy =
      "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self' data: blob:; "
      "font-src 'self'; connect-src 'self'; media-src 'self'; object-src 'none'; base-uri 'none'; "
      "form-action 'none'; frame-ancestors 'none'";

  // `scale` tells the thumbnails' pixels per point when a request comes.
  AppScheme(std::filesystem::path webRoot, Thumbnails& thumbnails, std::function<int()> scale);
  AppScheme(const AppScheme&) = delete;
  AppScheme& operator=(const AppScheme&) = delete;

  // Once per context, before its first load. This object must outlive it.
  void registerOn(WebKitWebContext* context);

  // Where the window keeps the answers the page fetches. Shared: a reply may
  // come after the window has gone.
  const std::shared_ptr<HeldAnswers>& heldAnswers() const {
    loopOnly_.check();
    return answers_;
  }

  const std::filesystem::path& webRoot() const {
    loopOnly_.check();
    return webRoot_;
  }

 private:
  MainLoopOnly loopOnly_;
  static void onRequest(WebKitURISchemeRequest* request, gpointer self);
  void serve(WebKitURISchemeRequest* request);
  void serveFile(WebKitURISchemeRequest* request, const char* path);
  void serveTypeIcon(WebKitURISchemeRequest* request, const std::string& name);
  void serveThumbnail(WebKitURISchemeRequest* request, const std::string& path, int size);
  void serveAnswer(WebKitURISchemeRequest* request, const std::string& idAndPart);

  std::filesystem::path webRoot_;
  Thumbnails& thumbnails_;
  std::function<int()> scale_;
  std::shared_ptr<HeldAnswers> answers_ = std::make_shared<HeldAnswers>();
  std::unique_ptr<TypeIcons> typeIcons_;  // made at the first request, when the display is there
};

}  // namespace lokka
