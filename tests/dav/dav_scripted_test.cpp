// Answers that real servers do not give on demand, from a scripted server.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <set>
#include <thread>

#include "common/messages.h"
#include "dav/dav.h"
#include "dav/messages.h"
#include "dav/propfind_parser.h"
#include "support/error_of.h"
#include "support/multistatus.h"
#include "support/sandbox.h"
#include "support/scripted_server.h"
#include "support/wait_for.h"

namespace lokka {
namespace {

using test::RecordedRequest;
using test::ScriptedAnswer;
using test::ScriptedServer;

using test::errorOf;

using test::multistatus;

std::string response(const std::string& href, bool dir = false, const std::string& extra = {}) {
  return test::propfindResponse(href, dir, extra);
}

// One client drives check, upload and two mkdirs calls, and the server records five requests:
// PROPFIND, PUT, MOVE and two MKCOLs. The mkdirs of "///" has no segment to make, so it succeeds
// without sending anything; that is why the count is five and not six.
TEST(DavScripted, RequestsCarryTheirHeadersAndBodies) {
  // PROPFIND gets a 207 multistatus for the base folder carrying a quota. Every other method gets
  // 201, so each call here succeeds.
  ScriptedServer server([](const RecordedRequest& request) {
    if (request.method == "PROPFIND") {
      return ScriptedAnswer::http(
          207,
          multistatus({response("/dav/", true, "<d:quota-available-bytes>4096</d:quota-available-bytes>")}));
    }
    return ScriptedAnswer::http(201);
  });
  DAV dav(server.url("/dav/"), "user", "pa:ss");
  test::Sandbox local;
  local.write("x.txt", "twelve bytes");

  // check reads quota-available-bytes from the base's PROPFIND and returns it as the free space:
  // 4096.
  auto free = dav.check();
  ASSERT_TRUE(free.ok()) << free.error().message;
  EXPECT_EQ(free.value(), 4096);
  // The remote name holds a space, which travels as %20. The number passed after the name is sent
  // as X-OC-Mtime.
  ASSERT_TRUE(dav.upload(local / "x.txt", "a b/x.txt", 784111777).ok());
  // Leading, doubled and trailing slashes are skipped, so "/p//q/" makes one MKCOL per level:
  // /dav/p/ and then /dav/p/q/.
  ASSERT_TRUE(dav.mkdirs("/p//q/").ok());
  EXPECT_TRUE(dav.mkdirs("///").ok());

  auto requests = server.requests();
  // 1 PROPFIND + 1 PUT + 1 MOVE + 2 MKCOL = 5.
  ASSERT_EQ(requests.size(), 5u);
  for (const auto& request : requests) {
    // Every request carries the same Basic header, built from the user and the password given at
    // construction. The colon inside the password is kept.
    EXPECT_EQ(request.headers.at("authorization"), "Basic dXNlcjpwYTpzcw==");
  }
  EXPECT_EQ(requests[0].target, "/dav/");
  EXPECT_EQ(requests[0].headers.at("depth"), "1");
  EXPECT_EQ(requests[0].headers.at("content-type"), "application/xml");
  // Both the length and the exact text are checked, so any change to the PROPFIND body fails here.
  EXPECT_EQ(requests[0].body.size(), 162u);
  EXPECT_EQ(
      requests[0].body,
      "<?xml version=\"1.0\"?><d:propfind xmlns:d=\"DAV:\"><d:prop><d:resourcetype/><d:getcontentlength/>"
      "<d:getlastmodified/><d:quota-available-bytes/></d:prop></d:propfind>");

  // The upload is sent under a ".lokka-part" name and only then moved to its real name, so a
  // half-sent PUT never shows under the final name.
  EXPECT_EQ(requests[1].method, "PUT");
  EXPECT_EQ(requests[1].target, "/dav/a%20b/x.txt.lokka-part");
  EXPECT_EQ(requests[1].headers.at("x-oc-mtime"), "784111777");
  EXPECT_EQ(requests[1].body, "twelve bytes");
  EXPECT_EQ(requests[2].method, "MOVE");
  EXPECT_EQ(requests[2].target, "/dav/a%20b/x.txt.lokka-part");
  // The MOVE's Destination is a full URL on the same server, and Overwrite is F, so an existing
  // file is not replaced.
  EXPECT_EQ(requests[2].headers.at("destination"), server.url("/dav/a%20b/x.txt"));
  EXPECT_EQ(requests[2].headers.at("overwrite"), "F");

  // MKCOL targets end in a slash, as collection URLs do.
  EXPECT_EQ(requests[3].method, "MKCOL");
  EXPECT_EQ(requests[3].target, "/dav/p/");
  EXPECT_EQ(requests[4].target, "/dav/p/q/");
}

// A small upload never waits for a "100 Continue" the server may not send;
// a large one asks for it, so that a refusal spares sending it whole.
TEST(DavScripted, OnlyLargeUploadsAskToContinue) {
  ScriptedServer server([](const RecordedRequest&) { return ScriptedAnswer::http(201); });
  test::Sandbox local;
  // The large one first: the server stops sending "100 Continue" after it.
  const std::pair<int64_t, const char*> cases[] = {{DAV::kAskBeforeSendingAbove + 1, "100-continue"},
                                                   {DAV::kAskBeforeSendingAbove, nullptr},
                                                   {100, nullptr},
                                                   {0, nullptr}};
  for (const auto& [size, expect] : cases) {
    SCOPED_TRACE(size);
    // neverContinue is not undone, so it holds for every later case; this is why the case that
    // asks must run first.
    if (!expect) {
      server.neverContinue();
    }
    local.write("f", std::string(static_cast<size_t>(size), 'a'));
    // A fresh client for each case, while the server and its recorded requests carry over between
    // cases.
    DAV dav(server.url("/"), "u", "p");
    ASSERT_TRUE(dav.upload(local / "f", "f", 0).ok());
    // The recorded list grows across cases, and each upload ends with its MOVE, so the PUT just
    // made is second from the end.
    auto put = server.requests().at(server.requests().size() - 2);
    ASSERT_EQ(put.method, "PUT");
    // Whether or not it asked to continue, the server receives the whole body, even when it is
    // zero bytes long.
    EXPECT_EQ(put.body.size(), static_cast<size_t>(size));
    if (expect) {
      EXPECT_EQ(put.headers.at("expect"), expect);
    } else {
      EXPECT_FALSE(put.headers.contains("expect"));
    }
  }
}

TEST(DavScripted, RefusedStatusesBecomeMessages) {
  struct Case {
    std::string_view name;
    int status;
    // Runs one operation against that case's server; the Sandbox gives upload and download a local
    // file to work with.
    std::function<Result<void>(DAV&, const test::Sandbox&)> call;
    std::string message;
  };
  // The prefix is followed by the bare status number for statuses that have no message of their
  // own, such as 500, or 207 and 204 where neither is success for that method.
  const std::string prefix = davmessage::kStatusPrefix;
  // 423 reads as locked and 507 as no space. A 403 to mkdirs of "a/b/c" ends after the first MKCOL
  // instead of trying the deeper levels.
  const Case cases[] = {
      {"locked delete", 423, [](DAV& d, const auto&) { return d.remove("f"); }, davmessage::kLocked},
      {"full disk on mkdir", 507, [](DAV& d, const auto&) { return d.mkdir("f"); }, davmessage::kNoSpace},
      {"server error on move", 500, [](DAV& d, const auto&) { return d.move("a", "b"); }, prefix + "500"},
      {"207 to a put", 207, [](DAV& d, const test::Sandbox& s) { return d.upload(s / "f", "f", 0); },
       prefix + "207"},
      {"forbidden mkdirs stops at once", 403, [](DAV& d, const auto&) { return d.mkdirs("a/b/c"); },
       davmessage::kForbidden},
      {"204 to a download", 204,
       [](DAV& d, const test::Sandbox& s) {
         // download returns where the file landed; only its error is carried into the Result<void>
         // the table expects.
         auto landed = d.download("f", s / "got");
         return landed ? Result<void>::success() : Result<void>(landed.error());
       },
       prefix + "204"},
  };
  test::Sandbox local;
  local.write("f", "body");
  for (const auto& c : cases) {
    // A new server per case, so the request counts below start from zero. Each case gets the same
    // status for every request, with "nope" as the body.
    ScriptedServer server([&](const RecordedRequest&) { return ScriptedAnswer::http(c.status, "nope"); });
    DAV dav(server.url("/"), "u", "p");
    SCOPED_TRACE(c.name);
    Error error = errorOf(c.call(dav, local));
    EXPECT_EQ(error.message, c.message);
    // The refusing status is kept on the error as well as being turned into text.
    EXPECT_EQ(error.httpStatus, c.status);
    EXPECT_TRUE(error.fingerprint.empty());
    // A refused upload then deletes what the server may have kept of it.
    const bool upload = server.requests().front().method == "PUT";
    EXPECT_EQ(server.requests().size(), upload ? 2u : 1u);
    if (upload) {
      EXPECT_EQ(server.requests().back().method, "DELETE");
      EXPECT_EQ(server.requests().back().target, "/f.lokka-part");
    }
  }
  // The 204 to the download left nothing at the destination.
  EXPECT_FALSE(local.exists("got"));
}

// An upload keeps what the server has unless told to replace it: its MOVE
// says Overwrite: F, and each 412 moves on to the next numbered name, up to
// a bound after which the temporary file is deleted.
TEST(DavScripted, AnUploadReplacesNothingUnlessTold) {
  // Entries are the tail of a Destination after its last slash, escaped as sent, so "x 2.txt"
  // appears as "/x%202.txt".
  std::set<std::string> taken = {"/x.txt", "/x%202.txt"};
  ScriptedServer server([&taken](const RecordedRequest& request) {
    if (request.method != "MOVE") {
      return ScriptedAnswer::http(201);
    }
    std::string to = request.headers.at("destination");
    // Any destination containing "/y" counts as taken, so an upload named y.txt never finds a free
    // name.
    bool isTaken = to.find("/y") != std::string::npos || taken.contains(to.substr(to.rfind('/')));
    // 412 is given only for a taken name moved with Overwrite: F. With Overwrite: T the same MOVE
    // succeeds.
    return ScriptedAnswer::http(isTaken && request.headers.at("overwrite") == "F" ? 412 : 201);
  });
  DAV dav(server.url("/"), "u", "p");
  test::Sandbox local;
  local.write("f", "x");

  // x.txt and "x 2.txt" are taken and "x 3.txt" is free, so three MOVEs are made, each with
  // Overwrite: F.
  ASSERT_TRUE(dav.upload(local / "f", "x.txt", 0).ok());
  auto requests = server.requests();
  std::vector<std::string> moves;
  for (const auto& request : requests) {
    if (request.method == "MOVE") {
      moves.push_back(request.headers.at("destination") + " " + request.headers.at("overwrite"));
    }
  }
  EXPECT_EQ(moves, (std::vector<std::string>{server.url("/x.txt") + " F", server.url("/x%202.txt") + " F",
                                             server.url("/x%203.txt") + " F"}));

  auto before = server.requests().size();
  // With WhenTaken::replace there is one PUT and one MOVE with Overwrite: T straight to x.txt, so
  // two more requests and no numbered names.
  ASSERT_TRUE(dav.upload(local / "f", "x.txt", 0, {}, nullptr, WhenTaken::replace).ok());
  requests = server.requests();
  ASSERT_EQ(requests.size(), before + 2);
  EXPECT_EQ(requests.back().headers.at("destination"), server.url("/x.txt"));
  EXPECT_EQ(requests.back().headers.at("overwrite"), "T");

  before = server.requests().size();
  auto crowded = dav.upload(local / "f", "y.txt", 0);
  ASSERT_FALSE(crowded.ok());
  EXPECT_EQ(crowded.error().message, davmessage::noFreeName("y.txt"));
  requests = server.requests();
  // One PUT, then kMaxUploadNames MOVEs all answered 412, then one DELETE of the temporary file.
  // With a bound of 3 that would be 1 + 3 + 1 = 5 requests.
  ASSERT_EQ(requests.size(), before + 1 + DAV::kMaxUploadNames + 1);
  EXPECT_EQ(requests.back().method, "DELETE");
  EXPECT_EQ(requests.back().target, "/y.txt.lokka-part");
}

// PUT succeeds, MOVE gets 423, and a DELETE of the ".lokka-part" file follows: three requests. The
// error keeps the MOVE's locked message.
TEST(DavScripted, FailedMoveAfterUploadRemovesTheTemporaryFile) {
  ScriptedServer server([](const RecordedRequest& request) {
    return ScriptedAnswer::http(request.method == "MOVE" ? 423 : 201);
  });
  DAV dav(server.url("/"), "u", "p");
  test::Sandbox local;
  local.write("f", "x");
  auto result = dav.upload(local / "f", "f", 0);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().message, davmessage::kLocked);
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[2].method, "DELETE");
  EXPECT_EQ(requests[2].target, "/f.lokka-part");
}

