#pragma once

#include <functional>
#include <optional>
#include <string>

#include "account/account.h"
#include "common/json.h"
#include "common/result.h"
#include "engine/environment.h"
#include "engine/lifetime.h"
#include "platform/main_loop.h"
#include "platform/main_loop_only.h"
#include "platform/secret_store.h"

namespace lokka {

// The hub account inside the engine: the account's hub requests (with their
// slow key derivation) run on a background thread, and their outcome comes
// back through the main loop. Main loop only.
class AccountPart {
 public:
  AccountPart(MainLoop& loop, SecretStore& secrets, const Environment& environment);
  AccountPart(const AccountPart&) = delete;
  AccountPart& operator=(const AccountPart&) = delete;

  // Logs in, or registers when `invite` is given (even ""). On success `done`
  // gets the hub storage's server record to save; on failure the hub's error,
  // and the account stays as it was. Not called once this part is gone.
  void signIn(const std::string& login, const std::string& password, std::optional<std::string> invite,
              std::function<void(Result<Json>)> done);
  // Signed out at once; the hub is told in the background, and its answer,
  // or the lack of one, changes nothing.
  void signOut();

  // Whether somebody is signed in, as exactly this identity.
  bool signedInAs(const std::string& identity) const {
    return account_.signedIn() && account_.signedInAs() == identity;
  }

  // The snapshot's "account" (the identity or null) and "hubReady".
  Json identityJson() const;
  bool hubReady() const {
    loopOnly_.check();
    return account_.config().has_value();
  }

 private:
  MainLoopOnly loopOnly_;
  MainLoop& loop_;
  Account account_;
  Lifetime lifetime_;
};

}  // namespace lokka
