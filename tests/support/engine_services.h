#pragma once

#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/remote_clients.h"
#include "platform/inhibitor.h"
#include "platform/main_loop.h"
#include "platform/secret_store.h"
#include "support/sandbox.h"

namespace lokka::test {

class FakeLoginItem final : public LoginItem {
 public:
  bool enabled() const override { return on; }
  void setEnabled(bool value) override { on = value; }
  bool on = false;
};

// Counts the holds that are alive and remembers their reasons.
class FakeInhibitor final : public Inhibitor {
 public:
  std::unique_ptr<Hold> hold(const std::string& reason) override {
    reasons.push_back(reason);
    return std::make_unique<Counted>(held);
  }
  int held = 0;
  std::vector<std::string> reasons;

 private:
  struct Counted final : Hold {
    explicit Counted(int& count) : count_(count) { ++count_; }
    ~Counted() override { --count_; }
    int& count_;
  };
};

// What an engine under test needs from the platform: the real main loop and
// stand-ins for the rest, with its files in `sandbox`.
struct EngineParts {
  Environment environment(const Sandbox& sandbox) const {
    Environment env;
    env.testMode = true;
    env.support = sandbox / "support";
    env.settingsFile = sandbox / "config/lokka.test/settings.json";
    env.passwordService = "Lokka.test";
    return env;
  }
  EngineServices services() { return EngineServices{loop, login, secrets, inhibitor, clients}; }

  GlibMainLoop loop;
  FakeLoginItem login;
  MemorySecretStore secrets;
  FakeInhibitor inhibitor;
  DavClients clients;
};

}  // namespace lokka::test
