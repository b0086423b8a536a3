/*
 * Tests how a request for the web scheme is turned into an open file under a web root, and how its
 * query and size arguments are parsed. The fixture builds a web folder beside a secret and a
 * look-alike sibling folder. It adds links out of the folder and within it, plus a FIFO, so tests
 * can compare the canonical path served for each accepted request against the refusals. MIME
 * types, query items and thumbnail sizes are checked as plain string tables.
 */
#include "scheme/web_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "support/sandbox.h"

namespace lokka {
namespace {

namespace fs = std::filesystem;

// A web folder with a page, a subfolder, a secret beside the folder, and
// links that lead out of it and within it.
class SchemeWebFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    sandbox.write("web/index.html", "<!doctype html>");
    sandbox.write("web/app.js", "export {}");
    sandbox.write("web/sub/inner.css", "body{}");
    sandbox.write("web/Шрифт.woff2", "font");
    sandbox.write("web/notes.unusual", "?");
    // A file whose real name holds %2f; the request for it still decodes the escape and is refused
    // rather than matched literally.
    sandbox.write("web/one%2ftwo", "a name with an escape in it");
    sandbox.write("secret.txt", "not for the page");
    // Its name shares the root's prefix, so containment must compare whole path components for
    // "/../web-other/x.html" to be refused.
    sandbox.write("web-other/x.html", "a folder whose name begins like the root's");
    fs::create_symlink(sandbox / "secret.txt", sandbox / "web/leak.txt");
    fs::create_symlink(sandbox.path(), sandbox / "web/up");
    // A relative link that stays inside the root; it is served as index.html.
    fs::create_symlink("index.html", sandbox / "web/alias.html");
    ASSERT_EQ(::mkfifo((sandbox / "web/pipe.js").c_str(), 0600), 0);
    root = sandbox / "web";
    // webFilePath returns canonical paths, so expectations are built on the resolved root in case
    // the sandbox path passes through a link.
    realRoot = fs::canonical(root);
  }

  test::Sandbox sandbox;
  fs::path root;
  fs::path realRoot;
};

TEST_F(SchemeWebFiles, HostilePathsAreRefused) {
  struct Case {
    std::string_view name;
    std::string_view path;
  };
  // Covers percent-encoded dots, slashes and backslashes in either case, NUL and control bytes,
  // malformed escapes, links resolving outside the root, and names resolving to a directory or to
  // nothing. Every one must yield no file.
  const Case cases[] = {
      {"escaped slash after dots", "/..%2fsecret.txt"},
      {"escaped slash inside", "/sub/..%2f..%2fsecret.txt"},
      {"escaped dots", "/%2e%2e/secret.txt"},
      {"escaped dots, upper case", "/%2E%2E/secret.txt"},
      {"escaped dots twice", "/sub/%2e%2e/%2e%2e/secret.txt"},
      {"plain dots out", "/../secret.txt"},
      {"dots into a sibling with the root's prefix", "/../web-other/x.html"},
      {"escaped NUL", "/index.html%00.png"},
      {"broken escape", "/index%2.html"},
      {"escaped backslash", "/..%5csecret.txt"},
      {"backslash", "/..\\secret.txt"},
      {"control character", "/index%0a.html"},
      {"link to a file outside", "/leak.txt"},
      {"link to the folder above", "/up/secret.txt"},
      {"the folder itself", "/."},
      {"the folder itself, by dots", "/sub/.."},
      {"a folder", "/sub"},
      {"missing file", "/nothing.html"},
      {"no leading slash", "index.html"},
      {"empty", ""},
      {"an escaped slash in a real name", "/one%2ftwo"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name));
    // An empty optional is the refusal; no error detail is checked.
    EXPECT_FALSE(openWebFile(root, c.path).has_value()) << c.path;
  }
}

TEST_F(SchemeWebFiles, ThePagesOwnFilesAreServed) {
  struct Case {
    std::string_view path;
    fs::path file;
  };
  // Redundant slashes, dot segments and escaped dots that stay inside the root are accepted. An
  // escaped UTF-8 name is decoded byte by byte, and a link within the root resolves to its
  // target's canonical path.
  const Case cases[] = {
      {"/", "index.html"},
      {"/index.html", "index.html"},
      {"//index.html", "index.html"},
      {"/./index.html", "index.html"},
      {"/sub/../index.html", "index.html"},
      {"/sub/%2e%2e/app.js", "app.js"},
      {"/sub/inner.css", "sub/inner.css"},
      {"/%D0%A8%D1%80%D0%B8%D1%84%D1%82.woff2", "Шрифт.woff2"},
      {"/alias.html", "index.html"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.path));
    auto path = webFilePath(root, c.path);
    ASSERT_TRUE(path.has_value());
    EXPECT_EQ(*path, realRoot / c.file);
    EXPECT_TRUE(openWebFile(root, c.path).has_value());
  }
}

