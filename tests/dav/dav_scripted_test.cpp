// Answers that real servers do not give on demand, from a scripted server.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "dav/dav.h"
#include "support/multistatus.h"
#include "support/sandbox.h"
#include "support/scripted_server.h"

namespace lokka {
namespace {

using test::RecordedRequest;
using test::ScriptedAnswer;
using test::ScriptedServer;

using test::multistatus;

std::string response(const std::string& href, bool dir = false, const std::string& extra = {}) {
  return test::propfindResponse(href, dir, extra);
}

TEST(DavScripted, RequestsCarryTheirHeadersAndBodies) {
  ScriptedServer server([](const RecordedRequest& request) {
    if (request.method == "PROPFIND") {
      return ScriptedAnswer::http(207, multistatus({response("/dav/", true,
                                                             "<d:quota-available-bytes>4096</d:quota-available-bytes>")}));
    }
    return ScriptedAnswer::http(201);
  });
  DAV dav(server.url("/dav/"), "user", "pa:ss");
  test::Sandbox local;
  local.write("x.txt", "twelve bytes");

  auto free = dav.check();
  ASSERT_TRUE(free.ok()) << free.error().message;
  EXPECT_EQ(free.value(), 4096);
  ASSERT_TRUE(dav.upload(local / "x.txt", "a b/x.txt", 784111777).ok());
  ASSERT_TRUE(dav.mkdirs("/p//q/").ok());
  EXPECT_TRUE(dav.mkdirs("///").ok());

  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 5u);
  for (const auto& request : requests) {
    EXPECT_EQ(request.headers.at("authorization"), "Basic dXNlcjpwYTpzcw==");
  }
  EXPECT_EQ(requests[0].target, "/dav/");
  EXPECT_EQ(requests[0].headers.at("depth"), "1");
  EXPECT_EQ(requests[0].headers.at("content-type"), "application/xml");
  EXPECT_EQ(requests[0].body.size(), 162u);
  EXPECT_EQ(requests[0].body,
            "<?xml version=\"1.0\"?><d:propfind xmlns:d=\"DAV:\"><d:prop><d:resourcetype/><d:getcontentlength/>"
            "<d:getlastmodified/><d:quota-available-bytes/></d:prop></d:propfind>");

  EXPECT_EQ(requests[1].method, "PUT");
  EXPECT_EQ(requests[1].target, "/dav/a%20b/x.txt.lokka-part");
  EXPECT_EQ(requests[1].headers.at("x-oc-mtime"), "784111777");
  EXPECT_EQ(requests[1].body, "twelve bytes");
  EXPECT_EQ(requests[2].method, "MOVE");
  EXPECT_EQ(requests[2].target, "/dav/a%20b/x.txt.lokka-part");
  EXPECT_EQ(requests[2].headers.at("destination"), server.url("/dav/a%20b/x.txt"));
  EXPECT_EQ(requests[2].headers.at("overwrite"), "T");

