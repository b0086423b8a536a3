#include "scheme/app_scheme.h"

#include <gio/gunixinputstream.h>

#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "scheme/web_files.h"

namespace lokka {

namespace {

constexpr const char* kAnswerPath = "/answer/";

struct UriDeleter {
  void operator()(GUri* uri) const { g_uri_unref(uri); }
};

void fail(WebKitURISchemeRequest* request) {
  // The default error page shows this text: it must not name a path.
  GError* error =
      g_error_new_literal(WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_FILE_DOES_NOT_EXIST, "Файл не найден");
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

void answer(WebKitURISchemeRequest* request, GInputStream* body, gint64 size, const std::string& type,
            const char* cacheControl) {
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(body, size);
  webkit_uri_scheme_response_set_status(response, 200, nullptr);
  webkit_uri_scheme_response_set_content_type(response, type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  // Set as a header too: without it fetch() sees no Content-Type.
  soup_message_headers_append(headers, "Content-Type", type.c_str());
  soup_message_headers_append(headers, "Content-Security-Policy", AppScheme::kContentSecurityPolicy);
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  soup_message_headers_append(headers, "Cache-Control", cacheControl);
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

// A request held weakly: WebKit drops a request the view abandons, and a late
// answer then finds nothing to answer.
class WeakRequest {
 public:
  explicit WeakRequest(WebKitURISchemeRequest* request) { g_weak_ref_init(&ref_, request); }
  ~WeakRequest() { g_weak_ref_clear(&ref_); }
  WeakRequest(const WeakRequest&) = delete;
  WeakRequest& operator=(const WeakRequest&) = delete;

  // A new reference, or null when the request is gone.
  WebKitURISchemeRequest* get() { return static_cast<WebKitURISchemeRequest*>(g_weak_ref_get(&ref_)); }

 private:
  GWeakRef ref_;
};

}  // namespace

AppScheme::AppScheme(std::filesystem::path webRoot, Thumbnails& thumbnails, std::function<int()> scale)
    : webRoot_(std::move(webRoot)), thumbnails_(thumbnails), scale_(std::move(scale)) {}

void AppScheme::registerOn(WebKitWebContext* context) {
  loopOnly_.check();
  webkit_web_context_register_uri_scheme(context, kName, &AppScheme::onRequest, this, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kName);
}

void AppScheme::onRequest(WebKitURISchemeRequest* request, gpointer self) {
  static_cast<AppScheme*>(self)->serve(request);
}

void AppScheme::serve(WebKitURISchemeRequest* request) {
  std::unique_ptr<GUri, UriDeleter> uri(
      g_uri_parse(webkit_uri_scheme_request_get_uri(request), G_URI_FLAGS_ENCODED, nullptr));
  // Any other host would be another origin served from the same folder.
  if (!uri || g_strcmp0(g_uri_get_host(uri.get()), kHost) != 0 || g_uri_get_port(uri.get()) != -1 ||
      g_uri_get_userinfo(uri.get()) != nullptr) {
    fail(request);
    return;
  }
  const char* path = g_uri_get_path(uri.get());
  if (g_strcmp0(path, "/thumb") == 0 && g_uri_get_query(uri.get())) {
    std::string query = g_uri_get_query(uri.get());
    if (auto file = queryValue(query, "p")) {
      serveThumbnail(request, *file, thumbnailSize(queryValue(query, "s")));
      return;
    }
  }
  if (g_strcmp0(path, "/type-icon") == 0 && g_uri_get_query(uri.get())) {
    if (auto name = queryValue(g_uri_get_query(uri.get()), "n")) {
      serveTypeIcon(request, *name);
      return;
    }
  }
  if (path && g_str_has_prefix(path, kAnswerPath)) {
    serveAnswer(request, path + std::strlen(kAnswerPath));
    return;
  }
  serveFile(request, path);
}

void AppScheme::serveAnswer(WebKitURISchemeRequest* request, const std::string& idAndPart) {
  // "<id>/<part>", the part in decimal digits only.
  const auto slash = idAndPart.find('/');
  const std::string part = slash == std::string::npos ? "" : idAndPart.substr(slash + 1);
  std::optional<HeldAnswers::Part> given;
  if (!part.empty() && part.size() <= 9 && part.find_first_not_of("0123456789") == std::string::npos) {
    given = answers_->take(idAndPart.substr(0, slash), std::stoul(part));
  }
  if (!given) {
    fail(request);
    return;
  }
  // The body is read where it lies; the copy of the owner keeps it until then.
  auto* owner = new std::shared_ptr<const void>(std::move(given->owner));
  GBytes* bytes = g_bytes_new_with_free_func(
      given->bytes.data(), given->bytes.size(),
      [](gpointer kept) { delete static_cast<std::shared_ptr<const void>*>(kept); }, owner);
  const auto size = static_cast<gint64>(g_bytes_get_size(bytes));
  GInputStream* body = g_memory_input_stream_new_from_bytes(bytes);
  g_bytes_unref(bytes);
  answer(request, body, size, "application/octet-stream", "no-store");
  g_object_unref(body);
}

void AppScheme::serveTypeIcon(WebKitURISchemeRequest* request, const std::string& name) {
  if (!typeIcons_) {
    GdkDisplay* display = gdk_display_get_default();
    typeIcons_ = std::make_unique<TypeIcons>(display ? gtk_icon_theme_get_for_display(display) : nullptr);
  }
  const TypeIcons::Picture* picture = typeIcons_->forName(name);
  if (!picture) {
    fail(request);
    return;
  }
  // The picture stays with the cache, which lives as long as the scheme.
  GInputStream* body = g_memory_input_stream_new_from_data(
      picture->bytes.data(), static_cast<gssize>(picture->bytes.size()), nullptr);
  answer(request, body, static_cast<gint64>(picture->bytes.size()), picture->mimeType, "max-age=3600");
  g_object_unref(body);
}

void AppScheme::serveFile(WebKitURISchemeRequest* request, const char* path) {
  auto file = openWebFile(webRoot_, path ? path : "");
  if (!file) {
    fail(request);
    return;
  }
  // WebKit reads the stream itself, off the main loop's hands.
  GInputStream* body = g_unix_input_stream_new(file->fd.release(), TRUE);
  answer(request, body, file->size, file->mimeType, "no-cache");
  g_object_unref(body);
}

void AppScheme::serveThumbnail(WebKitURISchemeRequest* request, const std::string& path, int size) {
  auto weak = std::make_shared<WeakRequest>(request);
  thumbnails_.png(path, size, scale_ ? scale_() : 2, [weak](const Thumbnails::Png& png) {
    WebKitURISchemeRequest* held = weak->get();
    if (!held) {
      return;
    }
    if (!png) {
      fail(held);
    } else {
      // The bytes stay with the cache; the stream holds its own reference.
      auto* keep = new Thumbnails::Png(png);
      GBytes* bytes = g_bytes_new_with_free_func(
          png->data(), png->size(), [](gpointer p) { delete static_cast<Thumbnails::Png*>(p); }, keep);
      GInputStream* body = g_memory_input_stream_new_from_bytes(bytes);
      answer(held, body, static_cast<gint64>(png->size()), "image/png", "max-age=3600");
      g_object_unref(body);
      g_bytes_unref(bytes);
    }
    g_object_unref(held);
  });
}

}  // namespace lokka
