#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "account/hub_client.h"
#include "account/hub_config.h"
#include "common/json.h"
#include "common/result.h"
#include "platform/main_loop_only.h"
#include "platform/secret_store.h"

namespace lokka {

// The user's hub account as this computer knows it: where the hub is, and
// who is signed in with which token. Token and identity live in the secret
// store under `service`, never in a file. Main loop only; the hub requests it
// hands out block and must run away from it.
class Account {
 public:
  // The id of the hub's storage in the server list.
  static constexpr const char* kServerId = "hub-account";

  // Signed in at once when a token is stored and the hub is known.
  Account(SecretStore& secrets, std::string service, std::optional<HubConfig> config);
  Account(const Account&) = delete;
  Account& operator=(const Account&) = delete;

  const std::optional<HubConfig>& config() const {
    loopOnly_.check();
    return config_;
  }
  // The identity shown as signed in; nothing when signed out.
  const std::optional<std::string>& signedInAs() const {
    loopOnly_.check();
    return login_;
  }
  bool signedIn() const {
    loopOnly_.check();
    return hub_ != nullptr;
  }

  // One sign-in's request to the hub. Running it derives the key and waits
  // for the hub: off the main loop only. It touches nothing of the account.
  struct SignInRequest {
    std::shared_ptr<HubClient> client;
    std::string login;  // trimmed and lower-cased
    std::string password;
    std::optional<std::string> invite;  // registration when present, even ""

    Result<HubSession> operator()() const;
  };
  // "Сервер не настроен в этой сборке" when no hub is known.
  Result<SignInRequest> beginSignIn(std::string_view login, std::string password,
                                    std::optional<std::string> invite) const;
  // Signs in with the answer of a finished request, replacing any earlier
  // sign-in; gives the identity.
  std::string finishSignIn(const SignInRequest& request, const HubSession& session);
  // Signed out at once, whatever becomes of the hub; gives the request that
  // ends the old session on the hub (nothing when nobody was signed in), to
  // be sent off the main loop and its outcome ignored.
  std::function<void()> signOut();

  // The hub's storage as a server record ("servers.save" arguments): the hub
  // address without surrounding "/" followed by "/dav/", the identity, the
  // password as typed and the hub's pin. Needs a known hub.
  Json storageServer(const std::string& identity, const std::string& password) const;

 private:
  MainLoopOnly loopOnly_;
  SecretStore& secrets_;
  std::string service_;
  std::optional<HubConfig> config_;
  std::shared_ptr<const HubClient> hub_;
  std::optional<std::string> login_;
};

}  // namespace lokka
