#include "scheme/type_icons.h"

#include <memory>

#include "platform/content_type.h"
#include "platform/glib_text.h"

namespace lokka {

namespace {

// Symbolic pictures are a few kilobytes; anything larger is not one.
constexpr gsize kMaxPicture = gsize{256} << 10;
// Themes keep symbolic pictures as SVG or as PNG in fixed sizes: one large
// enough for the grid's tiles, which the list scales down.
constexpr int kSize = 64;

std::optional<TypeIcons::Picture> lookUp(GtkIconTheme* theme, const std::string& type) {
  std::unique_ptr<GIcon, decltype(&g_object_unref)> icon(g_content_type_get_symbolic_icon(type.c_str()),
                                                         g_object_unref);
  if (!icon || !theme) {
    return std::nullopt;
  }
  std::unique_ptr<GtkIconPaintable, decltype(&g_object_unref)> paintable(
      gtk_icon_theme_lookup_by_gicon(theme, icon.get(), kSize, 1, GTK_TEXT_DIR_LTR,
                                     GTK_ICON_LOOKUP_FORCE_SYMBOLIC),
      g_object_unref);
  if (!paintable) {
    return std::nullopt;
  }
  // Only a one-colour picture can be tinted; GTK stands in a coloured one, or
  // its "missing" picture, when the theme has no symbolic one of the names.
  const char* found = gtk_icon_paintable_get_icon_name(paintable.get());
  if (!found || !g_str_has_suffix(found, "-symbolic")) {
    return std::nullopt;
  }
  std::unique_ptr<GFile, decltype(&g_object_unref)> file(gtk_icon_paintable_get_file(paintable.get()),
                                                         g_object_unref);
  if (!file) {
    return std::nullopt;
  }
  GText path(g_file_get_path(file.get()));
  const bool svg = path && g_str_has_suffix(path.get(), ".svg");
  if (!path || (!svg && !g_str_has_suffix(path.get(), ".png"))) {
    return std::nullopt;
  }
  char* contents = nullptr;
  gsize size = 0;
  if (!g_file_get_contents(path.get(), &contents, &size, nullptr)) {
    return std::nullopt;
  }
  GText owned(contents);
  if (size > kMaxPicture) {
    return std::nullopt;
  }
  return TypeIcons::Picture{std::string(contents, size), svg ? "image/svg+xml" : "image/png"};
}

}  // namespace

const TypeIcons::Picture* TypeIcons::forName(const std::string& name) {
  loopOnly_.check();
  const std::string type = contentTypeByName(name);
  if (type.empty()) {
    return nullptr;
  }
  auto [at, added] = byType_.try_emplace(type);
  if (added) {
    at->second = lookUp(theme_, type);
  }
  return at->second ? &*at->second : nullptr;
}

}  // namespace lokka