// A server that, as nginx does, refuses a folder's URL without its trailing
// slash (409 to DELETE, 400 to MOVE) and answers a PROPFIND of Depth 0.
TEST(DavScripted, FoldersGoByTheirCollectionUrl) {
  struct Case {
    std::string_view name;
    bool isFolder;  // what the server holds at /dav/d
    std::function<Result<void>(DAV&)> call;
    std::vector<std::string> requests;  // method, target and any Destination
    std::string error;                  // "" for success
  };
  // The returned lambdas capture the path by value, so they outlive the helper call that made
  // them.
  const auto remove = [](std::string path) { return [path](DAV& dav) { return dav.remove(path); }; };
  const auto move = [](std::string from, std::string to) {
    return [from, to](DAV& dav) { return dav.move(from, to); };
  };
  // With a trailing slash the call goes straight to the collection URL. Without one, the refusal
  // leads to a Depth 0 PROPFIND, and for a folder a retry with slashes on both source and
  // destination. For a file there is no retry, and the first refusal's message is kept: 409 to
  // DELETE reads as kFolderExists, and 400 to MOVE as the status prefix plus 400.
  const Case cases[] = {
      {"delete of a folder said to be one", true, remove("d/"), {"DELETE /dav/d/"}, ""},
      {"delete of a folder said nothing of",
       true,
       remove("d"),
       {"DELETE /dav/d", "PROPFIND /dav/d", "DELETE /dav/d/"},
       ""},
      {"move of a folder said to be one", true, move("d/", "e"), {"MOVE /dav/d/ -> /dav/e/"}, ""},
      {"move of a folder said nothing of",
       true,
       move("d", "e"),
       {"MOVE /dav/d -> /dav/e", "PROPFIND /dav/d", "MOVE /dav/d/ -> /dav/e/"},
       ""},
      // A file refused so is refused for its own reason, told as it came.
      {"delete of a file refused",
       false,
       remove("d"),
       {"DELETE /dav/d", "PROPFIND /dav/d"},
       davmessage::kFolderExists},
      {"move of a file refused",
       false,
       move("d", "e"),
       {"MOVE /dav/d -> /dav/e", "PROPFIND /dav/d"},
       std::string(davmessage::kStatusPrefix) + "400"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedServer server([&](const RecordedRequest& request) {
      if (request.method == "PROPFIND") {
        EXPECT_EQ(request.headers.at("depth"), "0");
        // The probe always finds /dav/d; the case decides whether it is a collection.
        return ScriptedAnswer::http(207, multistatus({response("/dav/d", c.isFolder)}));
      }
      const bool slash = request.target.ends_with('/');
      // Only a slash-ended target that names a folder is accepted. DELETE is otherwise refused
      // with 409 and MOVE with 400.
      const bool accepted = slash && c.isFolder;
      if (request.method == "DELETE") {
        return ScriptedAnswer::http(accepted ? 204 : 409);
      }
      return ScriptedAnswer::http(accepted ? 201 : 400);
    });
    DAV dav(server.url("/dav/"), "u", "p");
    auto result = c.call(dav);
    EXPECT_EQ(result.ok() ? "" : result.error().message, c.error);
    std::vector<std::string> seen;
    for (const auto& request : server.requests()) {
      std::string line = request.method + " " + request.target;
      if (auto to = request.headers.find("destination"); to != request.headers.end()) {
        // Cuts the server's own URL off the Destination, leaving a path such as /dav/e/.
        line += " -> " + to->second.substr(server.url("").size());
      }
      seen.push_back(line);
    }
    EXPECT_EQ(seen, c.requests);
  }
}

// Servers that take a folder's URL either way are asked once.
TEST(DavScripted, AcceptedDeleteOrMoveAsksNothingMore) {
  // Every request is answered 204, so neither call needs a probe or a retry: two requests in all.
  ScriptedServer server([](const RecordedRequest&) { return ScriptedAnswer::http(204); });
  DAV dav(server.url("/"), "u", "p");
  ASSERT_TRUE(dav.remove("d").ok());
  ASSERT_TRUE(dav.move("d", "e").ok());
  EXPECT_EQ(server.requests().size(), 2u);
}

TEST(DavScripted, UploadToAPathWithTrailingSlashNamesTheFileItself) {
  ScriptedServer server([](const RecordedRequest&) { return ScriptedAnswer::http(201); });
  DAV dav(server.url("/"), "u", "p");
  test::Sandbox local;
  local.write("f", "x");
  // The trailing slash is dropped before ".lokka-part" is added, so the PUT and the MOVE both use
  // /d/f.txt.lokka-part.
  ASSERT_TRUE(dav.upload(local / "f", "/d/f.txt/", 0).ok());
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  // Not "/d/f.txt/.lokka-part", which a MOVE would then put over the folder.
  EXPECT_EQ(requests[0].target, "/d/f.txt.lokka-part");
  EXPECT_EQ(requests[1].target, "/d/f.txt.lokka-part");
  EXPECT_EQ(requests[1].headers.at("destination"), server.url("/d/f.txt"));
}

TEST(DavScripted, DroppedDownloadLeavesNothingUnderTheFinalName) {
  ScriptedServer server([](const RecordedRequest&) {
    // Content-Length promises 100000 bytes but only 5000 follow, so the body can never complete.
    return ScriptedAnswer{"HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n" + std::string(5000, 'x'), true};
  });
  DAV dav(server.url("/"), "u", "p");
  test::Sandbox local;
  // An existing file, to show that a failed download over it leaves it as it was.
  local.write("dest/old.txt", "previous");
  auto fresh = dav.download("f", local / "dest" / "new.txt");
  ASSERT_FALSE(fresh.ok());
  EXPECT_EQ(fresh.error().message, davmessage::kConnectionLost);
  EXPECT_EQ(fresh.error().transport, Error::Transport::connectionLost);
  // Downloading onto the existing old.txt fails in the same way, and its content stays "previous".
  auto over = dav.download("f", local / "dest" / "old.txt");
  ASSERT_FALSE(over.ok());
  EXPECT_EQ(local.read("dest/old.txt"), "previous");
  // Only old.txt remains: no new.txt, no temporary file and no numbered name.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(local / "dest"), {}), 1);
}

TEST(DavScripted, OddListings) {
  const std::string good = response("/dav/f%20x.txt", false, "<d:getcontentlength>3</d:getcontentlength>");
  const std::string whole = multistatus({good, response("/dav/second")});
  // The text is cut just before the second href, inside the second response. What was parsed
  // before the cut is still listed.
  const std::string truncated = whole.substr(0, whole.find("/dav/second"));
  struct Case {
    std::string_view name;
    std::string body;
    std::vector<std::string> paths;
  };
  const Case cases[] = {
      {"outside the base", multistatus({response("/other/x"), response("/davx/y"), good}), {"f x.txt"}},
      {"absolute hrefs",
       multistatus({response("http://127.0.0.1:1/dav/abs/", true), good}),
       {"abs", "f x.txt"}},
      {"another host", multistatus({response("http://somewhere/dav/abs/", true), good}), {"f x.txt"}},
      {"decomposed names", multistatus({response("/dav/%D0%B5%CC%88%D0%B6", true)}), {"е\xCC\x88ж"}},
      {"truncated document", truncated, {"f x.txt"}},
      {"html page", "<html><body>Welcome</body></html>", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedServer server([&](const RecordedRequest&) { return ScriptedAnswer::http(207, c.body); });
    DAV dav(server.url("/dav/"), "u", "p");
    // An empty path lists the base folder itself; its own entry does not appear in any expected
    // result.
    auto listing = dav.list("");
    // Every case here expects success, so a failure is reported and the loop moves on to the next
    // case.
    if (!listing.ok()) {
      ADD_FAILURE() << listing.error().message;
      continue;
    }
    std::vector<std::string> paths;
    for (const auto& entry : listing.value().entries) {
      paths.push_back(entry.path);
    }
    EXPECT_EQ(paths, c.paths);
  }
}

TEST(DavScripted, OversizedListingsFail) {
  // Comments pad the body without giving the parser anything to keep.
  std::string padding;
  // About 1024 copies of an 87-character comment, appended until the body is strictly above
  // kMaxListingBytes, and then closed so the document stays well formed.
  for (size_t i = 0; i < 1024; ++i) {
    padding += "<!-- padding padding padding padding padding padding padding padding padding padding -->";
  }
  std::string huge = "<?xml version=\"1.0\"?><d:multistatus xmlns:d=\"DAV:\">";
  while (huge.size() <= DAV::kMaxListingBytes) {
    huge += padding;
  }
  huge += "</d:multistatus>";
  struct Case {
    std::string_view name;
    std::string body;
    std::string_view message;
  };
  const Case cases[] = {
      {"body beyond the cap", std::move(huge), davmessage::kListingTooLarge},
      {"one long href", multistatus({response("/" + std::string(PropfindParser::kMaxTextBytes + 1, 'a'))}),
       davmessage::kListingValueTooLong},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedServer server([&](const RecordedRequest&) { return ScriptedAnswer::http(207, c.body); });
    DAV dav(server.url("/"), "u", "p");
    Error error = errorOf(dav.list(""));
    EXPECT_EQ(error.message, c.message);
    // Both limits are reported as a bad answer from the server, not as a local failure.
    EXPECT_EQ(error.transport, Error::Transport::badAnswer);
  }
}

// Paths with "." or ".." segments are refused before any request. So are deleting the base ("/")
// and moving onto it (""). Nothing is sent, and no local file is made.
TEST(DavScripted, DotPathsSendNoRequest) {
  ScriptedServer server([](const RecordedRequest&) { return ScriptedAnswer::http(201); });
  DAV dav(server.url("/dav/"), "u", "p");
  test::Sandbox local;
  local.write("f", "x");
  const std::filesystem::path target = local / "got";
  const std::pair<std::string_view, std::function<Error()>> calls[] = {
      {"list", [&] { return errorOf(dav.list("a/..")); }},
      {"stat", [&] { return errorOf(dav.stat("../x")); }},
      {"download", [&] { return errorOf(dav.download("../secret", target)); }},
      {"mkdir", [&] { return errorOf(dav.mkdir("../other/new")); }},
      {"mkdirs", [&] { return errorOf(dav.mkdirs("a/./b")); }},
      {"delete", [&] { return errorOf(dav.remove("../..")); }},
      {"delete the base itself", [&] { return errorOf(dav.remove("/")); }},
      {"move from", [&] { return errorOf(dav.move("..", "b")); }},
      {"move to", [&] { return errorOf(dav.move("a", "x/../../b")); }},
      {"move onto the base", [&] { return errorOf(dav.move("a", "")); }},
      {"upload", [&] { return errorOf(dav.upload(local / "f", "../f", 0)); }},
  };
  for (const auto& [name, call] : calls) {
    SCOPED_TRACE(name);
    Error error = call();
    // Only the prefix is fixed; whatever follows it in the message is not checked.
    EXPECT_TRUE(error.message.starts_with(davmessage::kBadRemotePath)) << error.message;
    // With no request sent, no transport failure is attached.
    EXPECT_EQ(error.transport, Error::Transport::none);
  }
  EXPECT_TRUE(server.requests().empty());
  EXPECT_FALSE(local.exists("got"));
}

// A missing source, a folder given as the source, and a destination below a regular file all fail
// on the local side. They carry the localDisk transport, no HTTP status, and send nothing.
TEST(DavScripted, LocalFileFailuresSendNothing) {
  ScriptedServer server([](const RecordedRequest&) { return ScriptedAnswer::http(201); });
  DAV dav(server.url("/"), "u", "p");
  test::Sandbox local;
  local.write("file", "x");
  std::filesystem::create_directory(local / "folder");
  const std::pair<std::string_view, std::function<Error()>> calls[] = {
      {"upload of a missing file", [&] { return errorOf(dav.upload(local / "missing", "f", 0)); }},
      {"upload of a folder", [&] { return errorOf(dav.upload(local / "folder", "f", 0)); }},
      {"download below a file", [&] { return errorOf(dav.download("f", local / "file" / "f")); }},
  };
  for (const auto& [name, call] : calls) {
    SCOPED_TRACE(name);
    Error error = call();
    EXPECT_EQ(error.transport, Error::Transport::localDisk) << error.message;
    EXPECT_FALSE(error.httpStatus.has_value());
  }
  EXPECT_TRUE(server.requests().empty());
}

TEST(DavScripted, DownloadNeverReplacesWhatAppearsMeanwhile) {
  test::Sandbox local;
  const std::filesystem::path dest = local / "dest";
  // While the GET runs, the user saves a file under the wished name and
  // makes a folder under the first numbered one.
  ScriptedServer server([&](const RecordedRequest&) {
    // The handler runs while the GET is being served, so these names are taken after the download
    // has started.
    test::writeFile(dest / "a.jpg", "the user's file");
    test::writeFile(dest / "a 2.jpg" / "inside.txt", "the user's folder");
    return ScriptedAnswer::http(200, "downloaded");
  });
  DAV dav(server.url("/"), "u", "p");
  auto landed = dav.download("a.jpg", dest / "a.jpg");
  ASSERT_TRUE(landed.ok()) << landed.error().message;
  // a.jpg is taken by the user's file and "a 2.jpg" by the folder, so the body lands as "a 3.jpg".
  // Names taken during the request are avoided too.
  EXPECT_EQ(landed.value(), dest / "a 3.jpg");
  EXPECT_EQ(local.read("dest/a 3.jpg"), "downloaded");
  EXPECT_EQ(local.read("dest/a.jpg"), "the user's file");
  EXPECT_EQ(local.read("dest/a 2.jpg/inside.txt"), "the user's folder");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dest), {}), 3);  // no temporary file left
}