  EXPECT_EQ(requests[3].method, "MKCOL");
  EXPECT_EQ(requests[3].target, "/dav/p/");
  EXPECT_EQ(requests[4].target, "/dav/p/q/");
}

TEST(DavScripted, RefusedStatusesBecomeMessages) {
  struct Case {
    std::string_view name;
    int status;
    std::function<Result<void>(DAV&, const test::Sandbox&)> call;
    std::string_view message;
  };
  const Case cases[] = {
      {"locked delete", 423, [](DAV& d, const auto&) { return d.remove("f"); }, "Файл на сервере занят"},
      {"full disk on mkdir", 507, [](DAV& d, const auto&) { return d.mkdir("f"); }, "На сервере не хватает места"},
      {"server error on move", 500, [](DAV& d, const auto&) { return d.move("a", "b"); }, "Сервер ответил 500"},
      {"207 to a put", 207,
       [](DAV& d, const test::Sandbox& s) { return d.upload(s / "f", "f", 0); }, "Сервер ответил 207"},
      {"forbidden mkdirs stops at once", 403, [](DAV& d, const auto&) { return d.mkdirs("a/b/c"); },
       "Сервер не разрешил это действие"},
      {"204 to a download", 204,
       [](DAV& d, const test::Sandbox& s) -> Result<void> {
         auto got = d.download("f", s / "got");
         return got ? Result<void>() : Result<void>(got.error());
       }, "Сервер ответил 204"},
  };
  test::Sandbox local;
  local.write("f", "body");
  for (const auto& c : cases) {
    ScriptedServer server([&](const RecordedRequest&) { return ScriptedAnswer::http(c.status, "nope"); });
    DAV dav(server.url("/"), "u", "p");
    auto result = c.call(dav, local);
    ASSERT_FALSE(result.ok()) << c.name;
    EXPECT_EQ(result.error().message, c.message) << c.name;
    EXPECT_TRUE(result.error().fingerprint.empty()) << c.name;
    EXPECT_EQ(server.requests().size(), 1u) << c.name;
  }
  EXPECT_FALSE(local.exists("got"));
}

TEST(DavScripted, FailedMoveAfterUploadRemovesTheTemporaryFile) {
  ScriptedServer server([](const RecordedRequest& request) {
    return ScriptedAnswer::http(request.method == "MOVE" ? 423 : 201);
  });
  DAV dav(server.url("/"), "u", "p");
  test::Sandbox local;
  local.write("f", "x");
  auto result = dav.upload(local / "f", "f", 0);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().message, "Файл на сервере занят");
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[2].method, "DELETE");
  EXPECT_EQ(requests[2].target, "/f.lokka-part");
}

TEST(DavScripted, DroppedDownloadLeavesNothingUnderTheFinalName) {
  ScriptedServer server([](const RecordedRequest&) {
    return ScriptedAnswer{"HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n" + std::string(5000, 'x'), true};
  });
  DAV dav(server.url("/"), "u", "p");
  test::Sandbox local;
  local.write("dest/old.txt", "previous");
  auto fresh = dav.download("f", local / "dest" / "new.txt");
  ASSERT_FALSE(fresh.ok());
  EXPECT_EQ(fresh.error().message, "Нет связи с сервером");
  auto over = dav.download("f", local / "dest" / "old.txt");
  ASSERT_FALSE(over.ok());
  EXPECT_EQ(local.read("dest/old.txt"), "previous");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(local / "dest"), {}), 1);
}

TEST(DavScripted, OddListings) {
  const std::string good = response("/dav/f%20x.txt", false, "<d:getcontentlength>3</d:getcontentlength>");
  const std::string whole = multistatus({good, response("/dav/second")});
  const std::string truncated = whole.substr(0, whole.find("/dav/second"));
  struct Case {
    std::string_view name;
    std::string body;
    std::vector<std::string> paths;
  };
  const Case cases[] = {
      {"outside the base", multistatus({response("/other/x"), response("/davx/y"), good}), {"f x.txt"}},
      {"absolute hrefs", multistatus({response("http://somewhere:1/dav/abs/", true), good}), {"abs", "f x.txt"}},
      {"decomposed names",
       multistatus({response("/dav/%D0%B5%CC%88%D0%B6", true)}), {"е\xCC\x88ж"}},
      {"truncated document", truncated, {"f x.txt"}},
      {"html page", "<html><body>Welcome</body></html>", {}},
  };
  for (const auto& c : cases) {
    ScriptedServer server([&](const RecordedRequest&) { return ScriptedAnswer::http(207, c.body); });
    DAV dav(server.url("/dav/"), "u", "p");
    auto listing = dav.list("");
    ASSERT_TRUE(listing.ok()) << c.name;
    std::vector<std::string> paths;
    for (const auto& entry : listing.value().entries) {
      paths.push_back(entry.path);
    }
    EXPECT_EQ(paths, c.paths) << c.name;
  }
}

TEST(DavScripted, StatMatchesComposedAndDecomposedNames) {
  ScriptedServer server([](const RecordedRequest&) {
    return ScriptedAnswer::http(207, multistatus({response("/%D0%B5%CC%88.txt")}));
  });
  DAV dav(server.url("/"), "u", "p");
  auto found = dav.stat("ё.txt");
  ASSERT_TRUE(found.ok());
  ASSERT_TRUE(found.value().has_value());
  EXPECT_EQ(found.value()->name, "е\xCC\x88.txt");
}

