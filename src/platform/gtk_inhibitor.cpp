/*
 * Holds GTK inhibits of idle and suspend, each tied to a GtkHold that withdraws its inhibit when
 * destroyed. The inhibitor keeps only a weak reference to the application. Each hold takes a
 * strong one and releases it when destroyed, and changes the inhibitor's count, so holds must not
 * outlive the inhibitor.
 */
#include "platform/gtk_inhibitor.h"

namespace lokka {

class GtkInhibitor::GtkHold final : public Inhibitor::Hold {
 public:
  GtkHold(GtkInhibitor& owner, GtkApplication* application, guint cookie)
      : owner_(owner), application_(application), cookie_(cookie) {
    ++owner_.holds_;
  }
  ~GtkHold() override {
    --owner_.holds_;
    // A cookie of 0 means the inhibit was refused; such a hold still counts and still drops its
    // reference.
    if (cookie_ != 0) {
      gtk_application_uninhibit(application_, cookie_);
    }
    g_object_unref(application_);
  }
  GtkHold(const GtkHold&) = delete;
  GtkHold& operator=(const GtkHold&) = delete;

 private:
  GtkInhibitor& owner_;
  GtkApplication* application_;
  guint cookie_;
};

GtkInhibitor::GtkInhibitor(GtkApplication* application) { g_weak_ref_init(&application_, application); }

GtkInhibitor::~GtkInhibitor() { g_weak_ref_clear(&application_); }

std::unique_ptr<Inhibitor::Hold> GtkInhibitor::hold(const std::string& reason) {
  auto* application = static_cast<GtkApplication*>(g_weak_ref_get(&application_));
  if (!application) {
    return nullptr;
  }
  const auto flags =
      static_cast<GtkApplicationInhibitFlags>(GTK_APPLICATION_INHIBIT_IDLE | GTK_APPLICATION_INHIBIT_SUSPEND);
  guint cookie = gtk_application_inhibit(application, gtk_application_get_active_window(application), flags,
                                         reason.c_str());
  return std::make_unique<GtkHold>(*this, application, cookie);
}

}  // namespace lokka
