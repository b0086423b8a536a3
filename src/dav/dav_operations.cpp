// The ten WebDAV operations on top of DAV::send.
#include <fcntl.h>
#include <stdio.h>  // renameat2
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <thread>

#include "common/numbered_name.h"
#include "common/unique_fd.h"
#include "dav/canonical_text.h"
#include "dav/dav.h"
#include "dav/dav_error.h"
#include "dav/dav_exchange.h"
#include "dav/folder_levels.h"
#include "dav/listing.h"
#include "dav/propfind_parser.h"
#include "dav/remote_path.h"
#include "dav/retry.h"
#include "dav/upload_part.h"

namespace lokka {

using namespace davmessage;

namespace {

constexpr std::string_view kPropfindBody =
    "<?xml version=\"1.0\"?><d:propfind xmlns:d=\"DAV:\"><d:prop><d:resourcetype/><d:getcontentlength/>"
    "<d:getlastmodified/><d:quota-available-bytes/></d:prop></d:propfind>";
constexpr std::string_view kKindBody =
    "<?xml version=\"1.0\"?><d:propfind xmlns:d=\"DAV:\"><d:prop><d:resourcetype/></d:prop></d:propfind>";
const std::vector<long> kAcceptedForChanges{200, 201, 204, 207};
constexpr size_t kMultiStatusKept = size_t{64} << 10;

// Removes a temporary download file unless it was renamed into place.
class TemporaryFile {
 public:
  explicit TemporaryFile(const std::filesystem::path& folder)
      : path_((folder / ".lokka-download-XXXXXX").string()) {
    fd_.reset(::mkostemp(path_.data(), O_CLOEXEC));
    created_ = static_cast<bool>(fd_);
  }
  ~TemporaryFile() {
    fd_.reset();
    if (created_ && !kept_) {
      ::unlink(path_.c_str());
    }
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  bool valid() const { return static_cast<bool>(fd_); }
  int fd() const { return fd_.get(); }
  const std::string& path() const { return path_; }
  // The result of close(), which is the last word on what was written.
  int close() { return fd_.reset(); }
  void keep() { kept_ = true; }

 private:
  std::string path_;
  UniqueFd fd_;
  bool created_ = false;
  bool kept_ = false;
};

// The process's file mode mask. umask() cannot read it without setting it,
// which would change it for every thread for that moment.
mode_t currentUmask() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("Umask:")) {
      char* end = nullptr;
      unsigned long mask = std::strtoul(line.c_str() + 6, &end, 8);
      if (end != line.c_str() + 6 && mask <= 0777) {
        return static_cast<mode_t>(mask);
      }
    }
  }
  return 022;
}

// The deepest existing folder on the way to `folder`, and the missing folders
// below it, outermost first.
struct FolderPlan {
  std::filesystem::path existing;
  std::vector<std::filesystem::path> missing;
};

Result<FolderPlan> planFolders(const std::filesystem::path& folder) {
  FolderPlan plan;
  std::filesystem::path at = folder;
  for (;;) {
    struct stat info {};
    if (::stat(at.c_str(), &info) == 0) {
      if (!S_ISDIR(info.st_mode)) {
        return localFileError(kCannotCreateFolder, ENOTDIR);
      }
      plan.existing = at;
      std::reverse(plan.missing.begin(), plan.missing.end());
      return plan;
    }
    if (errno != ENOENT || at == at.parent_path()) {
      return localFileError(kCannotCreateFolder, errno);
    }
    plan.missing.push_back(at);
    at = at.parent_path();
  }
}

// Folders made for a download that then failed; only empty ones go.
void removeFolders(const std::vector<std::filesystem::path>& made) {
  for (auto it = made.rbegin(); it != made.rend(); ++it) {
    ::rmdir(it->c_str());
  }
}

