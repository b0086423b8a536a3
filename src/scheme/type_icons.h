#pragma once

#include <gtk/gtk.h>

#include <map>
#include <optional>
#include <string>

#include "platform/main_loop_only.h"

namespace lokka {

// The icon theme's picture of a file's type, by the file's name alone (the
// file is never read): the symbolic one, a one-colour picture the page tints as
// its own icons. None for a type the theme has no such picture of, so that the
// page keeps its own. Pictures are kept once read. Main loop only (GTK).
class TypeIcons {
 public:
  struct Picture {
    std::string bytes;
    std::string mimeType;
  };

  explicit TypeIcons(GtkIconTheme* theme) : theme_(theme) {}

  const Picture* forName(const std::string& name);

 private:
  MainLoopOnly loopOnly_;
  GtkIconTheme* theme_;
  std::map<std::string, std::optional<Picture>> byType_;
};

}  // namespace lokka
