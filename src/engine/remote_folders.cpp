/*
 * RemoteFolders runs folder requests on one server: list, make, delete, rename, and move or copy.
 * Each looks up the server's client through ServerDirectory on the main loop and hands a lookup
 * failure straight to done. Otherwise it runs the request on the server's lane and returns the
 * result through lifetime_.guard(done). Deletion chains one request per path, and relocation is
 * checked on the main loop before any request.
 */
#include "engine/remote_folders.h"

#include "common/encoded_json.h"
#include "dav/remote_path.h"
#include "dav/upload_part.h"
#include "engine/file_order.h"
#include "engine/server_directory.h"

namespace lokka {

namespace {

// entry.mtime is multiplied by 1000, so 5 becomes 5000.
Json remoteEntry(const RemoteEntry& entry) {
  return {{"name", entry.name},
          {"path", entry.path},
          {"dir", entry.isDir},
          {"size", entry.size},
          {"mtime", entry.mtime * 1000}};
}

// One server's requests share a few threads, so a server that stalls holds
// no more than those and the others' requests still run.
Lane serverLane(const std::string& server) { return Lane::request("server " + server); }

}  // namespace

RemoteFolders::RemoteFolders(MainLoop& loop, ServerDirectory& servers) : loop_(loop), servers_(servers) {}

void RemoteFolders::list(const std::string& server, const std::string& path, Done done) {
  // A server the directory cannot give a client for fails at once, without touching the lane.
  auto client = servers_.client(server);
  if (!client) {
    done(client.error());
    return;
  }
  loop_.background(
      serverLane(server),
      [client = client.value(), path]() -> Result<Json> {
        auto listing = client->list(path);
        if (!listing) {
          return listing.error();
        }
        auto& entries = listing.value().entries;
        // Uploads under way, or cut off, show under their own names once whole.
        std::erase_if(entries, [](const RemoteEntry& e) { return isUploadPart(e.name, e.isDir); });
        FileOrder::forUser().sort(
            entries, [](const RemoteEntry& e) -> const std::string& { return e.name; },
            [](const RemoteEntry& e) { return e.isDir; });
        Json shaped = Json::array();
        for (const auto& entry : entries) {
          shaped.push_back(remoteEntry(entry));
        }
        auto free = listing.value().free;
        // encodedJson writes the JSON out as text here on the worker, so the main loop gets it
        // already written.
        return encodedJson(Json{
            {"path", path}, {"entries", std::move(shaped)}, {"free", free ? Json(*free) : Json(nullptr)}});
      },
      lifetime_.guard(std::move(done)));
}

void RemoteFolders::mkdir(const std::string& server, const std::string& path, Done done) {
  auto client = servers_.client(server);
  if (!client) {
    done(client.error());
    return;
  }
  loop_.background(
      serverLane(server), [client = client.value(), path] { return nullOr(client->mkdir(path)); },
      lifetime_.guard(std::move(done)));
}

void RemoteFolders::remove(const std::string& server, std::vector<std::string> paths, Done done) {
  // Also where the chain ends: the last completion calls back with no paths left and done gets
  // null.
  if (paths.empty()) {
    done(Json(nullptr));
    return;
  }
  // One path at a time, in order; the client is looked up on the main loop before each.
  auto client = servers_.client(server);
  if (!client) {
    done(client.error());
    return;
  }
  // The first path goes to the worker; the rest wait in the completion below.
  std::string path = paths.front();
  paths.erase(paths.begin());
  loop_.background(
      serverLane(server), [client = client.value(), path] { return client->remove(path); },
      lifetime_.guard([this, server, paths = std::move(paths),
                       done = std::move(done)](const Result<void>& outcome) mutable {
        if (!outcome) {
          done(outcome.error());
          return;
        }
        // Back on the main loop after a success, so the next path gets a fresh client lookup; a
        // server dropped meanwhile ends the chain with that error.
        remove(server, std::move(paths), std::move(done));
      }));
}

void RemoteFolders::rename(const std::string& server, const std::string& path, const std::string& name,
                           Done done) {
  auto client = servers_.client(server);
  if (!client) {
    done(client.error());
    return;
  }
  // The new name stays in the old folder, built with remoteParent and remoteChild.
  std::string target = remoteChild(remoteParent(path), name);
  loop_.background(
      serverLane(server),
      [client = client.value(), path, target] { return nullOr(client->move(path, target)); },
      lifetime_.guard(std::move(done)));
}

void RemoteFolders::relocate(const std::string& server, Relocation how, std::vector<std::string> paths,
                             const std::string& to, ConflictAnswers answers, Done done) {
  // Checked on the main loop so a bad path or a move into itself is refused before any client
  // lookup or request.
  if (auto checked = checkRelocation(paths, to); !checked) {
    done(checked.error());
    return;
  }
  auto client = servers_.client(server);
  if (!client) {
    done(client.error());
    return;
  }
  loop_.background(
      serverLane(server),
      [client = client.value(), how, paths = std::move(paths), to, answers = std::move(answers)] {
        // relocateItems runs the same check again on the worker before its first request.
        return nullOr(relocateItems(*client, how, paths, to, answers));
      },
      lifetime_.guard(std::move(done)));
}

}  // namespace lokka