TEST(DavScripted, NumberedNamesEndWhereTheyAreBounded) {
  test::Sandbox local;
  test::writeFile(local / "a.jpg", "");
  // Together with a.jpg, the names "a 2.jpg" up to "a N.jpg" fill every allowed name, N being
  // kMaxNumberedNames; numbering starts at 2.
  for (unsigned long n = 2; n <= DAV::kMaxNumberedNames; ++n) {
    test::writeFile(local / ("a " + std::to_string(n) + ".jpg"), "");
  }
  ScriptedServer server([](const RecordedRequest&) { return ScriptedAnswer::http(200, "body"); });
  DAV dav(server.url("/"), "u", "p");
  auto landed = dav.download("a.jpg", local / "a.jpg");
  ASSERT_FALSE(landed.ok());
  EXPECT_EQ(landed.error().message, davmessage::noFreeName("a.jpg"));
  // The failed download adds nothing, so the folder still holds exactly kMaxNumberedNames files.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(local.path()), {}),
            static_cast<long>(DAV::kMaxNumberedNames));
}

TEST(DavScripted, FailedDownloadLeavesNoFolderAndNoTemporaryFile) {
  const std::string partial = "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n" + std::string(5000, 'x');
  struct Case {
    std::string_view name;
    ScriptedAnswer answer;
    bool cancelOnProgress;
    std::string message;
  };
  // 404 and 500 each carry a 3000-byte error page. The last two both send 5000 of 100000 promised
  // bytes: one is cut short, the other is cancelled from the first progress report.
  const Case cases[] = {
      {"not found", ScriptedAnswer::http(404, std::string(3000, 'e')), false, davmessage::kNotFound},
      {"server error", ScriptedAnswer::http(500, std::string(3000, 'e')), false,
       std::string(davmessage::kStatusPrefix) + "500"},
      {"cut short", ScriptedAnswer{partial, true}, false, davmessage::kConnectionLost},
      {"cancelled", ScriptedAnswer{partial, false}, true, commonmessage::kCancelled},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::Sandbox local;
    std::filesystem::create_directory(local / "keep");
    ScriptedServer server([&](const RecordedRequest&) { return c.answer; });
    DAV dav(server.url("/"), "u", "p");
    CancelToken token;
    std::vector<int64_t> progress;
    // The parent folders new/deeper do not exist yet. The download makes them, and on failure they
    // must be gone again, leaving keep empty.
    auto result = dav.download(
        "f.txt", local / "keep" / "new" / "deeper" / "f.txt",
        [&](int64_t bytes) {
          progress.push_back(bytes);
          if (c.cancelOnProgress) {
            token.cancel();
          }
        },
        &token);
    EXPECT_EQ(errorOf(result).message, c.message);
    EXPECT_TRUE(std::filesystem::is_empty(local / "keep"));
    // An error page is no progress; a body cut short counts what came.
    if (c.answer.bytes.starts_with("HTTP/1.1 200")) {
      EXPECT_FALSE(progress.empty());
      EXPECT_LE(progress.empty() ? 0 : progress.back(), 5000);
    } else {
      EXPECT_TRUE(progress.empty());
    }
  }
}

