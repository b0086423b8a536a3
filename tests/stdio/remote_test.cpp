// Servers and remote folders through `lokka --stdio`, against real WebDAV servers on loopback.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <set>

#include "engine/messages.h"
#include "support/dav_servers.h"
#include "support/keyring.h"
#include "support/multistatus.h"
#include "support/process.h"
#include "support/sandbox.h"
#include "support/scripted_server.h"
#include "support/wait_for.h"

namespace lokka {
namespace {

using namespace std::chrono_literals;
using test::DavServer;
using test::DavServerKind;
using test::DavTls;

// The one message every malformed address gets.
constexpr const char* kAddressMessage = "Адрес должен начинаться с http:// или https://";

// Each test starts its own process; environment() puts home, config and data inside the sandbox,
// and bus defaults to "disabled:", while the keyring test passes its test keyring's bus instead.
class StdioRemote : public ::testing::Test {
 protected:
  std::map<std::string, std::string> environment(const std::string& bus = "disabled:") const {
    return {{"LOKKA_SUPPORT", (sandbox / "support").string()},
            {"HOME", (sandbox / "home").string()},
            {"XDG_CONFIG_HOME", (sandbox / "config").string()},
            {"XDG_DATA_HOME", (sandbox / "data").string()},
            {"DBUS_SESSION_BUS_ADDRESS", bus}};
  }
  // Returns the reply's value, or null Json when there is none, after recording a failure that
  // names the reply.
  static Json value(const std::optional<Json>& reply) {
    EXPECT_TRUE(reply && reply->contains("value")) << (reply ? reply->dump() : "no reply");
    return reply && reply->contains("value") ? (*reply)["value"] : Json();
  }
  // Returns the reply's error text, or "" when there is none, after recording a failure.
  static std::string error(const std::optional<Json>& reply) {
    EXPECT_TRUE(reply && reply->contains("error")) << (reply ? reply->dump() : "no reply");
    return reply && reply->contains("error") ? (*reply)["error"].get<std::string>() : "";
  }

