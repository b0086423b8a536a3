#include "dav/listing.h"

#include <gtest/gtest.h>

#include "dav/canonical_text.h"
#include "dav/dav.h"
#include "dav/dav_error.h"

namespace lokka {
namespace {

PropfindResponse at(std::string href, bool isDir = false, std::optional<int64_t> free = std::nullopt) {
  return PropfindResponse{std::move(href), isDir, isDir ? 0 : 5, 100, free};
}

TEST(Listing, HrefsBecomePathsUnderTheBase) {
  const std::string base = "https://h.example/dav/";
  const std::string folder = "https://h.example/dav/docs/";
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
      base, folder);
  EXPECT_EQ(listing.free, 123);
  ASSERT_EQ(listing.entries.size(), 4u);
  EXPECT_EQ(listing.entries[0], (RemoteEntry{"a b.txt", "docs/a b.txt", false, 5, 100}));
  EXPECT_EQ(listing.entries[1], (RemoteEntry{"sub", "docs/sub", true, 0, 100}));
  EXPECT_EQ(listing.entries[2].path, "docs/жж.txt");
  EXPECT_EQ(listing.entries[3].path, "docs/q?x#y.txt");
}

TEST(Listing, FolderItselfWithoutSlashAndAtTheRoot) {
  auto listing = listingFromResponses({at("/dav/docs", true, 7), at("/dav/docs/f")}, "http://h/dav",
                                      "http://h/dav/docs/");
  EXPECT_EQ(listing.free, 7);
  ASSERT_EQ(listing.entries.size(), 1u);
  EXPECT_EQ(listing.entries[0].path, "docs/f");

  auto root = listingFromResponses({at("/", true, 9), at("/top.txt"), at("http://h:81/d/", true)}, "http://h:81",
                                   "http://h:81/");
  EXPECT_EQ(root.free, 9);
  ASSERT_EQ(root.entries.size(), 2u);
  EXPECT_EQ(root.entries[0].path, "top.txt");
  EXPECT_EQ(root.entries[1].path, "d");
}

TEST(Listing, SecondDecodingOfDoublyEncodedNames) {
  // A name holding "%41" arrives as "%2541"; the second decoding makes it "A".
  // A lone "%" that cannot be decoded a second time stays.
  auto listing = listingFromResponses({at("/docs/x%2541.txt"), at("/docs/100%25.txt")}, "http://h/",
                                      "http://h/docs/");
  ASSERT_EQ(listing.entries.size(), 2u);
  EXPECT_EQ(listing.entries[0].name, "xA.txt");
  EXPECT_EQ(listing.entries[1].name, "100%.txt");

  // All of the path decodes a second time or none of it: the lone "%" of the
  // folder's name keeps the file's "%25" as it is.
  auto beside = listingFromResponses({at("/d%20%25/100%2525.txt")}, "http://h/", "http://h/d%20%25/");
  ASSERT_EQ(beside.entries.size(), 1u);
  EXPECT_EQ(beside.entries[0].path, "d %/100%25.txt");
}

TEST(Listing, DecomposedNamesMatchComposedFolders) {
  // "ё" composed in the base and folder, decomposed (е + U+0308) in the hrefs.
  const std::string base = "http://h/%D1%91/";
  const std::string folder = "http://h/%D1%91/%D0%BF%D0%B0%D0%BF%D0%BA%D0%B0/";
  auto listing = listingFromResponses(
      {
          at("/%D0%B5%CC%88/%D0%BF%D0%B0%D0%BF%D0%BA%D0%B0/", true, 1),
          at("/%D0%B5%CC%88/%D0%BF%D0%B0%D0%BF%D0%BA%D0%B0/%D0%B5%CC%88.txt"),
      },
      base, folder);
  EXPECT_EQ(listing.free, 1);
  ASSERT_EQ(listing.entries.size(), 1u);
  EXPECT_EQ(listing.entries[0].name, "е\xCC\x88.txt");
  EXPECT_EQ(listing.entries[0].path, "папка/е\xCC\x88.txt");
  EXPECT_TRUE(canonicallyEqual(listing.entries[0].path, "папка/ё.txt"));
}

TEST(Listing, HostileHrefCatalogue) {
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
      {"slash encoded twice", "/dav/docs/a%252Fb", std::nullopt},
      {"dot-dot", "/dav/docs/..", std::nullopt},
      {"encoded dot-dot", "/dav/docs/%2E%2E/", std::nullopt},
      {"dot-dot encoded twice", "/dav/docs/%252e%252e", std::nullopt},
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
    auto listing = listingFromResponses({at("/dav/docs/", true, 5), at(c.href)}, "http://h.example/dav/",
                                        "http://h.example/dav/docs/");
    EXPECT_EQ(listing.free, 5) << c.name;
    if (c.path) {
      ASSERT_EQ(listing.entries.size(), 1u) << c.name;
      EXPECT_EQ(listing.entries[0].path, *c.path) << c.name;
    } else {
      EXPECT_TRUE(listing.entries.empty()) << c.name << ": " << listing.entries[0].path;
    }
  }
}

