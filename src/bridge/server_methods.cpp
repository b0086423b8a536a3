/*
 * Registers the servers.* rows: save and remove answer before they return, while test answers
 * later.
 */
#include "bridge/fields.h"
#include "bridge/methods.h"
#include "engine/engine.h"

namespace lokka {

void addServerMethods(MethodTable& table) {
  table.emplace("servers.save", syncRow([](MethodContext& c, const Args& a) -> Result<Json> {
                  auto id = c.engine.servers().save(serverFields(a));
                  if (!id) {
                    // A failed save passes the engine's error to the page; on success the page
                    // gets the id the engine returned.
                    return id.error();
                  }
                  return Json(id.value());
                }));
  table.emplace("servers.test", asyncRow([](MethodContext& c, const Args& a, Answer done) {
                  c.engine.servers().test(serverFields(a),
                                          [done = std::move(done)](Json reply) { done(std::move(reply)); });
                }));
  table.emplace("servers.remove", syncRow([](MethodContext& c, const Args& a) -> Result<Json> {
                  c.engine.removeServer(a.text("id"));
                  return Json(nullptr);
                }));
}

}  // namespace lokka
