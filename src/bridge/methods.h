#pragma once

#include <functional>
#include <map>
#include <string>

#include "bridge/args.h"
#include "bridge/reply.h"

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
  enum class Runs { sync, async };
  Runs runs;
  std::function<void(MethodContext&, const Args&, const Reply&)> run;
};

// The table, by exact (case-sensitive) method name.
const std::map<std::string, Method, std::less<>>& methodTable();

}  // namespace lokka
