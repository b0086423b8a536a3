// The hub account through `lokka --stdio`, with a scripted hub over TLS and a
// real Secret Service on a private bus.
#include <glib.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <mutex>

#include "account/auth_key.h"
#include "platform/secret_store.h"
#include "support/dav_servers.h"
#include "support/keyring.h"
#include "support/multistatus.h"
#include "support/process.h"
#include "support/sandbox.h"
#include "support/scripted_server.h"
#include "support/wait_for.h"

namespace lokka {
namespace {

using test::RecordedRequest;
using test::ScriptedAnswer;
using test::ScriptedServer;
using test::ScriptedTls;
using test::TestCertificates;

// Error texts the process returns, compared verbatim: one when no hub is configured, one when a
// server's certificate is not accepted.
constexpr const char* kNotSetUp = "Сервер не настроен в этой сборке";
constexpr const char* kCertificate = "Сертификат сервера не подтверждён";

// Builds the Authorization value a storage request should carry: "Basic " followed by
// "user:password" in base64.
std::string basic(const std::string& credentials) {
  gchar* encoded = g_base64_encode(reinterpret_cast<const guchar*>(credentials.data()), credentials.size());
  std::string header = std::string("Basic ") + encoded;
  g_free(encoded);
  return header;
}

// The hub as the tests script it: sign-ins succeed with a fixed token and identity.
ScriptedAnswer hubAnswer(const RecordedRequest& request) {
  if (request.target == "/v1/auth/login") {
    return ScriptedAnswer::http(200, R"({"token":"tok-login-1","email":"Ivan@Example.ru"})");
  }
  if (request.target == "/v1/auth/register") {
    // Parsed without exceptions, so a malformed body is not an object and falls through to
    // success.
    auto body = Json::parse(request.body, nullptr, false);
    if (body.is_object() && body.value("invite", "") == "bad") {
      return ScriptedAnswer::http(403, R"({"error":"no"})");
    }
    return ScriptedAnswer::http(200, R"({"token":"tok-reg-1","email":"new@example.ru"})");
  }
  return ScriptedAnswer::http(204);
}

class AccountStdio : public ::testing::Test {
 protected:
  // The fixture's hub presents a leaf signed by the test CA. Setting the bus address in this
  // process lets the test's own SystemSecretStore read the same private keyring as the child
  // processes.
  AccountStdio() {
    const auto& certificates = TestCertificates::shared();
    // The hub's certificate comes from a test CA that the processes trust through SSL_CERT_FILE.
    hub =
        std::make_unique<ScriptedServer>(hubAnswer, ScriptedTls{certificates.leafCert, certificates.leafKey});
    // "localhost" is in the certificate, so the host-name check is real.
    hubAddress = "https://localhost:" + std::to_string(hub->port());
    ::setenv("DBUS_SESSION_BUS_ADDRESS", keyring.busAddress().c_str(), 1);
  }

  // Every directory the process may write lies in the sandbox. withHub=false leaves out
  // LOKKA_HUB_URL, so the hub comes from resources or is absent.
  std::map<std::string, std::string> environment(bool withHub = true) const {
    std::map<std::string, std::string> env{{"LOKKA_SUPPORT", (sandbox / "support").string()},
                                           {"LOKKA_RESOURCES", (sandbox / "resources").string()},
                                           {"HOME", (sandbox / "home").string()},
                                           {"XDG_CONFIG_HOME", (sandbox / "config").string()},
                                           {"XDG_DATA_HOME", (sandbox / "data").string()},
                                           {"SSL_CERT_FILE", TestCertificates::shared().caCert.string()},
                                           {"DBUS_SESSION_BUS_ADDRESS", keyring.busAddress()}};
    if (withHub) {
      env["LOKKA_HUB_URL"] = hubAddress;
    }
    return env;
  }
  // Returns the reply's value, or a null Json after recording a failure, so a bad reply fails the
  // test without breaking the checks after it.
  static Json value(const std::optional<Json>& reply) {
    EXPECT_TRUE(reply && reply->contains("value")) << (reply ? reply->dump() : "no reply");
    return reply && reply->contains("value") ? (*reply)["value"] : Json();
  }
  static std::string error(const std::optional<Json>& reply) {
    EXPECT_TRUE(reply && reply->contains("error")) << (reply ? reply->dump() : "no reply");
    return reply && reply->contains("error") ? (*reply)["error"].get<std::string>() : "";
  }
  // Finds the server entry the account created, by id hub-account; nullopt when signed out.
  static std::optional<Json> hubServer(const Json& state) {
    for (const auto& server : state["servers"]) {
      if (server["id"] == "hub-account") {
        return server;
      }
    }
    return std::nullopt;
  }
  // Whether any file of ours, outside the keyring's own, holds `secret`.
  std::vector<std::filesystem::path> filesHolding(const std::string& secret) const {
    std::vector<std::filesystem::path> found;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(sandbox.path())) {
      if (entry.is_regular_file() && !entry.path().string().starts_with(keyring.keyringDir().string()) &&
          test::readFile(entry.path()).find(secret) != std::string::npos) {
        found.push_back(entry.path());
      }
    }
    return found;
  }

