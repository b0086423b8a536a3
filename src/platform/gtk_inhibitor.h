#pragma once

#include <gtk/gtk.h>

#include "platform/inhibitor.h"

namespace lokka {

// The window's way to keep the computer awake: gtk_application_inhibit (idle
// and suspend), which asks the desktop's session manager or portal. Main loop
// only; an application that is gone or a refused inhibit holds nothing.
class GtkInhibitor final : public Inhibitor {
 public:
  explicit GtkInhibitor(GtkApplication* application);
  ~GtkInhibitor() override;
  GtkInhibitor(const GtkInhibitor&) = delete;
  GtkInhibitor& operator=(const GtkInhibitor&) = delete;

  std::unique_ptr<Hold> hold(const std::string& reason) override;

  // How many holds are in force; tests read it.
  int holds() const { return holds_; }

 private:
  class GtkHold;

  GWeakRef application_;
  int holds_ = 0;
};

}  // namespace lokka
