#pragma once

#include <memory>
#include <string>

#include "platform/main_loop_only.h"

namespace lokka {

// Keeps the computer from idle sleep while work runs. A hold lasts until the
// returned object is destroyed; failing to get one is not reported.
class Inhibitor {
 public:
  class Hold {
   public:
    virtual ~Hold() = default;
  };

  virtual ~Inhibitor() = default;
  virtual std::unique_ptr<Hold> hold(const std::string& reason) = 0;
};

// systemd-logind's Inhibit("idle:sleep") on the system bus, for the headless
// mode; the lock is the file descriptor logind hands back. Main loop only;
// the call itself is asynchronous, so a missing bus or logind costs nothing.
class LogindInhibitor final : public Inhibitor {
 public:
  std::unique_ptr<Hold> hold(const std::string& reason) override;

 private:
  MainLoopOnly loopOnly_;
};

}  // namespace lokka