TEST(DavScripted, NotHttpIsAStrangeAnswer) {
  ScriptedServer server([](const RecordedRequest&) { return ScriptedAnswer{"SSH-2.0-OpenSSH\r\n", true}; });
  DAV dav(server.url("/"), "u", "p");
  auto result = dav.mkdir("x");
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().message, "Странный ответ сервера");
}

TEST(DavScripted, CancelEndsARequestInFlightAtOnce) {
  ScriptedServer server([](const RecordedRequest&) {
    ScriptedAnswer answer;
    answer.hang = true;
    return answer;
  });
  DAV dav(server.url("/"), "u", "p");
  CancelToken token;
  std::thread canceller([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    token.cancel();
  });
  auto started = std::chrono::steady_clock::now();
  auto result = dav.list("", &token);
  auto took = std::chrono::steady_clock::now() - started;
  canceller.join();
  ASSERT_FALSE(result.ok());
  EXPECT_TRUE(result.error().isCancelled());
  EXPECT_LT(took, std::chrono::seconds(5));

  // A token set beforehand sends nothing.
  auto before = server.requests().size();
  test::Sandbox local;
  local.write("f", "x");
  auto upload = dav.upload(local / "f", "f", 0, {}, &token);
  ASSERT_FALSE(upload.ok());
  EXPECT_TRUE(upload.error().isCancelled());
  EXPECT_EQ(server.requests().size(), before);
}

TEST(DavScripted, AtMostFourConnectionsReusedAcrossRequests) {
  ScriptedServer server([](const RecordedRequest&) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return ScriptedAnswer::http(201);
  });
  DAV dav(server.url("/"), "u", "p");
  std::vector<std::thread> threads;
  std::atomic<int> good{0};
  for (int t = 0; t < 10; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 10; ++i) {
        good += dav.mkdir("d").ok() ? 1 : 0;
      }
    });
  }
  for (auto& thread : threads) {
    thread.join();
  }
  EXPECT_EQ(good.load(), 100);
  EXPECT_LE(server.connections(), 4);
  EXPECT_GE(server.connections(), 1);
}

TEST(DavScripted, RedirectToAnotherHostDropsAuthorization) {
  ScriptedServer other([](const RecordedRequest&) { return ScriptedAnswer::http(201); });
  // "localhost" and "127.0.0.1" are different hosts to the client.
  const std::string elsewhere = "http://localhost:" + std::to_string(other.port()) + "/moved/";
  ScriptedServer first([&](const RecordedRequest&) {
    return ScriptedAnswer::http(301, "", {"Location: " + elsewhere});
  });
  DAV dav(first.url("/"), "u", "p");
  ASSERT_TRUE(dav.mkdir("x").ok());
  ASSERT_EQ(other.requests().size(), 1u);
  EXPECT_EQ(other.requests()[0].method, "MKCOL");
  EXPECT_EQ(other.requests()[0].headers.count("authorization"), 0u);
  EXPECT_EQ(first.requests()[0].headers.count("authorization"), 1u);
}

TEST(DavScripted, NetworkFailures) {
  int closedPort;
  {
    ScriptedServer gone([](const RecordedRequest&) { return ScriptedAnswer::http(200); });
    closedPort = gone.port();
  }
  DAV closed("http://127.0.0.1:" + std::to_string(closedPort) + "/", "u", "p");
  auto refused = closed.check();
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message, "Сервер не отвечает");

  DAV unknown("http://no-such-host.invalid/", "u", "p");
  auto missing = unknown.check();
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message, "Сервер с таким адресом не найден");

  DAV notWeb("ftp://127.0.0.1/", "u", "p");
  auto wrongScheme = notWeb.check();
  ASSERT_FALSE(wrongScheme.ok());
  EXPECT_EQ(wrongScheme.error().message, "Неверный адрес сервера");
}

}  // namespace
}  // namespace lokka
