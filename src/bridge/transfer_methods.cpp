#include "bridge/methods.h"
#include "engine/engine.h"

namespace lokka {

namespace {

// "onConflict": {"<top-level name>": "replace" | "skip" | "keep"}; names
// left out, and answers of any other kind, keep both.
ConflictAnswers conflictAnswers(const Args& a) {
  ConflictAnswers answers;
  const Json* given = a.find("onConflict");
  if (!given || !given->is_object()) {
    return answers;
  }
  for (const auto& [name, answer] : given->items()) {
    if (answer == "replace") {
      answers[name] = OnConflict::replace;
    } else if (answer == "skip") {
      answers[name] = OnConflict::skip;
    }
  }
  return answers;
}

}  // namespace

void addTransferMethods(MethodTable& table) {
  // Both answer at once: the transfer goes on as a task.
  table.emplace("transfer.upload", syncRow([](MethodContext& c, const Args& a) -> Result<Json> {
                  c.engine.transfers().upload(a.text("server"), a.list("paths"), a.text("to"),
                                              conflictAnswers(a));
                  return Json(nullptr);
                }));
  table.emplace("transfer.download", syncRow([](MethodContext& c, const Args& a) -> Result<Json> {
                  c.engine.transfers().download(a.text("server"), a.list("paths"), a.text("to"));
                  return Json(nullptr);
                }));
}

}  // namespace lokka
