#include "engine/server_directory.h"

#include <glib.h>

#include <algorithm>
#include <memory>

#include "engine/messages.h"
#include "engine/server_address.h"
#include "platform/random_id.h"

namespace lokka {

namespace {

// The parts of an address that decide where a password goes: scheme, host,
// port (the scheme's own when none is written) and decoded path without its
// trailing "/".
struct AddressKey {
  std::string scheme;
  std::string host;
  int port = -1;
  std::string path;

  bool operator==(const AddressKey&) const = default;
};

std::optional<AddressKey> addressKey(const std::string& address) {
  if (!addressHost(address)) {
    return std::nullopt;
  }
  std::unique_ptr<GUri, decltype(&g_uri_unref)> uri(g_uri_parse(address.c_str(), G_URI_FLAGS_NONE, nullptr),
                                                    &g_uri_unref);
  if (!uri) {
    return std::nullopt;
  }
  AddressKey key;
  key.scheme = g_uri_get_scheme(uri.get());
  std::unique_ptr<char, decltype(&g_free)> host(g_ascii_strdown(g_uri_get_host(uri.get()), -1), &g_free);
  key.host = host.get();
  key.port = g_uri_get_port(uri.get());
  if (key.port == -1) {
    key.port = key.scheme == "https" ? 443 : key.scheme == "http" ? 80 : -1;
  }
  const char* path = g_uri_get_path(uri.get());
  // An encoded "/" is part of a name, not a separator: such a path is compared as written.
  std::unique_ptr<char, decltype(&g_free)> decoded(g_uri_unescape_string(path, "/"), &g_free);
  key.path = decoded ? decoded.get() : path;
  while (key.path.ends_with('/')) {
    key.path.pop_back();
  }
  return key;
}

// Whether `typed` names the same place as the saved `address`.
bool sameAddress(const std::string& typed, const std::string& address) {
  auto a = addressKey(typed);
  return a && a == addressKey(address);
}

constexpr const char* kHubServerId = "hub-account";

Json serverObject(const ServerConfig& server) {
  return {{"id", server.id},     {"name", server.name},           {"url", server.url},
          {"user", server.user}, {"pinned", !server.pin.empty()}, {"account", server.id == kHubServerId}};
}

}  // namespace

ServerDirectory::ServerDirectory(MainLoop& loop, SecretStore& secrets, RemoteClientFactory& factory,
                                 std::string passwordService, std::vector<ServerConfig> servers,
                                 std::function<void()> saved)
    : loop_(loop),
      secrets_(secrets),
      factory_(factory),
      passwordService_(std::move(passwordService)),
      servers_(std::move(servers)),
      saved_(std::move(saved)) {}

Result<std::shared_ptr<RemoteClient>> ServerDirectory::client(const std::string& id) {
  loopOnly_.check();
  if (auto cached = clients_.find(id); cached != clients_.end()) {
    return cached->second;
  }
  auto server = std::find_if(servers_.begin(), servers_.end(), [&](const auto& s) { return s.id == id; });
  if (server == servers_.end() || !addressHost(server->url)) {
    return Error::failure(messages::kServerNotFound);
  }
  auto client = factory_.make(server->url, server->user, password(id), server->pin, pinRule(id));
  clients_[id] = client;
  return client;
}

void ServerDirectory::test(const ServerFields& fields, std::function<void(Json)> done) {
  loopOnly_.check();
  std::string url = trimBlanks(fields.url);
  if (!isServerAddress(url)) {
    done({{"ok", false}, {"message", messages::kAddressScheme}});
    return;
  }
  // A stored password goes only to the address it was saved for: a test of
  // another address with a saved server's id must not carry it there.
  std::string secret = fields.password;
  std::string pin = fields.pin;
  PinRule rule = PinRule::admitsRefused;
  if (const auto& id = fields.id) {
    const ServerConfig* saved = find(*id);
    if (saved && sameAddress(url, saved->url)) {
      if (secret.empty()) {
        secret = password(*id);
      }
      // The hub's storage keeps the hub's pin and rule, whatever the page sends.
      if (*id == kHubServerId) {
        pin = saved->pin;
        rule = pinRule(*id);
      }
    }
  }
  // A client made for the test only: it never enters the cache.
  std::shared_ptr<RemoteClient> client = factory_.make(url, fields.user, secret, pin, rule);
  loop_.background(
      Lane::request("test " + url), [client] { return client->check(); },
      lifetime_.guard([done = std::move(done)](Result<std::optional<int64_t>> outcome) {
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

const ServerConfig* ServerDirectory::find(const std::string& id) const {
  loopOnly_.check();
  auto found = std::find_if(servers_.begin(), servers_.end(), [&](const auto& s) { return s.id == id; });
  return found == servers_.end() ? nullptr : &*found;
}

PinRule ServerDirectory::pinRule(const std::string& id) {
  return id == kHubServerId ? PinRule::alone : PinRule::admitsRefused;
}

std::string ServerDirectory::password(const std::string& id) {
  loopOnly_.check();
  return secrets_.find(passwordService_, id).value_or("");
}

Result<std::string> ServerDirectory::save(const ServerFields& fields) {
  loopOnly_.check();
  if (fields.id == kHubServerId) {
    return Error::failure(messages::kAccountServerFixed);
  }
  return store(fields);
}

void ServerDirectory::saveAccount(const ServerFields& server) {
  loopOnly_.check();
  store(server);
}

std::string ServerDirectory::store(const ServerFields& fields) {
  std::string url = trimBlanks(fields.url);
  if (!url.ends_with('/')) {
    url += '/';
  }
  std::string id = fields.id.value_or(randomUuid());
  std::string name = fields.name;
  if (name.empty()) {
    name = addressHost(url).value_or(messages::kServerFallbackName);
  }
  ServerConfig server{id, name, url, fields.user, fields.pin};
  auto existing = std::find_if(servers_.begin(), servers_.end(), [&](const auto& s) { return s.id == id; });
  const bool samePlace = existing != servers_.end() && sameAddress(url, existing->url);
  if (existing != servers_.end()) {
    *existing = std::move(server);
  } else {
    servers_.push_back(std::move(server));
  }
  if (!fields.password.empty()) {
    secrets_.save(passwordService_, id, fields.password);
  } else if (!samePlace) {
    // As in a test: the stored password was given for another address (or
    // for a record that is gone) and must not follow the record elsewhere.
    secrets_.erase(passwordService_, id);
  }
  clients_.erase(id);
  saved_();
  return id;
}

void ServerDirectory::remove(const std::string& id) {
  loopOnly_.check();
  std::erase_if(servers_, [&](const ServerConfig& server) { return server.id == id; });
  secrets_.erase(passwordService_, id);
  clients_.erase(id);
  saved_();
}

Json ServerDirectory::json() const {
  loopOnly_.check();
  Json list = Json::array();
  for (const auto& server : servers_) {
    list.push_back(serverObject(server));
  }
  return list;
}

}  // namespace lokka