// Moves `from` to `to` unless something stands at `to`; 0 or an errno.
int moveWithoutReplacing(const std::string& from, const std::filesystem::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
    return 0;
  }
  if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) {
    return errno;
  }
  // NFS and some FUSE file systems lack RENAME_NOREPLACE; a hard link is
  // never made over an existing name either.
  if (::link(from.c_str(), to.c_str()) == 0) {
    ::unlink(from.c_str());
    return 0;
  }
  if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS) {
    return errno;
  }
  // Neither (some FUSE file systems): claim the name with an exclusive
  // create, then rename over that empty claim of ours.
  if (UniqueFd claim(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600)); !claim) {
    return errno;
  }
  if (::rename(from.c_str(), to.c_str()) != 0) {
    int error = errno;
    ::unlink(to.c_str());
    return error;
  }
  return 0;
}

// Puts `from` at `wished`, or at the first free numbered name beside it.
Result<std::filesystem::path> placeWithoutReplacing(const std::string& from,
                                                    const std::filesystem::path& wished,
                                                    const CancelToken* cancel) {
  const std::string name = wished.filename().string();
  const std::filesystem::path folder = wished.parent_path();
  for (unsigned long n = 1; n <= DAV::kMaxNumberedNames; ++n) {
    if (cancel && cancel->isCancelled()) {
      return Error::cancelled();
    }
    std::filesystem::path candidate = n == 1 ? wished : folder / numberedName(name, n);
    int error = moveWithoutReplacing(from, candidate);
    if (error == 0) {
      return candidate;
    }
    if (error != EEXIST) {
      return localFileError(kCannotSaveFile, error);
    }
  }
  return localFileError(noFreeName(name));
}

// A path written with a trailing "/" names a folder.
bool namesFolder(std::string_view path) { return path.ends_with('/'); }

// How nginx refuses to delete (409) or move (400) a folder whose URL lacks
// its trailing slash.
bool mayWantFolderUrl(const Error& error) { return error.httpStatus == 400 || error.httpStatus == 409; }

// A PROPFIND answer is parsed while it arrives, so a large one is never held
// as one document; its size and its values stay bounded.
std::function<bool(std::string_view)> parsedWhileArriving(PropfindParser& parser, DavExchange& exchange) {
  return [&parser, &exchange, received = size_t{0}](std::string_view bytes) mutable {
    received += bytes.size();
    if (received > DAV::kMaxListingBytes) {
      exchange.localError = Error::transportFailure(Error::Transport::badAnswer, kListingTooLarge);
      return false;
    }
    parser.feed(bytes);
    if (parser.textTooLong()) {
      exchange.localError = Error::transportFailure(Error::Transport::badAnswer, kListingValueTooLong);
      return false;
    }
    return true;
  };
}

}  // namespace

// The URL of an item below the base folder; the base folder itself is no
// item to delete, replace or move.
Result<std::string> DAV::itemUrl(std::string_view path) const {
  auto pieces = remotePieces(path);
  if (pieces && pieces.value().empty()) {
    return Error::failure(naming(kBadRemotePath, path));
  }
  return url(path, false);
}

Result<Listing> DAV::list(std::string_view path, const CancelToken* cancel) {
  auto folderUrl = url(path, true);
  if (!folderUrl) {
    return folderUrl.error();
  }
  PropfindParser parser;
  DavExchange exchange;
  exchange.method = "PROPFIND";
  exchange.url = folderUrl.value();
  exchange.headers = {"Depth: 1", "Content-Type: application/xml"};
  exchange.body = kPropfindBody;
  exchange.ok = kAcceptedForChanges;
  exchange.cancel = cancel;
  exchange.sink = parsedWhileArriving(parser, exchange);
  auto status = send(exchange);
  if (!status) {
    return status.error();
  }
  return listingFromResponses(parser.finish(), folderUrl.value(), std::string(path));
}

