// The client against real servers on loopback: rclone, Apache mod_dav, nginx
// and lighttpd, over plain HTTP and over HTTPS with a pinned self-signed
// certificate.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "dav/dav.h"
#include "dav/messages.h"
#include "support/dav_servers.h"
#include "support/error_of.h"
#include "support/sandbox.h"

namespace lokka {
namespace {

using test::DavServer;
using test::DavServerKind;
using test::DavTls;
using test::errorOf;

// "" for a success, else the error's text, so that a failure shows why.
std::string outcome(const Result<void>& result) { return result.ok() ? "" : result.error().message; }

// name becomes the test instance's name, kind picks the server, and tls picks plain HTTP or a
// self-signed certificate.
struct Setup {
  std::string_view name;
  DavServerKind kind;
  DavTls tls;
};

class DavRealServer : public ::testing::TestWithParam<Setup> {
 protected:
  // Each test gets a freshly started server. Under TLS the client pins the fingerprint of that
  // server's certificate; over plain HTTP the pin stays empty.
  void SetUp() override {
    server_ = DavServer::start(GetParam().kind, GetParam().tls);
    std::string pin;
    if (GetParam().tls != DavTls::none) {
      pin = test::opensslFingerprint(server_->certificate());
    }
    dav_ = std::make_unique<DAV>(server_->baseUrl(), server_->user(), server_->password(), pin);
  }

  // rclone answers some requests differently, and the tests branch on this.
  bool isRclone() const { return GetParam().kind == DavServerKind::rclone; }

  // The fixture owns the server and the client, which is built after the server because it needs
  // its address and credentials.
  std::unique_ptr<DavServer> server_;
  std::unique_ptr<DAV> dav_;
  test::Sandbox local_;
};

// Sorted, so the checks do not depend on the order the server lists entries in.
std::vector<std::string> names(const Listing& listing) {
  std::vector<std::string> out;
  for (const auto& entry : listing.entries) {
    out.push_back(entry.name);
  }
  std::sort(out.begin(), out.end());
  return out;
}

// The sorted paths of a listing, or its error as the one element.
std::vector<std::string> pathsOf(const Result<Listing>& listing) {
  if (!listing.ok()) {
    return {"error: " + listing.error().message};
  }
  std::vector<std::string> out;
  for (const auto& entry : listing.value().entries) {
    out.push_back(entry.path);
  }
  std::sort(out.begin(), out.end());
  return out;
}

TEST_P(DavRealServer, AwkwardNamesRoundTrip) {
  // Spaces, "#", "%" and non-ASCII letters, each of which must be escaped in a URL.
  const std::string folder = "d #%ж";
  const std::string file = "a b#c%d Привет.txt";
  server_->makeDir(folder);

  // The first level exists already; mkdirs goes on past it.
  ASSERT_TRUE(dav_->mkdirs(folder + "/sub/deeper").ok());
  EXPECT_TRUE(std::filesystem::is_directory(server_->dataDir() / folder / "sub" / "deeper"));

  local_.write("up.txt", "hello, server");
  std::vector<int64_t> progress;
  // Uploaded with a fixed mtime and a progress callback; the file is 13 bytes long.
  auto uploaded = dav_->upload(local_ / "up.txt", folder + "/" + file, 784111777,
                               [&](int64_t bytes) { progress.push_back(bytes); });
  ASSERT_TRUE(uploaded.ok()) << uploaded.error().message;
  EXPECT_EQ(test::readFile(server_->dataDir() / folder / file), "hello, server");
  // The temporary name was moved away, not left behind.
  EXPECT_FALSE(std::filesystem::exists(server_->dataDir() / folder / (file + ".lokka-part")));
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.back(), 13);

  auto listing = dav_->list(folder);
  ASSERT_TRUE(listing.ok()) << listing.error().message;
  // Sorted names: the file comes first because "a" sorts before "s".
  EXPECT_EQ(names(listing.value()), (std::vector<std::string>{file, "sub"}));
  for (const auto& entry : listing.value().entries) {
    EXPECT_EQ(entry.path, folder + "/" + entry.name);
    EXPECT_EQ(entry.isDir, entry.name == "sub");
    // A folder has no size, also where the server gives its own (lighttpd: 4096).
    EXPECT_EQ(entry.size, entry.isDir ? 0 : 13);
    if (!entry.isDir) {
      EXPECT_GT(entry.mtime, 1600000000);  // no server here honours X-OC-Mtime
    }
  }
  EXPECT_FALSE(listing.value().free.has_value());  // nor reports quota

