#include "bridge/fields.h"
#include "bridge/methods.h"
#include "engine/engine.h"

namespace lokka {

namespace {

// {"id", "items": [server paths in the job's folder; none: all of it],
//  "to": a folder, or absent for each file's own source,
//  "onConflict": {"<path below the job's folder>": "replace" | "skip" | "keep"}}.
// A file with no answer that differs from the one in its place is left and
// reported, so that nothing is replaced unasked.
RestoreRequest restoreRequest(const Args& a) {
  RestoreRequest request;
  request.items = a.list("items");
  if (std::string to = a.text("to"); !to.empty()) {
    request.folder = std::filesystem::path(to);
  }
  if (const Json* given = a.find("onConflict"); given && given->is_object()) {
    for (const auto& [path, answer] : given->items()) {
      if (answer == "replace") {
        request.answers[path] = OnConflict::replace;
      } else if (answer == "skip") {
        request.answers[path] = OnConflict::skip;
      } else if (answer == "keep") {
        request.answers[path] = OnConflict::keep;
      }
    }
  }
  return request;
}

}  // namespace

void addBackupMethods(MethodTable& table) {
  table.emplace("backup.save", syncRow([](MethodContext& c, const Args& a) -> Result<Json> {
                  c.engine.backups().save(jobFields(a));
                  return Json(nullptr);
                }));
  table.emplace("backup.remove", syncRow([](MethodContext& c, const Args& a) -> Result<Json> {
                  c.engine.backups().remove(a.text("id"));
                  return Json(nullptr);
                }));
  // Starts the run and answers at once; the run shows in the state.
  table.emplace("backup.run", syncRow([](MethodContext& c, const Args& a) -> Result<Json> {
                  if (auto started = c.engine.backups().run(a.text("id"), a.flag("deleteAnyway", false));
                      !started) {
                    return started.error();
                  }
                  return Json(nullptr);
                }));
  // Starts the restore as a task and answers with its id; the report shows in the job's state.
  table.emplace("backup.restore", syncRow([](MethodContext& c, const Args& a) -> Result<Json> {
                  auto started = c.engine.restore(a.text("id"), restoreRequest(a));
                  if (!started) {
                    return started.error();
                  }
                  return Json{{"task", started.value()}};
                }));
  table.emplace("backup.stop", syncRow([](MethodContext& c, const Args& a) -> Result<Json> {
                  c.engine.backups().stop(a.text("id"));
                  return Json(nullptr);
                }));
}

}  // namespace lokka
