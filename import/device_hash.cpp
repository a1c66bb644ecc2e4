#include "import/device_hash.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <vector>

#include "import/background_hasher.h"
#include "import/hashing.h"
#include "platform/owned_fd.h"

namespace OstrelImport {

namespace {

constexpr size_t kDeviceChunk = 2 * 1024 * 1024;
constexpr size_t kAlignment = 4096;

// True when none of the file's pages is in the page cache. Pages that someone maps or locks
// survive POSIX_FADV_DONTNEED, and a read through the cache would then see them rather than
// the medium.
bool NothingCached(int fd, uint64_t size) {
  if (size == 0) return true;
  void* map = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
  if (map == MAP_FAILED) return false;
  const long page = ::sysconf(_SC_PAGESIZE);
  std::vector<unsigned char> resident((size + static_cast<uint64_t>(page) - 1) / static_cast<uint64_t>(page));
  const bool known = ::mincore(map, size, resident.data()) == 0;
  ::munmap(map, size);
  if (!known) return false;
  for (const unsigned char flags : resident) {
    if ((flags & 1) != 0) return false;
  }
  return true;
}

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

}  // namespace

std::string Sha256OfFileOnDevice(const std::string& path) {
  if (path.empty()) return {};
  // Non-blocking open so that a FIFO or device node cannot hang the caller.
  const OwnedFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (!file.valid()) return {};
  struct stat info {};
  if (::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) return {};
  const auto size = static_cast<uint64_t>(info.st_size);

  // Normally every page drops (a synced copy has only clean ones) and the kernel's read-ahead
  // then streams the file from the device.
  ::posix_fadvise(file.get(), 0, 0, POSIX_FADV_DONTNEED);
  std::string hash;
  if (NothingCached(file.get(), size)) {
    ::posix_fadvise(file.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
    return HashStream(file.get(), size, false, hash) == Read::Done ? hash : std::string();
  }
  // Some page stayed: read around the cache where the file system allows it.
  const OwnedFd direct(::open(path.c_str(), O_RDONLY | O_DIRECT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (direct.valid()) {
    switch (HashStream(direct.get(), size, true, hash)) {
      case Read::Done: return hash;
      case Read::Failed: return {};
      case Read::Unsupported: break;
    }
  } else if (errno != EINVAL) {
    return {};
  }
  // No way around the cache here: the best this file system offers.
  return HashStream(file.get(), size, false, hash) == Read::Done ? hash : std::string();
}

}  // namespace OstrelImport
