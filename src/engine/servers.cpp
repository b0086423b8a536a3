/*
 * The Engine's server records come from the page's JSON arguments. `dav` gives one cached DAV
 * client per server id, built on first use from the record and its stored password. `testServer`
 * tries typed settings with a throwaway client in the background and answers with JSON.
 * `saveServer` and `removeServer` change the records and the keychain and drop the cached client,
 * so the next `dav` call builds a new one. After each change, `persist` and `update` run.
 */
#include <algorithm>

#include "dav/dav.h"
#include "engine/engine.h"
#include "engine/server_address.h"
#include "platform/random_id.h"

namespace lokka {

namespace {

// A member of the page's arguments when it is text; anything else counts as absent.
std::optional<std::string> textMember(const Json& args, const char* key) {
  if (!args.is_object()) {
    return std::nullopt;
  }
  auto it = args.find(key);
  if (it == args.end() || !it->is_string()) {
    return std::nullopt;
  }
  return it->get<std::string>();
}

}  // namespace

Result<std::shared_ptr<DAV>> Engine::dav(const std::string& id) {
  if (auto cached = clients_.find(id); cached != clients_.end()) {
    return cached->second;
  }
  auto server = std::find_if(servers_.begin(), servers_.end(), [&](const auto& s) { return s.id == id; });
  // A record whose address has no host is answered like an unknown id.
  if (server == servers_.end() || !addressHost(server->url)) {
    return Error::failure("Сервер не найден");
  }
  auto client = std::make_shared<DAV>(server->url, server->user, password(id), server->pin);
  clients_[id] = client;
  return client;
}

void Engine::testServer(const Json& args, std::function<void(Json)> done) {
  std::string url = trimBlanks(textMember(args, "url").value_or(""));
  if (!isServerAddress(url)) {
    done({{"ok", false}, {"message", "Адрес должен начинаться с http:// или https://"}});
    return;
  }
  std::string secret = textMember(args, "password").value_or("");
  // When no password is typed but an id is given, the password stored under that id is used.
  if (auto id = textMember(args, "id"); secret.empty() && id) {
    secret = password(*id);
  }
  // A client made for the test only: it never enters the cache.
  auto client = std::make_shared<DAV>(url, textMember(args, "user").value_or(""), secret,
                                      textMember(args, "pin").value_or(""));
  // The check runs off the loop. The reply carries `free` as a number or null when the check
  // succeeds, and otherwise the error message and any certificate fingerprint, else null.
  loop_.background(Lane::request("test " + url), [client] { return client->check(); },
                   alive([done = std::move(done)](Result<std::optional<int64_t>> outcome) {
                     if (outcome) {
                       done({{"ok", true}, {"free", outcome.value() ? Json(*outcome.value()) : Json(nullptr)}});
                       return;
                     }
                     const Error& error = outcome.error();
                     done({{"ok", false},
                           {"message", error.message},
                           {"fingerprint", error.fingerprint.empty() ? Json(nullptr) : Json(error.fingerprint)}});
                   }));
}

std::string Engine::password(const std::string& id) {
  return secrets_.find(passwordService_, id).value_or("");
}

std::string Engine::saveServer(const Json& args) {
  std::string url = trimBlanks(textMember(args, "url").value_or(""));
  if (!url.ends_with('/')) {
    url += '/';
  }
  // With no id in the arguments, a fresh UUID makes this a new record.
  std::string id = textMember(args, "id").value_or(randomUuid());
  std::string name = textMember(args, "name").value_or("");
  if (name.empty()) {
    name = addressHost(url).value_or("Сервер");
  }
  ServerConfig server{id, name, url, textMember(args, "user").value_or(""), textMember(args, "pin").value_or("")};
  auto existing = std::find_if(servers_.begin(), servers_.end(), [&](const auto& s) { return s.id == id; });
  if (existing != servers_.end()) {
    *existing = std::move(server);
  } else {
    servers_.push_back(std::move(server));
  }
  // An empty or absent password leaves whatever is stored under this id as it is.
  if (auto secret = textMember(args, "password"); secret && !secret->empty()) {
    secrets_.save(passwordService_, id, *secret);
  }
  // The cached client still holds the old settings, so it is dropped.
  clients_.erase(id);
  persist();
  update();
  return id;
}

void Engine::removeServer(const std::string& id) {
  std::erase_if(servers_, [&](const ServerConfig& server) { return server.id == id; });
  // Jobs that use the server are removed with it.
  std::erase_if(jobs_, [&](const JobConfig& job) { return job.server == id; });
  secrets_.erase(passwordService_, id);
  clients_.erase(id);
  persist();
  update();
}

}  // namespace lokka
