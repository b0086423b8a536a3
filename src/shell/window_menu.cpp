#include "shell/window_menu.h"

#include <webkit/webkit.h>

#include <initializer_list>

namespace lokka {

namespace {

struct QuitTarget {
  void (*quit)(gpointer);
  gpointer data;
};

GtkWindow* activeWindow(gpointer application) {
  return gtk_application_get_active_window(GTK_APPLICATION(application));
}

// The page's web view: the window's child is an overlay whose child is the view.
WebKitWebView* activeView(gpointer application) {
  GtkWindow* window = activeWindow(application);
  GtkWidget* overlay = window ? gtk_window_get_child(window) : nullptr;
  GtkWidget* view =
      overlay && GTK_IS_OVERLAY(overlay) ? gtk_overlay_get_child(GTK_OVERLAY(overlay)) : nullptr;
  return view && WEBKIT_IS_WEB_VIEW(view) ? WEBKIT_WEB_VIEW(view) : nullptr;
}

void edit(gpointer application, const char* command) {
  if (WebKitWebView* view = activeView(application)) {
    webkit_web_view_execute_editing_command(view, command);
  }
}

void onHide(GSimpleAction*, GVariant*, gpointer application) {
  // GTK has no application-wide hide: the window hides, the program stays.
  if (GtkWindow* window = activeWindow(application)) {
    gtk_widget_set_visible(GTK_WIDGET(window), FALSE);
  }
}
void onQuit(GSimpleAction*, GVariant*, gpointer application) {
  auto* target = static_cast<QuitTarget*>(g_object_get_data(G_OBJECT(application), "lokka-quit"));
  if (target) {
    target->quit(target->data);
  }
}
// The key is the window's, so the page never sees it: a field undoes its
// typing through the editing command, and the page, told too, undoes the last
// change to the files when no field has the focus.
void onUndo(GSimpleAction*, GVariant*, gpointer application) {
  edit(application, WEBKIT_EDITING_COMMAND_UNDO);
  if (WebKitWebView* view = activeView(application)) {
    static constexpr char kScript[] = "window.__lokka && window.__lokka(\"undo\", null)";
    webkit_web_view_evaluate_javascript(view, kScript, -1, nullptr, nullptr, nullptr, nullptr, nullptr);
  }
}
void onRedo(GSimpleAction*, GVariant*, gpointer application) {
  edit(application, WEBKIT_EDITING_COMMAND_REDO);
}
void onCut(GSimpleAction*, GVariant*, gpointer application) { edit(application, WEBKIT_EDITING_COMMAND_CUT); }
void onCopy(GSimpleAction*, GVariant*, gpointer application) {
  edit(application, WEBKIT_EDITING_COMMAND_COPY);
}
void onPaste(GSimpleAction*, GVariant*, gpointer application) {
  edit(application, WEBKIT_EDITING_COMMAND_PASTE);
}
void onSelectAll(GSimpleAction*, GVariant*, gpointer application) {
  edit(application, WEBKIT_EDITING_COMMAND_SELECT_ALL);
}
void onMinimize(GSimpleAction*, GVariant*, gpointer application) {
  if (GtkWindow* window = activeWindow(application)) {
    gtk_window_minimize(window);
  }
}
void onClose(GSimpleAction*, GVariant*, gpointer application) {
  if (GtkWindow* window = activeWindow(application)) {
    gtk_window_close(window);
  }
}

struct Item {
  const char* label;
  const char* action;
  const char* key;
  bool keyToPage;  // shown only: the web view handles the key itself
};

GMenuItem* menuItem(const Item& item) {
  GMenuItem* entry = g_menu_item_new(item.label, item.action);
  if (item.keyToPage) {
    g_menu_item_set_attribute(entry, "accel", "s", item.key);
  }
  return entry;
}

// One submenu from sections of items; sections are parted by separators.
void addSubmenu(GMenu* bar, const char* title, std::initializer_list<std::initializer_list<Item>> sections) {
  GMenu* submenu = g_menu_new();
  for (const auto& section : sections) {
    GMenu* part = g_menu_new();
    for (const auto& item : section) {
      GMenuItem* entry = menuItem(item);
      g_menu_append_item(part, entry);
      g_object_unref(entry);
    }
    g_menu_append_section(submenu, nullptr, G_MENU_MODEL(part));
    g_object_unref(part);
  }
  g_menu_append_submenu(bar, title, G_MENU_MODEL(submenu));
  g_object_unref(submenu);
}

}  // namespace

void installMenu(GtkApplication* application, void (*quit)(gpointer), gpointer data) {
  g_object_set_data_full(G_OBJECT(application), "lokka-quit", new QuitTarget{quit, data},
                         [](gpointer target) { delete static_cast<QuitTarget*>(target); });
  static const GActionEntry kActions[] = {
      {"hide", onHide, nullptr, nullptr, nullptr, {}},
      {"quit", onQuit, nullptr, nullptr, nullptr, {}},
      {"undo", onUndo, nullptr, nullptr, nullptr, {}},
      {"redo", onRedo, nullptr, nullptr, nullptr, {}},
      {"cut", onCut, nullptr, nullptr, nullptr, {}},
      {"copy", onCopy, nullptr, nullptr, nullptr, {}},
      {"paste", onPaste, nullptr, nullptr, nullptr, {}},
      {"select-all", onSelectAll, nullptr, nullptr, nullptr, {}},
      {"minimize", onMinimize, nullptr, nullptr, nullptr, {}},
      {"close", onClose, nullptr, nullptr, nullptr, {}},
  };
  g_action_map_add_action_entries(G_ACTION_MAP(application), kActions, G_N_ELEMENTS(kActions), application);

  GMenu* bar = g_menu_new();
  addSubmenu(bar, "Quorvel",
             {{{"Скрыть Quorvel", "app.hide", nullptr, false}},
              {{"Завершить Quorvel", "app.quit", "<Primary>q", false}}});
  addSubmenu(bar, "Правка",
             {{{"Отменить", "app.undo", "<Primary>z", false}},
              {{"Вырезать", "app.cut", "<Primary>x", true},
               {"Копировать", "app.copy", "<Primary>c", true},
               {"Вставить", "app.paste", "<Primary>v", true},
               {"Выбрать всё", "app.select-all", "<Primary>a", true}}});
  addSubmenu(
      bar, "Окно",
      {{{"Свернуть", "app.minimize", "<Primary>m", false}, {"Закрыть", "app.close", "<Primary>w", false}}});
  gtk_application_set_menubar(application, G_MENU_MODEL(bar));
  g_object_unref(bar);

  struct Key {
    const char* action;
    const char* accel;
  };
  // Redo has no item, but its key works as everywhere else. Hiding has no
  // key on this desktop: Ctrl+H belongs to the page, for hidden files.
  for (const Key& key :
       {Key{"app.quit", "<Primary>q"}, Key{"app.undo", "<Primary>z"}, Key{"app.redo", "<Primary><Shift>z"},
        Key{"app.minimize", "<Primary>m"}, Key{"app.close", "<Primary>w"}}) {
    const char* accels[] = {key.accel, nullptr};
    gtk_application_set_accels_for_action(application, key.action, accels);
  }
}

}  // namespace lokka
