/*
 * Keeps secrets either in a map keyed by (service, account) or in the desktop Secret Service,
 * through libsecret's synchronous calls. SystemSecretStore connects lazily, on its first call; if
 * that fails, every later call goes to its in-memory fallback instead. Each libsecret call builds
 * a temporary attribute table from the two strings and discards any GError, so failures show only
 * as a missing secret or a lost write.
 */
#include "platform/secret_store.h"

#include <libsecret/secret.h>

namespace lokka {

std::optional<std::string> MemorySecretStore::find(const std::string& service, const std::string& account) {
  auto it = secrets_.find({service, account});
  if (it == secrets_.end()) {
    return std::nullopt;
  }
  return it->second;
}

void MemorySecretStore::save(const std::string& service, const std::string& account,
                             const std::string& secret) {
  // Assigning through operator[] overwrites an earlier secret for the same pair.
  secrets_[{service, account}] = secret;
}

void MemorySecretStore::erase(const std::string& service, const std::string& account) {
  // Erasing an absent pair does nothing.
  secrets_.erase({service, account});
}

namespace {

// Items match on the two attributes alone, like secret-tool's, whatever schema wrote them.
const SecretSchema kSchema = {
    "app.quorvel.Lokka.Secret",
    SECRET_SCHEMA_DONT_MATCH_NAME,
    {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING}, {"account", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, {}}},
    0,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr};

// The table borrows the keys and the callers' string buffers without copying them, so it must not
// outlive the strings passed in.
struct Attributes {
  Attributes(const std::string& service, const std::string& account)
      : table(g_hash_table_new(g_str_hash, g_str_equal)) {
    g_hash_table_insert(table, const_cast<char*>("service"), const_cast<char*>(service.c_str()));
    g_hash_table_insert(table, const_cast<char*>("account"), const_cast<char*>(account.c_str()));
  }
  ~Attributes() { g_hash_table_unref(table); }
  Attributes(const Attributes&) = delete;
  Attributes& operator=(const Attributes&) = delete;

  GHashTable* table;
};

// Frees an error that the caller drops; null is allowed.
void ignore(GError* error) {
  if (error) {
    g_error_free(error);
  }
}

}  // namespace

struct SystemSecretStore::Connection {
  explicit Connection(SecretService* s) : service(s) {}
  ~Connection() { g_object_unref(service); }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  SecretService* service;
};

SystemSecretStore::SystemSecretStore() = default;
SystemSecretStore::~SystemSecretStore() = default;

SystemSecretStore::Connection* SystemSecretStore::connection() {
  // tried_ makes the connection attempt happen only once, whether or not it succeeded, so a
  // missing service costs a single round trip.
  if (!tried_) {
    tried_ = true;
    GError* error = nullptr;
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
    ignore(error);
    if (service) {
      connection_ = std::make_unique<Connection>(service);
    }
  }
  return connection_.get();
}

bool SystemSecretStore::connected() { return connection() != nullptr; }

std::optional<std::string> SystemSecretStore::find(const std::string& service, const std::string& account) {
  Connection* bus = connection();
  if (!bus) {
    return fallback_.find(service, account);
  }
  Attributes attributes(service, account);
  GError* error = nullptr;
  // No SECRET_SEARCH_UNLOCK: a locked keyring reads as no secret rather than a prompt that freezes the
  // window.
  GList* items = secret_service_search_sync(bus->service, &kSchema, attributes.table,
                                            SECRET_SEARCH_LOAD_SECRETS, nullptr, &error);
  ignore(error);
  std::optional<std::string> found;
  // Only the first item that carries a secret is used; later matches are ignored.
  for (GList* it = items; it && !found; it = it->next) {
    SecretValue* value = secret_item_get_secret(SECRET_ITEM(it->data));
    if (!value) {
      continue;
    }
    gsize length = 0;
    const gchar* bytes = secret_value_get(value, &length);
    // Invalid UTF-8 bytes are replaced, so the result is always valid text.
    gchar* text = g_utf8_make_valid(bytes, static_cast<gssize>(length));
    found = std::string(text);
    g_free(text);
    secret_value_unref(value);
  }
  g_list_free_full(items, g_object_unref);
  return found;
}

void SystemSecretStore::save(const std::string& service, const std::string& account,
                             const std::string& secret) {
  Connection* bus = connection();
  if (!bus) {
    fallback_.save(service, account, secret);
    return;
  }
  Attributes attributes(service, account);
  SecretValue* value = secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain");
  // The label is what keyring managers display; for example, service "sync" and account "main"
  // give "sync: main".
  std::string label = service + ": " + account;
  GError* error = nullptr;
  // Storing under the same attributes updates a matching item in the default collection instead of
  // adding another.
  secret_service_store_sync(bus->service, &kSchema, attributes.table, SECRET_COLLECTION_DEFAULT,
                            label.c_str(), value, nullptr, &error);
  ignore(error);
  secret_value_unref(value);
}

void SystemSecretStore::erase(const std::string& service, const std::string& account) {
  Connection* bus = connection();
  if (!bus) {
    fallback_.erase(service, account);
    return;
  }
  Attributes attributes(service, account);
  GError* error = nullptr;
  // Removes every item that matches both attributes.
  secret_service_clear_sync(bus->service, &kSchema, attributes.table, nullptr, &error);
  ignore(error);
}

}  // namespace lokka