TEST(DavScripted, ProgressCountsOnlyTheAcceptedBody) {
  ScriptedServer server([](const RecordedRequest& request) {
    if (request.target == "/old") {
      // A 302 to /new with a 4000-byte body; the client follows it to the 200.
      return ScriptedAnswer::http(302, std::string(4000, 'r'), {"Location: /new"});
    }
    return ScriptedAnswer::http(200, std::string(1000, 'b'));
  });
  DAV dav(server.url("/"), "u", "p");
  test::Sandbox local;
  std::vector<int64_t> progress;
  auto landed = dav.download("old", local / "f", [&](int64_t bytes) { progress.push_back(bytes); });
  ASSERT_TRUE(landed.ok()) << landed.error().message;
  ASSERT_FALSE(progress.empty());
  // Only the accepted body's 1000 bytes count, none of the redirect's 4000, and the reports never
  // go down.
  EXPECT_EQ(progress.back(), 1000);
  EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
  EXPECT_EQ(local.read("f"), std::string(1000, 'b'));
}

TEST(DavScripted, StatMatchesComposedAndDecomposedNames) {
  ScriptedServer server([](const RecordedRequest&) {
    return ScriptedAnswer::http(207, multistatus({response("/%D0%B5%CC%88.txt")}));
  });
  DAV dav(server.url("/"), "u", "p");
  // The name asked for and the name the server lists are different byte sequences. stat still
  // matches them and reports the server's spelling.
  auto found = dav.stat("ё.txt");
  ASSERT_TRUE(found.ok());
  ASSERT_TRUE(found.value().has_value());
  EXPECT_EQ(found.value()->name, "е\xCC\x88.txt");
}