  auto found = dav_->stat(folder + "/" + file);
  ASSERT_TRUE(found.ok());
  ASSERT_TRUE(found.value().has_value());
  EXPECT_EQ(found.value()->size, 13);
  auto top = dav_->stat(folder);
  ASSERT_TRUE(top.ok());
  ASSERT_TRUE(top.value().has_value());
  EXPECT_TRUE(top.value()->isDir);

  // The parent folders new/folders do not exist locally yet; the download makes them.
  auto downloaded = dav_->download(folder + "/" + file, local_ / "new" / "folders" / "down.txt");
  ASSERT_TRUE(downloaded.ok()) << downloaded.error().message;
  EXPECT_EQ(local_.read("new/folders/down.txt"), "hello, server");

  const std::string renamed = "z y#%Ё.txt";
  ASSERT_TRUE(dav_->move(folder + "/" + file, folder + "/" + renamed).ok());
  EXPECT_TRUE(std::filesystem::exists(server_->dataDir() / folder / renamed));
  EXPECT_FALSE(std::filesystem::exists(server_->dataDir() / folder / file));

  // Removing the folder also removes the file and the "sub" folder inside it.
  ASSERT_TRUE(dav_->remove(folder).ok());
  EXPECT_FALSE(std::filesystem::exists(server_->dataDir() / folder));
}

// A name with an escape in it is that name, beside its decoded twin: each
// is listed, fetched, replaced and deleted as itself, never as the other.
TEST_P(DavRealServer, NamesHoldingEscapesAreNotTheirTwins) {
  // The second folder's name is written as the first would look once escaped, and both exist on
  // disk side by side. Each file holds its folder's name as content, so a download shows which one
  // was fetched.
  for (const char* folder : {"Photos 2023", "Photos%202023"}) {
    server_->writeFile(std::string(folder) + "/IMG_1.jpg", folder);
  }
  server_->writeFile("100%/x%41.txt", "escape");
  server_->writeFile("100%/xA.txt", "letter");
  server_->writeFile("a%2Fb", "not a slash");

  // Names holding "%" are listed literally, and "a%2Fb" is a single file, not a path.
  EXPECT_EQ(pathsOf(dav_->list("")),
            (std::vector<std::string>{"100%", "Photos 2023", "Photos%202023", "a%2Fb"}));
  EXPECT_EQ(pathsOf(dav_->list("Photos%202023")), std::vector<std::string>{"Photos%202023/IMG_1.jpg"});
  EXPECT_EQ(pathsOf(dav_->list("100%")), (std::vector<std::string>{"100%/x%41.txt", "100%/xA.txt"}));

  ASSERT_TRUE(dav_->download("Photos%202023/IMG_1.jpg", local_ / "escape.jpg").ok());
  EXPECT_EQ(local_.read("escape.jpg"), "Photos%202023");
  ASSERT_TRUE(dav_->download("100%/x%41.txt", local_ / "x.txt").ok());
  EXPECT_EQ(local_.read("x.txt"), "escape");

  local_.write("up.txt", "sent");
  ASSERT_TRUE(
      dav_->upload(local_ / "up.txt", "Photos%202023/IMG_1.jpg", 784111777, {}, nullptr, WhenTaken::replace)
          .ok());
  EXPECT_EQ(test::readFile(server_->dataDir() / "Photos%202023/IMG_1.jpg"), "sent");
  EXPECT_EQ(test::readFile(server_->dataDir() / "Photos 2023/IMG_1.jpg"), "Photos 2023");

  // Deleted by the path the listing gave.
  auto listed = dav_->list("Photos%202023");
  ASSERT_TRUE(listed.ok() && listed.value().entries.size() == 1);
  EXPECT_EQ(outcome(dav_->remove(listed.value().entries[0].path)), "");
  EXPECT_FALSE(std::filesystem::exists(server_->dataDir() / "Photos%202023/IMG_1.jpg"));
  EXPECT_EQ(test::readFile(server_->dataDir() / "Photos 2023/IMG_1.jpg"), "Photos 2023");
  EXPECT_EQ(outcome(dav_->remove("100%/x%41.txt")), "");
  EXPECT_EQ(test::readFile(server_->dataDir() / "100%/xA.txt"), "letter");
  EXPECT_EQ(outcome(dav_->remove("a%2Fb")), "");
  EXPECT_FALSE(std::filesystem::exists(server_->dataDir() / "a%2Fb"));
}

// Whether or not the caller says an item is a folder (a trailing "/"),
// folders are renamed and deleted, with what they hold.
TEST_P(DavRealServer, FoldersMoveAndGoWhateverTheCallerSays) {
  // "told" is named with a trailing slash and "untold" without, and each holds files that must
  // move and go with it.
  server_->writeFile("told/inside.txt", "1");
  server_->writeFile("untold/sub/inside.txt", "2");
  ASSERT_EQ(outcome(dav_->move("told/", "told 2")), "");
  ASSERT_EQ(outcome(dav_->move("untold", "untold 2")), "");
  EXPECT_EQ(test::readFile(server_->dataDir() / "told 2/inside.txt"), "1");
  EXPECT_EQ(test::readFile(server_->dataDir() / "untold 2/sub/inside.txt"), "2");
  EXPECT_FALSE(std::filesystem::exists(server_->dataDir() / "told"));
  EXPECT_FALSE(std::filesystem::exists(server_->dataDir() / "untold"));

  EXPECT_EQ(outcome(dav_->remove("told 2/")), "");
  EXPECT_EQ(outcome(dav_->remove("untold 2")), "");
  EXPECT_FALSE(std::filesystem::exists(server_->dataDir() / "told 2"));
  EXPECT_FALSE(std::filesystem::exists(server_->dataDir() / "untold 2"));
}

TEST_P(DavRealServer, MissingThings) {
  // A missing folder's listing fails as not found.
  auto listing = dav_->list("nowhere");
  ASSERT_FALSE(listing.ok());
  EXPECT_EQ(listing.error().message, davmessage::kNotFound);
  EXPECT_TRUE(isNotFound(listing.error()));

  auto inMissingFolder = dav_->stat("nowhere/file.txt");
  // stat of a missing item succeeds with no value, whether or not its parent exists.
  ASSERT_TRUE(inMissingFolder.ok());
  EXPECT_FALSE(inMissingFolder.value().has_value());
  auto missingTop = dav_->stat("file.txt");
  ASSERT_TRUE(missingTop.ok());
  EXPECT_FALSE(missingTop.value().has_value());

  // Removing something already missing counts as success.
  EXPECT_TRUE(dav_->remove("nowhere").ok());

  local_.write("keep.txt", "mine");
  // The download fails and leaves keep.txt untouched.
  auto downloaded = dav_->download("nowhere.txt", local_ / "keep.txt");
  ASSERT_FALSE(downloaded.ok());
  EXPECT_EQ(downloaded.error().message, davmessage::kNotFound);
  EXPECT_EQ(local_.read("keep.txt"), "mine");
  // Nothing else left in the destination's folder.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(local_.path()), {}), 1);

  auto free = dav_->check();
  ASSERT_TRUE(free.ok()) << free.error().message;
  // These servers report no quota, so check succeeds with no free-space value.
  EXPECT_FALSE(free.value().has_value());
}

TEST_P(DavRealServer, ExistingFolderAndMissingParent) {
  server_->makeDir("there");
  auto again = dav_->mkdir("there");
  if (isRclone()) {
    EXPECT_TRUE(again.ok());  // rclone answers 201 to an existing folder
  } else {
    // Every server but rclone refuses to make an existing folder.
    ASSERT_FALSE(again.ok());
    EXPECT_EQ(again.error().message, davmessage::kFolderExists);
    EXPECT_TRUE(isFolderConflict(again.error()));
  }
  // A missing parent gives the same kFolderExists message and counts as a folder conflict.
  auto orphan = dav_->mkdir("missing/child");
  ASSERT_FALSE(orphan.ok());
  EXPECT_EQ(orphan.error().message, davmessage::kFolderExists);
  EXPECT_TRUE(isFolderConflict(orphan.error()));
}

TEST_P(DavRealServer, DownloadKeepsWhatIsAtItsDestination) {
  server_->writeFile("f.bin", std::string(300000, 'x'));
  local_.write("f.bin", "old");
  local_.write("f 2.bin/inside", "folder");
  // f.bin is taken by a file and "f 2.bin" by a folder, so the body lands as "f 3.bin" and both
  // stay as they were.
  auto landed = dav_->download("f.bin", local_ / "f.bin");
  ASSERT_TRUE(landed.ok()) << landed.error().message;
  EXPECT_EQ(landed.value(), local_ / "f 3.bin");
  EXPECT_EQ(local_.read("f 3.bin"), std::string(300000, 'x'));
  EXPECT_EQ(local_.read("f.bin"), "old");
  EXPECT_EQ(local_.read("f 2.bin/inside"), "folder");
}

TEST_P(DavRealServer, BaseAddressWithCyrillicFolder) {
  const std::string folder = "Мои файлы";
  server_->writeFile(folder + "/a b.txt", "abc");
  server_->writeFile(folder + "/папка/ж.txt", "zh");
  // Typed as the user would, and as a browser would copy it.
  for (const std::string& base :
       {server_->baseUrl() + folder + "/",
        server_->baseUrl() + "%d0%9c%d0%be%d0%b8%20%d1%84%d0%b0%d0%b9%d0%bb%d1%8b"}) {
    SCOPED_TRACE(base);
    // Reuses the fixture's pin, so the HTTPS runs also connect.
    DAV dav(base, server_->user(), server_->password(), dav_->pin());
    EXPECT_EQ(pathsOf(dav.list("")), (std::vector<std::string>{"a b.txt", "папка"}));
    EXPECT_EQ(pathsOf(dav.list("папка")), std::vector<std::string>{"папка/ж.txt"});
    auto found = dav.stat("папка/ж.txt");
    EXPECT_TRUE(found.ok() && found.value().has_value());
    EXPECT_TRUE(dav.check().ok());
  }

  DAV dav(server_->baseUrl() + folder + "/", server_->user(), server_->password(), dav_->pin());
  local_.write("up.txt", "up");
  ASSERT_TRUE(dav.upload(local_ / "up.txt", "папка/up.txt", 0).ok());
  EXPECT_EQ(test::readFile(server_->dataDir() / folder / "папка" / "up.txt"), "up");
  auto landed = dav.download("a b.txt", local_ / "down.txt");
  ASSERT_TRUE(landed.ok()) << landed.error().message;
  EXPECT_EQ(local_.read("down.txt"), "abc");
}

// Each server keeps the file its MOVE finds there (Overwrite: F answered 412).
TEST_P(DavRealServer, UploadReplacesAnExistingFileOnlyWhenTold) {
  server_->writeFile("f.txt", "old content");
  local_.write("f.txt", "new");
  // Without replace, the upload lands as "f 2.txt"; the second call, with replace, overwrites
  // f.txt.
  ASSERT_TRUE(dav_->upload(local_ / "f.txt", "f.txt", 0).ok());
  EXPECT_EQ(test::readFile(server_->dataDir() / "f.txt"), "old content");
  EXPECT_EQ(test::readFile(server_->dataDir() / "f 2.txt"), "new");
  ASSERT_TRUE(dav_->upload(local_ / "f.txt", "f.txt", 0, {}, nullptr, WhenTaken::replace).ok());
  EXPECT_EQ(test::readFile(server_->dataDir() / "f.txt"), "new");
}

TEST_P(DavRealServer, WrongPassword) {
  DAV wrong(server_->baseUrl(), server_->user(), "not the password", dav_->pin());
  auto listing = wrong.list("");
  ASSERT_FALSE(listing.ok());
  // A 401 reads as kWrongLogin for a listing and for an upload alike.
  EXPECT_EQ(listing.error().message, davmessage::kWrongLogin);
  EXPECT_EQ(listing.error().httpStatus, 401);
  local_.write("f.txt", "data");
  auto uploaded = wrong.upload(local_ / "f.txt", "f.txt", 0);
  ASSERT_FALSE(uploaded.ok());
  EXPECT_EQ(uploaded.error().message, davmessage::kWrongLogin);
}

TEST_P(DavRealServer, ParallelRequestsShareOneClient) {
  for (int i = 0; i < 20; ++i) {
    server_->writeFile("many/f" + std::to_string(i), "x");
  }
  std::atomic<int> good{0};
  std::vector<std::thread> threads;
  // 8 threads times 5 rounds make 40 listings on one shared client, each expected to see all 20
  // files.
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      for (int round = 0; round < 5; ++round) {
        auto listing = dav_->list("many");
        if (listing.ok() && listing.value().entries.size() == 20) {
          ++good;
        }
      }
    });
  }
  for (auto& thread : threads) {
    thread.join();
  }
  EXPECT_EQ(good.load(), 40);
}

