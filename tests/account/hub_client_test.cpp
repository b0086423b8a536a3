// The hub client against a scripted hub over TLS, with certificates the test makes.
#include "account/hub_client.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>

#include "account/auth_key.h"
#include "account/messages.h"
#include "support/dav_servers.h"
#include "support/scripted_server.h"

namespace lokka {
namespace {

using test::RecordedRequest;
using test::ScriptedAnswer;
using test::ScriptedServer;
using test::ScriptedTls;
using test::TestCertificates;
namespace m = accountmessage;

// A hub that answers every request with the answer set last.
class ScriptedHub {
 public:
  // The callback reads answer_ under mutex_. server_ is declared after both of them, so they are
  // built before the server can call back and are destroyed after it.
  explicit ScriptedHub(const ScriptedTls& tls)
      : server_([this](const RecordedRequest&) { return answer(); }, tls) {}

  // The lock pairs with answer(), which the server's callback runs. A new answer set here and a
  // request being answered therefore never touch answer_ at once.
  void answerWith(ScriptedAnswer answer) {
    std::lock_guard lock(mutex_);
    answer_ = std::move(answer);
  }
  std::string base() const { return server_.url(""); }
  ScriptedServer& server() { return server_; }

 private:
  // Returns a copy, so the server keeps a whole answer even if answerWith replaces answer_
  // straight after the lock is released.
  ScriptedAnswer answer() {
    std::lock_guard lock(mutex_);
    return answer_;
  }

