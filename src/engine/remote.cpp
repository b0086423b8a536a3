/*
 * Engine's requests on remote folders: list, make, delete and rename. Each looks up the server's
 * client on the main loop with dav and hands a lookup failure straight to done; otherwise the
 * request runs on the server's lane and its result comes back through alive(done). Deletion chains
 * one request per path, each starting from the previous one's completion.
 */
#include "dav/dav.h"
#include "engine/engine.h"
#include "engine/file_order.h"

namespace lokka {

namespace {

Json remoteEntry(const RemoteEntry& entry) {
  // entry.mtime is multiplied by 1000, so 5 becomes 5000.
  return {{"name", entry.name},
          {"path", entry.path},
          {"dir", entry.isDir},
          {"size", entry.size},
          {"mtime", entry.mtime * 1000}};
}

// The folder that holds `path`: "" for a single component, "/" for "/x".
std::string parentOf(std::string path) {
  // A trailing slash is dropped first, so "a/b/" and "a/b" both give "a"; "x" gives "".
  if (path.ends_with('/')) {
    path.pop_back();
  }
  auto slash = path.rfind('/');
  if (slash == std::string::npos) {
    return "";
  }
  return slash == 0 ? "/" : path.substr(0, slash);
}

// One server's requests share a few threads, so a server that stalls holds
// no more than those and the others' requests still run.
Lane serverLane(const std::string& server) { return Lane::request("server " + server); }

}  // namespace

void Engine::remoteList(const std::string& server, const std::string& path, Done done) {
  auto client = dav(server);
  if (!client) {
    done(client.error());
    return;
  }
  loop_.background(
      serverLane(server), [client = client.value(), path]() -> Result<Json> {
        auto listing = client->list(path);
        if (!listing) {
          return listing.error();
        }
        auto& entries = listing.value().entries;
        // Sorted on the worker in the user's file order, by name and whether the entry is a
        // folder.
        FileOrder::forUser().sort(
            entries, [](const RemoteEntry& e) -> const std::string& { return e.name; },
            [](const RemoteEntry& e) { return e.isDir; });
        Json shaped = Json::array();
        for (const auto& entry : entries) {
          shaped.push_back(remoteEntry(entry));
        }
        auto free = listing.value().free;
        // "free" is null when the listing reports no free space.
        return Json{{"path", path}, {"entries", std::move(shaped)}, {"free", free ? Json(*free) : Json(nullptr)}};
      },
      alive(std::move(done)));
}

void Engine::remoteMkdir(const std::string& server, const std::string& path, Done done) {
  auto client = dav(server);
  if (!client) {
    done(client.error());
    return;
  }
  loop_.background(serverLane(server), [client = client.value(), path] { return nullOr(client->mkdir(path)); },
                   alive(std::move(done)));
}

void Engine::remoteDelete(const std::string& server, std::vector<std::string> paths, Done done) {
  // Also how the chain of deletions ends: the last completion calls back here with no paths left.
  if (paths.empty()) {
    done(Json(nullptr));
    return;
  }
  // One path at a time, in order; the client is looked up on the main loop before each.
  auto client = dav(server);
  if (!client) {
    done(client.error());
    return;
  }
  // The first path is taken off here; the rest ride along in the completion.
  std::string path = paths.front();
  paths.erase(paths.begin());
  loop_.background(serverLane(server), [client = client.value(), path] { return client->remove(path); },
                   alive([this, server, paths = std::move(paths), done = std::move(done)](Result<void> outcome) mutable {
                     if (!outcome) {
                       done(outcome.error());
                       return;
                     }
                     // Runs on the main loop after a success, so the next path gets a fresh client
                     // lookup; the first failure reaches done and the paths after it are never
                     // tried.
                     remoteDelete(server, std::move(paths), std::move(done));
                   }));
}

void Engine::remoteRename(const std::string& server, const std::string& path, const std::string& name, Done done) {
  std::string parent = parentOf(path);
  auto client = dav(server);
  if (!client) {
    done(client.error());
    return;
  }
  // The new name goes in the same folder: "/a/b" renamed to "c" targets "/a/c", and a single
  // component "b" targets "c".
  std::string target = parent.empty() ? name : parent + "/" + name;
  loop_.background(serverLane(server), [client = client.value(), path, target] { return nullOr(client->move(path, target)); },
                   alive(std::move(done)));
}

}  // namespace lokka
