#include "platform/small_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace lokka {

namespace {

SmallFile::Outcome failure(int error) {
  return error == ENOENT || error == ENOTDIR ? SmallFile::Outcome::missing : SmallFile::Outcome::failed;
}

}  // namespace

SmallFile readSmallFile(int folderFd, const char* name, std::size_t limit) {
  SmallFile file;
  // Look before opening: opening a pipe waits for a writer, and opening some
  // devices has effects of its own.
  struct stat info;
  if (::fstatat(folderFd, name, &info, 0) != 0) {
    file.outcome = failure(errno);
    return file;
  }
  if (!S_ISREG(info.st_mode)) {
    file.outcome = SmallFile::Outcome::notRegular;
    return file;
  }
  // Non-blocking, in case something else was put there since the look.
  const int fd = ::openat(folderFd, name, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    file.outcome = failure(errno);
    return file;
  }
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    file.outcome = SmallFile::Outcome::notRegular;
    return file;
  }
  // Sizes can lie (files in /proc say 0), so the limit holds for what is read.
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got < 0) {
      file.outcome = SmallFile::Outcome::failed;
      break;
    }
    if (got == 0) {
      file.outcome = SmallFile::Outcome::read;
      break;
    }
    if (file.bytes.size() + static_cast<std::size_t>(got) > limit) {
      file.outcome = SmallFile::Outcome::tooLarge;
      break;
    }
    file.bytes.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(fd);
  if (!file.ok()) {
    file.bytes.clear();
  }
  return file;
}

}  // namespace lokka