TEST_F(SchemeWebFiles, AFifoIsRefusedWithoutBlocking) {
  // Opening a FIFO for reading would wait for a writer, on the main loop.
  EXPECT_TRUE(webFilePath(root, "/pipe.js").has_value());
  EXPECT_FALSE(openWebFile(root, "/pipe.js").has_value());
}

TEST_F(SchemeWebFiles, AnOpenedFileCarriesItsSizeAndType) {
  auto file = openWebFile(root, "/app.js");
  ASSERT_TRUE(file.has_value());
  // size is the byte length: "export {}" is 9 bytes. The 16-byte read returns all of it, so fd
  // starts at the file's beginning.
  EXPECT_EQ(file->size, 9);
  EXPECT_EQ(file->mimeType, "text/javascript");
  char buffer[16] = {};
  EXPECT_EQ(::read(file->fd.get(), buffer, sizeof buffer), 9);
}

TEST(SchemeMimeTypes, ByExtensionWithOctetStreamForTheRest) {
  struct Case {
    std::string_view file;
    std::string_view type;
  };
  // Extensions match case-insensitively (HTM, JPG). A trailing dot, no dot, or a name that is only
  // a leading dot gets the octet-stream default.
  const Case cases[] = {
      {"index.html", "text/html"},
      {"a.HTM", "text/html"},
      {"app.js", "text/javascript"},
      {"m.mjs", "text/javascript"},
      {"s.css", "text/css"},
      {"d.json", "application/json"},
      {"i.svg", "image/svg+xml"},
      {"p.png", "image/png"},
      {"p.JPG", "image/jpeg"},
      {"f.woff2", "font/woff2"},
      {"w.wasm", "application/wasm"},
      {"notes.unusual", "application/octet-stream"},
      {"no-extension", "application/octet-stream"},
      {"trailing.", "application/octet-stream"},
      {".hidden", "application/octet-stream"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(webMimeType(c.file), c.type) << c.file;
  }
}

TEST(SchemeQuery, TheFirstItemOfANameCountsDecoded) {
  struct Case {
    std::string_view query;
    std::optional<std::string> p;
  };
  // Only the first item named exactly p counts: when it is empty the result is nullopt even though
  // a later p has a value. Values are percent-decoded, but '+' stays a plus, an escaped & belongs
  // to the value, and a decoded NUL rejects it.
  const Case cases[] = {
      {"p=%2Fhome%2F%D0%AF.png&s=64", "/home/Я.png"},
      {"s=64&p=/a/b.png", "/a/b.png"},
      {"p=/first.png&p=/second.png", "/first.png"},
      {"p=&p=/second.png", std::nullopt},
      {"p", std::nullopt},
      {"p=", std::nullopt},
      {"pp=/a.png", std::nullopt},
      {"s=1", std::nullopt},
      {"", std::nullopt},
      {"p=/a%00.png", std::nullopt},
      {"p=/a+b.png", "/a+b.png"},
      {"p=/a%26b.png&s=1", "/a&b.png"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(queryValue(c.query, "p"), c.p) << c.query;
  }
}

TEST(SchemeThumbnailSize, ParsedAndClamped) {
  struct Case {
    std::optional<std::string> s;
    int size;
  };
  // Missing or unparsable input gives 128, and parsed values clamp to 32..512. One leading + or -
  // is allowed, with no spaces or suffixes. Values within 64-bit range clamp (9223372036854775807
  // gives 512), while longer digit strings count as unparsable and give 128.
  const Case cases[] = {
      {std::nullopt, 128},
      {"", 128},
      {"abc", 128},
      {"64", 64},
      {"+64", 64},
      {"10", 32},
      {"-5", 32},
      {"4000", 512},
      {"512", 512},
      {"32", 32},
      {"64px", 128},
      {"6.5", 128},
      {"--5", 128},
      {"+-5", 128},
      {" 64", 128},
      {"9223372036854775807", 512},
      {"-9223372036854775808", 32},
      {"99999999999999999999999", 128},
      {"-99999999999999999999999", 128},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(thumbnailSize(c.s), c.size) << c.s.value_or("(none)");
  }
}

}  // namespace
}  // namespace lokka
