#include "backup/local_listing.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unicode/bytestream.h>
#include <unicode/normalizer2.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cerrno>

#include "common/file_time.h"
#include "common/unique_fd.h"
#include "dav/canonical_text.h"
#include "dav/percent_encoding.h"
#include "dav/upload_part.h"
#include "platform/read_folder.h"

namespace lokka {

namespace {

bool leftOut(std::string_view name) {
  return name == "." || name == ".." || name == ".DS_Store" || name == "Thumbs.db" ||
         name.ends_with(kUploadPartSuffix) || name.starts_with(".lokka-");
}

}  // namespace

std::string nameKey(std::string_view name) {
  if (name.size() > INT32_MAX || !isValidUtf8(name)) {
    return std::string(name);
  }
  const icu::Normalizer2* nfc = sharedNfc();
  if (!nfc) {
    return std::string(name);
  }
  UErrorCode status = U_ZERO_ERROR;
  icu::StringPiece piece(name.data(), static_cast<int32_t>(name.size()));
  if (nfc->isNormalizedUTF8(piece, status) && U_SUCCESS(status)) {
    return std::string(name);
  }
  status = U_ZERO_ERROR;
  std::string out;
  icu::StringByteSink<std::string> sink(&out);
  nfc->normalizeUTF8(0, piece, sink, nullptr, status);
  return U_SUCCESS(status) ? out : std::string(name);
}

std::string localChild(const std::string& folder, std::string_view name) {
  std::string out = folder;
  if (out.empty() || out.back() != '/') {
    out += '/';
  }
  out += name;
  return out;
}

LocalListing listLocalFolder(const std::string& folder) {
  UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd) {
    LocalListing out;
    out.error = errno;
    return out;
  }
  return listLocalFolder(fd.get());
}

LocalListing listLocalFolder(int folder) {
  LocalListing out;
  struct Keyed {
    std::string key;
    LocalItem item;
  };
  std::vector<Keyed> keyed;
  const int readError = readFolder(folder, [&](const FolderEntry& entry) {
    if (leftOut(entry.name)) {
      return true;
    }
    struct stat info {};
    if (::fstatat(folder, entry.name.data(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT) {
        return true;  // gone since the folder was read: truly absent
      }
      // A folder that can be read but not searched (mode 644), a failing
      // disk, a stale mount: the entry is there but unknown, and the listing
      // is no proof of what is absent.
      out.error = errno;
      out.failedName = std::string(entry.name);
      return false;
    }
    if (!S_ISDIR(info.st_mode) && !S_ISREG(info.st_mode)) {
      return true;
    }
    LocalItem item;
    item.name = std::string(entry.name);
    item.isDir = S_ISDIR(info.st_mode);
    item.size = item.isDir ? 0 : static_cast<int64_t>(info.st_size);
    item.mtime = wholeSeconds(info.st_mtim);
    item.device = static_cast<uint64_t>(info.st_dev);
    item.inode = static_cast<uint64_t>(info.st_ino);
    keyed.push_back({nameKey(item.name), std::move(item)});
    return true;
  });
  if (readError != 0) {
    out.error = readError;
  }
  // A folder that fails half-way is as unreadable as one that never opened:
  // a partial listing would let the mirror step delete what was not seen.
  if (out.error != 0) {
    return out;
  }
  std::sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
    return a.key != b.key ? a.key < b.key : a.item.name < b.item.name;
  });
  out.items.reserve(keyed.size());
  for (auto& k : keyed) {
    out.items.push_back(std::move(k.item));
  }
  return out;
}

}  // namespace lokka
