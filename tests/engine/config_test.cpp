/*
 * Checks the JSON form of the server and job lists and the file they are kept in. encodeServers
 * and encodeJobs make JSON that dumpJson writes, and decodeServers and decodeJobs read it back
 * into equal values. Decoding gives nothing if any element is wrong. ConfigFile reads and writes
 * one such document and will not read a non-regular file as one.
 */
#include "engine/config.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "engine/config_file.h"
#include "support/sandbox.h"

namespace lokka {
namespace {

// A job with no optional fields, a non-ASCII name and a fractional millisecond lastRun.
const char* kJob =
    R"({"id":"J","name":"Фото","server":"S","remote":"/b","sources":["/home/u/Фото"],"mirror":true,)"
    R"("daily":false,"time":"03:00","lastRun":1700000000123.5})";

// Parses kJob and applies change to the copy if one was given.
Json job(const std::function<void(Json&)>& change = {}) {
  Json value = Json::parse(kJob);
  if (change) {
    change(value);
  }
  return value;
}

TEST(EngineConfig, ServersRoundTrip) {
  std::vector<ServerConfig> servers = {{"A", "Дом", "https://h/dav/", "u", ""},
                                       {"hub-account", "Мой аккаунт", "https://hub/dav/", "", "ab12"}};
  // Goes through text and back, so the round trip covers the writer as well as the encoder.
  auto decoded = decodeServers(Json::parse(dumpJson(encodeServers(servers))));
  ASSERT_TRUE(decoded);
  EXPECT_EQ(*decoded, servers);
}

TEST(EngineConfig, JobsRoundTripWithAndWithoutTheirLastRun) {
  JobConfig fresh = *decodeJobs(Json::array({job()}))->begin();
  EXPECT_FALSE(fresh.lastReport);
  EXPECT_FALSE(fresh.lastErrors);
  EXPECT_FALSE(fresh.lastFatal);
  // The fractional milliseconds survive decoding exactly.
  EXPECT_EQ(fresh.lastRun, 1700000000123.5);

  JobConfig ran = fresh;
  ran.lastReport = std::map<std::string, double>{{"uploaded", 3}, {"bytes", 1e10}, {"cancelled", 0}};
  ran.lastErrors = std::vector<std::string>{"a.txt: Нет места"};
  ran.lastFatal = "Сервер недоступен";
  ran.exclude = {"*.tmp", "node_modules/"};
  ran.lastSuccess = 1700000000000;
  auto decoded = decodeJobs(Json::parse(dumpJson(encodeJobs({fresh, ran}))));
  ASSERT_TRUE(decoded);
  ASSERT_EQ(decoded->size(), 2u);
  EXPECT_EQ((*decoded)[0], fresh);
  EXPECT_EQ((*decoded)[1], ran);
  // Absent optional fields are left out, not written as null.
  Json written = encodeJobs({fresh})[0];
  EXPECT_FALSE(written.contains("lastReport"));
  EXPECT_FALSE(written.contains("lastErrors"));
  EXPECT_FALSE(written.contains("lastFatal"));
  // An older job reads as leaving nothing out, and is written back as it was.
  EXPECT_TRUE(fresh.exclude.empty());
  // The encoded fresh job equals the original JSON, so an empty exclude list and the unset fields
  // are not written out.
  EXPECT_EQ(written, job());
}

// Explicit nulls read the same as missing members.
TEST(EngineConfig, NullOptionalMembersReadAsAbsent) {
  auto jobs = decodeJobs(Json::array({job([](Json& j) {
    j["lastReport"] = nullptr;
    j["lastErrors"] = nullptr;
    j["lastFatal"] = nullptr;
  })}));
  ASSERT_TRUE(jobs);
  EXPECT_FALSE((*jobs)[0].lastReport);
  EXPECT_FALSE((*jobs)[0].lastFatal);
}

// Each row spoils the second of two elements while the first stays valid, and the whole decode
// must still fail.
TEST(EngineConfig, OneBadElementFailsTheWholeList) {
  struct Case {
    const char* name;
    std::function<void(Json&)> change;
  };
  const Case cases[] = {
      {"no time", [](Json& j) { j.erase("time"); }},
      {"no lastRun", [](Json& j) { j.erase("lastRun"); }},
      {"mirror as text", [](Json& j) { j["mirror"] = "true"; }},
      {"daily as number", [](Json& j) { j["daily"] = 1; }},
      {"source not text",
       [](Json& j) {
         j["sources"] = Json::array({"/a", 5});
       }},
      {"sources not a list", [](Json& j) { j["sources"] = "/a"; }},
      {"lastRun as text", [](Json& j) { j["lastRun"] = "0"; }},
      {"report value as text",
       [](Json& j) {
         j["lastReport"] = {{"uploaded", "1"}};
       }},
      {"report as list", [](Json& j) { j["lastReport"] = Json::array({1}); }},
      {"errors not all text",
       [](Json& j) {
         j["lastErrors"] = Json::array({"a", 1});
       }},
      {"fatal as number", [](Json& j) { j["lastFatal"] = 3; }},
      {"last success as text", [](Json& j) { j["lastSuccess"] = "1"; }},
      {"exclusions as text", [](Json& j) { j["exclude"] = "*.tmp"; }},
      {"exclusion not text",
       [](Json& j) {
         j["exclude"] = Json::array({"*.tmp", 1});
       }},
      {"id null", [](Json& j) { j["id"] = nullptr; }},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(decodeJobs(Json::array({job(), job(c.change)}))) << c.name;
  }
  EXPECT_FALSE(decodeJobs(Json::object())) << "not a list";
  EXPECT_FALSE(decodeJobs(Json::array({1}))) << "element not an object";

  // Every server member is required and must be text. Both a missing member and a boolean one
  // fail.
  Json server = {{"id", "A"}, {"name", "n"}, {"url", "u/"}, {"user", ""}, {"pin", ""}};
  for (const char* key : {"id", "name", "url", "user", "pin"}) {
    Json missing = server;
    missing.erase(key);
    EXPECT_FALSE(decodeServers(Json::array({server, missing}))) << "server without " << key;
    Json wrong = server;
    wrong[key] = false;
    EXPECT_FALSE(decodeServers(Json::array({wrong}))) << "server with boolean " << key;
  }
}

// Unknown members are accepted on reading and not written back out.
TEST(EngineConfig, UnknownMembersAreIgnored) {
  Json server = {{"id", "A"}, {"name", "n"}, {"url", "u/"}, {"user", ""}, {"pin", ""}, {"extra", {1, 2}}};
  auto servers = decodeServers(Json::array({server}));
  ASSERT_TRUE(servers);
  EXPECT_FALSE(encodeServers(*servers)[0].contains("extra"));
  EXPECT_TRUE(decodeJobs(Json::array({job([](Json& j) { j["color"] = "red"; })})));
}

TEST(EngineConfigFile, WhatIsNoRegularFileIsNeitherReadNorOverwritten) {
  test::Sandbox box;
  // A named pipe would block a read forever, and /dev/zero would never end one.
  ASSERT_EQ(::mkfifo((box / "servers.json").c_str(), 0600), 0);
  std::filesystem::create_symlink("/dev/zero", box / "jobs.json");
  for (const char* name : {"servers.json", "jobs.json"}) {
    // A pipe would block the read for good, /dev/zero would never end it.
    ConfigFile file(box / name);
    EXPECT_FALSE(file.read()) << name;
    // What stood there is moved aside, not replaced.
    ASSERT_TRUE(file.write(Json::array())) << name;
    EXPECT_EQ(box.read(name), "[]") << name;
    EXPECT_TRUE(std::filesystem::is_symlink(box / (std::string(name) + ".unreadable")) ||
                std::filesystem::is_fifo(box / (std::string(name) + ".unreadable")))
        << name;
  }
}

}  // namespace
}  // namespace lokka
