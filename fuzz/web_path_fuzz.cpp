// Fuzz target: the app scheme's request path and query. A small web folder
// holds files, a sub-folder, a link that stays inside and links that lead
// out; whatever the path, what is served lies inside the folder, and never
// the folder itself or anything beside it.
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "scheme/web_files.h"
#include "scratch.h"

namespace {

using lokka::fuzz::require;
namespace fs = std::filesystem;

struct Fixture {
  fs::path root;
  std::string inside;  // the real root followed by "/"
};

const Fixture& fixture() {
  static const Fixture made = [] {
    const fs::path base = lokka::fuzz::scratchFolder();
    const fs::path web = base / "web";
    fs::create_directories(web / "sub");
    fs::create_directories(base / "outside");
    lokka::fuzz::writeFile(web / "index.html", "<!doctype html>");
    lokka::fuzz::writeFile(web / "app.js", "1");
    lokka::fuzz::writeFile(web / "a b%.css", "x");
    lokka::fuzz::writeFile(web / "sub" / "page.html", "p");
    lokka::fuzz::writeFile(base / "outside" / "secret.txt", "s");
    lokka::fuzz::writeFile(base / "web-other.txt", "o");
    fs::create_symlink("../app.js", web / "sub" / "same.js");
    fs::create_symlink("../outside/secret.txt", web / "leak.txt");
    fs::create_symlink("../outside", web / "out");
    fs::create_symlink("/", web / "root");
    require(::mkfifo((web / "pipe").c_str(), 0600) == 0);
    return Fixture{web, fs::canonical(web).string() + "/"};
  }();
  return made;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const Fixture& web = fixture();
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  // The bytes up to "?" are the path, the rest the query, as a URL would carry them.
  const size_t mark = bytes.find('?');
  const std::string_view path = bytes.substr(0, mark);
  const std::string_view query = mark == std::string_view::npos ? std::string_view() : bytes.substr(mark + 1);

  auto file = lokka::webFilePath(web.root, path);
  if (file) {
    const std::string& served = file->native();
    require(served.size() > web.inside.size() && served.compare(0, web.inside.size(), web.inside) == 0);
    require(fs::canonical(*file) == *file);
  }
  auto opened = lokka::openWebFile(web.root, path);
  if (opened) {
    require(file.has_value() && opened->fd && opened->size <= lokka::kMaxWebFile);
    require(opened->mimeType == lokka::webMimeType(*file));
  }

  for (std::string_view name : {"p", "s"}) {
    auto value = lokka::queryValue(query, name);
    require(!value || (!value->empty() && value->find('\0') == std::string::npos));
  }
  const int points = lokka::thumbnailSize(lokka::queryValue(query, "s"));
  require(points >= 32 && points <= 512);
  return 0;
}
