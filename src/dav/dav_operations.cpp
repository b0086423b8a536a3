// The nine WebDAV operations on top of DAV::send.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/system_error_text.h"
#include "dav/canonical_text.h"
#include "dav/dav.h"
#include "dav/dav_error.h"
#include "dav/dav_exchange.h"
#include "dav/listing.h"
#include "dav/propfind_parser.h"

namespace lokka {
namespace {

constexpr std::string_view kPropfindBody =
    "<?xml version=\"1.0\"?><d:propfind xmlns:d=\"DAV:\"><d:prop><d:resourcetype/><d:getcontentlength/>"
    "<d:getlastmodified/><d:quota-available-bytes/></d:prop></d:propfind>";
constexpr long kUploadIdleTimeoutSeconds = 120;
const std::vector<long> kAcceptedForChanges{200, 201, 204, 207};

std::vector<std::string_view> pieces(std::string_view path) {
  std::vector<std::string_view> out;
  size_t start = 0;
  while (start <= path.size()) {
    size_t slash = path.find('/', start);
    size_t end = slash == std::string_view::npos ? path.size() : slash;
    if (end > start) {
      out.push_back(path.substr(start, end - start));
    }
    start = end + 1;
  }
  return out;
}

std::string joined(const std::vector<std::string_view>& parts, size_t count) {
  std::string out;
  for (size_t i = 0; i < count; ++i) {
    if (i > 0) {
      out.push_back('/');
    }
    out += parts[i];
  }
  return out;
}

Error fileError(const char* lead, int error) { return Error::failure(std::string(lead) + ": " + systemErrorText(error)); }

// Closes and removes a temporary download file unless it was renamed into place.
class TemporaryFile {
 public:
  explicit TemporaryFile(const std::filesystem::path& folder) : path_((folder / ".lokka-download-XXXXXX").string()) {
    fd_ = ::mkostemp(path_.data(), O_CLOEXEC);
    created_ = fd_ >= 0;
  }
  ~TemporaryFile() {
    close();
    if (created_ && !kept_) {
      ::unlink(path_.c_str());
    }
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  bool valid() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  const std::string& path() const { return path_; }
  int close() {
    int result = 0;
    if (fd_ >= 0) {
      result = ::close(fd_);
      fd_ = -1;
    }
    return result;
  }
  void keep() { kept_ = true; }

 private:
  std::string path_;
  int fd_ = -1;
  bool created_ = false;
  bool kept_ = false;
};

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) {
      ::close(fd_);
    }
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

Result<Listing> DAV::list(std::string_view path, const CancelToken* cancel) {
  const std::string folderUrl = url(path, true);
  PropfindParser parser;
  DAVExchange exchange;
  exchange.method = "PROPFIND";
  exchange.url = folderUrl;
  exchange.headers = {"Depth: 1", "Content-Type: application/xml"};
  exchange.body = kPropfindBody;
  exchange.ok = kAcceptedForChanges;
  exchange.cancel = cancel;
  // Parsed while it arrives: a large folder is never held as one document.
  exchange.sink = [&parser](std::string_view bytes) {
    parser.feed(bytes);
    return true;
  };
  auto status = send(exchange);
  if (!status) {
    return status.error();
  }
  return listingFromResponses(parser.finish(), base_, folderUrl);
}

Result<std::optional<RemoteEntry>> DAV::stat(std::string_view path, const CancelToken* cancel) {
  auto parts = pieces(path);
  if (parts.empty()) {
    return std::optional<RemoteEntry>();  // the base folder is nobody's child
  }
  std::string wanted = joined(parts, parts.size());
  auto listing = list(joined(parts, parts.size() - 1), cancel);
  if (!listing) {
    if (!listing.error().isCancelled() && listing.error().message == davmessage::kNotFound) {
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
                           TransferProgress progress, const CancelToken* cancel) {
  std::filesystem::path target = std::filesystem::absolute(destination);
  std::error_code error;
  std::filesystem::create_directories(target.parent_path(), error);
  if (error) {
    return fileError("Не удалось создать папку", error.value());
  }
  TemporaryFile temporary(target.parent_path());
  if (!temporary.valid()) {
    return fileError("Не удалось создать файл", errno);
  }

  DAVExchange exchange;
  exchange.method = "GET";
  exchange.url = url(path, false);
  exchange.ok = {200};
  exchange.cancel = cancel;
  exchange.onReceive = std::move(progress);
  exchange.sink = [&exchange, &temporary](std::string_view bytes) {
    while (!bytes.empty()) {
      ssize_t written = ::write(temporary.fd(), bytes.data(), bytes.size());
      if (written < 0 && errno == EINTR) {
        continue;
      }
      if (written < 0) {
        exchange.localError = fileError("Не удалось записать файл", errno);
        return false;
      }
      bytes.remove_prefix(static_cast<size_t>(written));
    }
    return true;
  };
  auto status = send(exchange);
  if (!status) {
    return status.error();
  }

  // mkstemp makes the file private; a downloaded file gets the usual mode.
  mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(temporary.fd(), 0666 & ~mask);
  if (temporary.close() != 0) {
    return fileError("Не удалось записать файл", errno);
  }
  if (std::filesystem::is_directory(std::filesystem::symlink_status(target, error))) {
    std::filesystem::remove_all(target, error);
  }
  if (::rename(temporary.path().c_str(), target.c_str()) != 0) {
    return fileError("Не удалось сохранить файл", errno);
  }
  temporary.keep();
  return target;
}

Result<void> DAV::mkdir(std::string_view path, const CancelToken* cancel) {
  DAVExchange exchange;
  exchange.method = "MKCOL";
  exchange.url = url(path, true);
  exchange.ok = kAcceptedForChanges;
  exchange.cancel = cancel;
  auto status = send(exchange);
  return status ? Result<void>::success() : Result<void>(status.error());
}

Result<void> DAV::mkdirs(std::string_view path, const CancelToken* cancel) {
  auto parts = pieces(path);
  for (size_t count = 1; count <= parts.size(); ++count) {
    auto made = mkdir(joined(parts, count), cancel);
    // 405 and 409 share one message: the folder exists (or, deeper, its parent
    // is missing, which the next level then reports).
    if (!made && (made.error().isCancelled() ||
                  !made.error().message.starts_with(davmessage::kFolderExistsPrefix))) {
      return made;
    }
  }
  return Result<void>::success();
}

Result<void> DAV::remove(std::string_view path, const CancelToken* cancel) {
  DAVExchange exchange;
  exchange.method = "DELETE";
  exchange.url = url(path, false);
  exchange.ok = {200, 204, 404};
  exchange.cancel = cancel;
  auto status = send(exchange);
  return status ? Result<void>::success() : Result<void>(status.error());
}

Result<void> DAV::move(std::string_view from, std::string_view to, const CancelToken* cancel) {
  DAVExchange exchange;
  exchange.method = "MOVE";
  exchange.url = url(from, false);
  exchange.headers = {"Destination: " + url(to, false), "Overwrite: T"};
  exchange.ok = kAcceptedForChanges;
  exchange.cancel = cancel;
  auto status = send(exchange);
  return status ? Result<void>::success() : Result<void>(status.error());
}

Result<void> DAV::upload(const std::filesystem::path& local, std::string_view path, int64_t mtime,
                         TransferProgress progress, const CancelToken* cancel) {
  FileDescriptor file(::open(local.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.get() < 0) {
    return fileError("Не удалось открыть файл", errno);
  }
  struct stat info {};
  if (::fstat(file.get(), &info) != 0) {
    return fileError("Не удалось открыть файл", errno);
  }
  if (!S_ISREG(info.st_mode)) {
    return Error::failure("Можно отправить только обычный файл");
  }
  UploadFile body{file.get(), static_cast<int64_t>(info.st_size), 0};
  const std::string temporary = std::string(path) + ".lokka-part";

  DAVExchange exchange;
  exchange.method = "PUT";
  exchange.url = url(temporary, false);
  exchange.headers = {"X-OC-Mtime: " + std::to_string(mtime)};
  exchange.uploadFile = &body;
  exchange.ok = {200, 201, 204};
  exchange.idleTimeoutSeconds = kUploadIdleTimeoutSeconds;
  exchange.onSend = std::move(progress);
  exchange.cancel = cancel;
  auto status = send(exchange);
  if (!status) {
    return status.error();
  }
  auto moved = move(temporary, path, cancel);
  if (!moved) {
    (void)remove(temporary, cancel);
    return moved;
  }
  return Result<void>::success();
}

Result<std::optional<int64_t>> DAV::check(const CancelToken* cancel) {
  auto listing = list("", cancel);
  if (!listing) {
    return listing.error();
  }
  return listing.value().free;
}

}  // namespace lokka
