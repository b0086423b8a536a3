/*
 * Registers the remote.* rows, all async: each hands the done callback to the engine's remote part
 * or its opened-files part. Move and copy share one relocate call and differ only in the
 * Relocation kind; both pass the answers read from onConflict. Opening fetches a cached copy
 * first, then opens it on the desktop before answering.
 */
#include "bridge/conflict_answers.h"
#include "bridge/methods.h"
#include "engine/engine.h"
#include "platform/desktop.h"

namespace lokka {

void addRemoteMethods(MethodTable& table) {
  table.emplace("remote.list", asyncRow([](MethodContext& c, const Args& a, Answer done) {
                  c.engine.remote().list(a.text("server"), a.text("path"), std::move(done));
                }));
  table.emplace("remote.mkdir", asyncRow([](MethodContext& c, const Args& a, Answer done) {
                  c.engine.remote().mkdir(a.text("server"), a.text("path"), std::move(done));
                }));
  table.emplace("remote.delete", asyncRow([](MethodContext& c, const Args& a, Answer done) {
                  // The engine's remove takes a list, so one request can delete several paths.
                  c.engine.remote().remove(a.text("server"), a.list("paths"), std::move(done));
                }));
  table.emplace("remote.rename", asyncRow([](MethodContext& c, const Args& a, Answer done) {
                  c.engine.remote().rename(a.text("server"), a.text("path"), a.text("name"), std::move(done));
                }));
  // {server, paths, to, onConflict}: onConflict as for transfer.upload.
  table.emplace("remote.move", asyncRow([](MethodContext& c, const Args& a, Answer done) {
                  c.engine.remote().relocate(a.text("server"), Relocation::move, a.list("paths"),
                                             a.text("to"), conflictAnswers(a), std::move(done));
                }));
  // A remote file opened in the desktop's program for its type, from a copy
  // in the cache; "remote.changed" names copies changed since, once each,
  // and "remote.sendBack" {id} replaces the remote file with its copy.
  table.emplace("remote.open", asyncRow([](MethodContext& c, const Args& a, Answer done) {
                  c.engine.opened().fetch(
                      a.text("server"), a.text("path"),
                      [&desktop = c.desktop, done = std::move(done)](Result<Json> fetched) {
                        if (fetched) {
                          // On success the fetched value must carry a "path" text; on failure
                          // nothing is opened.
                          desktop.open(fetched.value()["path"].get<std::string>());
                        }
                        // Answers after the open call, and with the fetch result either way, so
                        // the page gets the path or the error.
                        done(std::move(fetched));
                      });
                }));
  table.emplace("remote.changed", asyncRow([](MethodContext& c, const Args&, Answer done) {
                  c.engine.opened().changed(std::move(done));
                }));
  table.emplace("remote.sendBack", asyncRow([](MethodContext& c, const Args& a, Answer done) {
                  c.engine.opened().sendBack(a.text("id"), std::move(done));
                }));
  table.emplace("remote.copy", asyncRow([](MethodContext& c, const Args& a, Answer done) {
                  c.engine.remote().relocate(a.text("server"), Relocation::copy, a.list("paths"),
                                             a.text("to"), conflictAnswers(a), std::move(done));
                }));
}

}  // namespace lokka