Result<std::optional<RemoteEntry>> DAV::stat(std::string_view path, const CancelToken* cancel) {
  auto parts = remotePieces(path);
  if (!parts) {
    return parts.error();
  }
  if (parts.value().empty()) {
    return std::optional<RemoteEntry>();  // the base folder is nobody's child
  }
  std::string wanted = joinRemote(path);
  auto listing = list(remoteParent(path), cancel);
  if (!listing) {
    if (isNotFound(listing.error())) {
      return std::optional<RemoteEntry>();
    }
    return listing.error();
  }
  CanonicalText text;
  for (auto& entry : listing.value().entries) {
    if (text.equal(entry.path, wanted)) {
      return std::optional<RemoteEntry>(std::move(entry));
    }
  }
  return std::optional<RemoteEntry>();
}

Result<std::filesystem::path> DAV::download(std::string_view path, const std::filesystem::path& destination,
                                            TransferProgress progress, const CancelToken* cancel,
                                            const RetryWait& retry) {
  auto fileUrl = url(path, false);
  if (!fileUrl) {
    return fileUrl.error();
  }
  std::filesystem::path target = std::filesystem::absolute(destination);
  if (!isUsableName(target.filename().string())) {
    return Error::failure(naming(kBadFileName, target.filename().string()));
  }
  // Folders are made only once the answer is a success; until then the body
  // waits in the deepest folder that already exists.
  auto plan = planFolders(target.parent_path());
  if (!plan) {
    return plan.error();
  }
  TemporaryFile temporary(plan.value().existing);
  if (!temporary.valid()) {
    return localFileError(kCannotCreateFile, errno);
  }

  if (auto fetched = fetchInto(fileUrl.value(), temporary.fd(), progress, cancel, retry); !fetched) {
    return fetched.error();
  }

  // mkstemp makes the file private; a downloaded file gets the usual mode.
  ::fchmod(temporary.fd(), 0666 & ~currentUmask());
  if (temporary.close() != 0) {
    return localFileError(kCannotWriteFile, errno);
  }
  std::vector<std::filesystem::path> made;
  for (const auto& folder : plan.value().missing) {
    if (::mkdir(folder.c_str(), 0777) == 0) {
      made.push_back(folder);
    } else if (errno != EEXIST) {
      int error = errno;
      removeFolders(made);
      return localFileError(kCannotCreateFolder, error);
    }
  }
  auto placed = placeWithoutReplacing(temporary.path(), target, cancel);
  if (!placed) {
    removeFolders(made);
    return placed.error();
  }
  temporary.keep();
  return placed;
}

Result<void> DAV::mkdir(std::string_view path, const CancelToken* cancel) {
  auto folderUrl = url(path, true);
  if (!folderUrl) {
    return folderUrl.error();
  }
  DavExchange exchange;
  exchange.method = "MKCOL";
  exchange.url = folderUrl.value();
  exchange.ok = kAcceptedForChanges;
  exchange.cancel = cancel;
  auto status = send(exchange);
  return status ? Result<void>::success() : Result<void>(status.error());
}

Result<void> DAV::mkdirs(std::string_view path, const CancelToken* cancel) {
  std::set<std::string> known;
  auto made = makeFolderLevels(*this, path, cancel, known);
  return made ? Result<void>::success() : Result<void>(made.error());
}

Result<bool> DAV::isFolder(std::string_view path, const CancelToken* cancel) {
  auto itemAt = itemUrl(path);
  if (!itemAt) {
    return itemAt.error();
  }
  PropfindParser parser;
  DavExchange exchange;
  exchange.method = "PROPFIND";
  exchange.url = itemAt.value();
  exchange.headers = {"Depth: 0", "Content-Type: application/xml"};
  exchange.body = kKindBody;
  exchange.ok = {207};
  exchange.cancel = cancel;
  exchange.sink = parsedWhileArriving(parser, exchange);
  auto status = send(exchange);
  if (!status) {
    return status.error();
  }
  // Depth 0 answers for the item alone.
  auto responses = parser.finish();
  return !responses.empty() && responses.front().isDir;
}

