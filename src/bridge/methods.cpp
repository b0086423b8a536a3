/*
 * Wraps row functions into the one Method shape and builds the single table from every module's
 * rows.
 */
#include "bridge/methods.h"

#include <utility>

namespace lokka {

Method syncRow(std::function<Result<Json>(MethodContext&, const Args&)> run) {
  return Method{[run = std::move(run)](MethodContext& context, const Args& args, const Reply& reply) {
    reply(run(context, args));
  }};
}

Method asyncRow(std::function<void(MethodContext&, const Args&, Answer)> run) {
  return Method{[run = std::move(run)](MethodContext& context, const Args& args, const Reply& reply) {
    // The answer holds a copy of the reply, so the request stays answerable until the async work
    // ends; if every copy is dropped unanswered, Reply sends its own error.
    run(context, args, [reply](Result<Json> outcome) { reply(std::move(outcome)); });
  }};
}

const MethodTable& methodTable() {
  // Built once, on the first call. emplace keeps the first row under a name, so if two modules add
  // the same name, the order of these calls decides which row stays.
  static const MethodTable table = [] {
    MethodTable rows;
    addCoreMethods(rows);
    addFsMethods(rows);
    addTrashMethods(rows);
    addRemoteMethods(rows);
    addServerMethods(rows);
    addTransferMethods(rows);
    addTaskMethods(rows);
    addBackupMethods(rows);
    addAccountMethods(rows);
    return rows;
  }();
  return table;
}

}  // namespace lokka
