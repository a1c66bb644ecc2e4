#include "photos/worker/sandbox.h"

#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <vector>

namespace OstrelDecoder {
namespace {

#if defined(__x86_64__)
constexpr uint32_t kArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr uint32_t kArch = AUDIT_ARCH_AARCH64;
#else
#error "the decoder's syscall filter knows x86-64 and AArch64"
#endif

constexpr uint32_t kNr = offsetof(seccomp_data, nr);
constexpr uint32_t kArchField = offsetof(seccomp_data, arch);
constexpr uint32_t Arg(int i) { return offsetof(seccomp_data, args) + 8 * i; }  // low 32 bits (little-endian)

struct Filter {
  std::vector<sock_filter> code;
  void Add(sock_filter f) { code.push_back(f); }
  void Load(uint32_t offset) { Add(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offset)); }
  void Return(uint32_t action) { Add(BPF_STMT(BPF_RET | BPF_K, action)); }
  // if (nr == n) return action;  (with A = nr)
  void Deny(long n, uint32_t action) {
    Add(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<uint32_t>(n), 0, 1));
    Return(action);
  }
};

constexpr uint32_t kRefuse = SECCOMP_RET_ERRNO | EPERM;

}  // namespace

bool ApplyResourceLimits(uint64_t addressSpaceBytes) {
#if defined(__SANITIZE_ADDRESS__)
  // AddressSanitizer reserves terabytes of shadow at start: under any address-space limit every
  // later mapping (a thread's TLS block, a picture) fails. Its builds are checked without it.
  addressSpaceBytes = RLIM_INFINITY;
#endif
  const rlimit as{addressSpaceBytes, addressSpaceBytes};
  const rlimit none{0, 0};
  const rlimit files{64, 64};
  // The hard ceiling bounds the worker's whole life; AllowProcessorTime moves the soft limit.
  const rlimit cpu{60, 3600};
#if defined(__SANITIZE_ADDRESS__)
  // AddressSanitizer's shadow alone takes terabytes of address space, so under it no limit fits:
  // the sanitized build checks the decoders' memory accesses, the normal build their limits.
  const bool addressSpace = true;
  (void)as;
#else
  const bool addressSpace = setrlimit(RLIMIT_AS, &as) == 0;
#endif
  return addressSpace && setrlimit(RLIMIT_CORE, &none) == 0 && setrlimit(RLIMIT_NOFILE, &files) == 0 &&
         setrlimit(RLIMIT_CPU, &cpu) == 0;
}

void AllowProcessorTime(int cpuSeconds) {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto used = static_cast<rlim_t>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + 1);
  rlimit cpu{};
  getrlimit(RLIMIT_CPU, &cpu);
  cpu.rlim_cur = std::min<rlim_t>(used + static_cast<rlim_t>(cpuSeconds), cpu.rlim_max);
  setrlimit(RLIMIT_CPU, &cpu);
}

bool ApplySyscallFilter() {
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return false;
  const auto self = static_cast<uint32_t>(getpid());
  Filter f;
  f.Load(kArchField);
  f.Add(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kArch, 1, 0));
  f.Return(SECCOMP_RET_KILL_PROCESS);
  f.Load(kNr);
#if defined(__x86_64__)
  f.Add(BPF_JUMP(BPF_JMP | BPF_JGE | BPF_K, 0x40000000u, 0, 1));  // x32 numbers
  f.Return(SECCOMP_RET_KILL_PROCESS);
#endif
  for (long n : {long{SYS_execve}, long{SYS_execveat}}) f.Deny(n, SECCOMP_RET_KILL_PROCESS);
  // clone3 hides its flags in memory: ENOSYS makes the C library fall back to clone.
  f.Deny(SYS_clone3, SECCOMP_RET_ERRNO | ENOSYS);
  const long refused[] = {
#if defined(__x86_64__)
      SYS_fork, SYS_vfork, SYS_open, SYS_creat, SYS_unlink, SYS_rename, SYS_mkdir, SYS_rmdir, SYS_link,
      SYS_symlink, SYS_chmod, SYS_chown, SYS_lchown, SYS_mknod, SYS_utime, SYS_utimes,
#endif
      SYS_socket, SYS_socketpair, SYS_connect, SYS_bind, SYS_listen, SYS_accept, SYS_accept4,
      SYS_ptrace, SYS_process_vm_readv, SYS_process_vm_writev, SYS_kill, SYS_mount, SYS_umount2,
      SYS_pivot_root, SYS_chroot, SYS_unshare, SYS_setns, SYS_setuid, SYS_setgid, SYS_setreuid,
      SYS_setregid, SYS_setresuid, SYS_setresgid, SYS_setgroups, SYS_unlinkat, SYS_renameat,
      SYS_renameat2, SYS_mkdirat, SYS_linkat, SYS_symlinkat, SYS_fchmodat, SYS_fchownat, SYS_fchmod,
      SYS_fchown, SYS_mknodat, SYS_truncate, SYS_utimensat, SYS_setxattr, SYS_lsetxattr,
      SYS_removexattr, SYS_lremovexattr, SYS_init_module, SYS_finit_module, SYS_delete_module,
      SYS_kexec_load, SYS_reboot, SYS_bpf, SYS_perf_event_open, SYS_userfaultfd, SYS_keyctl,
      SYS_add_key, SYS_request_key, SYS_name_to_handle_at, SYS_open_by_handle_at,
  };
  for (long n : refused) f.Deny(n, kRefuse);

  // clone: threads only.
  f.Add(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_clone, 0, 4));
  f.Load(Arg(0));
  f.Add(BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, CLONE_THREAD, 1, 0));
  f.Return(kRefuse);
  f.Return(SECCOMP_RET_ALLOW);
  // tgkill and tkill: only this process's own threads (abort and raise use them).
  f.Load(kNr);
  f.Add(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_tgkill, 0, 4));
  f.Load(Arg(0));
  f.Add(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, self, 1, 0));
  f.Return(kRefuse);
  f.Return(SECCOMP_RET_ALLOW);
  // openat: reading only (writing, creating or truncating is refused).
  f.Load(kNr);
  f.Add(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_openat, 0, 4));
  f.Load(Arg(2));
  f.Add(BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, O_WRONLY | O_RDWR | O_CREAT | O_TRUNC | O_APPEND, 0, 1));
  f.Return(SECCOMP_RET_ERRNO | EACCES);
  f.Return(SECCOMP_RET_ALLOW);
  f.Load(kNr);
  f.Deny(SYS_openat2, SECCOMP_RET_ERRNO | ENOSYS);  // its flags are in memory: fall back to openat
  f.Deny(SYS_tkill, kRefuse);
  f.Return(SECCOMP_RET_ALLOW);

  sock_fprog program{static_cast<unsigned short>(f.code.size()), f.code.data()};
  return prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

}  // namespace OstrelDecoder