  // sandbox is declared before keyring because members initialise in order and the keyring's
  // directory lies inside the sandbox.
  test::Sandbox sandbox;
  test::TestKeyring keyring{sandbox / "keyring"};
  std::unique_ptr<ScriptedServer> hub;
  std::string hubAddress;
};

TEST_F(AccountStdio, SignInSavesTheStorageServerKeepsSecretsInTheKeychainAndSurvivesARestart) {
  // Leading and trailing spaces are part of the password and must reach the keychain unchanged.
  const std::string password = " Пароль: верный 1 ";
  {
    test::StdioProcess lokka(environment());
    Json before = value(lokka.call(1, "state"));
    EXPECT_EQ(before["account"], nullptr);
    EXPECT_EQ(before["hubReady"], true);
    // The login is typed with spaces, tabs and mixed case; the account name later comes from the
    // hub's email reply.
    EXPECT_EQ(value(lokka.call(2, "account.login",
                               {{"login", " \tИван.Petrov@Example.RU \t"}, {"password", password}})),
              nullptr);

    Json state = value(lokka.call(3, "state"));
    EXPECT_EQ(state["account"], "Ivan@Example.ru");
    EXPECT_EQ(hubServer(state), (Json{{"id", "hub-account"},
                                      {"name", "Мой аккаунт"},
                                      {"url", hubAddress + "/dav/"},
                                      {"user", "Ivan@Example.ru"},
                                      {"pinned", false},
                                      {"account", true}}));
  }
  // Only the login request was sent, and it carries authKey of the normalised login and the typed
  // password, never the password itself.
  auto requests = hub->requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].target, "/v1/auth/login");
  // No Authorization header is sent before a token exists.
  EXPECT_EQ(requests[0].headers.count("authorization"), 0u);
  Json sent = Json::parse(requests[0].body);
  EXPECT_EQ(sent["login"], "иван.petrov@example.ru");
  EXPECT_EQ(sent["password"], authKey("иван.petrov@example.ru", password));
  EXPECT_TRUE(sent["device"].is_string() && !sent["device"].get<std::string>().empty());
  EXPECT_FALSE(sent.contains("invite"));

  // The saved record: the address, the identity and no pin (the test address has none).
  Json servers = Json::parse(test::readFile(sandbox / "support/servers.json"));
  ASSERT_EQ(servers.size(), 1u);
  EXPECT_EQ(servers[0]["url"], hubAddress + "/dav/");
  // An https address under a CA the system trusts is saved with an empty pin.
  EXPECT_EQ(servers[0]["pin"], "");

  SystemSecretStore keychain;
  ASSERT_TRUE(keychain.connected());
  // The storage keeps the typed password, not the derived key.
  EXPECT_EQ(keychain.find("Lokka.test", "hub-account"), password) << "the storage password, as typed";
  EXPECT_EQ(keychain.find("Quorvel.test", "token"), "tok-login-1");
  EXPECT_EQ(keychain.find("Quorvel.test", "login"), "Ivan@Example.ru");
  EXPECT_FALSE(keychain.find("Quorvel", "token")) << "test mode keeps to its own service";
  // Neither the password nor the token reaches any file outside the keyring.
  EXPECT_EQ(filesHolding(password), std::vector<std::filesystem::path>{});
  EXPECT_EQ(filesHolding("tok-login-1"), std::vector<std::filesystem::path>{});

  {
    test::StdioProcess lokka(environment());
    // A new process has nothing in memory, so the account comes back from the keychain.
    EXPECT_EQ(value(lokka.call(1, "state"))["account"], "Ivan@Example.ru") << "restored from the keychain";
    EXPECT_EQ(value(lokka.call(2, "account.logout")), nullptr);
    Json state = value(lokka.call(3, "state"));
    EXPECT_EQ(state["account"], nullptr);
    EXPECT_FALSE(hubServer(state));
    // The hub hears of it with the stored token, in the background.
    ASSERT_TRUE(test::waitFor([&] { return hub->requests().size() == 2; }));
    auto logout = hub->requests()[1];
    EXPECT_EQ(logout.target, "/v1/logout");
    EXPECT_EQ(logout.headers["authorization"], "Bearer tok-login-1");
    EXPECT_EQ(logout.body, "");
  }
  // Signing out cleared the token, the login and the storage password.
  EXPECT_FALSE(keychain.find("Quorvel.test", "token"));
  EXPECT_FALSE(keychain.find("Quorvel.test", "login"));
  EXPECT_FALSE(keychain.find("Lokka.test", "hub-account"));
  {
    test::StdioProcess lokka(environment());
    EXPECT_EQ(value(lokka.call(1, "state"))["account"], nullptr);
  }
}

