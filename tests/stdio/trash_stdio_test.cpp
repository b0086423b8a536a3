// The Trash place through `lokka --stdio`, on the desktop's real trash:/// (GVfs
// on a private session bus) over a test's own home and data folders.
#include <gtest/gtest.h>

#include <algorithm>

#include "common/messages.h"
#include "engine/messages.h"
#include "support/process.h"
#include "support/sandbox.h"
#include "support/session_bus.h"

namespace lokka {
namespace {

namespace fs = std::filesystem;

// Fixture giving each test its own sandbox, session bus and `lokka --stdio` process. `box` must
// stay declared before `bus`, because the constructor builds the bus from paths inside `box`, and
// members are built in declaration order.
class TrashStdio : public ::testing::Test {
 protected:
  TrashStdio() : bus(box / "bus", box / "home", box / "data") {
    // The home folder exists before the process starts, so the engine sees a real home from its
    // first request.
    fs::create_directories(box / "home");
    lokka = std::make_unique<test::StdioProcess>(
        std::map<std::string, std::string>{{"LOKKA_SUPPORT", (box / "support").string()},
                                           {"HOME", (box / "home").string()},
                                           {"XDG_CONFIG_HOME", (box / "config").string()},
                                           {"XDG_DATA_HOME", (box / "data").string()},
                                           {"DBUS_SESSION_BUS_ADDRESS", bus.address()}});
  }

  // Absolute path of a file under the sandbox's home; for example, `at("docs")` gives
  // `<sandbox>/home/docs`.
  std::string at(std::string_view relative) const { return (box / "home" / relative).string(); }
  // Each call takes the next request id, starting at 1. A missing reply or a reply without "value"
  // is recorded as a failure, but a null Json is returned so the test can carry on and report
  // more.
  Json value(const std::string& method, const Json& args = Json::object()) {
    auto reply = lokka->call(++id, method, args);
    EXPECT_TRUE(reply && reply->contains("value")) << method << " " << (reply ? reply->dump() : "no reply");
    return reply && reply->contains("value") ? (*reply)["value"] : Json();
  }
  // Gives an empty string when the reply has no "error". Comparing that with an expected message
  // then fails visibly instead of throwing.
  std::string error(const std::string& method, const Json& args = Json::object()) {
    auto reply = lokka->call(++id, method, args);
    EXPECT_TRUE(reply) << method;
    return reply && reply->contains("error") ? (*reply)["error"].get<std::string>() : "";
  }
  // Names from `trash.list`, sorted so comparisons do not depend on the order the trash lists
  // items in.
  std::vector<std::string> names() {
    std::vector<std::string> found;
    for (const auto& item : value("trash.list")) {
      found.push_back(item["name"]);
    }
    std::sort(found.begin(), found.end());
    return found;
  }