Result<void> DAV::remove(std::string_view path, const CancelToken* cancel) {
  const bool folder = namesFolder(path);
  auto removed = removeAs(path, folder, cancel);
  // Said to be nothing in particular, and refused as a folder's URL without
  // its slash would be: one look tells whether to ask again as a folder.
  if (!removed && !folder && mayWantFolderUrl(removed.error())) {
    if (auto dir = isFolder(path, cancel); dir && dir.value()) {
      return removeAs(path, true, cancel);
    }
  }
  return removed;
}

Result<void> DAV::removeAs(std::string_view path, bool folder, const CancelToken* cancel) {
  auto fileUrl = itemUrl(path);
  if (!fileUrl) {
    return fileUrl.error();
  }
  DavExchange exchange;
  exchange.method = "DELETE";
  exchange.url = folder ? withTrailingSlash(fileUrl.value()) : fileUrl.value();
  exchange.ok = {200, 204, 404};
  exchange.cancel = cancel;
  auto status = send(exchange);
  return status ? Result<void>::success() : Result<void>(status.error());
}

Result<void> DAV::move(std::string_view from, std::string_view to, const CancelToken* cancel) {
  return relocate("MOVE", from, to, cancel);
}

Result<void> DAV::copy(std::string_view from, std::string_view to, const CancelToken* cancel) {
  return relocate("COPY", from, to, cancel);
}

Result<void> DAV::relocate(const char* method, std::string_view from, std::string_view to,
                           const CancelToken* cancel) {
  const bool folder = namesFolder(from);
  auto moved = moveAs(from, to, folder, false, cancel, method);
  if (!moved && !folder && mayWantFolderUrl(moved.error())) {
    if (auto dir = isFolder(from, cancel); dir && dir.value()) {
      return moveAs(from, to, true, false, cancel, method);
    }
  }
  return moved;
}

Result<void> DAV::moveAs(std::string_view from, std::string_view to, bool folder, bool replace,
                         const CancelToken* cancel, const char* method) {
  auto fromUrl = itemUrl(from);
  if (!fromUrl) {
    return fromUrl.error();
  }
  auto toUrl = itemUrl(to);
  if (!toUrl) {
    return toUrl.error();
  }
  // A folder moves from its collection URL to another.
  if (folder) {
    fromUrl = withTrailingSlash(fromUrl.value());
    toUrl = withTrailingSlash(toUrl.value());
  }
  DavExchange exchange;
  exchange.method = method;
  exchange.url = fromUrl.value();
  exchange.headers = {"Destination: " + toUrl.value(), replace ? "Overwrite: T" : "Overwrite: F"};
  // A copied folder takes all it holds.
  if (std::string_view(method) == "COPY") {
    exchange.headers.push_back("Depth: infinity");
  }
  exchange.ok = kAcceptedForChanges;
  exchange.cancel = cancel;
  // A 207 tells of members the server did not move (lighttpd merges folders
  // member by member); only its first bytes are kept to tell which failure.
  std::string told;
  exchange.sink = [&told](std::string_view bytes) {
    if (told.size() < kMultiStatusKept) {
      told.append(bytes.substr(0, kMultiStatusKept - told.size()));
    }
    return true;
  };
  auto status = send(exchange);
  if (!status) {
    return status.error();
  }
  if (status.value() == 207) {
    if (told.find(" 412 ") != std::string::npos) {
      return explainStatus(412);
    }
    return Error::refusedStatus(207, kNotAllMoved);
  }
  return Result<void>::success();
}