TEST_F(AccountStdio, SignOutWithTheHubStoppedEndsAtOnceAndTakesTheServerAndItsJobs) {
  // A job record as jobs.json stores it, tied to a server by id.
  auto job = [](const char* id, const char* server) {
    return Json{
        {"id", id},        {"name", id},     {"server", server}, {"remote", "/b"}, {"sources", Json::array()},
        {"mirror", false}, {"daily", false}, {"time", "03:00"},  {"lastRun", 0}};
  };
  // One job uses the account's storage and one an unrelated server; only the first should go at
  // sign-out.
  sandbox.write("support/jobs.json",
                Json::array({job("J-hub", "hub-account"), job("J-other", "other")}).dump());
  test::StdioProcess lokka(environment());
  ASSERT_EQ(value(lokka.call(1, "account.login", {{"login", "ivan"}, {"password", "pw"}})), nullptr);
  ASSERT_TRUE(hubServer(value(lokka.call(2, "state"))));

  // With the hub stopped, the background logout request cannot be delivered; the logout reply must
  // not wait for it.
  hub.reset();
  EXPECT_EQ(value(lokka.call(3, "account.logout")), nullptr);
  Json state = value(lokka.call(4, "state"));
  EXPECT_EQ(state["account"], nullptr);
  EXPECT_FALSE(hubServer(state));
  // The hub job is gone from both the state and jobs.json, while the other is kept.
  ASSERT_EQ(state["backups"].size(), 1u);
  EXPECT_EQ(state["backups"][0]["id"], "J-other");
  Json jobs = Json::parse(test::readFile(sandbox / "support/jobs.json"));
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0]["id"], "J-other");
  SystemSecretStore keychain;
  EXPECT_FALSE(keychain.find("Quorvel.test", "token"));
  EXPECT_FALSE(keychain.find("Lokka.test", "hub-account"));
}

TEST_F(AccountStdio, RegisterSendsTheCodeEvenWhenEmptyAndAFailureChangesNothing) {
  test::StdioProcess lokka(environment());
  EXPECT_EQ(
      error(lokka.call(1, "account.register", {{"login", "New"}, {"password", "p"}, {"invite", "bad"}})),
      "Неверный ключ регистрации");
  Json unchanged = value(lokka.call(2, "state"));
  EXPECT_EQ(unchanged["account"], nullptr);
  EXPECT_FALSE(hubServer(unchanged));

  EXPECT_EQ(value(lokka.call(3, "account.register", {{"login", "New"}, {"password", "p"}, {"invite", ""}})),
            nullptr);
  EXPECT_EQ(value(lokka.call(4, "account.register", {{"login", "New"}, {"password", "p"}})), nullptr)
      << "no code at all is an empty one";
  EXPECT_EQ(value(lokka.call(5, "state"))["account"], "new@example.ru");

  // Three requests: the refused one, then two successes. Both successes send an empty invite,
  // whether given as "" or left out, and the login lower-cased.
  auto requests = hub->requests();
  ASSERT_EQ(requests.size(), 3u);
  for (size_t i = 1; i < 3; ++i) {
    EXPECT_EQ(requests[i].target, "/v1/auth/register");
    Json sent = Json::parse(requests[i].body);
    EXPECT_EQ(sent["invite"], "");
    EXPECT_EQ(sent["login"], "new");
  }
}

