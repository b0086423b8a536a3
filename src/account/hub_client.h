#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/json.h"
#include "common/result.h"

namespace lokka {

// What a successful sign-in or registration gives: both "" when the hub left them out.
struct HubSession {
  std::string token;
  std::string email;  // the identity shown as signed in
};

// An answer taken as it came, for requests whose outcome nobody acts on.
struct HubAnswer {
  int status = 0;  // 0 when no HTTP answer came
  Json body;
};

// What the hub's answer to `path` means: the answer object for a 2xx status,
// else the error the user sees.
Result<Json> hubOutcome(int status, std::string_view path, const Json& answer);

// The REST client of the hub. Each request is sent on its own connection,
// with a 30 s bound and an answer of at most 1 MiB, and never follows a
// redirect. The certificate check is strict: with a pin, the SHA-256 of the
// leaf alone decides (the system's trust is not asked); without one, the
// system's trust (OpenSSL's default paths, so SSL_CERT_FILE counts) and the
// host name decide. Every request blocks its thread: call it off the main
// loop. The token is set before the client is shared; after that it is const.
class HubClient {
 public:
  // `pin` in any case, or "" for none; `base` is used as written: paths are appended to its text.
  HubClient(std::string base, std::string pin, std::string token = {});

  const std::string& base() const { return base_; }
  const std::string& token() const { return token_; }
  void setToken(std::string token) { token_ = std::move(token); }

  // One JSON request; the answer object, or a refused status or no connection as an Error.
  Result<Json> call(std::string_view method, std::string_view path, const std::optional<Json>& body) const;
  // Registration with an invitation code (which may be ""); the login is sent lower-cased
  // and the password only as its derived key.
  Result<HubSession> registerAccount(std::string_view login, std::string_view password,
                                     std::string_view invite, std::string_view device) const;
  Result<HubSession> login(std::string_view login, std::string_view password, std::string_view device) const;
  // Only "/v1/logout" and paths below "/v1/sync/"; any other path is answered
  // 400 {"error": "not allowed"} without sending anything. Never fails: no
  // connection is status 0 with the error text.
  HubAnswer raw(std::string_view method, std::string_view path, const std::optional<Json>& body) const;

 private:
  struct Exchange;
  bool send(Exchange& exchange) const;
  Result<HubSession> signIn(std::string_view path, Json body) const;

  std::string base_;
  std::string pin_;
  std::string token_;
};

}  // namespace lokka
