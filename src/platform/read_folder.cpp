/*
 * Lists a folder descriptor's entries by reading raw getdents64 records into one heap block and
 * passing each decoded name and type to a callback.
 */
#include "platform/read_folder.h"

#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <memory>

namespace lokka {

namespace {

constexpr std::size_t kBlock = std::size_t{64} << 10;

}  // namespace

int readFolder(int folder, const std::function<bool(const FolderEntry&)>& each) {
  // Rewinding makes each call start from the first entry, even when the descriptor was read
  // before.
  if (::lseek(folder, 0, SEEK_SET) != 0) {
    return errno;
  }
  const std::unique_ptr<std::byte[]> block(new std::byte[kBlock]);
  for (;;) {
    const ssize_t got = ::getdents64(folder, block.get(), kBlock);
    if (got == 0) {
      return 0;
    }
    if (got < 0) {
      if (errno == EINTR) {
        continue;
      }
      return errno;
    }
    for (ssize_t at = 0; at < got;) {
      const auto* item = reinterpret_cast<const struct dirent64*>(block.get() + at);
      // Step past the record first, so the skips below cannot loop on the same one.
      at += item->d_reclen;
      const std::string_view name(item->d_name);
      if (name == "." || name == "..") {
        continue;
      }
      if (!each(FolderEntry{name, item->d_type})) {
        return 0;
      }
    }
  }
}

}  // namespace lokka
