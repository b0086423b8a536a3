// Where a file of a backup job's copy lands when restored: each piece of its
// path must be a local name, and a link on the way must not lead it out.
#include "engine/backup_restore.h"

#include <gtest/gtest.h>

#include "engine/messages.h"
#include "support/sandbox.h"

namespace lokka {
namespace {

namespace fs = std::filesystem;

TEST(RestorePlace, StaysInItsFolderOrSaysWhyNot) {
  test::Sandbox sandbox;
  const fs::path photos = sandbox / "home/Фото";
  const fs::path chosen = sandbox / "chosen";
  fs::create_directories(photos / "sub");
  fs::create_directories(chosen);
  fs::create_directories(sandbox / "elsewhere");
  // Both the source folder and the chosen folder hold a link named away that leads out of them.
  fs::create_symlink(sandbox / "elsewhere", photos / "away");
  fs::create_symlink(sandbox / "elsewhere", chosen / "away");
  RestoreRequest back;
  // The first piece of a stored path picks its origin folder. The relative origin home/x is not
  // accepted as a source, so rel/a.txt gets restoreNoSource.
  back.origins = {{"Фото", photos.string()}, {"Фото 2", (sandbox / "old/Фото").string()}, {"rel", "home/x"}};
  RestoreRequest into = back;
  // With a folder set, files land under it. Each entry in bases strips that prefix from the path:
  // with base Фото, Фото/sub/a.txt lands at chosen/sub/a.txt.
  into.folder = chosen;
  struct Case {
    std::string rel;
    const RestoreRequest* request;
    std::vector<std::string> bases;
    std::string expected;  // a path below the sandbox, or the error
  };
  const std::string bad = messages::kRestoreBadName;
  // Dot pieces, absolute paths, empty pieces and names with control bytes all give
  // kRestoreBadName. A path through a link that leads out gives outsideTheFolder instead.
  const Case cases[] = {
      {"Фото/sub/a.txt", &back, {""}, "home/Фото/sub/a.txt"},
      {"Фото 2/d.txt", &back, {""}, "old/Фото/d.txt"},
      {"Фото/sub/a.txt", &into, {""}, "chosen/Фото/sub/a.txt"},
      {"Фото/sub/a.txt", &into, {"Фото"}, "chosen/sub/a.txt"},
      {"Фото/sub/a.txt", &into, {"Фото/sub"}, "chosen/a.txt"},
      {"Другое/a.txt", &back, {""}, messages::restoreNoSource("Другое")},
      {"a.txt", &back, {""}, messages::restoreNoSource("a.txt")},
      {"rel/a.txt", &back, {""}, messages::restoreNoSource("rel")},
      {"Фото/../../etc/passwd", &back, {""}, bad},
      {"Фото/../../etc/passwd", &into, {""}, bad},
      {"../x", &into, {""}, bad},
      {"/etc/passwd", &into, {""}, bad},
      {"Фото//a", &into, {""}, bad},
      {"Фото/a\nb", &back, {""}, bad},
      {"Фото/\x1b[31m", &into, {""}, bad},
      {"Фото/c1\xc2\x85", &into, {""}, bad},
      {"Фото/away/evil.txt", &back, {""}, messages::outsideTheFolder("Фото/away/evil.txt")},
      {"away/evil.txt", &into, {""}, messages::outsideTheFolder("away/evil.txt")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rel);
    // On success the place's path is compared relative to the sandbox, otherwise the error's
    // message is compared.
    auto place = restorePlace(c.rel, *c.request, c.bases);
    if (place) {
      EXPECT_EQ(place.value().path.lexically_relative(sandbox.path()).string(), c.expected);
    } else {
      EXPECT_EQ(place.error().message, c.expected);
    }
  }
}

}  // namespace
}  // namespace lokka