  std::mutex mutex_;
  // Until answerWith is called, every request gets a bare 204.
  ScriptedAnswer answer_ = ScriptedAnswer::http(204);
  ScriptedServer server_;
};

// The self-signed pair from the shared test certificates. As the pin test below shows, a client
// reaches it only when it holds that certificate's pin.
ScriptedTls selfSigned() {
  const auto& c = TestCertificates::shared();
  return {c.selfSignedCert, c.selfSignedKey};
}

// The pin is the fingerprint openssl computes for the certificate, the form HubClient is given to
// compare with.
std::string selfSignedPin() { return test::opensslFingerprint(TestCertificates::shared().selfSignedCert); }

// An https address on a loopback port that nothing listens on.
std::string closedAddress() {
  // Binding with port 0 (sin_port stays zero from `{}`) lets the kernel pick a free loopback port,
  // and getsockname reads it back. Closing the socket leaves nobody listening there, so a
  // connection is refused.
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  // sin_port is in network byte order, hence ntohs before it goes into the address.
  return "https://127.0.0.1:" + std::to_string(ntohs(address.sin_port));
}

// Only the raw bytes of the scripted reply are kept, with a JSON content type added.
std::string jsonAnswer(int status, std::string_view body) {
  return ScriptedAnswer::http(status, body, {"Content-Type: application/json"}).bytes;
}

// call turns a hub status into a message that depends on the path. A 401 means kWrongLogin for
// login, kCodeRejected anywhere else under /v1/auth, and kSignInAgain for logout. A non-empty
// string "error" member is used as the message; any other body gives "Сервер ответил N". Each
// failure also carries the HTTP status.
TEST(AccountHubClient, StatusTable) {
  ScriptedHub hub(selfSigned());
  HubClient client(hub.base(), selfSignedPin());
  struct Case {
    const char* name;
    const char* path;
    int status;
    std::string body;
    // On success call gives the body when it is a JSON object. An empty, truncated or array body
    // gives an empty object instead.
    std::optional<Json> answer;  // success, or else
    std::string error;
  };
  const Case cases[] = {
      {"401 to login", "/v1/auth/login", 401, R"({"error":"x"})", {}, m::kWrongLogin},
      {"401 to register", "/v1/auth/register", 401, "", {}, m::kCodeRejected},
      {"401 elsewhere under auth", "/v1/auth/other", 401, "", {}, m::kCodeRejected},
      {"401 to logout", "/v1/logout", 401, "", {}, m::kSignInAgain},
      {"403 to register", "/v1/auth/register", 403, R"({"error":"x"})", {}, m::kWrongInvite},
      {"403 to login with a text",
       "/v1/auth/login",
       403,
       R"({"error":"Доступ закрыт"})",
       {},
       "Доступ закрыт"},
      {"403 to login without one", "/v1/auth/login", 403, "", {}, "Сервер ответил 403"},
      {"409", "/v1/auth/register", 409, "", {}, m::kLoginTaken},
      {"429", "/v1/auth/login", 429, "", {}, m::kTooManyAttempts},
      {"500 with a text", "/v1/auth/login", 500, R"({"error":"Сбой хаба"})", {}, "Сбой хаба"},
      {"500 with an empty body", "/v1/auth/login", 500, "", {}, "Сервер ответил 500"},
      {"500 with HTML", "/v1/auth/login", 500, "<html>oops</html>", {}, "Сервер ответил 500"},
      {"500 whose error is a number", "/v1/auth/login", 500, R"({"error":7})", {}, "Сервер ответил 500"},
      {"500 whose error is empty", "/v1/auth/login", 500, R"({"error":""})", {}, "Сервер ответил 500"},
      {"redirect is not followed", "/v1/auth/login", 302, "", {}, "Сервер ответил 302"},
      {"404", "/v1/auth/login", 404, "", {}, "Сервер ответил 404"},
      {"204", "/v1/auth/login", 204, "", Json::object(), ""},
      {"200 with an empty body", "/v1/auth/login", 200, "", Json::object(), ""},
      {"200 with an array", "/v1/auth/login", 200, "[1,2]", Json::object(), ""},
      {"200 with truncated JSON", "/v1/auth/login", 200, R"({"token":)", Json::object(), ""},
      {"200 with an object", "/v1/auth/login", 200, R"({"token":"t","n":1})", Json{{"token", "t"}, {"n", 1}},
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The 204 case gets no body and no content type, as a 204 carries none. Every other case goes
    // through jsonAnswer.
    hub.answerWith(
        ScriptedAnswer{c.status == 204 ? ScriptedAnswer::http(204).bytes : jsonAnswer(c.status, c.body)});
    // The same client and hub serve every case, one POST each.
    auto outcome = client.call("POST", c.path, Json::object());
    if (c.answer) {
      ASSERT_TRUE(outcome.ok()) << outcome.error().message;
      EXPECT_EQ(outcome.value(), *c.answer);
    } else {
      ASSERT_FALSE(outcome.ok());
      EXPECT_EQ(outcome.error().message, c.error);
      EXPECT_EQ(outcome.error().httpStatus, c.status);
    }
  }
  // Exactly one request per case reached the hub: no retries, and the 302 was not followed to
  // another address.
  EXPECT_EQ(hub.server().requests().size(), std::size(cases));
}

// login and registerAccount send the lower-cased login. The password goes as authKey of that login
// and the typed password, never the password itself. The token and email come from the answer and
// extra members are ignored; a 204 gives both as empty strings.
TEST(AccountHubClient, SignInRequestsCarryJsonAndTheBearerOnlyWithAToken) {
  ScriptedHub hub(selfSigned());
  hub.answerWith(ScriptedAnswer::http(200, R"({"token":"T-1","email":"Ivan@Example.ru","extra":1})"));
  HubClient anonymous(hub.base(), selfSignedPin());
  auto session = anonymous.login("Иван@Example.RU", "пароль 1", "Рабочий ноутбук");
  ASSERT_TRUE(session.ok()) << session.error().message;
  EXPECT_EQ(session.value().token, "T-1");
  EXPECT_EQ(session.value().email, "Ivan@Example.ru");

  hub.answerWith(ScriptedAnswer::http(204));
  auto empty = anonymous.registerAccount("bob", "pw", "", "host");
  ASSERT_TRUE(empty.ok()) << empty.error().message;
  EXPECT_EQ(empty.value().token, "");
  EXPECT_EQ(empty.value().email, "");

  HubClient withToken(hub.base(), selfSignedPin(), "T-1");
  ASSERT_TRUE(withToken.call("POST", "/v1/anything", std::nullopt).ok());
  // The token holds CR LF and a second header line. The check at requests[3] shows the client
  // leaves Authorization out entirely rather than sending it.
  HubClient injecting(hub.base(), selfSignedPin(), "T-2\r\nX-Injected: 1");
  ASSERT_TRUE(injecting.call("POST", "/v1/anything", std::nullopt).ok());

  auto requests = hub.server().requests();
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_EQ(requests[3].headers.count("x-injected"), 0u);
  EXPECT_EQ(requests[3].headers.count("authorization"), 0u)
      << "a token that is not one header line stays home";
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].target, "/v1/auth/login");
  EXPECT_EQ(requests[0].headers["content-type"], "application/json");
  EXPECT_EQ(requests[0].headers.count("authorization"), 0u);
  EXPECT_EQ(Json::parse(requests[0].body), (Json{{"login", "иван@example.ru"},
                                                 {"password", authKey("иван@example.ru", "пароль 1")},
                                                 {"device", "Рабочий ноутбук"}}));
  // The body must equal its own re-dump, so it is sent as compact JSON with no spaces or line
  // breaks.
  EXPECT_EQ(requests[0].body, dumpJson(Json::parse(requests[0].body))) << "compact JSON";