TEST(DavScripted, NotHttpIsAStrangeAnswer) {
  // The reply is not an HTTP status line at all.
  ScriptedServer server([](const RecordedRequest&) { return ScriptedAnswer{"SSH-2.0-OpenSSH\r\n", true}; });
  DAV dav(server.url("/"), "u", "p");
  auto result = dav.mkdir("x");
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().message, davmessage::kStrangeAnswer);
  EXPECT_EQ(result.error().transport, Error::Transport::badAnswer);
}

TEST(DavScripted, CancelEndsARequestInFlightAtOnce) {
  ScriptedServer server([](const RecordedRequest&) {
    // hang makes the server hold the request without ever answering.
    ScriptedAnswer answer;
    answer.hang = true;
    return answer;
  });
  DAV dav(server.url("/"), "u", "p");
  CancelToken token;
  // Cancelled once the server holds the request, so it ends in flight.
  std::thread canceller([&] {
    EXPECT_TRUE(test::waitFor([&] { return !server.requests().empty(); }));
    token.cancel();
  });
  auto started = std::chrono::steady_clock::now();
  auto result = dav.list("", &token);
  auto took = std::chrono::steady_clock::now() - started;
  canceller.join();
  ASSERT_FALSE(result.ok());
  EXPECT_TRUE(result.error().isCancelled());
  // Without cancellation the list would wait on the silent server; ending well inside 5 seconds
  // shows the cancel cut it short.
  EXPECT_LT(took, std::chrono::seconds(5));

  // A token set beforehand sends nothing.
  auto before = server.requests().size();
  test::Sandbox local;
  local.write("f", "x");
  // The token is still cancelled, so the upload fails before sending, and the request count does
  // not change.
  auto upload = dav.upload(local / "f", "f", 0, {}, &token);
  ASSERT_FALSE(upload.ok());
  EXPECT_TRUE(upload.error().isCancelled());
  EXPECT_EQ(server.requests().size(), before);
}

