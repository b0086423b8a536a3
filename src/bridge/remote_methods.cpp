#include "bridge/methods.h"
#include "engine/engine.h"

namespace lokka {

void addRemoteMethods(MethodTable& table) {
  table.emplace("remote.list", asyncRow([](MethodContext& c, const Args& a, Answer done) {
                  c.engine.remote().list(a.text("server"), a.text("path"), std::move(done));
                }));
  table.emplace("remote.mkdir", asyncRow([](MethodContext& c, const Args& a, Answer done) {
                  c.engine.remote().mkdir(a.text("server"), a.text("path"), std::move(done));
                }));
  table.emplace("remote.delete", asyncRow([](MethodContext& c, const Args& a, Answer done) {
                  c.engine.remote().remove(a.text("server"), a.list("paths"), std::move(done));
                }));
  table.emplace("remote.rename", asyncRow([](MethodContext& c, const Args& a, Answer done) {
                  c.engine.remote().rename(a.text("server"), a.text("path"), a.text("name"), std::move(done));
                }));
}

}  // namespace lokka