Result<void> DAV::upload(const std::filesystem::path& local, std::string_view path, int64_t mtime,
                         TransferProgress progress, const CancelToken* cancel, WhenTaken taken,
                         const RetryWait& retry) {
  // Not blocking: a pipe in the file's place would hold the open forever.
  UniqueFd file(::open(local.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!file) {
    return localFileError(kCannotOpenFile, errno);
  }
  return uploadOpened(file.get(), path, mtime, std::move(progress), cancel, taken, retry);
}

void DAV::discard(const std::string& temporary) {
  auto fileUrl = itemUrl(temporary);
  if (!fileUrl) {
    return;
  }
  // The server may still be busy with the PUT it was cut off from, and
  // refuse for a moment (rclone answers 423 until then): asked again until the bound.
  const auto deadline = std::chrono::steady_clock::now() + kDiscardTimeout;
  for (;;) {
    auto left = std::chrono::ceil<std::chrono::seconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      return;
    }
    DavExchange exchange;
    exchange.method = "DELETE";
    exchange.url = fileUrl.value();
    exchange.ok = {200, 204, 404};
    exchange.totalTimeoutSeconds = left.count();
    auto status = send(exchange);
    // What is left otherwise is only ever a temporary name, which listings pass over.
    if (status || status.error().httpStatus != 423) {
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

Result<void> DAV::uploadOpened(int file, std::string_view path, int64_t mtime, TransferProgress progress,
                               const CancelToken* cancel, WhenTaken taken, const RetryWait& retry) {
  const std::string wished = joinRemote(path);
  const std::string temporary = wished + std::string(kUploadPartSuffix);
  auto temporaryUrl = url(temporary, false);
  if (!temporaryUrl) {
    return temporaryUrl.error();
  }
  if (auto target = itemUrl(path); !target) {
    return target.error();
  }
  struct stat info {};
  if (::fstat(file, &info) != 0) {
    return localFileError(kCannotOpenFile, errno);
  }
  if (!S_ISREG(info.st_mode)) {
    return localFileError(kOnlyRegularFiles);
  }
  UploadFile body{file, static_cast<int64_t>(info.st_size), 0};
  // Cancelled before it began: nothing on the server to clear up.
  if (cancel && cancel->isCancelled()) {
    return Error::cancelled();
  }

  for (size_t retries = 0;; ++retries) {
    body.offset = 0;
    DavExchange exchange;
    exchange.method = "PUT";
    exchange.url = temporaryUrl.value();
    exchange.headers = {"X-OC-Mtime: " + std::to_string(mtime)};
    exchange.uploadFile = &body;
    exchange.ok = {200, 201, 204};
    exchange.idleTimeoutSeconds = 2 * noDataSeconds_;
    exchange.onSend = progress;
    exchange.cancel = cancel;
    auto status = send(exchange);
    if (status) {
      break;
    }
    // Cancelled, or ended by quitting: what the server got so far must not stay there.
    if (status.error().isCancelled()) {
      discard(temporary);
      return status.error();
    }
    // Refused or given up on: a server may keep what it got of the file.
    if (!retry || retries >= kRetryDelays.size() || !mayPass(status.error(), retries)) {
      discard(temporary);
      return status.error();
    }
    if (!retry(status.error(), retryDelay(status.error(), retries))) {
      discard(temporary);
      return Error::cancelled();
    }
  }
  const bool replace = taken == WhenTaken::replace;
  const std::string folder = remoteParent(wished);
  const std::string name = remoteName(wished);
  for (unsigned long n = 1; n <= kMaxUploadNames; ++n) {
    std::string candidate = n == 1 ? wished : remoteChild(folder, numberedName(name, n));
    auto moved = moveAs(temporary, candidate, false, replace, cancel);
    if (moved) {
      return Result<void>::success();
    }
    // 412: the name is taken and Overwrite: F kept it.
    if (replace || moved.error().httpStatus != 412) {
      discard(temporary);
      return moved;
    }
  }
  discard(temporary);
  return Error::failure(noFreeName(name));
}

Result<std::optional<int64_t>> DAV::check(const CancelToken* cancel) {
  auto listing = list("", cancel);
  if (!listing) {
    return listing.error();
  }
  return listing.value().free;
}

}  // namespace lokka
