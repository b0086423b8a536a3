#include "bridge/conflict_answers.h"
#include "bridge/methods.h"
#include "engine/engine.h"

namespace lokka {

void addTransferMethods(MethodTable& table) {
  // Both answer at once: the transfer goes on as a task. An upload with
  // "move": true puts the local items in the trash once every file arrived.
  table.emplace("transfer.upload", syncRow([](MethodContext& c, const Args& a) -> Result<Json> {
                  c.engine.transfers().upload(a.text("server"), a.list("paths"), a.text("to"),
                                              conflictAnswers(a),
                                              a.flag("move", false) ? Originals::trash : Originals::keep);
                  return Json(nullptr);
                }));
  table.emplace("transfer.download", syncRow([](MethodContext& c, const Args& a) -> Result<Json> {
                  c.engine.transfers().download(a.text("server"), a.list("paths"), a.text("to"));
                  return Json(nullptr);
                }));
}

}  // namespace lokka
