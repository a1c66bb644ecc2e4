#include "platform/device_hash.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "platform/background_hasher.h"
#include "platform/hashing.h"
#include "platform/owned_fd.h"

namespace OstrelImport {

namespace {

constexpr size_t kDeviceChunk = 2 * 1024 * 1024;
constexpr size_t kAlignment = 4096;

// Reads the descriptor from its start to the end through a ring, hashed on a helper thread
// while the next chunk is read. With direct I/O the reads bypass the page cache.
enum class Read { Done, Unsupported, Failed };

Read HashStream(int fd, uint64_t size, bool direct, std::string& hash) {
  BackgroundHasher hasher(kDeviceChunk, size > kDeviceChunk);
  uint64_t offset = 0;
  for (;;) {
    unsigned char* buffer = hasher.NextBuffer();
    const ssize_t got = ::pread(fd, buffer, kDeviceChunk, static_cast<off_t>(offset));
    if (got < 0) {
      if (errno == EINTR) continue;
      // Alignment rules a file system does not meet show up only at the first direct read.
      return direct && errno == EINVAL ? Read::Unsupported : Read::Failed;
    }
    if (got == 0) break;
    hasher.Submit(static_cast<size_t>(got));
    offset += static_cast<uint64_t>(got);
    // A direct read comes short only at the end; any other short read would leave the next
    // offset unaligned.
    if (direct && static_cast<size_t>(got) % kAlignment != 0 && offset != size) return Read::Unsupported;
  }
  hash = hasher.Finish();
  return hash.empty() ? Read::Failed : Read::Done;
}

// Sets or clears O_DIRECT on the descriptor; false when the file system refuses direct I/O.
bool SetDirect(int fd, bool on) {
  const int flags = ::fcntl(fd, F_GETFL);
  return flags >= 0 && ::fcntl(fd, F_SETFL, on ? (flags | O_DIRECT) : (flags & ~O_DIRECT)) == 0;
}

}  // namespace

std::string Sha256OfFileOnDevice(const std::string& path) {
  if (path.empty()) return {};
  // Non-blocking open so that a FIFO or device node cannot hang the caller.
  const OwnedFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (!file.valid()) return {};
  struct stat info {};
  if (::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) return {};
  const auto size = static_cast<uint64_t>(info.st_size);

  // A synced copy has only clean pages, and they all drop. Where a file system quietly serves
  // direct reads through its cache, or has no direct I/O at all, the read then still comes from
  // the device.
  ::posix_fadvise(file.get(), 0, 0, POSIX_FADV_DONTNEED);
  std::string hash;
  // Direct reads go around the cache entirely, also around pages someone maps, and cost far
  // less processor time than filling the cache and copying out of it.
  if (SetDirect(file.get(), true)) {
    switch (HashStream(file.get(), size, true, hash)) {
      case Read::Done: return hash;
      case Read::Failed: return {};
      case Read::Unsupported: break;
    }
    if (!SetDirect(file.get(), false)) return {};
  }
  // Read-ahead streams the dropped pages from the device; a page that stayed cached (someone
  // maps it) is read from the cache, the best a file system without direct I/O offers.
  ::posix_fadvise(file.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
  return HashStream(file.get(), size, false, hash) == Read::Done ? hash : std::string();
}

}  // namespace OstrelImport
