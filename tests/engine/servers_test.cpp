/*
 * Tests the engine's server records: the address helpers, how save normalises and stores a record,
 * and how passwords live in the secret store rather than in support/servers.json. It also covers
 * the locked hub account record and what removing a server takes with it. The EngineServers
 * fixture builds a full Engine over a sandbox and test parts; stored re-reads the JSON file so
 * that disk can be compared with the in-memory list. One standalone test drives a real backup and
 * download against a scripted server that hangs, to show that removal or sign-out cancels them.
 */
#include <gtest/gtest.h>

#include "engine/engine.h"
#include "engine/server_address.h"
#include "support/engine_services.h"
#include "support/loop.h"
#include "support/sandbox.h"
#include "support/scripted_server.h"

namespace lokka {
namespace {

// Members are initialised in declaration order: sandbox and parts come before engine, which the
// constructor builds from them, so moving engine above them would hand it unconstructed parts.
class EngineServers : public ::testing::Test {
 protected:
  EngineServers() : engine(parts.environment(sandbox), parts.services()) {}
  // Unwraps the saved id; tests that expect a refusal call servers().save directly and inspect the
  // result instead.
  std::string save(const ServerFields& fields) { return engine.servers().save(fields).value(); }
  // Parses the file the engine wrote, so comparing it with list() shows that saves reach disk.
  std::vector<ServerConfig> stored() const {
    return *decodeServers(Json::parse(sandbox.read("support/servers.json")));
  }

