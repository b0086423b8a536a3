/*
 * Adds the rows that act on the engine as a whole or on the window: a state snapshot, setting one
 * key, and the theme.
 */
#include "bridge/bridge.h"
#include "bridge/methods.h"
#include "engine/engine.h"

namespace lokka {

void addCoreMethods(MethodTable& table) {
  table.emplace("state",
                syncRow([](MethodContext& c, const Args&) -> Result<Json> { return c.engine.snapshot(); }));
  // A missing or non-text key, or no value, changes nothing.
  table.emplace("set", syncRow([](MethodContext& c, const Args& a) -> Result<Json> {
                  const Json* key = a.find("key");
                  const Json* value = a.find("value");
                  if (key && key->is_string() && value) {
                    c.engine.set(key->get<std::string>(), *value);
                  }
                  // Answers null whether or not anything was stored, so the page cannot tell an
                  // ignored request from a saved one.
                  return Json(nullptr);
                }));
  table.emplace("theme", syncRow([](MethodContext& c, const Args& a) -> Result<Json> {
                  // With no "dark" flag the window turns dark, since the default passed is true.
                  c.host.setDarkTheme(a.flag("dark", true));
                  return Json(nullptr);
                }));
}

}  // namespace lokka
