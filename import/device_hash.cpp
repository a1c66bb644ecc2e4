#include "import/device_hash.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "import/background_hasher.h"
#include "import/hashing.h"

namespace OstrelImport {

namespace {

// Large requests keep the device busy between the hashing of two chunks.
constexpr size_t kDeviceChunk = 2 * 1024 * 1024;
constexpr size_t kAlignment = 4096;

struct Descriptor {
  int fd = -1;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
};

// Through the page cache, once the file's cached pages are dropped (clean pages only: a copy
// that was synced has no other kind).
std::string HashThroughDroppedCache(const std::string& path) {
  Descriptor file;
  file.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (file.fd >= 0) ::posix_fadvise(file.fd, 0, 0, POSIX_FADV_DONTNEED);
  return Sha256OfFile(path);
}

enum class DirectRead { Done, Unsupported, Failed };

DirectRead HashDirect(const std::string& path, std::string& hash) {
  Descriptor file;
  // Non-blocking open so that a FIFO or device node cannot hang the caller.
  file.fd = ::open(path.c_str(), O_RDONLY | O_DIRECT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (file.fd < 0) return errno == EINVAL ? DirectRead::Unsupported : DirectRead::Failed;
  struct stat info {};
  if (::fstat(file.fd, &info) != 0 || !S_ISREG(info.st_mode)) return DirectRead::Failed;
  const auto size = static_cast<uint64_t>(info.st_size);
  BackgroundHasher hasher(kDeviceChunk, size > kDeviceChunk);
  for (;;) {
    unsigned char* buffer = hasher.NextBuffer();
    const ssize_t got = ::read(file.fd, buffer, kDeviceChunk);
    if (got < 0) {
      if (errno == EINTR) continue;
      // Alignment rules this file system does not meet show up only now.
      return errno == EINVAL ? DirectRead::Unsupported : DirectRead::Failed;
    }
    if (got == 0) break;
    hasher.Submit(static_cast<size_t>(got));
    // Only the end of the file gives a short read; an unaligned offset after one would be
    // refused by the next read (EINVAL above) rather than misread.
    if (static_cast<size_t>(got) % kAlignment != 0 && ::lseek(file.fd, 0, SEEK_CUR) != info.st_size) {
      return DirectRead::Unsupported;
    }
  }
  hash = hasher.Finish();
  return hash.empty() ? DirectRead::Failed : DirectRead::Done;
}

}  // namespace

std::string Sha256OfFileOnDevice(const std::string& path) {
  if (path.empty()) return {};
  std::string hash;
  switch (HashDirect(path, hash)) {
    case DirectRead::Done: return hash;
    case DirectRead::Unsupported: return HashThroughDroppedCache(path);
    case DirectRead::Failed: break;
  }
  return {};
}

}  // namespace OstrelImport
