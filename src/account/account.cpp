/*
 * Keeps the hub sign-in state: the token and login sit in the secret store under the service name,
 * while hub_ and login_ mirror them in memory. Sign-in runs in three steps. beginSignIn, on the
 * main loop, builds a request that owns a fresh client. The request runs elsewhere and either
 * registers or logs in. finishSignIn, back on the main loop, hands the token to that client,
 * stores token and email, and adopts the client. signOut clears both stores at once.
 */
#include "account/account.h"

#include "account/auth_key.h"
#include "account/device_name.h"
#include "account/messages.h"

namespace lokka {

namespace {

constexpr const char* kTokenItem = "token";
constexpr const char* kLoginItem = "login";

// Spaces and tabs only: a line break in a login is the user's to see.
std::string_view trimSpacesAndTabs(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) {
    return {};
  }
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

}  // namespace

Account::Account(SecretStore& secrets, std::string service, std::optional<HubConfig> config)
    : secrets_(secrets), service_(std::move(service)), config_(std::move(config)) {
  // The login is read only when both a token and a hub config exist; otherwise the account starts
  // signed out, even if a login item is stored.
  auto token = secrets_.find(service_, kTokenItem);
  if (token && config_) {
    hub_ = std::make_shared<HubClient>(config_->url, config_->fingerprint, *token);
    login_ = secrets_.find(service_, kLoginItem);
  }
}

Result<Account::SignInRequest> Account::beginSignIn(std::string_view login, std::string password,
                                                    std::optional<std::string> invite) const {
  loopOnly_.check();
  if (!config_) {
    return Error::failure(accountmessage::kNotSetUp);
  }
  // The client starts without a token, which finishSignIn adds later; the login is trimmed of
  // spaces and tabs, then lower-cased.
  return SignInRequest{std::make_shared<HubClient>(config_->url, config_->fingerprint),
                       unicodeLowerCase(trimSpacesAndTabs(login)), std::move(password), std::move(invite)};
}

Result<HubSession> Account::SignInRequest::operator()() const {
  const std::string device = deviceName();
  return invite ? client->registerAccount(login, password, *invite, device)
                : client->login(login, password, device);
}

std::string Account::finishSignIn(const SignInRequest& request, const HubSession& session) {
  loopOnly_.check();
  // The token goes onto the request's own client before it becomes hub_. The identity saved and
  // returned is the hub's email, not the typed login.
  request.client->setToken(session.token);
  secrets_.save(service_, kTokenItem, session.token);
  secrets_.save(service_, kLoginItem, session.email);
  hub_ = request.client;
  login_ = session.email;
  return session.email;
}

std::function<void()> Account::signOut() {
  std::function<void()> logout;
  if (hub_) {
    // The lambda holds its own copy of the shared pointer, so the client outlives the hub_.reset()
    // below.
    logout = [hub = hub_] { static_cast<void>(hub->raw("POST", "/v1/logout", std::nullopt)); };
  }
  secrets_.erase(service_, kTokenItem);
  secrets_.erase(service_, kLoginItem);
  hub_.reset();
  login_.reset();
  return logout;
}

Json Account::storageServer(const std::string& identity, const std::string& password) const {
  loopOnly_.check();
  std::string_view address = config_ ? std::string_view(config_->url) : std::string_view();
  while (address.starts_with('/')) {
    address.remove_prefix(1);
  }
  while (address.ends_with('/')) {
    address.remove_suffix(1);
  }
  return {{"id", kServerId},
          {"name", accountmessage::kHubServerName},
          {"url", std::string(address) + "/dav/"},
          {"user", identity},
          {"password", password},
          {"pin", config_ ? config_->fingerprint : std::string()}};
}

}  // namespace lokka