  test::Sandbox sandbox;
  test::EngineParts parts;
  // Refers into parts.secrets, the same store the engine was given, so tests can read or plant
  // passwords behind its back.
  MemorySecretStore& secrets = parts.secrets;
  Engine engine;
};

TEST(EngineServerAddress, TrimsBlanksButNotLineBreaks) {
  // Spaces, tabs, the no-break space and the em space are stripped from both ends.
  EXPECT_EQ(trimBlanks(" \t\u00a0https://h/\u2003 "), "https://h/");
  // Line breaks count as content: a newline at either end is kept, and so is the blank run inside
  // it.
  EXPECT_EQ(trimBlanks("\nhttps://h/\n"), "\nhttps://h/\n");
  EXPECT_EQ(trimBlanks("   "), "");
}

TEST(EngineServerAddress, AcceptsOnlyLowerCaseHttpWithAHost) {
  struct Case {
    const char* address;
    bool accepted;
  };
  // Only lower-case http or https followed by "//" and a non-empty host with no space is accepted;
  // an IP address counts as a host.
  const Case cases[] = {
      {"http://h", true},
      {"https://dav.example.org:8443/remote.php/dav/files/u/", true},
      {"https://127.0.0.1/", true},
      {"HTTPS://h/", false},
      {"Http://h/", false},
      {"ftp://h/", false},
      {"https:///path", false},
      {"https:/h", false},
      {"h/dav", false},
      {"", false},
      {"https://h h/", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(isServerAddress(c.address), c.accepted) << c.address;
  }
}

TEST_F(EngineServers, SaveNormalisesTheRecord) {
  struct Case {
    const char* name;
    ServerFields fields;
    ServerConfig expected;
  };
  // Save trims the address and adds exactly one trailing slash. An empty name falls back to the
  // host without its port ("nas.local" from "nas.local:8080"), and with no host the fixed default
  // name is used. Even an empty url is stored as "/", and an empty id is kept as given.
  const Case cases[] = {
      {"trimmed, one slash added",
       {.id = "A", .name = "Дом", .url = "  https://h/dav \t", .user = "u", .pin = "ab"},
       {"A", "Дом", "https://h/dav/", "u", "ab"}},
      {"slash kept", {.id = "B", .url = "https://h/dav/"}, {"B", "h", "https://h/dav/", "", ""}},
      {"empty name takes the host",
       {.id = "C", .name = "", .url = "http://nas.local:8080/x"},
       {"C", "nas.local", "http://nas.local:8080/x/", "", ""}},
      {"no host", {.id = "D", .url = "dav"}, {"D", "Сервер", "dav/", "", ""}},
      {"nothing at all", {.id = "E"}, {"E", "Сервер", "/", "", ""}},
      {"empty id is an id", {.id = "", .url = "https://h/"}, {"", "h", "https://h/", "", ""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Save returns the id it stored under.
    EXPECT_EQ(save(c.fields), c.expected.id) << c.name;
    // Each case uses a new id, so its record is appended and is the last one in the list.
    EXPECT_EQ(engine.servers().list().back(), c.expected) << c.name;
  }
  EXPECT_EQ(stored(), engine.servers().list());
}

TEST_F(EngineServers, SaveWithoutIdMakesAnUpperCaseUuid) {
  // With no id given, one is generated: 36 characters with a dash at index 8, no lower-case hex
  // letters, and a different id on each save.
  std::string id = save({.url = "https://h/"});
  EXPECT_EQ(id.size(), 36u);
  EXPECT_EQ(id.find_first_of("abcdef"), std::string::npos) << id;
  EXPECT_EQ(id[8], '-');
  EXPECT_NE(save({.url = "https://h/"}), id);
}

TEST_F(EngineServers, SavingAnExistingIdReplacesItInPlace) {
  save({.id = "A", .name = "a", .url = "https://a/", .user = "u", .pin = "p"});
  save({.id = "B", .name = "b", .url = "https://b/"});
  // The same id replaces the record at index 0 instead of appending. Fields left out are not
  // merged from the old record, so the url becomes "/" and user and pin become empty.
  save({.id = "A", .name = "a2"});
  ASSERT_EQ(engine.servers().list().size(), 2u);
  EXPECT_EQ(engine.servers().list()[0], (ServerConfig{"A", "a2", "/", "", ""}));
  EXPECT_EQ(engine.servers().list()[1].id, "B");
}

TEST_F(EngineServers, PasswordIsKeptWhenNoneIsGivenAndNeverStoredInTheFile) {
  save({.id = "A", .url = "https://a/", .password = "секрет-1"});
  EXPECT_EQ(engine.servers().password("A"), "секрет-1");
  // An empty password counts the same as an absent one: the stored password is kept.
  save({.id = "A", .url = "https://a/", .password = ""});
  save({.id = "A", .url = "https://a/"});
  EXPECT_EQ(engine.servers().password("A"), "секрет-1");
  save({.id = "A", .url = "https://a/", .password = "second"});
  EXPECT_EQ(engine.servers().password("A"), "second");
  // The password lives in the secret store under the service "Lokka.test", keyed by server id, and
  // never appears in the JSON file.
  EXPECT_EQ(secrets.find("Lokka.test", "A"), "second");
  EXPECT_EQ(sandbox.read("support/servers.json").find("second"), std::string::npos);
  // An unknown id has no password and gets an empty string.
  EXPECT_EQ(engine.servers().password("unknown"), "");
}

TEST_F(EngineServers, WithoutANewPasswordTheStoredOneStaysOnlyWithItsAddress) {
  struct Case {
    const char* name;
    const char* changed;
    bool kept;
  };
  // The kept password follows the normalised address. Surrounding blanks, host case, the default
  // https port 443 and a missing trailing slash all count as the same address. A change of scheme,
  // host, port or folder, or an empty address, drops the password.
  const Case cases[] = {
      {"the same address", "https://h/dav/", true},
      {"written otherwise", " https://H:443/dav", true},
      {"another host", "https://evil.example/dav/", false},
      {"another port", "https://h:8443/dav/", false},
      {"another folder", "https://h/other/", false},
      {"plain http", "http://h/dav/", false},
      {"no address", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case first resaves the record with its password, so the cases do not depend on one
    // another.
    save({.id = "A", .url = "https://h/dav/", .password = "pw"});
    save({.id = "A", .url = c.changed, .user = "u"});
    EXPECT_EQ(engine.servers().password("A"), c.kept ? "pw" : "");
  }
  // A password left behind under an id no record holds goes nowhere either.
  secrets.save("Lokka.test", "ghost", "boo");
  save({.id = "ghost", .url = "https://h/dav/"});
  EXPECT_EQ(engine.servers().password("ghost"), "");
}

TEST_F(EngineServers, OnlyASignInSavesTheHubStorage) {
  const ServerFields storage = {.id = "hub-account",
                                .name = "Мой аккаунт",
                                .url = "https://hub/dav/",
                                .user = "ivan",
                                .password = "pw",
                                .pin = std::string(64, 'a')};
  // Only saveAccount may write the hub storage record; the plain save below is refused with
  // kAccountServerFixed.
  engine.servers().saveAccount(storage);
  const ServerConfig saved = engine.servers().list().at(0);
  auto refused = engine.servers().save({.id = "hub-account", .url = "https://evil.example/dav/"});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, messages::kAccountServerFixed);
  // The refusal leaves both the record and its password untouched.
  EXPECT_EQ(engine.servers().list(), std::vector<ServerConfig>{saved});
  EXPECT_EQ(engine.servers().password("hub-account"), "pw");
}

TEST_F(EngineServers, RemoveTakesTheServersJobsAndPasswordWithIt) {
  sandbox.write(
      "support/jobs.json",
      R"([{"id":"J1","name":"n","server":"A","remote":"/","sources":[],"mirror":false,"daily":false,)"
      R"("time":"03:00","lastRun":0},)"
      R"({"id":"J2","name":"n","server":"B","remote":"/","sources":[],"mirror":false,"daily":false,)"
      R"("time":"03:00","lastRun":0},)"
      R"({"id":"J3","name":"n","server":"A","remote":"/","sources":[],"mirror":false,"daily":false,)"
      R"("time":"03:00","lastRun":0}])");
  // A second Engine is built after jobs.json is written, so that it loads J1 to J3.
  Engine withJobs(parts.environment(sandbox), parts.services());
  for (const char* id : {"A", "B", "C"}) {
    ASSERT_TRUE(
        withJobs.servers().save({.id = id, .url = "https://h/", .password = std::string("pw-") + id}));
  }
  // Removing A drops its record, its jobs J1 and J3, and its password, while B keeps its own.
  withJobs.removeServer("A");
  ASSERT_EQ(withJobs.servers().list().size(), 2u);
  EXPECT_EQ(withJobs.servers().list()[0].id, "B");
  EXPECT_EQ(withJobs.servers().list()[1].id, "C");
  ASSERT_EQ(withJobs.jobs().size(), 1u);
  EXPECT_EQ(withJobs.jobs()[0].id, "J2");
  EXPECT_EQ(withJobs.servers().password("A"), "");
  EXPECT_EQ(withJobs.servers().password("B"), "pw-B");

  // An unknown id changes no list, but its password goes and the files are rewritten.
  secrets.save("Lokka.test", "ghost", "boo");
  // The file is deleted first, so its reappearance shows that removing even an unknown id rewrites
  // it.
  std::filesystem::remove(sandbox / "support/servers.json");
  withJobs.removeServer("ghost");
  EXPECT_FALSE(secrets.find("Lokka.test", "ghost"));
  EXPECT_EQ(withJobs.servers().list().size(), 2u);
  EXPECT_TRUE(sandbox.exists("support/servers.json"));
}

// A run or a transfer left going with a password that is gone could neither be
// seen nor stopped from the page: removing the server, or signing out of the
// hub whose storage it is, ends them.
TEST(EngineServerRemoval, EndsTheRunsAndTransfersThatUseTheServer) {
  for (const bool signOut : {false, true}) {
    SCOPED_TRACE(signOut ? "sign-out" : "removal");
    test::ScriptedServer server(
        [](const test::RecordedRequest&) { return test::ScriptedAnswer{.hang = true}; });
    test::Sandbox sandbox;
    test::EngineParts parts;
    Environment environment = parts.environment(sandbox);
    // Signed in at start; the hub itself is never reached (the sign-out's
    // notice goes to a closed port).
    environment.hubUrl = "https://127.0.0.1:1";
    // A token and a login in the account service make the engine start signed in.
    parts.secrets.save(environment.accountService, "token", "t");
    parts.secrets.save(environment.accountService, "login", "ivan");
    // Sign-out targets the hub storage record, so that case uses the "hub-account" id; removal
    // uses a plain id.
    const std::string id = signOut ? "hub-account" : "S";
    sandbox.write(
        "support/servers.json",
        Json::array(
            {{{"id", id}, {"name", "s"}, {"url", server.url("/dav/")}, {"user", "ivan"}, {"pin", ""}},
             {{"id", "other"}, {"name", "o"}, {"url", "https://127.0.0.1:1/"}, {"user", ""}, {"pin", ""}}})
            .dump());
    sandbox.write("source/a.txt", "a");
    sandbox.write("support/jobs.json", Json::array({{{"id", "J"},
                                                     {"name", "n"},
                                                     {"server", id},
                                                     {"remote", "b"},
                                                     {"sources", {(sandbox / "source").string()}},
                                                     {"mirror", false},
                                                     {"daily", false},
                                                     {"time", "03:00"},
                                                     {"lastRun", 0}}})
                                           .dump());
    std::filesystem::create_directories(sandbox / "down");
    Engine engine(environment, parts.services());
    ASSERT_TRUE(engine.backups().run("J"));
    engine.transfers().download(id, {"big.bin"}, (sandbox / "down").string());
    // Two requests mean both the backup and the download have reached the server before the cancel
    // starts.
    ASSERT_TRUE(test::runLoopUntil([&] { return server.requests().size() >= 2; }));
    ASSERT_TRUE(engine.tasks().running("J"));

    if (signOut) {
      engine.signOut();
    } else {
      engine.removeServer(id);
    }
    // The loop runs until the engine has nothing left running; a hang here means the requests in
    // flight were not cut off.
    EXPECT_TRUE(test::runLoopUntil([&] { return !engine.running(); })) << "still waiting on the server";
    ASSERT_EQ(engine.tasks().list().size(), 1u);
    EXPECT_EQ(engine.tasks().list()[0].status, "cancelled");
    // The job that used the server goes too.
    EXPECT_EQ(engine.jobs(), std::vector<JobConfig>{});
    EXPECT_EQ(engine.servers().list().size(), 1u);
  }
}

TEST_F(EngineServers, SaveAndRemoveNotifyThePage) {
  int changes = 0;
  engine.changed = [&] { ++changes; };
  save({.id = "A"});
  // The notification comes through the loop, so the test runs the loop until it arrives instead of
  // checking at once.
  ASSERT_TRUE(test::runLoopUntil([&] { return changes == 1; }));
  engine.removeServer("A");
  ASSERT_TRUE(test::runLoopUntil([&] { return changes == 2; }));
}

}  // namespace
}  // namespace lokka