TEST_F(AccountStdio, WithoutAHubSignInFailsAndSendsNothing) {
  // A resources folder that exists but holds no hub.json, so the hub cannot come from there
  // either.
  sandbox.write("resources/.keep", "");
  for (const auto& hubUrl :
       {std::optional<std::string>(), std::optional<std::string>("http://localhost:1")}) {
    auto env = environment(false);
    if (hubUrl) {
      env["LOKKA_HUB_URL"] = *hubUrl;  // plain http is no hub: it would carry the token in the clear
    }
    test::StdioProcess lokka(env);
    EXPECT_EQ(value(lokka.call(1, "state"))["hubReady"], false);
    EXPECT_EQ(error(lokka.call(2, "account.login", {{"login", "ivan"}, {"password", "pw"}})), kNotSetUp);
    EXPECT_EQ(error(lokka.call(3, "account.register", {{"login", "ivan"}, {"password", "pw"}})), kNotSetUp);
  }
  // The fixture's hub saw no connection from either process.
  EXPECT_EQ(hub->connections(), 0);
}

TEST_F(AccountStdio, HubResourceGivesTheAddressAndThePin) {
  // A self-signed hub that only its pin admits.
  const auto& certificates = TestCertificates::shared();
  // Self-signed, so only the pinned fingerprint can admit it, not the CA in SSL_CERT_FILE.
  ScriptedServer pinnedHub(hubAnswer, ScriptedTls{certificates.selfSignedCert, certificates.selfSignedKey});
  const std::string pin = test::opensslFingerprint(certificates.selfSignedCert);
  const std::string address = pinnedHub.url("");
  // resources/hub.json names the address and the pin; environment(false) leaves the variable out,
  // so this file is the only source.
  sandbox.write("resources/hub.json", Json{{"url", address}, {"fingerprint", pin}}.dump());
  test::StdioProcess lokka(environment(false));
  EXPECT_EQ(value(lokka.call(1, "state"))["hubReady"], true);
  // Knowing the hub needs no request or TLS library; the first request loads
  // them, and the pinned hub's certificate is checked through them.
  for (const char* library : {"libcurl", "libssl", "libcrypto"}) {
    // hasMapped looks at the libraries loaded into the process, so none of the three may be there
    // yet.
    EXPECT_FALSE(lokka.hasMapped(library)) << library;
  }
  EXPECT_EQ(value(lokka.call(2, "account.login", {{"login", "ivan"}, {"password", "pw"}})), nullptr);
  for (const char* library : {"libcurl", "libssl", "libcrypto"}) {
    EXPECT_TRUE(lokka.hasMapped(library)) << library;
  }
  Json state = value(lokka.call(3, "state"));
  ASSERT_TRUE(hubServer(state));
  // The storage address is the hub address with /dav/ appended, and the account server is marked
  // pinned with the same fingerprint saved to disk.
  EXPECT_EQ((*hubServer(state))["url"], address + "/dav/");
  EXPECT_EQ((*hubServer(state))["pinned"], true);
  Json servers = Json::parse(test::readFile(sandbox / "support/servers.json"));
  EXPECT_EQ(servers[0]["pin"], pin);
  EXPECT_EQ(pinnedHub.requests().size(), 1u);
}

TEST_F(AccountStdio, StateIsAnsweredWhileASignInDerivesItsKey) {
  // The hub request follows the key derivation, so a "state" answered before
  // the hub has heard anything was answered while the key was being derived.
  std::atomic<bool> stateAnswered{false};
  // Both flags are shared with the server's thread, hence atomic.
  std::atomic<bool> hubHeardFirst{false};
  ScriptedServer watchingHub(
      [&](const RecordedRequest& request) {
        if (!stateAnswered) {
          hubHeardFirst = true;
        }
        return hubAnswer(request);
      },
      ScriptedTls{TestCertificates::shared().leafCert, TestCertificates::shared().leafKey});
  // Pointing hubAddress at this hub makes environment() pass it to the process.
  hubAddress = "https://localhost:" + std::to_string(watchingHub.port());
  test::StdioProcess lokka(environment());
  // Both requests go out without waiting, so state is asked while login is still in flight.
  lokka.send({{"id", 1}, {"method", "account.login"}, {"args", {{"login", "ivan"}, {"password", "pw"}}}});
  lokka.send({{"id", 2}, {"method", "state"}});
  auto state = lokka.replyTo(2);
  // Set only after the state reply is read; a hub request seen before then marks hubHeardFirst.
  stateAnswered = true;
  ASSERT_TRUE(state && state->contains("value"));
  EXPECT_FALSE(hubHeardFirst) << "the main loop waited for the key";
  EXPECT_EQ(value(lokka.replyTo(1)), nullptr);
  EXPECT_EQ(value(lokka.call(3, "state"))["account"], "Ivan@Example.ru");
}