TEST(Listing, CyrillicBaseAddress) {
  // The address as the user typed it; Apache answers in lower-case escapes.
  DAV dav("https://h.example/Мои файлы/", "u", "p");
  EXPECT_EQ(dav.base(), "https://h.example/%D0%9C%D0%BE%D0%B8%20%D1%84%D0%B0%D0%B9%D0%BB%D1%8B/");
  const std::string folder = "/%d0%9c%d0%be%d0%b8%20%d1%84%d0%b0%d0%b9%d0%bb%d1%8b/";
  auto top = listingFromResponses({at(folder, true, 77), at(folder + "%d0%b6.txt"), at(folder + "sub/", true)},
                                  dav.base(), dav.url("", true).value());
  EXPECT_EQ(top.free, 77);
  ASSERT_EQ(top.entries.size(), 2u);
  EXPECT_EQ(top.entries[0], (RemoteEntry{"ж.txt", "ж.txt", false, 5, 100}));
  EXPECT_EQ(top.entries[1].path, "sub");

  auto sub = listingFromResponses({at(folder + "sub/", true), at(folder + "sub/x")}, dav.base(),
                                  dav.url("sub", true).value());
  ASSERT_EQ(sub.entries.size(), 1u);
  EXPECT_EQ(sub.entries[0].path, "sub/x");
}

TEST(Listing, PrefixEndsOnlyBetweenUserPerceivedCharacters) {
  CanonicalText text;
  // "/dav/" followed by a combining mark: the slash and the mark are one
  // character, so the base is not a prefix there.
  EXPECT_FALSE(text.dropPrefix("/dav/\xCC\x81x", "/dav/").has_value());
  EXPECT_EQ(text.dropPrefix("/d\xC3\xA9v/x", "/de\xCC\x81v/"), "x");
  EXPECT_FALSE(text.dropPrefix("/de", "/dav/").has_value());
}

TEST(DavUrl, BuildsPercentEncodedSegments) {
  DAV dav("https://h.example/dav/", "u", "p");
  struct Case {
    std::string_view path;
    bool directory;
    std::string_view url;
  };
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
    auto built = dav.url(c.path, c.directory);
    ASSERT_TRUE(built.ok()) << c.path;
    EXPECT_EQ(built.value(), c.url) << c.path;
  }
  DAV bare("http://h:8080", "u", "p");
  EXPECT_EQ(bare.url("", false).value(), "http://h:8080");
  EXPECT_EQ(bare.url("", true).value(), "http://h:8080/");
  EXPECT_EQ(bare.url("x", false).value(), "http://h:8080/x");
}

TEST(DavUrl, DotPiecesAreRefused) {
  DAV dav("https://h.example/dav/", "u", "p");
  const std::string_view paths[] = {"..", "../..", "a/../../b", "./x", "a/.", "/../", std::string_view("a\0b", 3)};
  for (std::string_view path : paths) {
    auto built = dav.url(path, false);
    ASSERT_FALSE(built.ok()) << path;
    EXPECT_TRUE(built.error().message.starts_with("Недопустимый путь на сервере: «")) << built.error().message;
  }
}

