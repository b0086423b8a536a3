#include "platform/confinement.h"

#include <errno.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace lokka {
namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

// What the child found, one bit each.
enum : int {
  kSocketMade = 1,
  kUnixSocketMade = 2,
  kAllocatedPastTheLimit = 4,
  kMemoryNotLimited = 8,
  kNotFiltered = 16,
  kOwnNetwork = 32,
  kNotDropped = 64,
  kFileWritten = 128,
};

TEST(Confinement, AConfinedProcessMakesNoSocketAndKeepsToItsMemory) {
  // Where anyone may write, the child after it dropped root too.
  const std::string probe = "/tmp/lokka-confined-" + std::to_string(::getpid());
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    int found = 0;
    // As the ordinary user the window runs as, when the test runs as root.
    if (::getuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setresgid(65534, 65534, 65534) != 0 ||
                            ::setresuid(65534, 65534, 65534) != 0)) {
      found |= kNotDropped;
    }
    const Confined confined =
        confineProcess({.addressSpaceBytes = std::uint64_t{256} << 20, .cpuSeconds = 5});
    if (::socket(AF_INET, SOCK_STREAM, 0) >= 0 || errno != EACCES) {
      found |= kSocketMade;
    }
    if (::socket(AF_UNIX, SOCK_STREAM, 0) >= 0) {
      found |= kUnixSocketMade;
    }
    if (!confined.memoryLimited) {
      found |= kMemoryNotLimited;
    } else if (void* block = std::malloc(std::size_t{512} << 20)) {
      std::free(block);
      found |= kAllocatedPastTheLimit;
    }
    found |= confined.filtered ? 0 : kNotFiltered;
    found |= confined.ownNetwork ? kOwnNetwork : 0;
    // Past the file-size limit: the signal, ignored here, leaves a failed write.
    std::signal(SIGXFSZ, SIG_IGN);
    if (FILE* file = std::fopen(probe.c_str(), "w")) {
      found |= std::fputs("x", file) >= 0 && std::fflush(file) == 0 ? kFileWritten : 0;
      std::fclose(file);
    }
    ::_exit(found);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ::unlink(probe.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  const int found = WEXITSTATUS(status);
  EXPECT_FALSE(found & kNotDropped);
  EXPECT_FALSE(found & kSocketMade);
  EXPECT_FALSE(found & kUnixSocketMade);
  EXPECT_FALSE(found & kNotFiltered);
  EXPECT_FALSE(found & kFileWritten);
  EXPECT_EQ(bool(found & kMemoryNotLimited), kSanitized);
  EXPECT_FALSE(found & kAllocatedPastTheLimit);
  // Whether the kernel lets an ordinary user make a network of its own
  // depends on the machine; sockets are refused either way.
  std::printf("a network namespace of its own: %s\n", found & kOwnNetwork ? "yes" : "no");
}

}  // namespace
}  // namespace lokka
