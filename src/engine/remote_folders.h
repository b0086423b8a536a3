#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/json.h"
#include "common/result.h"
#include "engine/lifetime.h"
#include "engine/remote_relocation.h"
#include "platform/main_loop.h"

namespace lokka {

class ServerDirectory;

// Folders on a server: list, make, delete, rename, move and copy within it. Each finishes later on the
// main loop; the loop stays free meanwhile, and one server's requests share a
// few threads so that a server that stalls holds no more than those. A
// listing comes back already written out as JSON text (encoded_json.h).
class RemoteFolders {
 public:
  using Done = std::function<void(Result<Json>)>;

  RemoteFolders(MainLoop& loop, ServerDirectory& servers);

  void list(const std::string& server, const std::string& path, Done done);
  void mkdir(const std::string& server, const std::string& path, Done done);
  // In order; the first failure stops it, and what was deleted stays deleted.
  void remove(const std::string& server, std::vector<std::string> paths, Done done);
  void rename(const std::string& server, const std::string& path, const std::string& name, Done done);
  // The items into the folder `to` (see relocateItems); what cannot be
  // asked of the server is refused before any request.
  void relocate(const std::string& server, Relocation how, std::vector<std::string> paths,
                const std::string& to, ConflictAnswers answers, Done done);

 private:
  MainLoop& loop_;
  ServerDirectory& servers_;
  Lifetime lifetime_;
};

}  // namespace lokka