// Every character that could trip the header or a server's password file:
// the separator ":", "@" and "%" as in a URL, quotes, non-ASCII letters, in
// 200 characters. Only the whole password gets in.
class DavAwkwardPassword : public ::testing::TestWithParam<DavServerKind> {};

TEST_P(DavAwkwardPassword, Authenticates) {
  const std::vector<std::string> characters = {":", "@", "%", "ж", "€", "Ё", " ", "#", "\"", "'", "\\",
                                               "+", "/", "=", "?", "&", "~", "`", "!", "$",  "*", "(",
                                               ")", "[", "]", "{", "}", "|", "<", ">", ",",  ";"};
  std::string password;
  std::string shorter;
  // 200 pieces from 32 characters: 6 full rounds make 192, and 8 more end with characters[7], "#".
  // Several pieces are multi-byte, so the password is longer than 200 bytes.
  for (size_t i = 0; i < 200; ++i) {
    if (i == 199) {
      // Taken before the 200th piece is added, so shorter is the full password without its final
      // "#".
      shorter = password;
    }
    password += characters[i % characters.size()];
  }
  auto server = DavServer::startWithPassword(GetParam(), password);
  server->writeFile("secret.txt", "s");
  DAV right(server->baseUrl(), server->user(), password);
  auto listing = right.list("");
  ASSERT_TRUE(listing.ok()) << listing.error().message;
  EXPECT_EQ(names(listing.value()), std::vector<std::string>{"secret.txt"});
  DAV cut(server->baseUrl(), server->user(), shorter);
  // A password missing only its last piece is refused.
  EXPECT_EQ(errorOf(cut.list("")).message, davmessage::kWrongLogin);
}

