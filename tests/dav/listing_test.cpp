/*
 * Tests how PROPFIND responses become a folder listing, how the client spells request URLs and its
 * base address, the Basic authorization header, and how HTTP statuses and curl failures become
 * messages. listingFromResponses takes the responses, the folder's URL and the folder's path. The
 * folder's own response supplies the free space and is not an entry. Any other href becomes an
 * entry only if it decodes once to a usable direct child of that folder. Most tests are tables run
 * in a loop, with SCOPED_TRACE naming the failing row.
 */
#include "dav/listing.h"

#include <gtest/gtest.h>

#include "common/curl_library.h"
#include "dav/canonical_text.h"
#include "dav/dav.h"
#include "dav/dav_error.h"
#include "dav/messages.h"

namespace lokka {
namespace {

// Builds a response for the given href. The size field is 0 for directories and 5 for files, and
// the next field is always 100. These values reappear unchanged in the expected RemoteEntry
// values, and free is meant only for the folder's own response.
PropfindResponse at(std::string href, bool isDir = false, std::optional<int64_t> free = std::nullopt) {
  return PropfindResponse{std::move(href), isDir, isDir ? 0 : 5, 100, free};
}

TEST(DavListing, HrefsBecomePathsUnderTheBase) {
  const std::string folder = "https://h.example/dav/docs/";
  // Seven responses give four entries. The folder's own href supplies free = 123. /elsewhere/x.txt
  // and /dav/ lie outside the folder and are dropped. A full URL on the same host is kept. Escapes
  // in either letter case decode. An encoded ? and # stay in the name, while a real query and
  // fragment are cut off.
  auto listing = listingFromResponses(
      {
          at("/dav/docs/", true, 123),
          at("/dav/docs/a%20b.txt"),
          at("https://h.example/dav/docs/sub/", true),
          at("/elsewhere/x.txt"),
          at("/dav/docs/%d0%b6%D0%B6.txt"),
          at("/dav/docs/q%3Fx%23y.txt?query#fragment"),
          at("/dav/"),
      },
      folder, "docs");
  EXPECT_EQ(listing.free, 123);
  ASSERT_EQ(listing.entries.size(), 4u);
  EXPECT_EQ(listing.entries[0], (RemoteEntry{"a b.txt", "docs/a b.txt", false, 5, 100}));
  EXPECT_EQ(listing.entries[1], (RemoteEntry{"sub", "docs/sub", true, 0, 100}));
  EXPECT_EQ(listing.entries[2].path, "docs/жж.txt");
  EXPECT_EQ(listing.entries[3].path, "docs/q?x#y.txt");
}

// The folder's own href is recognised even without its trailing slash. At the root the folder path
// is empty, so entry paths carry no prefix, and an absolute href must match the base's port.
TEST(DavListing, FolderItselfWithoutSlashAndAtTheRoot) {
  auto listing =
      listingFromResponses({at("/dav/docs", true, 7), at("/dav/docs/f")}, "http://h/dav/docs/", "docs");
  EXPECT_EQ(listing.free, 7);
  ASSERT_EQ(listing.entries.size(), 1u);
  EXPECT_EQ(listing.entries[0].path, "docs/f");

  auto root = listingFromResponses({at("/", true, 9), at("/top.txt"), at("http://h:81/d/", true)},
                                   "http://h:81/", "");
  EXPECT_EQ(root.free, 9);
  ASSERT_EQ(root.entries.size(), 2u);
  EXPECT_EQ(root.entries[0].path, "top.txt");
  EXPECT_EQ(root.entries[1].path, "d");
}

// Each row gives one href with no response for the folder itself, and expects at most one path.
// The name is decoded exactly once, so "%2541" becomes "%41" and not "A". The folder part of the
// path is the given folder path, so "Photos%202023" and "Photos 2023" are two folders whose
// children never mix.
TEST(DavListing, NamesAreDecodedExactlyOnce) {
  // What a server stores under a name with an escape in it is that name, and
  // the folder's own part of a child's path is the one asked for.
  struct Case {
    std::string_view name;
    std::string folderUrl;
    std::string folderPath;
    std::string href;
    std::optional<std::string> path;
  };
  const Case cases[] = {
      {"escape kept in a name", "http://h/docs/", "docs", "/docs/x%2541.txt", "docs/x%41.txt"},
      {"percent sign", "http://h/docs/", "docs", "/docs/100%25.txt", "docs/100%.txt"},
      {"encoded slash kept", "http://h/docs/", "docs", "/docs/a%252Fb", "docs/a%2Fb"},
      {"lone percent left unescaped", "http://h/docs/", "docs", "/docs/100%.txt", "docs/100%.txt"},
      {"folder named with an escape", "http://h/Photos%25202023/", "Photos%202023",
       "/Photos%25202023/IMG_1.jpg", "Photos%202023/IMG_1.jpg"},
      {"folder named with an escape, written otherwise", "http://h/Photos%25202023/", "Photos%202023",
       "http://h/Photos%2520%32023/IMG_1.jpg", "Photos%202023/IMG_1.jpg"},
      {"its twin with a space", "http://h/Photos%202023/", "Photos 2023", "/Photos%202023/IMG_1.jpg",
       "Photos 2023/IMG_1.jpg"},
      {"the twin's child is not the escape folder's", "http://h/Photos%25202023/", "Photos%202023",
       "/Photos%202023/IMG_1.jpg", std::nullopt},
      {"the escape folder's child is not the twin's", "http://h/Photos%202023/", "Photos 2023",
       "/Photos%25202023/IMG_1.jpg", std::nullopt},
      {"not UTF-8 once decoded", "http://h/docs/", "docs", "/docs/%FF.txt", std::nullopt},
      {"not UTF-8 as sent", "http://h/docs/", "docs", "/docs/\xff.txt", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto listing = listingFromResponses({at(c.href)}, c.folderUrl, c.folderPath);
    std::vector<std::string> paths;
    for (const auto& entry : listing.entries) {
      paths.push_back(entry.path);
      // The path must always end in "/" plus the entry's name, so name and path cannot disagree.
      EXPECT_TRUE(entry.path.ends_with("/" + entry.name));
    }
    EXPECT_EQ(paths, c.path ? std::vector<std::string>{*c.path} : std::vector<std::string>{});
  }
}

// Hrefs that repeat the folder's URL byte for byte and hrefs that spell the
// same folder otherwise (an escape for a plain letter) are read alike: same
// entries, same free space, same drops.
TEST(DavListing, TheFolderReadsTheSameHoweverItsHrefIsSpelled) {
  // Each folder's URL as the client builds it, and its path; the other
  // spelling escapes the "d" of "dav".
  const std::pair<std::string, std::string> folders[] = {
      {"/dav/docs/", "docs"},
      {"/dav/", ""},
      {"/dav/100%25/", "100%"},
      {"/dav/x%2541/", "x%41"},
      {"/dav/d%252E%252E/", "d%2E%2E"},
      {"/dav/%252E%252E/", "%2E%2E"},
      {"/dav/%D0%BF/", "п"},
  };
  // 7 folders times 21 children gives 147 pairs. The children cover plain names, upper- and
  // lower-case escapes, double escapes, dot pieces, NUL, slashes, non-UTF-8 bytes and control
  // characters.
  const std::string children[] = {"a.txt",  "a%20b", "%D1%84", "%d1%84", "%2541", "100%25",  "%252F",
                                  "%2E%2E", "..",    "a%00",   "x/",     "sub//", "%25",     "%",
                                  "a/b",    "%FF",   "%2525",  "%252e",  "\xff",  "a%C2%85", "a%7F"};
  size_t listed = 0;
  for (const auto& [folder, folderPath] : folders) {
    for (const auto& child : children) {
      SCOPED_TRACE(folder + " " + child);
      // The folder's own response, with free = 3, comes first. The child is marked a directory
      // when it ends in a slash.
      auto read = [&](const std::string& spelled) {
        return listingFromResponses({at(spelled, true, 3), at(spelled + child, child.ends_with('/'))},
                                    "http://h" + folder, folderPath);
      };
      Listing same = read(folder);
      // substr(5) strips the 5-character "/dav/" prefix, so "/dav/docs/" is spelled
      // "/%64av/docs/". The other spelling must give the same free space, entries and drops.
      Listing other = read("/%64av/" + folder.substr(5));
      EXPECT_EQ(same.free, other.free);
      EXPECT_EQ(same.entries, other.entries);
      listed += same.entries.size();
    }
  }
  // Requiring more than 40 entries keeps the comparisons from passing only because both listings
  // are empty.
  EXPECT_GT(listed, 40u) << "most pairs name a child";
}

TEST(DavListing, DecomposedNamesMatchComposedFolders) {
  // "ё" composed in the base and folder, decomposed (е + U+0308) in the hrefs.
  const std::string folder = "http://h/%D1%91/%D0%BF%D0%B0%D0%BF%D0%BA%D0%B0/";
  auto listing = listingFromResponses(
      {
          at("/%D0%B5%CC%88/%D0%BF%D0%B0%D0%BF%D0%BA%D0%B0/", true, 1),
          at("/%D0%B5%CC%88/%D0%BF%D0%B0%D0%BF%D0%BA%D0%B0/%D0%B5%CC%88.txt"),
      },
      folder, "папка");
  EXPECT_EQ(listing.free, 1);
  ASSERT_EQ(listing.entries.size(), 1u);
  // The entry keeps the server's decomposed bytes in both name and path. Only CanonicalText,
  // below, treats them as equal to the composed spelling.
  EXPECT_EQ(listing.entries[0].name, "е\xCC\x88.txt");
  EXPECT_EQ(listing.entries[0].path, "папка/е\xCC\x88.txt");
  EXPECT_TRUE(CanonicalText().equal(listing.entries[0].path, "папка/ё.txt"));
}

// Only a direct child with a usable name survives. A slash, dot-dot or NUL hidden behind one
// escape is refused, while a double escape is kept as a literal name. Control characters and
// non-UTF-8 bytes are dropped. Another host is refused, yet the same host is matched in any letter
// case under another scheme and port. Doubled slashes collapse, and relative or empty hrefs are
// dropped.
TEST(DavListing, HostileHrefCatalogue) {
  // Each href next to the folder's own response; only a direct child that is
  // a usable name may become an entry.
  struct Case {
    std::string_view name;
    std::string href;
    std::optional<std::string> path;
  };
  const Case cases[] = {
      {"plain child", "/dav/docs/ok.txt", "docs/ok.txt"},
      {"NUL after dots", "/dav/docs/..%00x", std::nullopt},
      {"dot and NUL", "/dav/docs/.%00", std::nullopt},
      {"NUL inside", "/dav/docs/a%00b", std::nullopt},
      {"slash inside a name", "/dav/docs/a%2Fb", std::nullopt},
      {"slash ending a name", "/dav/docs/a%2F", std::nullopt},
      {"slash encoded twice is a name", "/dav/docs/a%252Fb", "docs/a%2Fb"},
      {"dot-dot", "/dav/docs/..", std::nullopt},
      {"encoded dot-dot", "/dav/docs/%2E%2E/", std::nullopt},
      {"dot-dot encoded twice is a name", "/dav/docs/%252e%252e", "docs/%2e%2e"},
      {"not UTF-8", "/dav/docs/%C3%28", std::nullopt},
      {"dot", "/dav/docs/./", std::nullopt},
      {"climbing out", "/dav/docs/../../etc/passwd", std::nullopt},
      {"climbing back in", "/dav/docs/../docs/x", std::nullopt},
      {"line feed", "/dav/docs/a%0Ab", std::nullopt},
      {"escape", "/dav/docs/%1B%5B2J", std::nullopt},
      {"delete", "/dav/docs/a%7F", std::nullopt},
      {"C1 control", "/dav/docs/a%C2%85", std::nullopt},
      {"raw tab", "/dav/docs/a\tb", std::nullopt},
      {"another host", "http://evil.example/dav/docs/x", std::nullopt},
      {"same host, other scheme and port", "https://H.example:8443/dav/docs/y", "docs/y"},
      {"grandchild", "/dav/docs/sub/x", std::nullopt},
      {"outside the base", "/.config/autostart/evil.desktop", std::nullopt},
      {"sibling of the folder", "/dav/other", std::nullopt},
      {"name starting like the folder", "/dav/docsx/y", std::nullopt},
      {"the base itself", "/dav/", std::nullopt},
      {"doubled slashes", "/dav//docs//z/", "docs/z"},
      {"relative reference", "docs/r", std::nullopt},
      {"empty", "", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto listing =
        listingFromResponses({at("/dav/docs/", true, 5), at(c.href)}, "http://h.example/dav/docs/", "docs");
    // The folder's own response always supplies the free space, whether or not the other href is
    // kept.
    EXPECT_EQ(listing.free, 5);
    std::vector<std::string> paths;
    for (const auto& entry : listing.entries) {
      paths.push_back(entry.path);
    }
    EXPECT_EQ(paths, c.path ? std::vector<std::string>{*c.path} : std::vector<std::string>{});
  }
}

TEST(DavListing, CyrillicBaseAddress) {
  // The address as the user typed it; Apache answers in lower-case escapes.
  DAV dav("https://h.example/Мои файлы/", "u", "p");
  // The typed address is percent-encoded with upper-case escapes. The server's hrefs below use
  // lower-case escapes and must still match.
  EXPECT_EQ(dav.base(), "https://h.example/%D0%9C%D0%BE%D0%B8%20%D1%84%D0%B0%D0%B9%D0%BB%D1%8B/");
  const std::string folder = "/%d0%9c%d0%be%d0%b8%20%d1%84%d0%b0%d0%b9%d0%bb%d1%8b/";
  auto top =
      listingFromResponses({at(folder, true, 77), at(folder + "%d0%b6.txt"), at(folder + "sub/", true)},
                           dav.url("", true).value(), "");
  EXPECT_EQ(top.free, 77);
  ASSERT_EQ(top.entries.size(), 2u);
  EXPECT_EQ(top.entries[0], (RemoteEntry{"ж.txt", "ж.txt", false, 5, 100}));
  EXPECT_EQ(top.entries[1].path, "sub");

  auto sub = listingFromResponses({at(folder + "sub/", true), at(folder + "sub/x")},
                                  dav.url("sub", true).value(), "sub");
  ASSERT_EQ(sub.entries.size(), 1u);
  EXPECT_EQ(sub.entries[0].path, "sub/x");
}

TEST(DavUrl, BuildsPercentEncodedSegments) {
  DAV dav("https://h.example/dav/", "u", "p");
  struct Case {
    std::string_view path;
    bool directory;
    std::string_view url;
  };
  // An empty path gives the base whatever the directory flag, since the base already ends in a
  // slash. Leading, trailing and doubled slashes collapse, and the directory flag adds one
  // trailing slash. Space, #, % and ? are escaped. "..." is an ordinary name, and in "%2E%2E" the
  // percent sign itself is escaped, so it stays a literal name.
  const Case cases[] = {
      {"", false, "https://h.example/dav/"},
      {"", true, "https://h.example/dav/"},
      {"a/b", false, "https://h.example/dav/a/b"},
      {"/a//b/", false, "https://h.example/dav/a/b"},
      {"a/b", true, "https://h.example/dav/a/b/"},
      {"a b#c%d?.txt", false, "https://h.example/dav/a%20b%23c%25d%3F.txt"},
      {"папка", true, "https://h.example/dav/%D0%BF%D0%B0%D0%BF%D0%BA%D0%B0/"},
      {"...", false, "https://h.example/dav/..."},
      {"%2E%2E", false, "https://h.example/dav/%252E%252E"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto built = dav.url(c.path, c.directory);
    // Comparing either the value or the error message prints the message when a row unexpectedly
    // fails.
    EXPECT_EQ(built.ok() ? built.value() : built.error().message, c.url);
  }
  // A base with no path stays bare for a file. The directory flag adds a slash, and a child is
  // joined with one.
  DAV bare("http://h:8080", "u", "p");
  EXPECT_EQ(bare.url("", false).value(), "http://h:8080");
  EXPECT_EQ(bare.url("", true).value(), "http://h:8080/");
  EXPECT_EQ(bare.url("x", false).value(), "http://h:8080/x");
}

TEST(DavUrl, DotPiecesAreRefused) {
  DAV dav("https://h.example/dav/", "u", "p");
  const std::string_view paths[] = {
      "..", "../..", "a/../../b", "./x", "a/.", "/../", std::string_view("a\0b", 3)};
  for (std::string_view path : paths) {
    SCOPED_TRACE(path);
    auto built = dav.url(path, false);
    EXPECT_FALSE(built.ok());
    if (!built.ok()) {
      // The message only has to start with kBadRemotePath, so details may follow it.
      EXPECT_TRUE(built.error().message.starts_with(davmessage::kBadRemotePath)) << built.error().message;
    }
  }
}

TEST(DavUrl, BaseAddressAsTheUserWroteIt) {
  struct Case {
    std::string_view typed;
    std::string_view base;
  };
  // Non-ASCII characters and spaces are escaped. Escapes already typed are kept as written, even
  // in lower case. A lone % becomes %25. Dot segments are resolved, the query and fragment are
  // dropped, and user info stays.
  const Case cases[] = {
      {"https://h/папка/", "https://h/%D0%BF%D0%B0%D0%BF%D0%BA%D0%B0/"},
      {"http://h/my folder/", "http://h/my%20folder/"},
      {"http://h/my%20folder/", "http://h/my%20folder/"},
      {"http://h/%d0%b6/", "http://h/%d0%b6/"},
      {"http://h/100%/", "http://h/100%25/"},
      {"http://h/a/../b/./", "http://h/b/"},
      {"http://h/dav/?x=1#top", "http://h/dav/"},
      {"http://h:8080", "http://h:8080"},
      {"http://u@h/", "http://u@h/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    EXPECT_EQ(DAV(std::string(c.typed), "u", "p").base(), c.base);
  }
}

TEST(DavAuthorization, BasicOfUserColonPassword) {
  // The header is "Basic " followed by the base64 of user, a colon and password. Even an empty
  // user and password produce a header, from the separator alone.
  EXPECT_EQ(DAV::basicAuthorization("", ""), "Basic Og==");
  EXPECT_EQ(DAV::basicAuthorization("Aladdin", "open sesame"), "Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==");
  // A colon in the password is sent as it is, after the separating one.
  EXPECT_EQ(DAV::basicAuthorization("u", "a:b"), "Basic dTphOmI=");
  EXPECT_EQ(DAV::basicAuthorization("юзер", "п"), "Basic 0Y7Qt9C10YA60L8=");
}

TEST(DavErrors, StatusMessages) {
  struct Case {
    long status;
    std::string message;
  };
  const std::string prefix = davmessage::kStatusPrefix;
  // 405 and 409 share the folder-exists message, and 413 and 507 share the no-space message. Any
  // other code, 207 and 0 included, falls back to the prefix followed by the number.
  const Case cases[] = {
      {401, davmessage::kWrongLogin},
      {403, davmessage::kForbidden},
      {404, davmessage::kNotFound},
      {405, davmessage::kFolderExists},
      {409, davmessage::kFolderExists},
      {413, davmessage::kNoSpace},
      {507, davmessage::kNoSpace},
      {423, davmessage::kLocked},
      {500, prefix + "500"},
      {207, prefix + "207"},
      {0, prefix + "0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    Error error = explainStatus(c.status);
    EXPECT_EQ(error.message, c.message);
    EXPECT_EQ(error.httpStatus, c.status);
    EXPECT_EQ(error.transport, Error::Transport::none);
    EXPECT_TRUE(error.fingerprint.empty());
    EXPECT_FALSE(error.isCancelled());
  }
  // Only 404 counts as not found; 410 does not. The folder conflict holds for 405 and 409 but not
  // for 403.
  EXPECT_TRUE(isNotFound(explainStatus(404)));
  EXPECT_FALSE(isNotFound(explainStatus(410)));
  EXPECT_TRUE(isFolderConflict(explainStatus(405)));
  EXPECT_TRUE(isFolderConflict(explainStatus(409)));
  EXPECT_FALSE(isFolderConflict(explainStatus(403)));
}

TEST(DavErrors, TransportFailures) {
  using Transport = Error::Transport;
  struct Case {
    std::string_view name;
    TransferFailure failure;
    Transport transport;
    std::string_view message;
  };
  const std::string fp(64, 'a');
  // TransferFailure is built here from the curl code, then errno, fingerprint, a cancel flag and
  // curl's detail text. The same CURLE_COULDNT_CONNECT is told apart by errno. A non-empty
  // fingerprint makes the failure a certificate refusal even over a TLS error or an abort by
  // callback.
  const Case cases[] = {
      {"dns", {CURLE_COULDNT_RESOLVE_HOST}, Transport::cannotResolve, davmessage::kHostNotFound},
      {"refused", {CURLE_COULDNT_CONNECT, ECONNREFUSED}, Transport::cannotConnect, davmessage::kNoAnswer},
      {"no network",
       {CURLE_COULDNT_CONNECT, ENETUNREACH},
       Transport::connectionLost,
       davmessage::kConnectionLost},
      {"timeout", {CURLE_OPERATION_TIMEDOUT}, Transport::timedOut, davmessage::kNoAnswer},
      {"dropped", {CURLE_PARTIAL_FILE}, Transport::connectionLost, davmessage::kConnectionLost},
      {"reset", {CURLE_RECV_ERROR}, Transport::connectionLost, davmessage::kConnectionLost},
      {"not http", {CURLE_WEIRD_SERVER_REPLY}, Transport::badAnswer, davmessage::kStrangeAnswer},
      {"refused certificate wins over the tls failure",
       {CURLE_SSL_CONNECT_ERROR, 0, fp},
       Transport::certificate,
       davmessage::kCertificate},
      {"refused certificate wins over cancel",
       {CURLE_ABORTED_BY_CALLBACK, 0, fp, true},
       Transport::certificate,
       davmessage::kCertificate},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Error error = translateFailure(c.failure);
    EXPECT_EQ(error.message, c.message);
    EXPECT_EQ(error.transport, c.transport);
    EXPECT_FALSE(error.httpStatus.has_value());
    EXPECT_FALSE(error.isCancelled());
    // The fingerprint passes through unchanged: 64 characters in the certificate rows, empty in
    // all others.
    EXPECT_EQ(error.fingerprint, c.failure.fingerprint);
  }
  // With no fingerprint, an abort by callback with the cancel flag set is a cancel with no
  // transport kind.
  Error cancelled = translateFailure({CURLE_ABORTED_BY_CALLBACK, 0, "", true});
  EXPECT_TRUE(cancelled.isCancelled());
  EXPECT_EQ(cancelled.transport, Transport::none);
  // Failures the user cannot act on keep curl's own words after ours.
  Error handshake = translateFailure({CURLE_SSL_CONNECT_ERROR, 0, "", false, "handshake failure"});
  EXPECT_EQ(handshake.transport, Transport::tls);
  EXPECT_EQ(handshake.message, davmessage::withCause(davmessage::kNoSecureConnection, "handshake failure"));
  // A code with no mapping of its own is typed as other. Its message ends with curl's own text for
  // that code.
  Error unknown = translateFailure({CURLE_SEND_FAIL_REWIND});
  EXPECT_EQ(unknown.transport, Transport::other);
  EXPECT_EQ(unknown.message, davmessage::withCause(davmessage::kConnectionFailed,
                                                   curl().easy_strerror(CURLE_SEND_FAIL_REWIND)));
}

}  // namespace
}  // namespace lokka
