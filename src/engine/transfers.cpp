#include "engine/transfers.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <limits>
#include <set>

#include "dav/canonical_text.h"
#include "dav/dav.h"
#include "engine/engine.h"
#include "engine/names.h"
#include "platform/file_error.h"

namespace lokka {

namespace {

// Progress goes to the main loop at most this often; state events are coalesced further.
constexpr std::chrono::milliseconds kProgressInterval{50};

// Bounds on a download's walk over remote folders, so that a server whose
// listings never end (a folder inside itself, endless fan-out) costs a clear
// error rather than the stack or all memory. Real trees stay far below both.
constexpr size_t kMaxFolderDepth = 64;
constexpr size_t kMaxCollected = 1'000'000;

int64_t addSizes(int64_t sum, int64_t size) {
  if (size <= 0) {
    return sum;
  }
  return sum > std::numeric_limits<int64_t>::max() - size ? std::numeric_limits<int64_t>::max() : sum + size;
}

int64_t wholeSeconds(const struct timespec& time) {
  // Cut toward zero, also before 1970.
  return time.tv_sec < 0 && time.tv_nsec > 0 ? time.tv_sec + 1 : time.tv_sec;
}

// Only regular files are sent: a pipe or a device would never end.
void addFile(std::vector<LocalFile>& files, const std::filesystem::path& path, std::string rel,
             const struct stat& info) {
  if (S_ISREG(info.st_mode)) {
    files.push_back({path, std::move(rel), static_cast<int64_t>(info.st_size), wholeSeconds(info.st_mtim)});
  }
}

// Depth first in the order the folder lists its entries; unreadable folders are passed over.
void collectFolder(std::vector<LocalFile>& files, const std::filesystem::path& folder, const std::string& rel) {
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) {
    return;
  }
  while (dirent* item = ::readdir(dir)) {
    std::string name = item->d_name;
    if (name == "." || name == "..") {
      continue;
    }
    struct stat info {};
    if (::fstatat(::dirfd(dir), item->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 || S_ISLNK(info.st_mode)) {
      continue;
    }
    std::filesystem::path child = folder / name;
    if (S_ISDIR(info.st_mode)) {
      collectFolder(files, child, rel + "/" + name);
    } else {
      addFile(files, child, rel + "/" + name, info);
    }
  }
  ::closedir(dir);
}

std::string lastPart(const std::string& path) {
  std::string joined = joinParts(path);
  auto slash = joined.rfind('/');
  return slash == std::string::npos ? joined : joined.substr(slash + 1);
}

// A worker's way back to its task: every report runs on the main loop, and
// none once the engine is gone. Progress of the file in flight is passed on
// at most every kProgressInterval.
class TaskReports {
 public:
  TaskReports(MainLoop& loop, std::weak_ptr<int> alive, Engine& engine, std::string id)
      : loop_(loop), alive_(std::move(alive)), engine_(engine), id_(std::move(id)) {}

  void total(int64_t bytes) {
    post([bytes](Engine& engine, const std::string& id) { engine.reportTotal(id, bytes); });
  }
  void end(std::optional<Error> error) {
    post([error = std::move(error)](Engine& engine, const std::string& id) { engine.finishTask(id, error); });
  }
  // Progress of the file in flight, with `before` bytes of earlier files done.
  TransferProgress forFile(int64_t before) {
    return [this, before](int64_t bytes) {
      auto now = std::chrono::steady_clock::now();
      if (now - last_ >= kProgressInterval) {
        last_ = now;
        progress(addSizes(before, bytes));
      }
    };
  }
  // Never throttled: the count after each file must reach the page.
  void progress(int64_t done) {
    post([done](Engine& engine, const std::string& id) { engine.reportProgress(id, done); });
  }

 private:
  // The step runs after this object may be gone, so it gets everything by copy.
  template <class Step>
  void post(Step step) {
    loop_.post([alive = alive_, engine = &engine_, id = id_, step = std::move(step)] {
      if (alive.lock()) {
        step(*engine, id);
      }
    });
  }

