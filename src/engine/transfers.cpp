#include "engine/transfers.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>

#include "dav/dav.h"
#include "engine/engine.h"
#include "engine/names.h"

namespace lokka {

namespace {

// Progress goes to the main loop at most this often; state events are coalesced further.
constexpr std::chrono::milliseconds kProgressInterval{50};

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
        post([done = before + bytes](Engine& engine, const std::string& id) { engine.reportProgress(id, done); });
      }
    };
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

}  // namespace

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
  size_t start = 0;
  while (start <= rel.size()) {
    size_t slash = std::min(rel.find('/', start), rel.size());
    if (rel.compare(start, slash - start, "..") == 0 && slash - start == 2) {
      return std::nullopt;
    }
    start = slash + 1;
  }
  if (rel.empty()) {
    return std::nullopt;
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
    total += file.size;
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
      finished += file.size;
    }
    reports.end(std::nullopt);
  });
}

void Engine::download(const std::string& server, const std::vector<std::string>& paths, const std::string& to) {
  std::string title = paths.size() == 1 ? lastPart(paths.front()) : "Скачивание: " + std::to_string(paths.size());
  NewTask task = addTask("download", title, 0);
  auto client = dav(server);
  if (!client) {
    finishTask(task.id, client.error());
    return;
  }
  loop_.spawn([reports = TaskReports(loop_, lifetime_, *this, task.id), client = client.value(), paths, to,
               box = task.box]() mutable {
    const CancelToken* cancel = box.get();

    // Everything to fetch, depth first in the server's order.
    std::vector<RemoteEntry> entries;
    std::function<std::optional<Error>(const RemoteEntry&)> collect = [&](const RemoteEntry& entry) {
      if (!entry.isDir) {
        entries.push_back(entry);
        return std::optional<Error>();
      }
      auto listing = client->list(entry.path, cancel);
      if (!listing) {
        return std::optional<Error>(listing.error());
      }
      for (const auto& child : listing.value().entries) {
        if (auto failed = collect(child)) {
          return failed;
        }
      }
      return std::optional<Error>();
    };
    for (const auto& path : paths) {
      auto found = client->stat(path, cancel);
      if (!found) {
        return reports.end(found.error());
      }
      if (found.value()) {
        if (auto failed = collect(*found.value())) {
          return reports.end(*failed);
        }
      }
    }
    int64_t total = 0;
    for (const auto& entry : entries) {
      total += entry.size;
    }
    reports.total(total);

    std::vector<std::string> bases = downloadBases(paths);
    int64_t finished = 0;
    for (const auto& entry : entries) {
      if (cancel->isCancelled()) {
        return reports.end(Error::cancelled());
      }
      auto place = downloadPlace(entry.path, bases);
      if (!place) {
        finished += entry.size;
        continue;
      }
      std::filesystem::path target = names::free(std::filesystem::path(to) / *place);
      auto fetched = client->download(entry.path, target, reports.forFile(finished), cancel);
      if (!fetched) {
        return reports.end(fetched.error());
      }
      struct timespec times[2] = {{entry.mtime, 0}, {entry.mtime, 0}};
      ::utimensat(AT_FDCWD, fetched.value().c_str(), times, 0);
      finished += entry.size;
    }
    reports.end(std::nullopt);
  });
}

}  // namespace lokka
