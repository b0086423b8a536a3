// Transfers that try again after failures that may pass, from a scripted
// server that drops connections and answers "busy" on demand.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "dav/dav.h"
#include "dav/messages.h"
#include "dav/retry.h"
#include "support/dav_servers.h"
#include "support/dropping_proxy.h"
#include "support/error_of.h"
#include "support/sandbox.h"
#include "support/scripted_server.h"

namespace lokka {
namespace {

using namespace std::chrono_literals;
using test::errorOf;
using test::RecordedRequest;
using test::ScriptedAnswer;
using test::ScriptedServer;

// The waits a transfer asked for; none is really waited.
struct Waits {
  // Each delay the transfer asked to wait, in order; an empty list means it never retried.
  std::vector<std::chrono::seconds> asked;
  // The answer to every wait; false makes the transfer stop as cancelled.
  bool goOn = true;
  RetryWait wait() {
    return [this](const Error&, std::chrono::seconds delay) {
      asked.push_back(delay);
      return goOn;
    };
  }
};

// The answers of a scripted server in turn, the last one repeated.
ScriptedServer::Handler inTurn(std::vector<ScriptedAnswer> answers) {
  // The counter is shared by copies of the handler and is atomic, so calls that overlap still each
  // take a distinct answer.
  auto next = std::make_shared<std::atomic<size_t>>(0);
  return [answers = std::move(answers), next](const RecordedRequest&) {
    size_t at = next->fetch_add(1);
    // Past the end the last answer repeats: with three answers, calls 0, 1, 2 and 3 get answers 0,
    // 1, 2 and 2.
    return answers[std::min(at, answers.size() - 1)];
  };
}

// A raw answer of a head and the start of a body, sent with the same true flag as the
// reset-connection case, so the transfer is cut off mid-body.
ScriptedAnswer dropped(const std::string& head, std::string_view part) {
  return ScriptedAnswer{head + std::string(part), true};
}

std::vector<std::string> methods(const ScriptedServer& server) {
  std::vector<std::string> out;
  for (const auto& request : server.requests()) {
    out.push_back(request.method);
  }
  return out;
}

// Counts a folder's entries, to show that no partial download file is left beside the result.
size_t entries(const std::filesystem::path& folder) {
  return static_cast<size_t>(std::distance(std::filesystem::directory_iterator(folder), {}));
}

// Only the first PUT gets the scripted answer. A retried upload resends the whole body in a second
// PUT and then finishes with a MOVE.
TEST(DavRetry, WhatIsRetriedAndHowLongItWaits) {
  struct Case {
    const char* name;
    ScriptedAnswer first;
    std::vector<std::chrono::seconds> waits;  // empty: no second attempt
  };
  // 502, 503, 504, 408, 429 and a reset connection are retried. Retry-After sets the wait, capped
  // at 60 seconds, so 3600 becomes 60s; without it the wait is 1s. 400, 403, 404 and 500 fail at
  // once.
  const Case cases[] = {
      {"503", ScriptedAnswer::http(503), {1s}},
      {"502", ScriptedAnswer::http(502), {1s}},
      {"504", ScriptedAnswer::http(504), {1s}},
      {"408", ScriptedAnswer::http(408), {1s}},
      {"429 with Retry-After", ScriptedAnswer::http(429, {}, {"Retry-After: 7"}), {7s}},
      {"429 asking too long", ScriptedAnswer::http(429, {}, {"Retry-After: 3600"}), {60s}},
      {"429 without Retry-After", ScriptedAnswer::http(429), {1s}},
      {"connection reset", ScriptedAnswer{"", true}, {1s}},
      {"404", ScriptedAnswer::http(404), {}},
      {"403", ScriptedAnswer::http(403), {}},
      {"400", ScriptedAnswer::http(400), {}},
      {"500", ScriptedAnswer::http(500), {}},
  };
  test::Sandbox local;
  local.write("up.txt", "sent again");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::atomic<int> puts{0};
    ScriptedServer server([&](const RecordedRequest& request) {
      if (request.method == "PUT" && puts++ == 0) {
        return c.first;
      }
      return ScriptedAnswer::http(201);
    });
    DAV dav(server.url("/"), "u", "p");
    Waits waits;
    auto sent = dav.upload(local / "up.txt", "up.txt", 0, {}, nullptr, WhenTaken::keep, waits.wait());
    EXPECT_EQ(waits.asked, c.waits);
    EXPECT_EQ(sent.ok(), !c.waits.empty());
    if (!c.waits.empty()) {
      auto requests = server.requests();
      EXPECT_EQ(methods(server), (std::vector<std::string>{"PUT", "PUT", "MOVE"}));
      EXPECT_EQ(requests[1].body, "sent again");
    }
  }
}

TEST(DavRetry, GivesUpAfterThreeRetries) {
  ScriptedServer server([](const RecordedRequest&) { return ScriptedAnswer::http(503); });
  DAV dav(server.url("/"), "u", "p");
  test::Sandbox local;
  local.write("up.txt", "x");
  std::filesystem::create_directory(local / "down");
  Waits up;
  auto sent = dav.upload(local / "up.txt", "up.txt", 0, {}, nullptr, WhenTaken::keep, up.wait());
  EXPECT_EQ(errorOf(sent).httpStatus, 503);
  // Four attempts in all, with waits growing 1, 3 and 10 seconds; the last 503 is the error
  // returned.
  EXPECT_EQ(up.asked, (std::vector<std::chrono::seconds>{1s, 3s, 10s}));
  Waits down;
  auto fetched = dav.download("f", local / "down" / "f", {}, nullptr, down.wait());
  EXPECT_EQ(errorOf(fetched).httpStatus, 503);
  EXPECT_EQ(down.asked, (std::vector<std::chrono::seconds>{1s, 3s, 10s}));
  // The request log then reads: four PUTs and a DELETE for the first upload, four GETs for the
  // download, and one PUT and a DELETE for the upload without a wait.
  EXPECT_EQ(entries(local / "down"), 0u);
  // Without a way to wait, one attempt only.
  EXPECT_FALSE(dav.upload(local / "up.txt", "up.txt", 0).ok());
  // Each upload given up on deletes its temporary file.
  EXPECT_EQ(methods(server), (std::vector<std::string>{"PUT", "PUT", "PUT", "PUT", "DELETE", "GET", "GET",
                                                       "GET", "GET", "PUT", "DELETE"}));
}

// A cancel while the transfer waits ends it there, and nothing of it stays:
// no temporary file on the server, none on disk.
TEST(DavRetry, CancelDuringTheWaitLeavesNothing) {
  // DELETE succeeds, every GET sends 4 of 100 promised bytes and is dropped, and anything else is
  // 503, so both transfers reach a wait after their first attempt.
  ScriptedServer server([](const RecordedRequest& request) {
    if (request.method == "DELETE") {
      return ScriptedAnswer::http(204);
    }
    if (request.method == "GET") {
      return dropped("HTTP/1.1 200 OK\r\nContent-Length: 100\r\nETag: \"a\"\r\n\r\n", "half");
    }
    return ScriptedAnswer::http(503);
  });
  DAV dav(server.url("/"), "u", "p");
  test::Sandbox local;
  local.write("up.txt", "x");
  std::filesystem::create_directory(local / "down");
  Waits waits;
  // The first wait is refused, so each transfer stops after one attempt.
  waits.goOn = false;
  auto sent = dav.upload(local / "up.txt", "up.txt", 0, {}, nullptr, WhenTaken::keep, waits.wait());
  EXPECT_TRUE(errorOf(sent).isCancelled());
  auto fetched = dav.download("f", local / "down" / "f", {}, nullptr, waits.wait());
  EXPECT_TRUE(errorOf(fetched).isCancelled());
  EXPECT_EQ(entries(local / "down"), 0u);
  auto requests = server.requests();
  // The three requests are the upload's PUT, the DELETE of its temporary name, and one GET.
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[1].method, "DELETE");
  EXPECT_EQ(requests[1].target, "/up.txt.lokka-part");
  EXPECT_EQ(waits.asked.size(), 2u);
}

