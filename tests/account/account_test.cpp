// The hub's address, the device name and the account's stored sign-in.
#include "account/account.h"

#include <gtest/gtest.h>

#include "account/device_name.h"
#include "account/messages.h"
#include "support/sandbox.h"

namespace lokka {
namespace {

const std::string kPin(64, 'a');

// The cases show what hubConfigFromText accepts: a JSON object whose members are all strings, with
// both "url" and "fingerprint", and a url that is https and has a host. Extra string members such
// as "name" are allowed. A trailing slash in the url is kept as written. The fingerprint's length
// is not checked, since "ab" passes as well as kPin.
TEST(AccountHubConfig, ResourceNeedsAStringUrlAndFingerprintAndNothingElse) {
  struct Case {
    const char* name;
    std::string text;
    std::optional<std::string> url;  // nothing when the hub stays unknown
  };
  const Case cases[] = {
      {"url and fingerprint", R"({"url":"https://hub.example","fingerprint":")" + kPin + R"("})",
       "https://hub.example"},
      {"more string members", R"({"url":"https://hub.example/","fingerprint":"ab","name":"x"})",
       "https://hub.example/"},
      {"no fingerprint", R"({"url":"https://hub.example"})", {}},
      {"no url", R"({"fingerprint":"ab"})", {}},
      {"a member that is not text", R"({"url":"https://hub.example","fingerprint":"ab","port":443})", {}},
      {"fingerprint that is not text", R"({"url":"https://hub.example","fingerprint":null})", {}},
      {"plain http", R"({"url":"http://hub.example","fingerprint":"ab"})", {}},
      {"no host", R"({"url":"https://","fingerprint":"ab"})", {}},
      {"not an address", R"({"url":"hub example","fingerprint":"ab"})", {}},
      {"not JSON", "url=https://hub.example", {}},
      {"an array", R"(["https://hub.example","ab"])", {}},
      {"empty", "", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto config = hubConfigFromText(c.text);
    // Whether a config came back is asserted first, so `*c.url` is read only when the case expects
    // an address.
    ASSERT_EQ(config.has_value(), c.url.has_value());
    if (config) {
      EXPECT_EQ(config->url, *c.url);
    }
  }
}

// findHubConfig prefers a usable test address, and that config has an empty fingerprint. Otherwise
// it looks in the folders in order and takes the first hub.json it finds. Here "empty" has none,
// so "first" wins over "second".
TEST(AccountHubConfig, TestAddressWinsAndCarriesNoPin) {
  test::Sandbox sandbox;
  sandbox.write("empty/.keep", "");
  sandbox.write("first/hub.json", R"({"url":"https://first.example","fingerprint":")" + kPin + R"("})");
  sandbox.write("second/hub.json", R"({"url":"https://second.example","fingerprint":"ab"})");
  sandbox.write("broken/hub.json", "{");
  const std::vector<std::filesystem::path> folders{sandbox / "empty", sandbox / "first", sandbox / "second"};

  auto fromTest = findHubConfig("https://127.0.0.1:8443", folders);
  ASSERT_TRUE(fromTest);
  EXPECT_EQ(fromTest->url, "https://127.0.0.1:8443");
  EXPECT_EQ(fromTest->fingerprint, "");

  // A missing test address, one that is not a URL, and a plain-http one are each unusable, so
  // every one of them falls back to the folders and ends at first/hub.json with its pin.
  for (const auto& unusable : {std::optional<std::string>(), std::optional<std::string>("not a url"),
                               std::optional<std::string>("http://127.0.0.1:8080")}) {
    auto fromResource = findHubConfig(unusable, folders);
    ASSERT_TRUE(fromResource);
    EXPECT_EQ(fromResource->url, "https://first.example") << "the first folder holding one";
    EXPECT_EQ(fromResource->fingerprint, kPin);
  }
  // "broken" comes before "first" and holds unparsable JSON. The search stops there with nothing
  // rather than going on to the valid file after it.
  EXPECT_FALSE(findHubConfig(std::nullopt, {sandbox / "broken", sandbox / "first"}))
      << "a broken resource is not passed over for another";
  EXPECT_FALSE(findHubConfig(std::nullopt, {sandbox / "empty"}));
  EXPECT_FALSE(findHubConfig(std::nullopt, {}));
}

// prettyHostName reads PRETTY_HOSTNAME from machine-info text in its shell-style form. Double
// quotes, backslash escapes and the '\'' join inside single quotes are undone. An empty value, a
// missing key or a commented-out line all give nothing.
TEST(AccountDeviceName, PrettyHostNameAsSystemdWritesIt) {
  struct Case {
    const char* name;
    const char* machineInfo;
    std::optional<std::string> pretty;
  };
  const Case cases[] = {
      {"plain", "PRETTY_HOSTNAME=Laptop\n", "Laptop"},
      {"double quotes", "CHASSIS=laptop\nPRETTY_HOSTNAME=\"Ноутбук Ивана\"\n", "Ноутбук Ивана"},
      {"single quotes", "PRETTY_HOSTNAME='Ivan'\\''s box'", "Ivan's box"},
      {"escaped quote", "PRETTY_HOSTNAME=\"say \\\"hi\\\"\"", "say \"hi\""},
      {"empty", "PRETTY_HOSTNAME=\n", {}},
      {"absent", "ICON_NAME=computer-laptop\n", {}},
      {"commented out", "#PRETTY_HOSTNAME=Old\n", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(prettyHostName(c.machineInfo), c.pretty);
  }
  // deviceName is checked only for being non-empty, since its value depends on the machine running
  // the test.
  EXPECT_FALSE(deviceName().empty());
}

// The secret store is keyed by service and item, so one service name sees only its own token and
// login.
TEST(AccountState, StoredTokenSignsInOnlyWhenTheHubIsKnown) {
  MemorySecretStore secrets;
  secrets.save("Quorvel.test", "token", "T");
  secrets.save("Quorvel.test", "login", "ivan@example.ru");
  const HubConfig hub{"https://hub.example", kPin};

  Account restored(secrets, "Quorvel.test", hub);
  EXPECT_TRUE(restored.signedIn());
  EXPECT_EQ(restored.signedInAs(), "ivan@example.ru");

  Account otherService(secrets, "Quorvel", hub);
  EXPECT_FALSE(otherService.signedIn()) << "the test mode never sees the normal account";

  // Without a hub config the stored token does not sign in, yet it stays in the store. A new
  // sign-in is refused with the kNotSetUp message.
  Account unknownHub(secrets, "Quorvel.test", std::nullopt);
  EXPECT_FALSE(unknownHub.signedIn());
  EXPECT_FALSE(unknownHub.signedInAs());
  EXPECT_EQ(secrets.find("Quorvel.test", "token"), "T") << "stored items are left as they are";
  auto refused = unknownHub.beginSignIn("ivan", "pw", std::nullopt);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message, accountmessage::kNotSetUp);

  // Signing out needs no answer from the hub to end at once.
  auto logout = restored.signOut();
  // signOut reports whether anyone was signed in. It ends the session locally and deletes both
  // stored items, so a second call finds no one and returns false.
  EXPECT_TRUE(logout);
  EXPECT_FALSE(restored.signedIn());
  EXPECT_FALSE(restored.signedInAs());
  EXPECT_FALSE(secrets.find("Quorvel.test", "token"));
  EXPECT_FALSE(secrets.find("Quorvel.test", "login"));
  EXPECT_FALSE(restored.signOut()) << "nobody left to log out";
}

// beginSignIn trims only spaces and tabs around the login and lower-cases it, Cyrillic included.
// It passes the password exactly as typed.
TEST(AccountState, SignInTrimsSpacesAndTabsOnlyAndStorageAddressDropsOuterSlashes) {
  MemorySecretStore secrets;
  Account account(secrets, "Quorvel.test", HubConfig{"https://hub.example:8443/api//", kPin});
  auto request = account.beginSignIn(" \tИван@Example.RU \t", " pass ", "");
  ASSERT_TRUE(request.ok());
  EXPECT_EQ(request.value().login, "иван@example.ru");
  EXPECT_EQ(request.value().password, " pass ") << "the password as typed";
  EXPECT_EQ(request.value().invite, "");
  auto kept = account.beginSignIn("\nivan\n", "p", std::nullopt);
  EXPECT_EQ(kept.value().login, "\nivan\n") << "line breaks are not trimmed";

  EXPECT_EQ(account.finishSignIn(request.value(), HubSession{"T-2", "Ivan@Example.ru"}), "Ivan@Example.ru");
  EXPECT_EQ(request.value().client->token(), "T-2");
  EXPECT_EQ(account.signedInAs(), "Ivan@Example.ru");
  EXPECT_EQ(secrets.find("Quorvel.test", "token"), "T-2");
  EXPECT_EQ(secrets.find("Quorvel.test", "login"), "Ivan@Example.ru");
  EXPECT_EQ(account.storageServer("Ivan@Example.ru", " pass "),
            (Json{{"id", "hub-account"},
                  {"name", "Мой аккаунт"},
                  {"url", "https://hub.example:8443/api/dav/"},
                  {"user", "Ivan@Example.ru"},
                  {"password", " pass "},
                  {"pin", kPin}}));
}

}  // namespace
}  // namespace lokka
