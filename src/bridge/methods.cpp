#include "bridge/methods.h"

#include "bridge/bridge.h"
#include "engine/engine.h"
#include "platform/desktop.h"

namespace lokka {

namespace {

using Runs = Method::Runs;

// A row whose operation finishes on the spot.
Method sync(std::function<Result<Json>(MethodContext&, const Args&)> run) {
  return Method{Runs::sync, [run = std::move(run)](MethodContext& context, const Args& args, const Reply& reply) {
                  reply(run(context, args));
                }};
}

// A row whose operation answers later from the main loop.
Method async(std::function<void(MethodContext&, const Args&, Engine::Done)> run) {
  return Method{Runs::async, [run = std::move(run)](MethodContext& context, const Args& args, const Reply& reply) {
                  run(context, args, [reply](const Result<Json>& outcome) { reply(outcome); });
                }};
}

}  // namespace

const std::map<std::string, Method, std::less<>>& methodTable() {
  static const std::map<std::string, Method, std::less<>> table = {
      {"state", sync([](MethodContext& c, const Args&) -> Result<Json> { return c.engine.snapshot(); })},
      {"fs.places", sync([](MethodContext& c, const Args&) -> Result<Json> { return c.engine.places(); })},
      {"fs.list", async([](MethodContext& c, const Args& a, Engine::Done done) {
         c.engine.list(a.text("path"), std::move(done));
       })},
      {"fs.search", async([](MethodContext& c, const Args& a, Engine::Done done) {
         c.engine.search(a.text("path"), a.text("query"), std::move(done));
       })},
      {"fs.mkdir", sync([](MethodContext& c, const Args& a) {
         return nullOr(c.engine.mkdir(a.text("path"), a.text("name")));
       })},
      {"fs.rename", sync([](MethodContext& c, const Args& a) {
         return nullOr(c.engine.rename(a.text("path"), a.text("name")));
       })},
      {"fs.trash", sync([](MethodContext& c, const Args& a) { return nullOr(c.engine.trash(a.list("paths"))); })},
      {"fs.copy", async([](MethodContext& c, const Args& a, Engine::Done done) {
         c.engine.copy(a.list("paths"), a.text("to"), a.flag("move", false), std::move(done));
       })},
      {"fs.open", sync([](MethodContext& c, const Args& a) -> Result<Json> {
         c.desktop.open(a.text("path"));
         return Json(nullptr);
       })},
      {"fs.reveal", sync([](MethodContext& c, const Args& a) -> Result<Json> {
         c.desktop.reveal(a.list("paths"));
         return Json(nullptr);
       })},
      {"servers.save", sync([](MethodContext& c, const Args& a) -> Result<Json> {
         return Json(c.engine.saveServer(a.all()));
       })},
      {"servers.test", async([](MethodContext& c, const Args& a, Engine::Done done) {
         c.engine.testServer(a.all(), [done = std::move(done)](Json reply) { done(std::move(reply)); });
       })},
      {"remote.list", async([](MethodContext& c, const Args& a, Engine::Done done) {
         c.engine.remoteList(a.text("server"), a.text("path"), std::move(done));
       })},
      {"remote.mkdir", async([](MethodContext& c, const Args& a, Engine::Done done) {
         c.engine.remoteMkdir(a.text("server"), a.text("path"), std::move(done));
       })},
      {"remote.delete", async([](MethodContext& c, const Args& a, Engine::Done done) {
         c.engine.remoteDelete(a.text("server"), a.list("paths"), std::move(done));
       })},
      {"remote.rename", async([](MethodContext& c, const Args& a, Engine::Done done) {
         c.engine.remoteRename(a.text("server"), a.text("path"), a.text("name"), std::move(done));
       })},
      {"transfer.upload", sync([](MethodContext& c, const Args& a) -> Result<Json> {
         c.engine.upload(a.text("server"), a.list("paths"), a.text("to"));
         return Json(nullptr);
       })},
      {"transfer.download", sync([](MethodContext& c, const Args& a) -> Result<Json> {
         c.engine.download(a.text("server"), a.list("paths"), a.text("to"));
         return Json(nullptr);
       })},
      {"task.cancel", sync([](MethodContext& c, const Args& a) -> Result<Json> {
         c.engine.cancel(a.text("id"));
         return Json(nullptr);
       })},
      {"task.dismiss", sync([](MethodContext& c, const Args& a) -> Result<Json> {
         c.engine.dismissTask(a.text("id"));
         return Json(nullptr);
       })},
      {"servers.remove", sync([](MethodContext& c, const Args& a) -> Result<Json> {
         c.engine.removeServer(a.text("id"));
         return Json(nullptr);
       })},
      {"set", sync([](MethodContext& c, const Args& a) -> Result<Json> {
         const Json* key = a.find("key");
         const Json* value = a.find("value");
         if (key && key->is_string() && value) {
           c.engine.set(key->get<std::string>(), *value);
         }
         return Json(nullptr);
       })},
      {"theme", sync([](MethodContext& c, const Args& a) -> Result<Json> {
         c.host.setDarkTheme(a.flag("dark", true));
         return Json(nullptr);
       })},
  };
  return table;
}

}  // namespace lokka