// A start that cannot read the token (a keyring still locked at login) and a
// sign-in as someone else must not hand one account's backups to another.
TEST_F(AccountStdio, TheHubsJobsRunOnlyForTheIdentityTheyWereMadeFor) {
  // Each login is its own identity; the storage refuses every request, which ends a run at once.
  ScriptedServer identityHub(
      [](const RecordedRequest& request) {
        if (request.target == "/v1/auth/login") {
          auto body = Json::parse(request.body, nullptr, false);
          std::string login = body.is_object() ? body.value("login", "") : "";
          return ScriptedAnswer::http(
              200, Json{{"token", "tok-" + login}, {"email", login + "@example.ru"}}.dump());
        }
        return ScriptedAnswer::http(request.target.starts_with("/dav/") ? 401 : 204);
      },
      ScriptedTls{TestCertificates::shared().leafCert, TestCertificates::shared().leafKey});
  hubAddress = "https://localhost:" + std::to_string(identityHub.port());
  sandbox.write("home/Documents/a.txt", "a");
  auto storageRequests = [&] {
    std::vector<RecordedRequest> found;
    for (const auto& request : identityHub.requests()) {
      if (request.target.starts_with("/dav/")) {
        found.push_back(request);
      }
    }
    return found;
  };
  int id = 1;
  auto signIn = [&](test::StdioProcess& lokka, const std::string& login, const std::string& password) {
    ASSERT_EQ(value(lokka.call(id++, "account.login", {{"login", login}, {"password", password}})), nullptr);
  };
  // Starts job J and polls state until the record has stopped running and differs from before,
  // then returns it so callers can read its fatal message.
  auto runToItsEnd = [&](test::StdioProcess& lokka) {
    Json before = value(lokka.call(id++, "state"))["backups"][0];
    EXPECT_EQ(value(lokka.call(id++, "backup.run", {{"id", "J"}})), nullptr);
    Json after;
    EXPECT_TRUE(test::waitFor([&] {
      after = value(lokka.call(id++, "state"))["backups"][0];
      // Two runs may end within one second, so lastRun alone need not change.
      return !after["running"].get<bool>() && after != before;
    }));
    return after;
  };
  {
    test::StdioProcess lokka(environment());
    // alice saves job J on the account's storage; the process then exits, leaving jobs.json and
    // servers.json on disk.
    signIn(lokka, "alice", "pw-a");
    ASSERT_EQ(value(lokka.call(id++, "backup.save",
                               {{"id", "J"},
                                {"server", "hub-account"},
                                {"remote", "b"},
                                {"sources", {(sandbox / "home/Documents").string()}}})),
              nullptr);
  }
  // Another keyring stands in for one still locked at login: the token and
  // the storage's password cannot be read, but the files are all there.
  test::TestKeyring locked{sandbox / "locked-keyring"};
  auto env = environment();
  // Only the bus changes, so the keychain is empty while every file stays.
  env["DBUS_SESSION_BUS_ADDRESS"] = locked.busAddress();
  test::StdioProcess lokka(env);
  Json state = value(lokka.call(id++, "state"));
  EXPECT_EQ(state["account"], nullptr);
  ASSERT_EQ(state["backups"].size(), 1u);
  // With no account, the run ends at once with this fatal message and reaches no storage.
  EXPECT_EQ(runToItsEnd(lokka)["fatal"], "Нужно войти заново");
  EXPECT_TRUE(storageRequests().empty()) << "signed out, the job sent nothing";

  // The same identity again: the job is still there and runs with its password.
  signIn(lokka, "alice", "pw-a");
  EXPECT_EQ(runToItsEnd(lokka)["fatal"], "Неверный логин или пароль");
  ASSERT_FALSE(storageRequests().empty());
  for (const auto& request : storageRequests()) {
    EXPECT_EQ(request.headers.at("authorization"), basic("alice@example.ru:pw-a")) << request.target;
  }

  // Someone else: the storage and its job go, as at a sign-out, before the new storage is saved.
  signIn(lokka, "bob", "pw-b");
  state = value(lokka.call(id++, "state"));
  EXPECT_EQ(state["account"], "bob@example.ru");
  EXPECT_EQ(state["backups"], Json::array());
  ASSERT_TRUE(hubServer(state));
  EXPECT_EQ((*hubServer(state))["user"], "bob@example.ru");
  EXPECT_EQ(Json::parse(test::readFile(sandbox / "support/jobs.json")), Json::array());
}

