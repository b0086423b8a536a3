// A stand-in for the desktop's session manager on the test's own session bus:
// it owns org.gnome.SessionManager, answers Inhibit and Uninhibit, and writes
// each call to LOG, one line each. It runs PROGRAM once it owns the name (GTK
// looks for a session manager only as it starts) and exits with its status.
//
// Usage: fake_session_manager LOG PROGRAM [ARGUMENTS...]

#include <gio/gio.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>

namespace {

// Introspection data for the one interface this program serves; main parses it and registers
// interfaces[0], and onCall answers all three declared methods.
constexpr const char* kInterface = R"(
<node>
  <interface name="org.gnome.SessionManager">
    <method name="Inhibit">
      <arg type="s" name="app_id" direction="in"/>
      <arg type="u" name="toplevel_xid" direction="in"/>
      <arg type="s" name="reason" direction="in"/>
      <arg type="u" name="flags" direction="in"/>
      <arg type="u" name="inhibit_cookie" direction="out"/>
    </method>
    <method name="Uninhibit">
      <arg type="u" name="inhibit_cookie" direction="in"/>
    </method>
    <method name="IsInhibited">
      <arg type="u" name="flags" direction="in"/>
      <arg type="b" name="is_inhibited" direction="out"/>
    </method>
  </interface>
</node>)";

// Shared state for every callback, passed as user data; it lives on main's stack for as long as
// the loop runs.
struct Fake {
  FILE* log = nullptr;
  char** program = nullptr;
  GMainLoop* loop = nullptr;
  // Cookies start from zero and are raised before use, so the first Inhibit gets 1 and the second
  // gets 2.
  guint lastCookie = 0;
  guint held = 0;
  // Returned by main unless the child's exit replaces it, so a failed spawn or a lost name ends
  // with status 1.
  int status = 1;
};

void record(Fake& fake, const std::string& line) {
  // Flushing after each line lets a reader of LOG see each call while this process is still
  // running.
  std::fputs((line + "\n").c_str(), fake.log);
  std::fflush(fake.log);
}

void onCall(GDBusConnection*, const char*, const char*, const char*, const char* method, GVariant* parameters,
            GDBusMethodInvocation* invocation, gpointer data) {
  auto& fake = *static_cast<Fake*>(data);
  if (g_strcmp0(method, "Inhibit") == 0) {
    const char* app = nullptr;
    const char* reason = nullptr;
    guint32 window = 0;
    guint32 flags = 0;
    // The "&s" formats borrow the strings from parameters, so app and reason are valid only during
    // this call.
    g_variant_get(parameters, "(&su&su)", &app, &window, &reason, &flags);
    const guint cookie = ++fake.lastCookie;
    ++fake.held;
    record(fake, "Inhibit " + std::to_string(cookie) + " flags=" + std::to_string(flags) + " app=" + app +
                     " reason=" + reason);
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", cookie));
  } else if (g_strcmp0(method, "Uninhibit") == 0) {
    guint32 cookie = 0;
    g_variant_get(parameters, "(u)", &cookie);
    // The cookie is not matched against issued ones: any Uninhibit lowers the count by one, never
    // below zero.
    fake.held -= fake.held > 0 ? 1 : 0;
    record(fake, "Uninhibit " + std::to_string(cookie));
    g_dbus_method_invocation_return_value(invocation, nullptr);
  } else {
    // Only IsInhibited reaches this branch, since it is the only other method declared; it reports
    // whether any Inhibit is still held.
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(b)", fake.held > 0));
  }
}

void onChildExit(GPid pid, gint status, gpointer data) {
  auto& fake = *static_cast<Fake*>(data);
  g_spawn_close_pid(pid);
  // A normal exit passes its code through; a signal gives 128 plus its number, so SIGTERM (15)
  // gives 143.
  fake.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  g_main_loop_quit(fake.loop);
}

void onNameAcquired(GDBusConnection*, const char*, gpointer data) {
  auto& fake = *static_cast<Fake*>(data);
  GPid child = 0;
  GError* error = nullptr;
  // G_SPAWN_DO_NOT_REAP_CHILD is needed for g_child_watch_add to collect the status; without
  // G_SPAWN_SEARCH_PATH, PROGRAM must be a path.
  if (!g_spawn_async(nullptr, fake.program, nullptr,
                     static_cast<GSpawnFlags>(G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_CHILD_INHERITS_STDIN),
                     nullptr, nullptr, &child, &error)) {
    std::fprintf(stderr, "fake session manager: cannot start %s: %s\n", fake.program[0], error->message);
    g_error_free(error);
    g_main_loop_quit(fake.loop);
    return;
  }
  g_child_watch_add(child, onChildExit, &fake);
}

// Called when the bus cannot be reached or another owner already holds the name, since no
// replacement flags are given.
void onNameLost(GDBusConnection*, const char* name, gpointer data) {
  auto& fake = *static_cast<Fake*>(data);
  std::fprintf(stderr, "fake session manager: no session bus, or %s is taken\n", name);
  g_main_loop_quit(fake.loop);
}

}  // namespace

int main(int argc, char** argv) {
  // Setup errors exit with 2, which keeps them apart from the default status 1.
  if (argc < 3) {
    std::fputs("usage: fake_session_manager LOG PROGRAM [ARGUMENTS...]\n", stderr);
    return 2;
  }
  Fake fake;
  fake.log = std::fopen(argv[1], "w");
  if (!fake.log) {
    std::perror(argv[1]);
    return 2;
  }
  // argv is null-terminated, so argv + 2 is the null-terminated vector that g_spawn_async expects.
  fake.program = argv + 2;
  fake.loop = g_main_loop_new(nullptr, FALSE);

  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) {
    std::fprintf(stderr, "fake session manager: %s\n", error->message);
    return 2;
  }
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kInterface, nullptr);
  const GDBusInterfaceVTable table = {onCall, nullptr, nullptr, {}};
  // The object is registered before the name is requested, so calls that arrive right after
  // acquisition find a handler.
  g_dbus_connection_register_object(bus, "/org/gnome/SessionManager", node->interfaces[0], &table, &fake,
                                    nullptr, nullptr);
  const guint owner =
      g_bus_own_name_on_connection(bus, "org.gnome.SessionManager", G_BUS_NAME_OWNER_FLAGS_NONE,
                                   onNameAcquired, onNameLost, &fake, nullptr);
  g_main_loop_run(fake.loop);

  g_bus_unown_name(owner);
  g_dbus_node_info_unref(node);
  g_object_unref(bus);
  g_main_loop_unref(fake.loop);
  std::fclose(fake.log);
  return fake.status;
}
