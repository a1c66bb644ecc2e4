/*
 * Carries data between two processes in three ways: sealed memfds, single socket packets with at
 * most one descriptor attached, and direct copies into or out of the peer's memory. For the first,
 * the sender fills and seals a memfd and passes it with a packet; the receiver maps it read-only
 * from the descriptor it got. Direct copies in both directions go through one routine, which
 * spreads large ranges over threads. Nothing is kept between calls.
 */
#include "photos/decode_protocol.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <thread>
#include <vector>

namespace OstrelPhotos {

int SealedMemfd(const uint8_t* data, size_t size) {
  const int fd = memfd_create("ostrel-decode", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (fd < 0) return -1;
  size_t done = 0;
  while (done < size) {
    const ssize_t n = write(fd, data + done, std::min<size_t>(size - done, 1 << 30));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      close(fd);
      return -1;
    }
    done += static_cast<size_t>(n);
  }
  // Sealing has to follow the writes, which F_SEAL_WRITE would refuse; F_SEAL_SEAL then freezes
  // the set of seals itself.
  if (fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

Mapping MapSealed(int fd, size_t size) {
  constexpr int kNeeded = F_SEAL_SHRINK | F_SEAL_WRITE;
  struct stat st {};
  if (fd < 0 || size == 0 || (fcntl(fd, F_GET_SEALS) & kNeeded) != kNeeded || fstat(fd, &st) != 0 ||
      static_cast<uint64_t>(st.st_size) != size) {
    return {};
  }
  // Populated at once: faulting a large picture in page by page costs more than the copy it saves.
  void* p = mmap(nullptr, size, PROT_READ, MAP_SHARED | MAP_POPULATE, fd, 0);
  if (p == MAP_FAILED) return {};
  Mapping m;
  m.Data = static_cast<const uint8_t*>(p);
  m.Size = size;
  // The deleter carries the size because munmap needs it. The descriptor stays the caller's to
  // close, and the mapping outlives that close.
  m.Owner = std::shared_ptr<void>(p, [size](void* q) { munmap(q, size); });
  return m;
}

bool SendPacket(int socket, const void* data, size_t size, int fd) {
  iovec iov{const_cast<void*>(data), size};
  msghdr msg{};
  msg.msg_iov = &iov;
  msg.msg_iovlen = 1;
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
  // The kernel gives the receiver its own duplicate, so the caller still owns fd afterwards,
  // whether or not the send worked.
  if (fd >= 0) {
    msg.msg_control = control;
    msg.msg_controllen = sizeof(control);
    cmsghdr* c = CMSG_FIRSTHDR(&msg);
    c->cmsg_level = SOL_SOCKET;
    c->cmsg_type = SCM_RIGHTS;
    c->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(c), &fd, sizeof(int));
  }
  for (;;) {
    const ssize_t n = sendmsg(socket, &msg, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    return n == static_cast<ssize_t>(size);
  }
}

ssize_t ReceivePacket(int socket, void* data, size_t capacity, int* fd) {
  *fd = -1;
  iovec iov{data, capacity};
  msghdr msg{};
  msg.msg_iov = &iov;
  msg.msg_iovlen = 1;
  // Zeroed so that after a failed recvmsg the loop below meets no SCM_RIGHTS entry.
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * 4)] = {};
  msg.msg_control = control;
  msg.msg_controllen = sizeof(control);
  ssize_t n;
  do {
    // Setting close-on-exec on receipt leaves no moment in which a child spawned by another thread
    // could inherit the descriptor.
    n = recvmsg(socket, &msg, MSG_CMSG_CLOEXEC);
  } while (n < 0 && errno == EINTR);
  for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c != nullptr; c = CMSG_NXTHDR(&msg, c)) {
    if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) continue;
    const size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
    for (size_t i = 0; i < count; ++i) {
      int received = -1;
      std::memcpy(&received, CMSG_DATA(c) + i * sizeof(int), sizeof(int));
      if (*fd < 0) {
        *fd = received;
      } else {
        close(received);  // one fd per message; any more are the peer misbehaving
      }
    }
  }
  // A cut-off message is refused whole, and its descriptor closed here because the caller is told
  // there is none.
  if ((msg.msg_flags & (MSG_TRUNC | MSG_CTRUNC)) != 0) {
    if (*fd >= 0) close(*fd);
    *fd = -1;
    return -1;
  }
  return n;
}

namespace {

// One part, copied in as many calls as the kernel needs (it may return short at a page boundary).
int CopyPart(pid_t pid, uint64_t address, uint8_t* local, size_t size, bool write) {
  size_t done = 0;
  while (done < size) {
    iovec mine{local + done, size - done};
    iovec theirs{reinterpret_cast<void*>(static_cast<uintptr_t>(address + done)), size - done};
    const ssize_t n = write ? process_vm_writev(pid, &mine, 1, &theirs, 1, 0)
                            : process_vm_readv(pid, &mine, 1, &theirs, 1, 0);
    if (n < 0 && errno == EINTR) continue;
    // Returned rather than left in errno, which is per thread and would be lost with a helper.
    if (n < 0) return errno;
    if (n == 0) return EFAULT;
    done += static_cast<size_t>(n);
  }
  return 0;
}

bool CopyPeerMemory(pid_t pid, uint64_t address, uint8_t* local, size_t size, bool write) {
  if (address == 0 || address + size < address) {
    errno = EFAULT;
    return false;
  }
  // The copy is bound by pinning the other process's pages one by one, not by memory speed:
  // a few parts side by side take a fraction of the time of one.
  constexpr size_t kPartBytes = 16u << 20;
  // Below 32 MiB there is one part, 40 MiB gives two, and from 64 MiB on it stays at four.
  const size_t parts = std::clamp<size_t>(size / kPartBytes, 1, 4);
  const size_t part = (size / parts + 4095) & ~size_t{4095};
  std::atomic<int> failure{0};
  std::vector<std::thread> helpers;
  for (size_t k = 1; k < parts; ++k) {
    const size_t begin = std::min(size, k * part), end = std::min(size, (k + 1) * part);
    if (begin >= end) break;
    try {
      // begin and end are captured by value because they go out of scope before the helper
      // finishes.
      helpers.emplace_back([&, begin, end] {
        if (const int e = CopyPart(pid, address + begin, local + begin, end - begin, write)) failure = e;
      });
    } catch (const std::system_error&) {
      // When no thread can be started, the calling thread copies this part itself.
      if (const int e = CopyPart(pid, address + begin, local + begin, end - begin, write)) failure = e;
    }
  }
  if (const int e = CopyPart(pid, address, local, std::min(size, part), write)) failure = e;
  // Helpers use this frame's variables and the caller's buffer, so they must finish before any
  // return.
  for (auto& t : helpers) t.join();
  if (failure != 0) {
    errno = failure;
    return false;
  }
  return true;
}

}  // namespace

// On failure, out may already be partly overwritten; CopyInPlace therefore publishes the pixels
// only after success.
bool ReadPeerMemory(pid_t pid, uint64_t address, uint8_t* out, size_t size) {
  return CopyPeerMemory(pid, address, out, size, false);
}

bool WritePeerMemory(pid_t pid, uint64_t address, const uint8_t* data, size_t size) {
  // process_vm_writev only reads the local side.
  return CopyPeerMemory(pid, address, const_cast<uint8_t*>(data), size, true);
}

}  // namespace OstrelPhotos