  MainLoop& loop_;
  std::weak_ptr<int> alive_;
  Engine& engine_;
  std::string id_;
  std::chrono::steady_clock::time_point last_{};
};

// A remote folder's listing kept to its direct children with usable names.
// Each child's path is rebuilt on the folder's own, so that nothing the
// server wrote in an href can reach another folder, here or on disk.
std::vector<RemoteEntry> directChildren(const std::string& folder, std::vector<RemoteEntry> listed,
                                        CanonicalText& text) {
  std::vector<RemoteEntry> children;
  for (auto& entry : listed) {
    auto slash = entry.path.rfind('/');
    std::string parent = slash == std::string::npos ? "" : entry.path.substr(0, slash);
    std::string name = slash == std::string::npos ? entry.path : entry.path.substr(slash + 1);
    if (!isLocalName(name) || !text.equal(parent, folder)) {
      continue;
    }
    entry.path = folder.empty() ? name : folder + "/" + name;
    entry.name = std::move(name);
    children.push_back(std::move(entry));
  }
  return children;
}

// The files below the selected remote items, depth first in the server's
// order. Iterative and bounded: a cancel, or a tree deeper or larger than the
// limits (a listing that leads back into itself is endlessly deep) ends it.
class RemoteWalk {
 public:
  RemoteWalk(DAV& client, const CancelToken* cancel) : client_(client), cancel_(cancel) {}

  std::optional<Error> add(const RemoteEntry& selected) {
    if (!selected.isDir) {
      return take(selected);
    }
    std::vector<Frame> open;
    std::set<std::string> visited;
    if (auto failed = enter(selected, open, visited)) {
      return failed;
    }
    while (!open.empty()) {
      Frame& top = open.back();
      if (top.next == top.children.size()) {
        open.pop_back();
        continue;
      }
      RemoteEntry child = std::move(top.children[top.next++]);
      auto failed = child.isDir ? enter(child, open, visited) : take(std::move(child));
      if (failed) {
        return failed;
      }
    }
    return std::nullopt;
  }

  std::vector<RemoteEntry> files;

 private:
  struct Frame {
    std::vector<RemoteEntry> children;
    size_t next = 0;
  };

  std::optional<Error> take(RemoteEntry file) {
    if (auto full = count()) {
      return full;
    }
    files.push_back(std::move(file));
    return std::nullopt;
  }

  std::optional<Error> enter(const RemoteEntry& folder, std::vector<Frame>& open, std::set<std::string>& visited) {
    if (cancel_->isCancelled()) {
      return Error::cancelled();
    }
    if (auto full = count()) {
      return full;
    }
    if (open.size() >= kMaxFolderDepth) {
      return Error::failure("Папки на сервере вложены слишком глубоко: больше " + std::to_string(kMaxFolderDepth) +
                            " уровней");
    }
    // A folder the listings name twice is fetched once.
    std::string path = joinParts(folder.path);
    if (!visited.insert(path).second) {
      return std::nullopt;
    }
    auto listing = client_.list(path, cancel_);
    if (!listing) {
      return listing.error();
    }
    open.push_back({directChildren(path, std::move(listing.value().entries), text_)});
    return std::nullopt;
  }

  std::optional<Error> count() {
    if (++collected_ > kMaxCollected) {
      return Error::failure("Слишком много файлов и папок для одного скачивания (больше " +
                            std::to_string(kMaxCollected) + ")");
    }
    return std::nullopt;
  }