  test::Sandbox sandbox;
};

TEST_F(StdioRemote, TestTellsEachOutcome) {
  // The shared server lives across tests, so only tests that do not change its files use it.
  DavServer& server = DavServer::shared(DavServerKind::rclone);
  test::StdioProcess lokka(environment());
  struct Case {
    const char* name;
    Json args;
    Json expected;
  };
  const Json badAddress = {{"ok", false}, {"message", kAddressMessage}};
  const Case cases[] = {
      {"works",
       {{"url", "  " + server.baseUrl() + " "}, {"user", server.user()}, {"password", server.password()}},
       {{"ok", true}, {"free", nullptr}}},
      {"wrong password",
       {{"url", server.baseUrl()}, {"user", server.user()}, {"password", "nope"}},
       {{"ok", false}, {"message", "Неверный логин или пароль"}, {"fingerprint", nullptr}}},
      {"another scheme", {{"url", "ftp://127.0.0.1/"}}, badAddress},
      {"upper-case scheme", {{"url", "HTTP://127.0.0.1/"}}, badAddress},
      {"no host", {{"url", "http:///dav"}}, badAddress},
      {"no address", Json::object(), badAddress},
      {"address not text", {{"url", 5}}, badAddress},
  };
  // Start-up needs no request or TLS library: the first request loads them.
  ASSERT_TRUE(lokka.call(0, "state"));
  for (const char* library : {"libcurl", "libssl", "libcrypto"}) {
    EXPECT_FALSE(lokka.hasMapped(library)) << library;
  }
  int id = 0;
  for (const auto& c : cases) {
    EXPECT_EQ(value(lokka.call(++id, "servers.test", c.args)), c.expected) << c.name;
  }
  for (const char* library : {"libcurl", "libssl", "libcrypto"}) {
    // After the tests above, which sent requests, all three libraries are mapped.
    EXPECT_TRUE(lokka.hasMapped(library)) << library;
  }
}

TEST_F(StdioRemote, SelfSignedCertificateIsRefusedWithItsFingerprintAndAdmittedOncePinned) {
  DavServer& server = DavServer::shared(DavServerKind::rclone, DavTls::selfSigned);
  server.writeFile("pinned.txt", "x");
  // The fingerprint that openssl computes for the server's certificate must be the very one the
  // refusal reports.
  std::string fingerprint = test::opensslFingerprint(server.certificate());
  test::StdioProcess lokka(environment());
  Json args = {{"url", server.baseUrl()}, {"user", server.user()}, {"password", server.password()}};
  Json refused = value(lokka.call(1, "servers.test", args));
  EXPECT_EQ(
      refused,
      (Json{{"ok", false}, {"message", "Сертификат сервера не подтверждён"}, {"fingerprint", fingerprint}}));

  // Sending the reported fingerprint back as pin makes the same test succeed, and saving with it
  // lets later listings pass the certificate check.
  args["pin"] = refused["fingerprint"];
  EXPECT_EQ(value(lokka.call(2, "servers.test", args)), (Json{{"ok", true}, {"free", nullptr}}));
  args["id"] = "tls";
  ASSERT_EQ(value(lokka.call(3, "servers.save", args)), "tls");
  Json listing = value(lokka.call(4, "remote.list", {{"server", "tls"}, {"path", ""}}));
  ASSERT_TRUE(listing.is_object());
  bool found = false;
  for (const auto& entry : listing["entries"]) {
    found = found || entry["name"] == "pinned.txt";
  }
  EXPECT_TRUE(found) << listing.dump();
  Json state = value(lokka.call(5, "state"));
  EXPECT_EQ(state["servers"][0]["pinned"], true);
  // The state only says the server is pinned; the fingerprint itself must not appear anywhere in
  // it.
  EXPECT_EQ(state.dump().find(fingerprint), std::string::npos)
      << "the snapshot never carries the fingerprint";
}

TEST_F(StdioRemote, AStoredPasswordIsTestedOnlyAgainstTheAddressItWasSavedFor) {
  // Two servers that answer every listing and remember what they were sent.
  auto answer = [](const test::RecordedRequest& request) {
    // Every request is answered with a listing of its own target, so every test succeeds and only
    // the recorded authorization header tells which password was sent.
    return test::ScriptedAnswer::http(207, test::multistatus({test::propfindResponse(request.target, true)}));
  };
  test::ScriptedServer saved(answer);
  test::ScriptedServer other(answer);
  test::StdioProcess lokka(environment());
  const std::string port = std::to_string(saved.port());
  ASSERT_EQ(
      value(lokka.call(1, "servers.save",
                       {{"id", "S"}, {"url", saved.url("/dav/")}, {"user", "u"}, {"password", "secret"}})),
      "S");
  // Saved for https on the other server's port: plain http there is another address.
  ASSERT_EQ(value(lokka.call(2, "servers.save",
                             {{"id", "T"},
                              {"url", "https://127.0.0.1:" + std::to_string(other.port()) + "/dav/"},
                              {"user", "u"},
                              {"password", "secret"}})),
            "T");
  const std::string stored = "Basic dTpzZWNyZXQ=";  // u:secret
  const std::string none = "Basic dTo=";            // u:
  const std::string typed = "Basic dTp0eXBlZA==";   // u:typed
  struct Case {
    const char* name;
    const test::ScriptedServer& server;
    Json args;
    std::string authorization;
  };
  // A test that gives the id but no password sends the stored one only when scheme, host, port and
  // path match the saved address, the path as written or without its trailing slash or
  // percent-encoded; anywhere else the password is empty.
  const Case cases[] = {
      {"the saved address", saved, {{"id", "S"}, {"url", saved.url("/dav/")}}, stored},
      {"without the trailing slash", saved, {{"id", "S"}, {"url", saved.url("/dav")}}, stored},
      {"an encoded path", saved, {{"id", "S"}, {"url", saved.url("/d%61v/")}}, stored},
      {"another path", saved, {{"id", "S"}, {"url", saved.url("/elsewhere/")}}, none},
      {"another port", other, {{"id", "S"}, {"url", other.url("/dav/")}}, none},
      {"another host", saved, {{"id", "S"}, {"url", "http://localhost:" + port + "/dav/"}}, none},
      {"another scheme", other, {{"id", "T"}, {"url", other.url("/dav/")}}, none},
      {"a typed password goes anywhere",
       other,
       {{"id", "S"}, {"url", other.url("/dav/")}, {"password", "typed"}},
       typed},
  };
  for (const auto& c : cases) {
    Json args = c.args;
    args["user"] = "u";
    // Counting the requests first makes sure the header checked belongs to a request made by this
    // call.
    size_t before = c.server.requests().size();
    Json reply = value(lokka.call(3, "servers.test", args));
    EXPECT_EQ(reply["ok"], true) << c.name << reply.dump();
    auto requests = c.server.requests();
    ASSERT_GT(requests.size(), before) << c.name;
    EXPECT_EQ(requests.back().headers["authorization"], c.authorization) << c.name;
  }
}

TEST_F(StdioRemote, TheFreeSpaceOfAFolderTypedInCyrillicIsTold) {
  // Neither rclone nor Apache reports free space; this server does, naming
  // the folder in lower-case hex as Apache writes it.
  test::ScriptedServer server([](const test::RecordedRequest&) {
    // The percent-encoded href this server gives for the folder; the test passes only if the
    // process matches it to the address typed with Cyrillic letters.
    const std::string folder = "/%d0%bf%d0%b0%d0%bf%d0%ba%d0%b0/";
    return test::ScriptedAnswer::http(
        207, test::multistatus({test::propfindResponse(
                                    folder, true, "<d:quota-available-bytes>12345</d:quota-available-bytes>"),
                                test::propfindResponse(folder + "%d0%b6.txt")}));
  });
  test::StdioProcess lokka(environment());
  Json args = {{"url", server.url("/папка/")}, {"user", "u"}, {"password", "p"}};
  // free comes from the folder's quota-available-bytes.
  EXPECT_EQ(value(lokka.call(1, "servers.test", args)), (Json{{"ok", true}, {"free", 12345}}));
  args["id"] = "S";
  ASSERT_EQ(value(lokka.call(2, "servers.save", args)), "S");
  Json listing = value(lokka.call(3, "remote.list", {{"server", "S"}, {"path", ""}}));
  EXPECT_EQ(listing["free"], 12345);
  // The folder's own entry is not listed, leaving only the file, whose path comes back decoded.
  ASSERT_EQ(listing["entries"].size(), 1u) << listing.dump();
  EXPECT_EQ(listing["entries"][0]["path"], "ж.txt");
}

// Runs each test below on every kind of server in kEveryDavServer; the instance names come from
// nameOf.
class StdioRemoteOnEachServer : public StdioRemote, public ::testing::WithParamInterface<DavServerKind> {};

TEST_P(StdioRemoteOnEachServer, BrowseCreateRenameDeleteAndRemove) {
  // A server of its own, since the test changes its files.
  auto server = DavServer::start(GetParam());
  server->makeDir("docs/z");
  server->makeDir("docs/a");
  server->writeFile("docs/b.txt", "bb");
  server->writeFile("docs/A.txt", "a");
  server->writeFile("docs/old.txt", "old");
  server->writeFile("top.txt", "t");
  ::utimbuf times{1700000000, 1700000000};
  ::utime((server->dataDir() / "docs/b.txt").c_str(), &times);
  test::StdioProcess lokka(environment());
  ASSERT_EQ(value(lokka.call(1, "servers.save",
                             {{"id", "S"},
                              {"url", server->baseUrl()},
                              {"user", server->user()},
                              {"password", server->password()}})),
            "S");

  Json listing = value(lokka.call(2, "remote.list", {{"server", "S"}, {"path", "docs"}}));
  std::vector<std::string> names;
  for (const auto& entry : listing["entries"]) {
    names.push_back(entry["name"]);
  }
  // Folders come first, then files, each in name order.
  EXPECT_EQ(names, (std::vector<std::string>{"a", "z", "A.txt", "b.txt", "old.txt"}));
  EXPECT_EQ(listing["path"], "docs");
  EXPECT_EQ(listing["free"], nullptr);
  EXPECT_FALSE(listing.contains("parent"));
  EXPECT_FALSE(listing.contains("total"));
  EXPECT_EQ(
      listing["entries"][3],
      (Json{
          {"name", "b.txt"}, {"path", "docs/b.txt"}, {"dir", false}, {"size", 2}, {"mtime", 1700000000000}}));
  EXPECT_EQ(listing["entries"][0]["dir"], true);

  EXPECT_EQ(value(lokka.call(3, "remote.mkdir", {{"server", "S"}, {"path", "docs/Новая папка"}})), nullptr);
  EXPECT_TRUE(std::filesystem::is_directory(server->dataDir() / "docs/Новая папка"));

  EXPECT_EQ(value(lokka.call(4, "remote.rename",
                             {{"server", "S"}, {"path", "docs/old.txt"}, {"name", "new #1.txt"}})),
            nullptr);
  EXPECT_TRUE(std::filesystem::exists(server->dataDir() / "docs/new #1.txt"));
  EXPECT_FALSE(std::filesystem::exists(server->dataDir() / "docs/old.txt"));
  // A leading slash is accepted and still means a path below the base folder.
  EXPECT_EQ(
      value(lokka.call(5, "remote.rename", {{"server", "S"}, {"path", "/top.txt"}, {"name", "top2.txt"}})),
      nullptr);
  EXPECT_TRUE(std::filesystem::exists(server->dataDir() / "top2.txt"));
  server->writeFile("docs/z/in.txt", "in");
  EXPECT_EQ(value(lokka.call(51, "remote.rename", {{"server", "S"}, {"path", "docs/z"}, {"name", "z 2"}})),
            nullptr);
  EXPECT_EQ(test::readFile(server->dataDir() / "docs/z 2/in.txt"), "in");
  EXPECT_FALSE(std::filesystem::exists(server->dataDir() / "docs/z"));

  EXPECT_EQ(value(lokka.call(6, "remote.delete",
                             {{"server", "S"}, {"paths", {"docs/a", "docs/A.txt", "docs/z 2"}}})),
            nullptr);
  EXPECT_FALSE(std::filesystem::exists(server->dataDir() / "docs/a"));
  EXPECT_FALSE(std::filesystem::exists(server->dataDir() / "docs/z 2"));
  EXPECT_FALSE(std::filesystem::exists(server->dataDir() / "docs/A.txt"));
  // An unknown server with nothing to delete is not an error.
  EXPECT_EQ(value(lokka.call(7, "remote.delete", {{"server", "nobody"}, {"paths", Json::array()}})), nullptr);

  EXPECT_EQ(error(lokka.call(8, "remote.list", {{"server", "S"}, {"path", "missing"}})),
            "Не найдено на сервере");

  EXPECT_EQ(value(lokka.call(9, "servers.remove", {{"id", "S"}})), nullptr);
  // The arguments include both path and name so the same call suits all three methods; once the
  // server is removed each must report kServerNotFound.
  for (const char* method : {"remote.list", "remote.mkdir", "remote.rename"}) {
    EXPECT_EQ(error(lokka.call(10, method, {{"server", "S"}, {"path", "docs"}, {"name", "x"}})),
              messages::kServerNotFound)
        << method;
  }
  EXPECT_EQ(error(lokka.call(11, "remote.delete", {{"server", "S"}, {"paths", {"docs"}}})),
            messages::kServerNotFound);
}

TEST_P(StdioRemoteOnEachServer, AwkwardNamesSurviveTheRoundTrip) {
  auto server = DavServer::start(GetParam());
  // Names with spaces, #, % and Cyrillic letters, which must survive encoding and decoding
  // unchanged.
  const std::string folder = "d #%ж";
  const std::string file = "a b#c%d Привет.txt";
  server->writeFile(folder + "/" + file, "x");
  // A name that contains "%25" literally; the listing must give it back as written, not decoded to
  // a single %.
  server->writeFile(folder + "/100%25.txt", "y");
  test::StdioProcess lokka(environment());
  lokka.call(
      1, "servers.save",
      {{"id", "S"}, {"url", server->baseUrl()}, {"user", server->user()}, {"password", server->password()}});
  Json listing = value(lokka.call(2, "remote.list", {{"server", "S"}, {"path", folder}}));
  std::vector<std::string> names;
  for (const auto& entry : listing["entries"]) {
    names.push_back(entry["name"]);
    // Each entry's path is the listed folder joined with the entry's name.
    EXPECT_EQ(entry["path"], folder + "/" + entry["name"].get<std::string>());
  }
  EXPECT_EQ(names, (std::vector<std::string>{"100%25.txt", file})) << listing.dump();
  EXPECT_EQ(value(lokka.call(3, "remote.rename",
                             {{"server", "S"}, {"path", folder + "/" + file}, {"name", "z y#%Ё.txt"}})),
            nullptr);
  EXPECT_EQ(value(lokka.call(4, "remote.mkdir", {{"server", "S"}, {"path", folder + "/Новая #1"}})), nullptr);
  EXPECT_TRUE(std::filesystem::exists(server->dataDir() / folder / "z y#%Ё.txt"));
  EXPECT_TRUE(std::filesystem::is_directory(server->dataDir() / folder / "Новая #1"));
}

// Moves and copies within one server say Overwrite: F, so a taken name is
// kept unless the user answered to replace that very file.
TEST_P(StdioRemoteOnEachServer, MoveAndCopyWithinTheServerNeverReplaceUnasked) {
  auto server = DavServer::start(GetParam());
  server->writeFile("docs/a.txt", "mine");
  server->writeFile("docs/sub/in.txt", "in");
  server->writeFile("dest/a.txt", "there");
  test::StdioProcess lokka(environment());
  lokka.call(
      1, "servers.save",
      {{"id", "S"}, {"url", server->baseUrl()}, {"user", server->user()}, {"password", server->password()}});
  const auto data = [&](const std::string& path) { return test::readFile(server->dataDir() / path); };
  const auto there = [&](const std::string& path) {
    return std::filesystem::exists(server->dataDir() / path);
  };

  // A copy lands beside the file already there, and a folder comes whole.
  EXPECT_EQ(value(lokka.call(2, "remote.copy",
                             {{"server", "S"}, {"paths", {"docs/a.txt", "docs/sub"}}, {"to", "dest"}})),
            nullptr);
  EXPECT_EQ(data("dest/a.txt"), "there");
  EXPECT_EQ(data("dest/a 2.txt"), "mine");
  EXPECT_EQ(data("dest/sub/in.txt"), "in");
  EXPECT_EQ(data("docs/a.txt"), "mine");
  EXPECT_EQ(data("docs/sub/in.txt"), "in");
  // A copy into its own folder is kept beside the original.
  EXPECT_EQ(value(lokka.call(3, "remote.copy", {{"server", "S"}, {"paths", {"docs/a.txt"}}, {"to", "docs"}})),
            nullptr);
  EXPECT_EQ(data("docs/a 2.txt"), "mine");

  // Skipped, nothing moves; asked to replace, the file there goes.
  EXPECT_EQ(
      value(lokka.call(
          4, "remote.move",
          {{"server", "S"}, {"paths", {"docs/a.txt"}}, {"to", "dest"}, {"onConflict", {{"a.txt", "skip"}}}})),
      nullptr);
  EXPECT_EQ(data("docs/a.txt"), "mine");
  EXPECT_EQ(data("dest/a.txt"), "there");
  EXPECT_EQ(value(lokka.call(5, "remote.move",
                             {{"server", "S"},
                              {"paths", {"docs/a.txt"}},
                              {"to", "dest"},
                              {"onConflict", {{"a.txt", "replace"}}}})),
            nullptr);
  EXPECT_EQ(data("dest/a.txt"), "mine");
  EXPECT_FALSE(there("docs/a.txt"));
  // A folder over a folder is never replaced, whatever the answer: both are kept.
  EXPECT_EQ(
      value(lokka.call(
          6, "remote.move",
          {{"server", "S"}, {"paths", {"docs/sub"}}, {"to", "dest"}, {"onConflict", {{"sub", "replace"}}}})),
      nullptr);
  EXPECT_EQ(data("dest/sub 2/in.txt"), "in");
  EXPECT_EQ(data("dest/sub/in.txt"), "in");
  EXPECT_FALSE(there("docs/sub"));

  // Refused before any request: nothing changes.
  struct Case {
    const char* name;
    Json paths;
    std::string to;
    std::string message;
  };
  const std::string badPath = "Недопустимый путь на сервере: ";
  // Each case is refused by both move and copy with the given message, before any request; the
  // checks after the loop confirm nothing changed.
  const Case refused[] = {
      {"destination above the base", {"dest/a.txt"}, "../outside", badPath + "«../outside»"},
      {"destination climbing back", {"dest/a.txt"}, "dest/../..", badPath + "«dest/../..»"},
      {"item above the base", {"../a.txt"}, "dest", badPath + "«../a.txt»"},
      {"the base folder itself", {""}, "dest", badPath + "«»"},
      {"folder into itself", {"dest"}, "dest", messages::kIntoItself},
      {"folder into its own folder", {"dest/a.txt", "dest"}, "/dest/sub/", messages::kIntoItself},
  };
  int id = 10;
  for (const auto& c : refused) {
    for (const char* method : {"remote.move", "remote.copy"}) {
      EXPECT_EQ(error(lokka.call(++id, method, {{"server", "S"}, {"paths", c.paths}, {"to", c.to}})),
                c.message)
          << c.name << " " << method;
    }
  }
  EXPECT_EQ(data("dest/a.txt"), "mine");
  EXPECT_EQ(data("dest/sub/in.txt"), "in");
  EXPECT_FALSE(there("dest/sub/dest"));

  // Nor does a rename onto a name that is taken.
  EXPECT_EQ(
      error(lokka.call(30, "remote.rename", {{"server", "S"}, {"path", "dest/a 2.txt"}, {"name", "a.txt"}})),
      "На сервере уже есть объект с таким именем");
  EXPECT_TRUE(there("dest/a 2.txt"));
}

// Names each instance after its server kind.
INSTANTIATE_TEST_SUITE_P(Servers, StdioRemoteOnEachServer, ::testing::ValuesIn(test::kEveryDavServer),
                         [](const auto& instance) { return std::string(test::nameOf(instance.param)); });

// A remote file opens from a copy in the cache; a change to the copy is
// named once, and sending it back replaces the file on the server. Copies
// from runs days ago go at start.
TEST_F(StdioRemote, AnOpenedFileChangedOnTheComputerIsSentBackWhenAsked) {
  DavServer& server = DavServer::shared(DavServerKind::rclone);
  // Bytes no program claims, so the test starts none.
  const std::string first("\x01\x02 first\x00", 10);
  server.writeFile("open/data.zzq", first);
  // Before start, the cache holds a copy folder four days old with a file in it and a recent empty
  // one; only the old one may be removed.
  const std::filesystem::path cache = sandbox / "cache/lokka/open";
  std::filesystem::create_directories(cache / "old");
  test::writeFile(cache / "old/left.txt", "x");
  std::filesystem::create_directories(cache / "recent");
  std::filesystem::last_write_time(
      cache / "old", std::filesystem::file_time_type::clock::now() - std::chrono::hours(24 * 4));
  auto env = environment();
  env["XDG_CACHE_HOME"] = (sandbox / "cache").string();
  test::StdioProcess lokka(env);
  lokka.call(
      1, "servers.save",
      {{"id", "S"}, {"url", server.baseUrl()}, {"user", server.user()}, {"password", server.password()}});

  Json opened = value(lokka.call(2, "remote.open", {{"server", "S"}, {"path", "open/data.zzq"}}));
  const std::filesystem::path copy = opened["path"].get<std::string>();
  EXPECT_EQ(copy.filename(), "data.zzq");
  // Each opened copy sits in a folder of its own directly under the cache.
  EXPECT_EQ(copy.parent_path().parent_path(), cache);
  EXPECT_EQ(test::readFile(copy), first);
  // Right after opening, nothing counts as changed.
  EXPECT_EQ(value(lokka.call(3, "remote.changed")), Json::array());

  test::writeFile(copy, "changed on the computer");
  const Json changed = {{{"id", opened["id"]}, {"name", "data.zzq"}, {"path", "open/data.zzq"}}};
  EXPECT_EQ(value(lokka.call(4, "remote.changed")), changed);
  // A change is reported once; asking again before another change gives an empty list.
  EXPECT_EQ(value(lokka.call(5, "remote.changed")), Json::array()) << "asked once per change";
  EXPECT_EQ(value(lokka.call(6, "remote.sendBack", {{"id", opened["id"]}})), nullptr);
  EXPECT_EQ(test::readFile(server.dataDir() / "open/data.zzq"), "changed on the computer");
  // No temporary upload file may be left beside the file on the server.
  EXPECT_FALSE(std::filesystem::exists(server.dataDir() / "open/data.zzq.lokka-part"));

  EXPECT_EQ(error(lokka.call(7, "remote.sendBack", {{"id", "unknown"}})), "Этот файл больше не открыт");
  for (const char* hostile : {"open/..", "../data.zzq", ""}) {
    EXPECT_FALSE(error(lokka.call(8, "remote.open", {{"server", "S"}, {"path", hostile}})).empty())
        << hostile;
  }
  // The old folder's removal is waited for rather than checked at once.
  EXPECT_TRUE(test::waitFor([&] { return !std::filesystem::exists(cache / "old"); }));
  EXPECT_TRUE(std::filesystem::exists(cache / "recent"));
}

TEST_F(StdioRemote, DeleteStopsAtTheFirstFailure) {
  // Apache's workers cannot unlink in a folder only root may write to.
  auto server = DavServer::start(DavServerKind::apache);
  server->writeFile("one.txt", "1");
  server->makeDir("locked");
  server->writeFile("locked/two.txt", "2");
  server->writeFile("three.txt", "3");
  ::chown((server->dataDir() / "locked").c_str(), 0, 0);
  ::chmod((server->dataDir() / "locked").c_str(), 0755);
  test::StdioProcess lokka(environment());
  lokka.call(
      1, "servers.save",
      {{"id", "S"}, {"url", server->baseUrl()}, {"user", server->user()}, {"password", server->password()}});
  // The second path fails, so the first is deleted, the third is never tried, and the reply is an
  // error.
  std::string message = error(lokka.call(
      2, "remote.delete", {{"server", "S"}, {"paths", {"one.txt", "locked/two.txt", "three.txt"}}}));
  EXPECT_FALSE(message.empty());
  EXPECT_FALSE(std::filesystem::exists(server->dataDir() / "one.txt"));
  EXPECT_TRUE(std::filesystem::exists(server->dataDir() / "locked/two.txt"));
  EXPECT_TRUE(std::filesystem::exists(server->dataDir() / "three.txt"));
}

// Two listings of 300 files and a state request are sent together; the state must be answered
// first, and both listings must still arrive complete.
TEST_F(StdioRemote, SlowListingsOverlapWithoutHoldingOtherRequests) {
  DavServer& server = DavServer::shared(DavServerKind::rclone);
  for (int i = 0; i < 300; ++i) {
    server.writeFile("many/f" + std::to_string(i), "");
  }
  test::StdioProcess lokka(environment());
  lokka.call(
      1, "servers.save",
      {{"id", "S"}, {"url", server.baseUrl()}, {"user", server.user()}, {"password", server.password()}});
  lokka.send({{"id", "a"}, {"method", "remote.list"}, {"args", {{"server", "S"}, {"path", "many"}}}});
  lokka.send({{"id", "b"}, {"method", "remote.list"}, {"args", {{"server", "S"}, {"path", "many"}}}});
  lokka.send({{"id", "c"}, {"method", "state"}});
  // The state request is answered first: the listings wait off the main loop.
  auto first = lokka.readJson();
  ASSERT_TRUE(first);
  EXPECT_EQ((*first)["id"], "c");
  std::set<std::string> listed;
  while (listed.size() < 2) {
    auto reply = lokka.readJson(20s);
    ASSERT_TRUE(reply);
    // Event messages may arrive between the replies and are skipped.
    if (reply->contains("event")) {
      continue;
    }
    EXPECT_EQ((*reply)["value"]["entries"].size(), 300u) << reply->dump().substr(0, 200);
    listed.insert((*reply)["id"].get<std::string>());
  }
  EXPECT_EQ(listed, (std::set<std::string>{"a", "b"}));
}

TEST_F(StdioRemote, PasswordsStayInTheRealKeychainAcrossRestarts) {
  DavServer& server = DavServer::shared(DavServerKind::rclone);
  // A test keyring whose bus address goes to each process, so passwords survive between the three
  // runs below.
  test::TestKeyring keyring(sandbox / "keyring");
  Json save = {
      {"id", "S"}, {"url", server.baseUrl()}, {"user", server.user()}, {"password", server.password()}};
  {
    test::StdioProcess lokka(environment(keyring.busAddress()));
    lokka.call(1, "servers.save", save);
  }
  {
    test::StdioProcess lokka(environment(keyring.busAddress()));
    // A test with only the id uses the stored password.
    EXPECT_EQ(value(lokka.call(1, "servers.test",
                               {{"url", server.baseUrl()}, {"user", server.user()}, {"id", "S"}}))["ok"],
              true);
    // Saving with an empty password keeps the stored one.
    save["password"] = "";
    save["name"] = "renamed";
    // Saving again with an empty password keeps the stored one, which the listing after it proves.
    lokka.call(2, "servers.save", save);
    EXPECT_TRUE(value(lokka.call(3, "remote.list", {{"server", "S"}, {"path", ""}})).is_object());
  }
  {
    test::StdioProcess lokka(environment(keyring.busAddress()));
    EXPECT_TRUE(value(lokka.call(1, "remote.list", {{"server", "S"}, {"path", ""}})).is_object());
    lokka.call(2, "servers.remove", {{"id", "S"}});
    Json test = value(
        lokka.call(3, "servers.test", {{"url", server.baseUrl()}, {"user", server.user()}, {"id", "S"}}));
    // After the server is removed, a test by its id no longer finds a stored password.
    EXPECT_EQ(test["message"], "Неверный логин или пароль") << "the password went with the server";
  }
  // No file of ours holds the password in the clear.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(sandbox.path())) {
    // The keyring's own folder is left out, since it holds the password by design.
    if (entry.is_regular_file() && !entry.path().string().starts_with(keyring.keyringDir().string())) {
      EXPECT_EQ(test::readFile(entry.path()).find(server.password()), std::string::npos) << entry.path();
    }
  }
}

// With no secret service the password works within the process that was told it, is never written
// to standard error, and is gone in the next process.
TEST_F(StdioRemote, WithoutASecretServicePasswordsLastOneProcessAndNeverReachTheDisk) {
  DavServer& server = DavServer::shared(DavServerKind::rclone);
  {
    test::StdioProcess lokka(environment());
    lokka.call(
        1, "servers.save",
        {{"id", "S"}, {"url", server.baseUrl()}, {"user", server.user()}, {"password", server.password()}});
    EXPECT_TRUE(value(lokka.call(2, "remote.list", {{"server", "S"}, {"path", ""}})).is_object());
    EXPECT_EQ(lokka.errorOutput().find(server.password()), std::string::npos);
  }
  test::StdioProcess lokka(environment());
  EXPECT_EQ(error(lokka.call(1, "remote.list", {{"server", "S"}, {"path", ""}})),
            "Неверный логин или пароль");
  for (const auto& entry : std::filesystem::recursive_directory_iterator(sandbox.path())) {
    if (entry.is_regular_file()) {
      EXPECT_EQ(test::readFile(entry.path()).find(server.password()), std::string::npos) << entry.path();
    }
  }
}

TEST_F(StdioRemote, ABrokenLibcurlFailsRequestsAndTheProgramCarriesOn) {
  auto broken = environment();
  // LOKKA_BROKEN_LIBCURL_DIR comes from the build; the process must load libcurl from there.
  broken["LD_LIBRARY_PATH"] = LOKKA_BROKEN_LIBCURL_DIR;
  test::StdioProcess lokka(broken);
  const Json failed = {
      {"ok", false}, {"message", "Не удалось начать запрос к серверу"}, {"fingerprint", nullptr}};
  // Port 9 is never reached: both tests fail with the same message for a request that could not
  // start, and the process still answers the state after them.
  EXPECT_EQ(value(lokka.call(1, "servers.test", {{"url", "http://127.0.0.1:9/"}})), failed);
  EXPECT_EQ(value(lokka.call(2, "servers.test", {{"url", "http://127.0.0.1:9/"}})), failed);
  EXPECT_TRUE(value(lokka.call(3, "state")).is_object());
  // The error output names libcurl.
  EXPECT_NE(lokka.errorOutput().find("libcurl"), std::string::npos) << lokka.errorOutput();
}

}  // namespace
}  // namespace lokka