// The storage holds the password typed at sign-in: with the hub's pin, only
// the pinned certificate gets it, even when the system trusts another.
TEST_F(AccountStdio, TheStorageTakesOnlyThePinnedCertificateAndThePageCannotChangeIt) {
  const auto& certificates = TestCertificates::shared();
  ScriptedServer pinnedHub(hubAnswer, ScriptedTls{certificates.selfSignedCert, certificates.selfSignedKey});
  const std::string pin = test::opensslFingerprint(certificates.selfSignedCert);
  sandbox.write("resources/hub.json", Json{{"url", pinnedHub.url("")}, {"fingerprint", pin}}.dump());
  // A certificate the system trusts, but not the pinned one.
  ScriptedServer storage(
      [](const RecordedRequest&) {
        return ScriptedAnswer::http(207, test::multistatus({test::propfindResponse("/dav/", true)}));
      },
      ScriptedTls{certificates.leafCert, certificates.leafKey});
  const std::string address = "https://localhost:" + std::to_string(storage.port()) + "/dav/";
  {
    test::StdioProcess lokka(environment(false));
    ASSERT_EQ(value(lokka.call(1, "account.login", {{"login", "ivan"}, {"password", "typed-secret"}})),
              nullptr);
    // servers.save answers with the saved id. This user server carries the hub's pin but points at
    // the CA-trusted storage.
    ASSERT_EQ(value(lokka.call(2, "servers.save",
                               {{"id", "other"},
                                {"url", address},
                                {"user", "alice"},
                                {"password", "other-secret"},
                                {"pin", pin}})),
              "other");
  }
  // The storage's host now answers with that certificate.
  Json servers = Json::parse(test::readFile(sandbox / "support/servers.json"));
  ASSERT_EQ(servers[0]["id"], "hub-account");
  // Only the url is changed, so the hub-account record keeps the self-signed pin.
  servers[0]["url"] = address;
  sandbox.write("support/servers.json", servers.dump());
  test::StdioProcess lokka(environment(false));

  // The account's pin rejects the leaf certificate even though SSL_CERT_FILE trusts it.
  EXPECT_EQ(error(lokka.call(1, "remote.list", {{"server", "hub-account"}, {"path", ""}})), kCertificate);
  // An empty pin in the test call does not lift the stored one for the account; the result reports
  // the fingerprint of the certificate actually presented.
  Json tested = value(lokka.call(2, "servers.test", {{"id", "hub-account"}, {"url", address}, {"pin", ""}}));
  EXPECT_EQ(tested["ok"], false);
  EXPECT_EQ(tested["message"], kCertificate);
  EXPECT_EQ(tested["fingerprint"], test::opensslFingerprint(certificates.leafCert));
  EXPECT_TRUE(storage.requests().empty()) << "no request, so no password, reached it";

  // The page can neither re-point nor unpin it.
  EXPECT_EQ(error(lokka.call(3, "servers.save", {{"id", "hub-account"}, {"url", address}, {"pin", ""}})),
            "Сервер аккаунта меняется только входом в аккаунт");
  EXPECT_EQ(Json::parse(test::readFile(sandbox / "support/servers.json")), servers);

  // The user's own server with the same pin still takes the system's word.
  EXPECT_EQ(value(lokka.call(4, "remote.list", {{"server", "other"}, {"path", ""}}))["entries"],
            Json::array());
  auto requests = storage.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].headers["authorization"], basic("alice:other-secret"));
}

}  // namespace
}  // namespace lokka