  DAV& client_;
  const CancelToken* cancel_;
  CanonicalText text_;
  size_t collected_ = 0;
};

// `path` with its existing part resolved (links followed) and the rest kept.
std::filesystem::path resolvedAsFarAsItExists(const std::filesystem::path& path) {
  std::filesystem::path existing = path.lexically_normal();
  if (!existing.has_filename() && existing.has_relative_path()) {
    existing = existing.parent_path();
  }
  std::filesystem::path rest;
  struct stat info {};
  while (::lstat(existing.c_str(), &info) != 0 && existing.has_relative_path()) {
    rest = rest.empty() ? existing.filename() : existing.filename() / rest;
    existing = existing.parent_path();
  }
  return (names::real(existing) / rest).lexically_normal();
}

// Whether a file at `path` would lie strictly below `folder` on disk, also
// when a folder on the way is a link.
bool staysWithin(const std::filesystem::path& folder, const std::filesystem::path& path) {
  std::filesystem::path parent = resolvedAsFarAsItExists(path.parent_path());
  std::filesystem::path inside = resolvedAsFarAsItExists(folder);
  std::filesystem::path relative = (parent / path.filename()).lexically_relative(inside);
  return !relative.empty() && relative != "." && *relative.begin() != "..";
}

Error outsideTheFolder(const std::string& place) {
  return Error::failure("Файл с сервера нельзя сохранить вне выбранной папки: «" + place + "»");
}

}  // namespace

bool isLocalName(std::string_view name) {
  if (name.empty() || name == "." || name == "..") {
    return false;
  }
  for (size_t i = 0; i < name.size(); ++i) {
    auto c = static_cast<unsigned char>(name[i]);
    if (c < 0x20 || c == 0x7f || c == '/') {
      return false;
    }
    // C1 controls, U+0080 to U+009F, in UTF-8.
    if (c == 0xc2 && i + 1 < name.size() && static_cast<unsigned char>(name[i + 1]) <= 0x9f &&
        static_cast<unsigned char>(name[i + 1]) >= 0x80) {
      return false;
    }
  }
  return true;
}

std::string joinParts(const std::string& path) {
  std::string joined;
  size_t start = 0;
  while (start <= path.size()) {
    size_t slash = path.find('/', start);
    if (slash == std::string::npos) {
      slash = path.size();
    }
    if (slash > start) {
      if (!joined.empty()) {
        joined += '/';
      }
      joined.append(path, start, slash - start);
    }
    start = slash + 1;
  }
  return joined;
}

std::vector<LocalFile> localFiles(const std::vector<std::string>& paths) {
  std::vector<LocalFile> files;
  for (const auto& selected : paths) {
    std::filesystem::path resolved = names::real(selected);
    struct stat info {};
    if (::stat(resolved.c_str(), &info) != 0) {
      continue;
    }
    std::string name = resolved.filename().string();
    if (S_ISDIR(info.st_mode)) {
      collectFolder(files, resolved, name);
    } else {
      addFile(files, resolved, name, info);
    }
  }
  return files;
}

std::vector<std::string> downloadBases(const std::vector<std::string>& selected) {
  std::vector<std::string> bases;
  for (const auto& path : selected) {
    std::string joined = joinParts(path);
    auto slash = joined.rfind('/');
    bases.push_back(slash == std::string::npos ? "" : joined.substr(0, slash));
  }
  return bases;
}

std::optional<std::string> downloadPlace(const std::string& path, const std::vector<std::string>& bases) {
  std::string joined = joinParts(path);
  std::string rel = joined;
  for (const auto& base : bases) {
    if (base.empty()) {
      break;
    }
    if (joined.starts_with(base + "/")) {
      rel = joined.substr(base.size() + 1);
      break;
    }
  }
  if (rel.empty()) {
    return std::nullopt;
  }
  size_t start = 0;
  while (start <= rel.size()) {
    size_t slash = std::min(rel.find('/', start), rel.size());
    if (!isLocalName(std::string_view(rel).substr(start, slash - start))) {
      return std::nullopt;
    }
    start = slash + 1;
  }
  return rel;
}

void Engine::upload(const std::string& server, const std::vector<std::string>& paths, const std::string& to) {
  std::vector<LocalFile> files = localFiles(paths);
  if (files.empty()) {
    return;
  }
  int64_t total = 0;
  for (const auto& file : files) {
    total = addSizes(total, file.size);
  }
  std::string title = files.size() == 1 ? files.front().rel : "Отправка: " + std::to_string(files.size()) + " файлов";
  NewTask task = addTask("upload", title, total);
  auto client = dav(server);
  if (!client) {
    finishTask(task.id, client.error());
    return;
  }
  loop_.spawn([reports = TaskReports(loop_, lifetime_, *this, task.id), client = client.value(),
               files = std::move(files), to, box = task.box]() mutable {
    int64_t finished = 0;
    for (const auto& file : files) {
      if (box->isCancelled()) {
        return reports.end(Error::cancelled());
      }
      std::string parent = file.rel.substr(0, file.rel.rfind('/') == std::string::npos ? 0 : file.rel.rfind('/'));
      std::string folder = joinParts(to + "/" + parent);
      if (!folder.empty()) {
        if (auto made = client->mkdirs(folder, box.get()); !made) {
          return reports.end(made.error());
        }
      }
      std::string name = file.path.filename().string();
      std::string target = folder.empty() ? name : folder + "/" + name;
      if (auto sent = client->upload(file.path, target, file.mtime, reports.forFile(finished), box.get()); !sent) {
        return reports.end(sent.error());
      }
      finished = addSizes(finished, file.size);
      reports.progress(finished);
    }
    reports.end(std::nullopt);
  });
}

void Engine::download(const std::string& server, const std::vector<std::string>& paths, const std::string& to) {
  std::string title = paths.size() == 1 ? lastPart(paths.front()) : "Скачивание: " + std::to_string(paths.size());
  NewTask task = addTask("download", title, 0);
  // Refused as the local operations refuse a missing folder: a relative one
  // would land wherever the process happens to run.
  if (to.empty() || to.front() != '/') {
    finishTask(task.id, fileError(ENOENT, ""));
    return;
  }
  auto client = dav(server);
  if (!client) {
    finishTask(task.id, client.error());
    return;
  }
  loop_.spawn([reports = TaskReports(loop_, lifetime_, *this, task.id), client = client.value(), paths,
               folder = std::filesystem::path(to), box = task.box]() mutable {
    const CancelToken* cancel = box.get();

    RemoteWalk walk(*client, cancel);
    for (const auto& path : paths) {
      if (cancel->isCancelled()) {
        return reports.end(Error::cancelled());
      }
      auto found = client->stat(path, cancel);
      if (!found) {
        return reports.end(found.error());
      }
      if (found.value()) {
        if (auto failed = walk.add(*found.value())) {
          return reports.end(*failed);
        }
      }
    }
    int64_t total = 0;
    for (const auto& entry : walk.files) {
      total = addSizes(total, entry.size);
    }
    reports.total(total);

    std::vector<std::string> bases = downloadBases(paths);
    int64_t finished = 0;
    for (const auto& entry : walk.files) {
      if (cancel->isCancelled()) {
        return reports.end(Error::cancelled());
      }
      auto place = downloadPlace(entry.path, bases);
      if (!place) {
        finished = addSizes(finished, entry.size);
        reports.progress(finished);
        continue;
      }
      // The client numbers the name itself when it is taken, also while the file arrives.
      std::filesystem::path planned = folder / *place;
      if (!staysWithin(folder, planned)) {
        return reports.end(outsideTheFolder(*place));
      }
      auto fetched = client->download(entry.path, planned, reports.forFile(finished), cancel);
      if (!fetched) {
        return reports.end(fetched.error());
      }
      // The client may have taken another free name; it must still be ours.
      if (!staysWithin(folder, fetched.value())) {
        return reports.end(outsideTheFolder(*place));
      }
      struct timespec times[2] = {{entry.mtime, 0}, {entry.mtime, 0}};
      ::utimensat(AT_FDCWD, fetched.value().c_str(), times, AT_SYMLINK_NOFOLLOW);
      finished = addSizes(finished, entry.size);
      reports.progress(finished);
    }
    reports.end(std::nullopt);
  });
}

}  // namespace lokka
