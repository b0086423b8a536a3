/*
 * Registers task.cancel and task.dismiss. Each passes the task id to the engine's tasks part and
 * answers null at once, whatever that part did.
 */
#include "bridge/methods.h"
#include "engine/engine.h"

namespace lokka {

void addTaskMethods(MethodTable& table) {
  table.emplace("task.cancel", syncRow([](MethodContext& c, const Args& a) -> Result<Json> {
                  c.engine.tasks().cancel(a.text("id"));
                  return Json(nullptr);
                }));
  table.emplace("task.dismiss", syncRow([](MethodContext& c, const Args& a) -> Result<Json> {
                  c.engine.tasks().dismiss(a.text("id"));
                  return Json(nullptr);
                }));
}

}  // namespace lokka
