/*
 * Registers the trash.* rows. Each is an async call on the trash place under the engine's local
 * part, answered later through done.
 */
#include "bridge/methods.h"
#include "engine/engine.h"

namespace lokka {

void addTrashMethods(MethodTable& table) {
  table.emplace("trash.list", asyncRow([](MethodContext& c, const Args&, Answer done) {
                  c.engine.local().trashPlace().list(std::move(done));
                }));
  // Only URIs the engine gave out are acted on.
  table.emplace("trash.restore", asyncRow([](MethodContext& c, const Args& a, Answer done) {
                  // One request can restore several items, given as a list under "items".
                  c.engine.local().trashPlace().restore(a.list("items"), std::move(done));
                }));
  table.emplace("trash.empty", asyncRow([](MethodContext& c, const Args&, Answer done) {
                  c.engine.local().trashPlace().empty(std::move(done));
                }));
}

}  // namespace lokka