  EXPECT_EQ(requests[1].target, "/v1/auth/register");
  EXPECT_EQ(requests[1].headers.count("authorization"), 0u);
  EXPECT_EQ(Json::parse(requests[1].body),
            (Json{{"login", "bob"}, {"password", authKey("bob", "pw")}, {"invite", ""}, {"device", "host"}}));

  // A request with a token and no body carries the Bearer header but neither a body nor a content
  // type.
  EXPECT_EQ(requests[2].headers["authorization"], "Bearer T-1");
  EXPECT_EQ(requests[2].headers.count("content-type"), 0u) << "no body, no type";
  EXPECT_EQ(requests[2].body, "");
}

// raw sends only to the paths it permits. This list refuses /v1/auth paths, a trailing slash,
// "..", "%2e%2e" and "." segments, a bare "/v1/sync" and a path without a leading slash. Each
// refusal comes back as 400 {"error":"not allowed"} and no connection is made.
TEST(AccountHubClient, RawKeepsToItsPathsAndNeverFails) {
  ScriptedHub hub(selfSigned());
  HubClient client(hub.base(), selfSignedPin(), "T-9");
  for (const char* path : {"/v1/auth/login", "/v1/logout/", "/v1/sync/../auth/login",
                           "/v1/sync/%2e%2e/auth/login", "/v1/sync/./x", "/v1/sync", "v1/logout"}) {
    SCOPED_TRACE(path);
    auto answer = client.raw("POST", path, Json{{"a", 1}});
    EXPECT_EQ(answer.status, 400);
    EXPECT_EQ(answer.body, (Json{{"error", "not allowed"}}));
  }
  EXPECT_EQ(hub.server().connections(), 0) << "nothing was sent";

  // Unlike call, raw hands back any JSON value as the body, arrays included. A body that is not
  // JSON becomes an empty object.
  hub.answerWith(ScriptedAnswer::http(200, "[1,2]"));
  auto bare = client.raw("POST", "/v1/logout", std::nullopt);
  EXPECT_EQ(bare.status, 200);
  EXPECT_EQ(bare.body, Json::parse("[1,2]")) << "any JSON value";
  hub.answerWith(ScriptedAnswer::http(500, "not json"));
  // A JSON null body still sets the JSON content type but sends an empty body.
  auto withNull = client.raw("POST", "/v1/sync/state", Json(nullptr));
  EXPECT_EQ(withNull.status, 500);
  EXPECT_EQ(withNull.body, Json::object());
  auto withBody = client.raw("PUT", "/v1/sync/state", Json{{"k", "v"}});

  auto requests = hub.server().requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].target, "/v1/logout");
  EXPECT_EQ(requests[0].headers["authorization"], "Bearer T-9");
  EXPECT_EQ(requests[0].headers.count("content-type"), 0u);
  EXPECT_EQ(requests[0].body, "");
  EXPECT_EQ(requests[1].headers["content-type"], "application/json") << "a null body still says JSON";
  EXPECT_EQ(requests[1].body, "");
  EXPECT_EQ(requests[2].method, "PUT");
  EXPECT_EQ(requests[2].body, R"({"k":"v"})");

  // The base address ends in "//", yet the request target stays "/v1/logout".
  HubClient slashed(hub.base() + "//", selfSignedPin());
  hub.answerWith(ScriptedAnswer::http(204));
  static_cast<void>(slashed.raw("POST", "/v1/logout", std::nullopt));
  ASSERT_EQ(hub.server().requests().size(), 4u);
  EXPECT_EQ(hub.server().requests()[3].target, "/v1/logout") << "an address with a closing slash";

  // When nobody listens, raw does not fail. It returns status 0 with kNoConnection as the error,
  // while call reports the same message as a failure.
  HubClient refused(closedAddress(), selfSignedPin());
  auto none = refused.raw("POST", "/v1/logout", std::nullopt);
  EXPECT_EQ(none.status, 0);
  EXPECT_EQ(none.body, (Json{{"error", m::kNoConnection}}));
  auto failed = refused.call("POST", "/v1/auth/login", Json::object());
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().message, m::kNoConnection);
}

