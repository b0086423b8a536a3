#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/json.h"
#include "common/result.h"
#include "engine/config.h"
#include "engine/lifetime.h"
#include "engine/remote_clients.h"
#include "engine/server_fields.h"
#include "platform/main_loop.h"
#include "platform/main_loop_only.h"
#include "platform/secret_store.h"

namespace lokka {

// The saved servers, their passwords in the keychain, and one client per
// server, made on first use and dropped when its settings change. Main loop only.
class ServerDirectory {
 public:
  // `saved` is called after every change of the records, to store and show them.
  ServerDirectory(MainLoop& loop, SecretStore& secrets, RemoteClientFactory& factory,
                  std::string passwordService, std::vector<ServerConfig> servers,
                  std::function<void()> saved);
  ServerDirectory(const ServerDirectory&) = delete;
  ServerDirectory& operator=(const ServerDirectory&) = delete;

  const std::vector<ServerConfig>& list() const {
    loopOnly_.check();
    return servers_;
  }
  // The record with this id, or nothing; valid until the list next changes.
  const ServerConfig* find(const std::string& id) const;
  // The page's save: adds or replaces a record by its id (a new id when none
  // is given) and gives the id. Without a new password the stored one stays
  // only when the address is the same place as before. The hub's storage is
  // refused: only a sign-in sets it.
  Result<std::string> save(const ServerFields& fields);
  // The sign-in's save of the hub's storage, by the same rules.
  void saveAccount(const ServerFields& server);
  // The record, its password and its client.
  void remove(const std::string& id);
  std::string password(const std::string& id);
  // The one client of a server; "Сервер не найден" for an unknown id.
  Result<std::shared_ptr<RemoteClient>> client(const std::string& id);
  // Tries the settings with a client of its own; the reply says how it went and never fails.
  void test(const ServerFields& fields, std::function<void(Json)> done);
  // The list as the page sees it.
  Json json() const;

  // The hub's storage takes the hub's strict pin; every other server the user's.
  static PinRule pinRule(const std::string& id);

 private:
  MainLoopOnly loopOnly_;
  std::string store(const ServerFields& fields);

  MainLoop& loop_;
  SecretStore& secrets_;
  RemoteClientFactory& factory_;
  std::string passwordService_;
  std::vector<ServerConfig> servers_;
  std::function<void()> saved_;
  std::map<std::string, std::shared_ptr<RemoteClient>> clients_;
  Lifetime lifetime_;
};

}  // namespace lokka