  test::Sandbox box;
  test::SessionBus bus;
  std::unique_ptr<test::StdioProcess> lokka;
  int id = 0;
};

// What goes to the trash is listed with where it came from and comes back
// there, its folder made again when it is gone.
TEST_F(TrashStdio, ItemsAreListedAndRestoredWhereTheyWere) {
  box.write("home/docs/note.txt", "note");
  box.write("home/photos/a.jpg", "jpeg");
  // The reply holds one entry per path, in the order given, each with the name and uri used later
  // to restore it.
  const Json trashed = value("fs.trash", {{"paths", {at("docs/note.txt"), at("photos")}}});
  ASSERT_EQ(trashed.size(), 2u) << trashed.dump();
  EXPECT_EQ(trashed[0]["name"], "note.txt");
  EXPECT_EQ(trashed[1]["name"], "photos");
  // `docs` is empty now that its only file is trashed, so `fs::remove` deletes it. Restore must
  // then create the folder again.
  fs::remove(box / "home/docs");

  const Json listed = value("trash.list");
  ASSERT_EQ(listed.size(), 2u) << listed.dump();
  for (const auto& item : listed) {
    EXPECT_GT(item["deleted"].get<int64_t>(), 0) << item.dump();
    if (item["name"] == "note.txt") {
      EXPECT_EQ(item["from"], at("docs"));
      EXPECT_EQ(item["size"], 4);
      EXPECT_EQ(item["folder"], false);
    } else {
      // `photos` came straight from home, so its origin is the home folder itself.
      EXPECT_EQ(item["from"], box.path().string() + "/home");
      EXPECT_EQ(item["folder"], true);
    }
  }

  // A successful restore answers with a null value.
  EXPECT_TRUE(value("trash.restore", {{"items", {trashed[0]["uri"], trashed[1]["uri"]}}}).is_null());
  EXPECT_EQ(box.read("home/docs/note.txt"), "note");
  EXPECT_EQ(box.read("home/photos/a.jpg"), "jpeg");
  EXPECT_EQ(names(), std::vector<std::string>{});
}

// An item now in the old place stays, and the trashed one waits in the trash.
TEST_F(TrashStdio, RestoreNeverReplacesWhatIsThereNow) {
  box.write("home/report.txt", "old");
  const Json trashed = value("fs.trash", {{"paths", {at("report.txt")}}});
  ASSERT_EQ(trashed.size(), 1u);
  box.write("home/report.txt", "new");
  // The message is the common text followed by `: «name»`, naming the item that could not go back.
  EXPECT_EQ(error("trash.restore", {{"items", {trashed[0]["uri"]}}}),
            std::string(commonmessage::kRestoreTaken) + ": «report.txt»");
  EXPECT_EQ(box.read("home/report.txt"), "new");
  EXPECT_EQ(names(), std::vector<std::string>{"report.txt"});
}

// The page names items only by what the engine gave it; the trash's own
// records are files anyone could write.
TEST_F(TrashStdio, OnlyItemsTheEngineListedAreActedOn) {
  box.write("home/kept.txt", "kept");
  box.write("data/Trash/files/orphan.txt", "no record");
  const Json trashed = value("fs.trash", {{"paths", {at("kept.txt")}}});
  ASSERT_EQ(trashed.size(), 1u);
  const std::string uri = trashed[0]["uri"];
  // Each bad uri is sent together with a valid one. The whole request must be refused, which is
  // why `kept.txt` is still absent afterwards.
  const std::string hostiles[] = {"trash:///orphan.txt", "file://" + at("x"), "trash:///../kept.txt",
                                  uri + "/inner",        "trash:///",         ""};
  for (const std::string& hostile : hostiles) {
    EXPECT_EQ(error("trash.restore", {{"items", {uri, hostile}}}), messages::kNotInTrash) << hostile;
  }
  EXPECT_FALSE(box.exists("home/kept.txt"));

  // Listed, an item without its record has nowhere to go back to.
  EXPECT_EQ(names(), (std::vector<std::string>{"kept.txt", "orphan.txt"}));
  // Restoring it fails, and its file stays in the trash's files folder.
  EXPECT_EQ(error("trash.restore", {{"items", {"trash:///orphan.txt"}}}), commonmessage::kTrashRecordBroken);
  EXPECT_TRUE(box.exists("data/Trash/files/orphan.txt"));
}

TEST_F(TrashStdio, EmptyingDeletesEverythingForGood) {
  box.write("home/one.txt", "1");
  box.write("home/tree/deep/two.txt", "2");
  const Json trashed = value("fs.trash", {{"paths", {at("one.txt"), at("tree")}}});
  ASSERT_EQ(trashed.size(), 2u);
  EXPECT_TRUE(value("trash.empty").is_null());
  EXPECT_EQ(names(), std::vector<std::string>{});
  // Emptying clears both the files folder and the info folder.
  EXPECT_TRUE(fs::is_empty(box / "data/Trash/files"));
  EXPECT_TRUE(fs::is_empty(box / "data/Trash/info"));
  // A uri handed out before the trash was emptied is no longer accepted.
  EXPECT_EQ(error("trash.restore", {{"items", {trashed[0]["uri"]}}}), messages::kNotInTrash);
  EXPECT_FALSE(box.exists("home/one.txt"));
}

// Without GVfs's bus the trash still takes items, but cannot show them.
TEST(TrashStdioWithoutBus, SaysTheTrashIsUnavailable) {
  // This test builds its own process instead of using the fixture. The bus address `disabled:`
  // leaves it with no usable session bus.
  test::Sandbox box;
  box.write("home/a.txt", "a");
  test::StdioProcess lokka({{"LOKKA_SUPPORT", (box / "support").string()},
                            {"HOME", (box / "home").string()},
                            {"XDG_CONFIG_HOME", (box / "config").string()},
                            {"XDG_DATA_HOME", (box / "data").string()},
                            {"DBUS_SESSION_BUS_ADDRESS", "disabled:"}});
  auto reply = lokka.call(1, "trash.list");
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->value("error", ""), commonmessage::kTrashUnavailable);
  reply = lokka.call(2, "fs.trash", {{"paths", {(box / "home/a.txt").string()}}});
  ASSERT_TRUE(reply);
  // Trashing still moves the file into the data folder's trash, but it answers with no entries
  // because it cannot read them back.
  EXPECT_EQ((*reply)["value"], Json::array());
  EXPECT_EQ(box.read("data/Trash/files/a.txt"), "a");
}

}  // namespace
}  // namespace lokka
