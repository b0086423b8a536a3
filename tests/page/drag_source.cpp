// A second program for the page journeys: a small window whose one label
// drags a thing to wherever the mouse lets it go, as a file manager or a
// browser would: a local file, or a web link (a URI list with no local file).
// Usage: lokka_drag_source file PATH | lokka_drag_source link URL

#include <gtk/gtk.h>

#include <cstring>
#include <string>

int main(int argc, char** argv) {
  if (argc != 3 || (std::strcmp(argv[1], "file") != 0 && std::strcmp(argv[1], "link") != 0)) {
    g_printerr("usage: %s file PATH | link URL\n", argv[0]);
    return 2;
  }
  gtk_init();
  GdkContentProvider* content = nullptr;
  if (std::strcmp(argv[1], "file") == 0) {
    GFile* file = g_file_new_for_path(argv[2]);
    content = gdk_content_provider_new_typed(G_TYPE_FILE, file);
    g_object_unref(file);
  } else {
    const std::string list = std::string(argv[2]) + "\r\n";
    GBytes* uris = g_bytes_new(list.data(), list.size());
    GBytes* text = g_bytes_new(argv[2], std::strlen(argv[2]));
    GdkContentProvider* parts[] = {gdk_content_provider_new_for_bytes("text/uri-list", uris),
                                   gdk_content_provider_new_for_bytes("text/plain;charset=utf-8", text)};
    content = gdk_content_provider_new_union(parts, 2);
    g_bytes_unref(uris);
    g_bytes_unref(text);
  }

  GtkWidget* window = gtk_window_new();
  gtk_window_set_title(GTK_WINDOW(window), "lokka-drag-source");
  gtk_window_set_default_size(GTK_WINDOW(window), 160, 120);
  GtkWidget* label = gtk_label_new(argv[1]);
  gtk_widget_set_hexpand(label, TRUE);
  gtk_widget_set_vexpand(label, TRUE);
  GtkDragSource* source = gtk_drag_source_new();
  gtk_drag_source_set_actions(source, static_cast<GdkDragAction>(GDK_ACTION_COPY | GDK_ACTION_MOVE));
  gtk_drag_source_set_content(source, content);
  g_object_unref(content);
  gtk_widget_add_controller(label, GTK_EVENT_CONTROLLER(source));
  gtk_window_set_child(GTK_WINDOW(window), label);
  gtk_window_present(GTK_WINDOW(window));
  // Ends when the journey ends it, or its window is closed.
  while (g_list_model_get_n_items(gtk_window_get_toplevels()) > 0) {
    g_main_context_iteration(nullptr, TRUE);
  }
  return 0;
}
