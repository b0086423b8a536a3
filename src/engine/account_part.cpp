#include "engine/account_part.h"

#include "account/messages.h"
#include "engine/engine.h"
#include "engine/server_address.h"

namespace lokka {

namespace {

// The hub's requests share a few request threads, so a hub that stalls holds no more.
Lane hubLane() { return Lane::request("hub"); }

}  // namespace

AccountPart::AccountPart(MainLoop& loop, SecretStore& secrets, const Environment& environment)
    : loop_(loop),
      account_(secrets, environment.accountService,
               findHubConfig(environment.hubUrl, environment.resources)) {}

void AccountPart::signIn(const std::string& login, const std::string& password,
                         std::optional<std::string> invite, std::function<void(Result<Json>)> done) {
  loopOnly_.check();
  auto request = account_.beginSignIn(login, password, std::move(invite));
  if (!request) {
    done(request.error());
    return;
  }
  loop_.background(
      hubLane(), [request = request.value()] { return request(); },
      lifetime_.guard(
          [this, request = request.value(), password, done = std::move(done)](Result<HubSession> session) {
            if (!session) {
              done(session.error());
              return;
            }
            std::string identity = account_.finishSignIn(request, session.value());
            done(account_.storageServer(identity, password));
          }));
}

void AccountPart::signOut() {
  loopOnly_.check();
  if (auto logout = account_.signOut()) {
    loop_.spawn(std::move(logout), hubLane());
  }
}

Json AccountPart::identityJson() const {
  loopOnly_.check();
  const auto& login = account_.signedInAs();
  return login ? Json(*login) : Json(nullptr);
}

// The engine's side: the hub's storage joins the servers on sign-in and
// leaves them, with its backup jobs, on sign-out.

namespace {

// The account's storage record as the servers take it; members of another type read as absent.
ServerFields storageFields(const Json& server) {
  auto text = [&](const char* key) -> std::optional<std::string> {
    auto it = server.find(key);
    return it != server.end() && it->is_string() ? std::optional(it->get<std::string>()) : std::nullopt;
  };
  return {.id = text("id"),
          .name = text("name").value_or(""),
          .url = text("url").value_or(""),
          .user = text("user").value_or(""),
          .password = text("password").value_or(""),
          .pin = text("pin").value_or("")};
}

// Whether a saved storage record belongs to the identity and hub of a new sign-in's record.
bool sameOwner(const ServerConfig& saved, const ServerFields& server) {
  return saved.user == server.user && saved.url == trimBlanks(server.url);
}

}  // namespace

void Engine::signIn(const std::string& login, const std::string& password, std::optional<std::string> invite,
                    std::function<void(Result<void>)> done) {
  account_.signIn(login, password, std::move(invite), [this, done = std::move(done)](Result<Json> server) {
    if (!server) {
      done(server.error());
      return;
    }
    // Jobs made for another account would upload into this one and mirror
    // away its files: they go, with their runs, as at sign-out.
    ServerFields storage = storageFields(server.value());
    if (const ServerConfig* saved = servers_.find(Account::kServerId); saved && !sameOwner(*saved, storage)) {
      removeServer(Account::kServerId);
    }
    servers_.saveAccount(storage);
    update();
    done(Result<void>::success());
  });
}

Result<void> Engine::accountGate(const std::string& server) const {
  if (server != Account::kServerId) {
    return Result<void>::success();
  }
  const ServerConfig* storage = servers_.find(server);
  if (storage && !account_.signedInAs(storage->user)) {
    return Error::failure(accountmessage::kSignInAgain);
  }
  return Result<void>::success();
}

void Engine::signOut() {
  account_.signOut();
  removeServer(Account::kServerId);
  update();
}

}  // namespace lokka