TEST(DavUrl, BaseAddressAsTheUserWroteIt) {
  struct Case {
    std::string_view typed;
    std::string_view base;
  };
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
    EXPECT_EQ(DAV(std::string(c.typed), "u", "p").base(), c.base) << c.typed;
  }
}

TEST(DavAuthorization, BasicOfUserColonPassword) {
  EXPECT_EQ(DAV::basicAuthorization("", ""), "Basic Og==");
  EXPECT_EQ(DAV::basicAuthorization("Aladdin", "open sesame"), "Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==");
  // A colon in the password is sent as it is, after the separating one.
  EXPECT_EQ(DAV::basicAuthorization("u", "a:b"), "Basic dTphOmI=");
  EXPECT_EQ(DAV::basicAuthorization("юзер", "п"), "Basic 0Y7Qt9C10YA60L8=");
}

TEST(DavErrors, StatusMessages) {
  struct Case {
    long status;
    std::string_view message;
  };
  const Case cases[] = {
      {401, "Неверный логин или пароль"},
      {403, "Сервер не разрешил это действие"},
      {404, "Не найдено на сервере"},
      {405, "Папка уже есть или нет родительской папки"},
      {409, "Папка уже есть или нет родительской папки"},
      {413, "На сервере не хватает места"},
      {507, "На сервере не хватает места"},
      {423, "Файл на сервере занят"},
      {500, "Сервер ответил 500"},
      {207, "Сервер ответил 207"},
      {0, "Сервер ответил 0"},
  };
  for (const auto& c : cases) {
    Error error = explainStatus(c.status);
    EXPECT_EQ(error.message, c.message) << c.status;
    EXPECT_TRUE(error.fingerprint.empty());
    EXPECT_FALSE(error.isCancelled());
  }
}

TEST(DavErrors, TransportFailures) {
  struct Case {
    std::string_view name;
    TransferFailure failure;
    std::string_view message;
  };
  const std::string fp(64, 'a');
  const Case cases[] = {
      {"dns", {CURLE_COULDNT_RESOLVE_HOST}, "Сервер с таким адресом не найден"},
      {"refused", {CURLE_COULDNT_CONNECT, ECONNREFUSED}, "Сервер не отвечает"},
      {"no network", {CURLE_COULDNT_CONNECT, ENETUNREACH}, "Нет связи с сервером"},
      {"timeout", {CURLE_OPERATION_TIMEDOUT}, "Сервер не отвечает"},
      {"dropped", {CURLE_PARTIAL_FILE}, "Нет связи с сервером"},
      {"reset", {CURLE_RECV_ERROR}, "Нет связи с сервером"},
      {"not http", {CURLE_WEIRD_SERVER_REPLY}, "Странный ответ сервера"},
      {"refused certificate wins over the tls failure", {CURLE_SSL_CONNECT_ERROR, 0, fp}, "Сертификат сервера не подтверждён"},
      {"refused certificate wins over cancel", {CURLE_ABORTED_BY_CALLBACK, 0, fp, true}, "Сертификат сервера не подтверждён"},
  };
  for (const auto& c : cases) {
    Error error = translateFailure(c.failure);
    EXPECT_EQ(error.message, c.message) << c.name;
    EXPECT_FALSE(error.isCancelled()) << c.name;
    EXPECT_EQ(error.fingerprint, c.failure.fingerprint) << c.name;
  }
  Error cancelled = translateFailure({CURLE_ABORTED_BY_CALLBACK, 0, "", true});
  EXPECT_TRUE(cancelled.isCancelled());
  Error other = translateFailure({CURLE_SSL_CONNECT_ERROR, 0, "", false, "handshake failure"});
  EXPECT_NE(other.message.find("handshake failure"), std::string::npos);
}

}  // namespace
}  // namespace lokka