// A download cut short asks for the rest, and only a 206 that begins where
// the file ends is appended; whatever else comes is taken whole.
TEST(DavRetry, DroppedDownloadsResumeOrStartOver) {
  // The dropped first answer always carries the first 8 of 20 bytes, so any resume asks for
  // "bytes=8-".
  const std::string original = "0123456789abcdefghij";
  const std::string changed = "the file was replaced on the server";
  const std::string head200 = "HTTP/1.1 200 OK\r\nContent-Length: 20\r\n";
  struct Case {
    const char* name;
    std::string firstHead;  // of the dropped answer, without its blank line
    ScriptedAnswer second;
    std::string range;    // the second request's, "" for none
    std::string ifRange;  // likewise
    std::string result;
  };
  auto partial = [](std::string_view range, std::string_view body) {
    return ScriptedAnswer::http(206, body, {"Content-Range: " + std::string(range)});
  };
  // If-Range carries a strong ETag when there is one, else Last-Modified; a weak ETag gives way to
  // the date, and with neither no Range is sent. A 200 replaces the partial bytes, and a 416 leads
  // to a third, whole request.
  const Case cases[] = {
      {"honours the range", head200 + "ETag: \"v1\"\r\n", partial("bytes 8-19/20", original.substr(8)),
       "bytes=8-", "\"v1\"", original},
      {"ignores the range", head200 + "ETag: \"v1\"\r\n", ScriptedAnswer::http(200, original), "bytes=8-",
       "\"v1\"", original},
      {"file changed", head200 + "ETag: \"v1\"\r\n", ScriptedAnswer::http(200, changed, {"ETag: \"v2\""}),
       "bytes=8-", "\"v1\"", changed},
      {"dated only", head200 + "Last-Modified: Tue, 15 Nov 1994 08:12:31 GMT\r\n",
       partial("bytes 8-19/20", original.substr(8)), "bytes=8-", "Tue, 15 Nov 1994 08:12:31 GMT", original},
      {"weak ETag falls back to the date",
       head200 + "ETag: W/\"v1\"\r\nLast-Modified: Tue, 15 Nov 1994 08:12:31 GMT\r\n",
       partial("bytes 8-19/20", original.substr(8)), "bytes=8-", "Tue, 15 Nov 1994 08:12:31 GMT", original},
      {"nothing to match: no range", head200, ScriptedAnswer::http(200, original), "", "", original},
      {"range no longer fits", head200 + "ETag: \"v1\"\r\n", ScriptedAnswer::http(416), "bytes=8-", "\"v1\"",
       original},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The third answer serves only the 416 case's whole refetch; the other cases finish after two
    // requests.
    ScriptedServer server(inTurn({dropped(c.firstHead + "\r\n", original.substr(0, 8)), c.second,
                                  ScriptedAnswer::http(200, original)}));
    DAV dav(server.url("/"), "u", "p");
    test::Sandbox local;
    std::filesystem::create_directory(local / "down");
    Waits waits;
    std::vector<int64_t> progress;
    auto fetched = dav.download(
        "f", local / "down" / "f", [&](int64_t bytes) { progress.push_back(bytes); }, nullptr, waits.wait());
    ASSERT_TRUE(fetched.ok()) << fetched.error().message;
    EXPECT_EQ(local.read("down/f"), c.result);
    EXPECT_EQ(entries(local / "down"), 1u);
    // Progress ends at the final size, even when the 8 partial bytes were thrown away for a 200.
    EXPECT_EQ(progress.back(), static_cast<int64_t>(c.result.size()));
    auto requests = server.requests();
    ASSERT_GE(requests.size(), 2u);
    EXPECT_FALSE(requests[0].headers.contains("range"));
    auto header = [&](const char* name) {
      auto found = requests[1].headers.find(name);
      return found == requests[1].headers.end() ? std::string() : found->second;
    };
    EXPECT_EQ(header("range"), c.range);
    EXPECT_EQ(header("if-range"), c.ifRange);
    // 416: asked again whole at once, without another wait.
    EXPECT_EQ(waits.asked, std::vector<std::chrono::seconds>{1s});
  }
}

