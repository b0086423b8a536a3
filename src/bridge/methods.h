#pragma once

#include <functional>
#include <map>
#include <string>

#include "bridge/args.h"
#include "bridge/reply.h"
#include "common/json.h"
#include "common/result.h"

namespace lokka {

class Engine;
class Desktop;
class BridgeHost;

// What a method may reach.
struct MethodContext {
  Engine& engine;
  Desktop& desktop;
  BridgeHost& host;
};

// One row of the method table. A sync row answers before it returns; an async
// row starts its work and answers later from the main loop, which stays free
// meanwhile.
struct Method {
  std::function<void(MethodContext&, const Args&, const Reply&)> run;
};

// Rows by exact (case-sensitive) method name.
using MethodTable = std::map<std::string, Method, std::less<>>;

// How an async row is answered: once, later, on the main loop.
using Answer = std::function<void(Result<Json>)>;

// A row whose operation finishes on the spot.
Method syncRow(std::function<Result<Json>(MethodContext&, const Args&)> run);
// A row whose operation answers later from the main loop.
Method asyncRow(std::function<void(MethodContext&, const Args&, Answer)> run);

// Each module adds its own rows, in the file beside its operations. A row
// calls the engine part that owns the operation (engine.tasks().cancel(id));
// only what spans parts (state, set, removing a server) goes to the Engine.
void addCoreMethods(MethodTable& table);      // state, set, theme
void addFsMethods(MethodTable& table);        // fs.*
void addTrashMethods(MethodTable& table);     // trash.*
void addRemoteMethods(MethodTable& table);    // remote.*
void addServerMethods(MethodTable& table);    // servers.*
void addTransferMethods(MethodTable& table);  // transfer.*
void addTaskMethods(MethodTable& table);      // task.*
void addBackupMethods(MethodTable& table);    // backup.*
void addAccountMethods(MethodTable& table);   // account.*

// The whole table, built once from every module's rows.
const MethodTable& methodTable();

}  // namespace lokka
