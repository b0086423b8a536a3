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
  };
  for (const auto& c : cases) {
    EXPECT_EQ(dav.url(c.path, c.directory), c.url) << c.path;
  }
  DAV bare("http://h:8080", "u", "p");
  EXPECT_EQ(bare.url("", false), "http://h:8080");
  EXPECT_EQ(bare.url("", true), "http://h:8080/");
  EXPECT_EQ(bare.url("x", false), "http://h:8080/x");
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