// One instance per server kind, each named after its kind.
INSTANTIATE_TEST_SUITE_P(Servers, DavAwkwardPassword, ::testing::ValuesIn(test::kEveryDavServer),
                         [](const auto& instance) { return std::string(test::nameOf(instance.param)); });

// Each of the four servers runs twice, over plain HTTP and over HTTPS with a self-signed
// certificate, and each run is named by its Setup.
INSTANTIATE_TEST_SUITE_P(Servers, DavRealServer,
                         ::testing::Values(Setup{"rclone_http", DavServerKind::rclone, DavTls::none},
                                           Setup{"rclone_https", DavServerKind::rclone, DavTls::selfSigned},
                                           Setup{"apache_http", DavServerKind::apache, DavTls::none},
                                           Setup{"apache_https", DavServerKind::apache, DavTls::selfSigned},
                                           Setup{"nginx_http", DavServerKind::nginx, DavTls::none},
                                           Setup{"nginx_https", DavServerKind::nginx, DavTls::selfSigned},
                                           Setup{"lighttpd_http", DavServerKind::lighttpd, DavTls::none},
                                           Setup{"lighttpd_https", DavServerKind::lighttpd,
                                                 DavTls::selfSigned}),
                         [](const auto& instance) { return std::string(instance.param.name); });

}  // namespace
}  // namespace lokka
