/*
 * Takes a logind idle-and-sleep lock asynchronously: hold returns at once, while the system bus is
 * fetched and Inhibit is called from callbacks. The lock is a file descriptor kept in a LockState
 * shared by the hold and the pending calls. Dropping the hold closes the descriptor and marks the
 * state released, so a reply that arrives later is closed instead of kept.
 */
#include "platform/inhibitor.h"

#include <gio/gio.h>
#include <gio/gunixfdlist.h>

#include "common/app.h"
#include "common/unique_fd.h"

namespace lokka {

namespace {

// Shared with the pending D-Bus call: the lock may arrive after the hold was dropped.
struct LockState {
  UniqueFd lock;
  bool released = false;
};

class LogindHold final : public Inhibitor::Hold {
 public:
  explicit LogindHold(std::shared_ptr<LockState> state) : state_(std::move(state)) {}
  ~LogindHold() override {
    state_->released = true;
    state_->lock.reset();
  }

 private:
  std::shared_ptr<LockState> state_;
};

void onInhibit(GObject* source, GAsyncResult* result, gpointer data) {
  // data is a heap copy of the shared_ptr made for this call, deleted at the end, so the state
  // lives until the reply is handled.
  auto* state = static_cast<std::shared_ptr<LockState>*>(data);
  GUnixFDList* fds = nullptr;
  GVariant* reply =
      g_dbus_connection_call_with_unix_fd_list_finish(G_DBUS_CONNECTION(source), &fds, result, nullptr);
  if (reply && fds) {
    gint index = -1;
    g_variant_get(reply, "(h)", &index);
    UniqueFd lock(g_unix_fd_list_get(fds, index, nullptr));
    if (!(*state)->released) {
      (*state)->lock = std::move(lock);
    }
  }
  if (reply) {
    g_variant_unref(reply);
  }
  if (fds) {
    g_object_unref(fds);
  }
  delete state;
}

struct Request {
  std::shared_ptr<LockState> state;
  std::string reason;
};

void onSystemBus(GObject*, GAsyncResult* result, gpointer data) {
  auto* request = static_cast<Request*>(data);
  GDBusConnection* bus = g_bus_get_finish(result, nullptr);
  // Without a bus, or once the hold is gone, Inhibit is never called.
  if (!bus || request->state->released) {
    if (bus) {
      g_object_unref(bus);
    }
    delete request;
    return;
  }
  g_dbus_connection_call_with_unix_fd_list(
      bus, "org.freedesktop.login1", "/org/freedesktop/login1", "org.freedesktop.login1.Manager", "Inhibit",
      g_variant_new("(ssss)", "idle:sleep", kAppName, request->reason.c_str(), "block"),
      G_VARIANT_TYPE("(h)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, &onInhibit,
      new std::shared_ptr<LockState>(request->state));
  g_object_unref(bus);
  delete request;
}

}  // namespace

std::unique_ptr<Inhibitor::Hold> LogindInhibitor::hold(const std::string& reason) {
  loopOnly_.check();
  auto state = std::make_shared<LockState>();
  g_bus_get(G_BUS_TYPE_SYSTEM, nullptr, &onSystemBus, new Request{state, reason});
  return std::make_unique<LogindHold>(state);
}

}  // namespace lokka