TEST(DavScripted, AtMostFourConnectionsReusedAcrossRequests) {
  ScriptedServer server([](const RecordedRequest&) {
    // The 20 ms delay keeps requests overlapping, so the threads compete for connections.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return ScriptedAnswer::http(201);
  });
  DAV dav(server.url("/"), "u", "p");
  std::vector<std::thread> threads;
  std::atomic<int> good{0};
  // 10 threads times 10 mkdirs make 100 requests, all expected to succeed.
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
  // Between 1 and 4 connections carried all 100 requests, so connections are capped and reused.
  EXPECT_LE(server.connections(), 4);
  EXPECT_GE(server.connections(), 1);
}

TEST(DavScripted, RedirectToAnotherHostDropsAuthorization) {
  ScriptedServer other([](const RecordedRequest&) { return ScriptedAnswer::http(201); });
  // "localhost" and "127.0.0.1" are different hosts to the client.
  const std::string elsewhere = "http://localhost:" + std::to_string(other.port()) + "/moved/";
  ScriptedServer first(
      [&](const RecordedRequest&) { return ScriptedAnswer::http(301, "", {"Location: " + elsewhere}); });
  DAV dav(first.url("/"), "u", "p");
  ASSERT_TRUE(dav.mkdir("x").ok());
  ASSERT_EQ(other.requests().size(), 1u);
  EXPECT_EQ(other.requests()[0].method, "MKCOL");
  // The MKCOL is repeated at the new address with its method kept, but without the Authorization
  // header; the first server did receive it.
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
  EXPECT_EQ(refused.error().message, davmessage::kNoAnswer);
  EXPECT_EQ(refused.error().transport, Error::Transport::cannotConnect);

  // The .invalid top-level name is reserved and never resolves.
  DAV unknown("http://no-such-host.invalid/", "u", "p");
  auto missing = unknown.check();
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message, davmessage::kHostNotFound);
  EXPECT_EQ(missing.error().transport, Error::Transport::cannotResolve);

  // A non-HTTP scheme is refused as a bad address.
  DAV notWeb("ftp://127.0.0.1/", "u", "p");
  auto wrongScheme = notWeb.check();
  ASSERT_FALSE(wrongScheme.ok());
  EXPECT_EQ(wrongScheme.error().message, davmessage::kBadAddress);
  EXPECT_EQ(wrongScheme.error().transport, Error::Transport::badAddress);
}

}  // namespace
}  // namespace lokka
