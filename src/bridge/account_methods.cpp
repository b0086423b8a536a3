#include "bridge/methods.h"
#include "engine/engine.h"

namespace lokka {

namespace {

// The hub's answer arrives later: a login or registration replies null once
// the hub's storage is saved, or the hub's error.
Method signInRow(bool registration) {
  return asyncRow([registration](MethodContext& c, const Args& a, Answer done) {
    std::optional<std::string> invite;
    if (registration) {
      invite = a.text("invite");  // even "" asks for a registration
    }
    c.engine.signIn(a.text("login"), a.text("password"), std::move(invite),
                    [done = std::move(done)](const Result<void>& outcome) { done(nullOr(outcome)); });
  });
}

}  // namespace

void addAccountMethods(MethodTable& table) {
  table.emplace("account.login", signInRow(false));
  table.emplace("account.register", signInRow(true));
  table.emplace("account.logout", syncRow([](MethodContext& c, const Args&) -> Result<Json> {
                  c.engine.signOut();
                  return Json(nullptr);
                }));
}

}  // namespace lokka
