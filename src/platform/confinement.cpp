#include "platform/confinement.h"

#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>

#include <cerrno>
#include <cstddef>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define LOKKA_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define LOKKA_SANITIZED 1
#endif
#endif

namespace lokka {

namespace {

#ifdef LOKKA_SANITIZED
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

#if defined(__x86_64__)
constexpr std::uint32_t kArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr std::uint32_t kArch = AUDIT_ARCH_AARCH64;
#elif defined(__i386__)
constexpr std::uint32_t kArch = AUDIT_ARCH_I386;
#else
#error "no system call filter for this architecture"
#endif

bool limit(int resource, rlim_t value) {
  const rlimit bound{value, value};
  return ::setrlimit(resource, &bound) == 0;
}

bool ownNetwork() {
  // An ordinary user may make a network namespace inside a user namespace of
  // its own; root (or a user whose distribution forbids user namespaces)
  // tries the network namespace alone.
  return ::unshare(CLONE_NEWUSER | CLONE_NEWNET) == 0 || ::unshare(CLONE_NEWNET) == 0;
}

#define LOKKA_DENY(call, answer) \
  BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, (call), 0, 1), BPF_STMT(BPF_RET | BPF_K, (answer))

bool filterSystemCalls() {
  constexpr std::uint32_t kRefused = SECCOMP_RET_ERRNO | EACCES;
  sock_filter rules[] = {
    BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
    BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kArch, 1, 0),
    // Calls of another architecture's numbering would pass by the rules.
    BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS),
    BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
#if defined(__x86_64__)
    // The x32 numbers, on the same architecture.
    BPF_JUMP(BPF_JMP | BPF_JGE | BPF_K, 0x40000000, 0, 1),
    BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS),
#endif
#ifdef __NR_socketcall
    LOKKA_DENY(__NR_socketcall, kRefused),
#endif
    LOKKA_DENY(__NR_socket, kRefused),
    LOKKA_DENY(__NR_ptrace, kRefused),
    LOKKA_DENY(__NR_process_vm_writev, kRefused),
    LOKKA_DENY(__NR_process_vm_readv, kRefused),
    BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  sock_fprog program{static_cast<unsigned short>(sizeof rules / sizeof rules[0]), rules};
  return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program, 0, 0) == 0;
}

#undef LOKKA_DENY

}  // namespace

Confined confineProcess(const ConfinementLimits& limits) {
  Confined confined;
  confined.memoryLimited = !kSanitized && limits.addressSpaceBytes != 0 &&
                           limit(RLIMIT_AS, static_cast<rlim_t>(limits.addressSpaceBytes));
  if (limits.cpuSeconds != 0) {
    // The soft limit sends SIGXCPU, the hard one a second later SIGKILL.
    const rlimit cpu{limits.cpuSeconds, limits.cpuSeconds + 1};
    ::setrlimit(RLIMIT_CPU, &cpu);
  }
  limit(RLIMIT_CORE, 0);
  limit(RLIMIT_FSIZE, 0);
  confined.ownNetwork = ownNetwork();
  confined.filtered = filterSystemCalls();
  return confined;
}

}  // namespace lokka