// A 206 that does not begin where the file ends would splice two pieces.
TEST(DavRetry, MisplacedPartialAnswerFails) {
  // The resume asks from byte 8, but the 206 begins at byte 5, which would repeat bytes 5 to 7.
  ScriptedServer server(
      inTurn({dropped("HTTP/1.1 200 OK\r\nContent-Length: 20\r\nETag: \"v1\"\r\n\r\n", "01234567"),
              ScriptedAnswer::http(206, "56789abcdefghij", {"Content-Range: bytes 5-19/20"})}));
  DAV dav(server.url("/"), "u", "p");
  test::Sandbox local;
  std::filesystem::create_directory(local / "down");
  Waits waits;
  auto fetched = dav.download("f", local / "down" / "f", {}, nullptr, waits.wait());
  EXPECT_EQ(errorOf(fetched).message, davmessage::kStrangeAnswer);
  // The refused splice leaves no file, partial or complete, in the target folder.
  EXPECT_EQ(entries(local / "down"), 0u);
}

// rclone honours Range: a download cut at a third fetches only the rest.
TEST(DavRetry, ADownloadFromARealServerResumesAfterADrop) {
  auto& server = test::DavServer::shared(test::DavServerKind::rclone);
  std::string content;
  // Decimal counters joined by commas, appended until the text reaches 3 << 20 bytes.
  for (int i = 0; content.size() < (3u << 20); ++i) {
    content += std::to_string(i) + ",";
  }
  server.writeFile("resumed.bin", content);
  // The second argument, 1 << 20, is the third of the roughly 3 MiB content at which the test's
  // comment says the download is cut.
  test::DroppingProxy proxy(server.port(), 1 << 20);
  DAV dav("http://127.0.0.1:" + std::to_string(proxy.port()) + "/", server.user(), server.password());
  test::Sandbox local;
  Waits waits;
  auto fetched = dav.download("resumed.bin", local / "resumed.bin", {}, nullptr, waits.wait());
  ASSERT_TRUE(fetched.ok()) << fetched.error().message;
  // A single 1s wait means exactly one drop and one resume.
  EXPECT_EQ(waits.asked, std::vector<std::chrono::seconds>{1s});
  EXPECT_TRUE(local.read("resumed.bin") == content);
  // The headers of two answers aside, nothing came twice.
  EXPECT_LT(proxy.forwarded(), static_cast<int64_t>(content.size()) + 4096);
}

}  // namespace
}  // namespace lokka
