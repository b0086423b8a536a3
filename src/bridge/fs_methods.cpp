/*
 * Registers the fs.* rows for local folders and the desktop. Listing, searching, measuring,
 * bookmarking and changes to files go to the engine's local part as async rows that answer later
 * through done. Places, stopping a measure and the desktop actions answer before they return. The
 * desktop actions receive handles and turn them back into paths with pathOfHandle before anything
 * is opened or shown.
 */
#include "bridge/methods.h"
#include "engine/engine.h"
#include "engine/messages.h"
#include "engine/path_handle.h"
#include "platform/desktop.h"

namespace lokka {

void addFsMethods(MethodTable& table) {
  table.emplace("fs.places", syncRow([](MethodContext& c, const Args&) -> Result<Json> {
                  return c.engine.local().places();
                }));
  table.emplace("fs.list", asyncRow([](MethodContext& c, const Args& a, Answer done) {
                  c.engine.local().list(a.text("path"), std::move(done));
                }));
  table.emplace("fs.bookmarks", asyncRow([](MethodContext& c, const Args&, Answer done) {
                  c.engine.local().bookmarks(std::move(done));
                }));
  table.emplace("fs.bookmark", asyncRow([](MethodContext& c, const Args& a, Answer done) {
                  // The page sends "remove": true to drop a bookmark; the negation makes the
                  // engine receive true to add, so an absent flag adds.
                  c.engine.local().bookmark(a.text("path"), !a.flag("remove", false), std::move(done));
                }));
  table.emplace("fs.properties", asyncRow([](MethodContext& c, const Args& a, Answer done) {
                  c.engine.local().properties(a.text("path"), std::move(done));
                }));
  table.emplace("fs.measure", asyncRow([](MethodContext& c, const Args& a, Answer done) {
                  // The id names this measurement, so fs.measureStop can later stop it with the
                  // same id.
                  c.engine.local().measure(a.text("path"), a.text("id"), std::move(done));
                }));
  table.emplace("fs.measureStop", syncRow([](MethodContext& c, const Args& a) -> Result<Json> {
                  c.engine.local().stopMeasure(a.text("id"));
                  return Json(nullptr);
                }));
  table.emplace("fs.search", asyncRow([](MethodContext& c, const Args& a, Answer done) {
                  c.engine.local().search(a.text("path"), a.text("query"), std::move(done));
                }));
  // Off the main loop, so that a slow disk never freezes the window.
  table.emplace("fs.mkdir", asyncRow([](MethodContext& c, const Args& a, Answer done) {
                  c.engine.local().mkdir(a.text("path"), a.text("name"), std::move(done));
                }));
  table.emplace("fs.rename", asyncRow([](MethodContext& c, const Args& a, Answer done) {
                  c.engine.local().rename(a.text("path"), a.text("name"), std::move(done));
                }));
  table.emplace("fs.trash", asyncRow([](MethodContext& c, const Args& a, Answer done) {
                  c.engine.local().trash(a.list("paths"), std::move(done));
                }));
  table.emplace("fs.copy", asyncRow([](MethodContext& c, const Args& a, Answer done) {
                  // Without a "move" flag the items are copied and the originals stay.
                  c.engine.local().copy(a.list("paths"), a.text("to"), a.flag("move", false),
                                        std::move(done));
                }));
  // A handle that names no path opens and shows nothing: never another item.
  table.emplace("fs.open", syncRow([](MethodContext& c, const Args& a) -> Result<Json> {
                  // An unknown handle still answers null, so the page sees no error.
                  if (auto path = pathOfHandle(a.text("path"))) {
                    c.desktop.open(*path);
                  }
                  return Json(nullptr);
                }));
  // The applications for a file; the page opens with one of them, the
  // default when it names none.
  table.emplace("fs.apps", syncRow([](MethodContext& c, const Args& a) -> Result<Json> {
                  auto path = pathOfHandle(a.text("path"));
                  if (!path) {
                    // Unlike fs.open, an unknown handle is an error here, since the page waits for
                    // a list.
                    return Error::failure(messages::kNoFolderAccess);
                  }
                  FileApps found = c.desktop.appsFor(*path);
                  Json apps = Json::array();
                  for (const auto& app : found.apps) {
                    // Each app goes out as {id, name, default}, in the order the desktop returned
                    // them.
                    apps.push_back({{"id", app.id}, {"name", app.name}, {"default", app.isDefault}});
                  }
                  return Json{{"type", found.type}, {"apps", std::move(apps)}};
                }));
  table.emplace("fs.openWith", syncRow([](MethodContext& c, const Args& a) -> Result<Json> {
                  auto path = pathOfHandle(a.text("path"));
                  // An unknown handle and a failed launch give the same error text, so the page
                  // cannot tell them apart.
                  if (!path || !c.desktop.openWith(*path, a.text("app"))) {
                    return Error::failure(messages::kCannotOpenWith);
                  }
                  return Json(nullptr);
                }));
  table.emplace("fs.reveal", syncRow([](MethodContext& c, const Args& a) -> Result<Json> {
                  std::vector<std::string> paths;
                  for (const auto& handle : a.list("paths")) {
                    auto path = pathOfHandle(handle);
                    if (!path) {
                      // Every handle must resolve first: one unknown handle makes the row answer
                      // null and reveal nothing, not even the paths already resolved.
                      return Json(nullptr);
                    }
                    paths.push_back(std::move(*path));
                  }
                  c.desktop.reveal(paths);
                  return Json(nullptr);
                }));
}

}  // namespace lokka
