#include "bridge/methods.h"
#include "engine/engine.h"

namespace lokka {

void addBackupMethods(MethodTable& table) {
  table.emplace("backup.save", syncRow([](MethodContext& c, const Args& a) -> Result<Json> {
                  c.engine.backups().save(a.all());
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
  table.emplace("backup.stop", syncRow([](MethodContext& c, const Args& a) -> Result<Json> {
                  c.engine.backups().stop(a.text("id"));
                  return Json(nullptr);
                }));
}

}  // namespace lokka