// With a pin, only the leaf's fingerprint decides, compared without regard to letter case. A
// pinned self-signed or wrong-host certificate is admitted, and a CA-signed one with another pin
// is refused. Without a pin, system trust and the host name decide. Every refusal ends as
// kNoConnection before any request is sent.
TEST(AccountHubClient, WithAPinTheLeafAloneDecidesWithoutOneTheSystem) {
  const auto& certificates = TestCertificates::shared();
  const std::string selfPin = selfSignedPin();
  const std::string caLeafPin = test::opensslFingerprint(certificates.leafCert);
  const std::string wrongHostPin = test::opensslFingerprint(certificates.wrongHostCert);
  ::setenv("SSL_CERT_FILE", certificates.caCert.c_str(), 1);  // the test CA is the system's trust
  struct Case {
    const char* name;
    ScriptedTls tls;
    std::string pin;
    bool admitted;
  };
  // Upper-cases the hex pin to check that letter case of the fingerprint does not matter.
  auto upper = [](std::string text) {
    for (auto& c : text) {
      c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return text;
  };
  const ScriptedTls caSigned{certificates.leafCert, certificates.leafKey};
  const ScriptedTls wrongHost{certificates.wrongHostCert, certificates.wrongHostKey};
  const Case cases[] = {
      {"self-signed, pinned", selfSigned(), selfPin, true},
      {"self-signed, pinned in capitals", selfSigned(), upper(selfPin), true},
      {"self-signed, no pin", selfSigned(), "", false},
      {"self-signed, another pin", selfSigned(), caLeafPin, false},
      {"trusted, no pin", caSigned, "", true},
      {"trusted, its own pin", caSigned, caLeafPin, true},
      {"trusted, another pin", caSigned, selfPin, false},
      {"trusted for another host, no pin", wrongHost, "", false},
      {"trusted for another host, pinned", wrongHost, wrongHostPin, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a fresh hub with its own certificate, so the request count checked below
    // belongs to that case alone.
    ScriptedHub hub(c.tls);
    HubClient client(hub.base(), c.pin);
    auto outcome = client.call("POST", "/v1/auth/login", Json::object());
    EXPECT_EQ(outcome.ok(), c.admitted);
    if (!c.admitted) {
      EXPECT_EQ(outcome.error().message, m::kNoConnection);
      EXPECT_EQ(hub.server().requests().size(), 0u) << "nothing reached a refused peer";
    }
  }
  ::unsetenv("SSL_CERT_FILE");
}

// An http address is refused before any connection: login fails with kNoConnection and the plain
// server never sees a connection.
TEST(AccountHubClient, PlainHttpCarriesNothing) {
  ScriptedServer plain([](const RecordedRequest&) { return ScriptedAnswer::http(200, R"({"token":"t"})"); });
  HubClient client(plain.url(""), "");
  auto outcome = client.login("alice", "secret", "host");
  ASSERT_FALSE(outcome.ok());
  EXPECT_EQ(outcome.error().message, m::kNoConnection);
  EXPECT_EQ(plain.connections(), 0);
}

}  // namespace
}  // namespace lokka
