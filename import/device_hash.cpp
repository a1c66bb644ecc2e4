#include "import/device_hash.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include "import/hashing.h"

namespace OstrelImport {

namespace {

// Large requests, two of them in flight, keep the device busy while the chunks are hashed.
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

struct FreeBytes {
  void operator()(unsigned char* bytes) const { std::free(bytes); }
};
using Storage = std::unique_ptr<unsigned char, FreeBytes>;

Storage& CachedStorage() {
  static thread_local Storage cached;
  return cached;
}

// Direct reads wait for the device one request at a time, so two threads read alternate chunks
// into a ring while the caller hashes the chunks in order: one request is always in flight.
class TwoReaderRing {
 public:
  TwoReaderRing(int fd, uint64_t size) : fd_(fd), size_(size) {
    // The ring is kept for the thread's next file: fresh pages would be faulted in and zeroed
    // for every file, which costs about as much as reading them.
    storage_ = std::move(CachedStorage());
    if (!storage_) {
      void* bytes = std::aligned_alloc(kAlignment, kSlots * kDeviceChunk);
      if (bytes == nullptr) throw std::bad_alloc();
      storage_.reset(static_cast<unsigned char*>(bytes));
    }
    try {
      for (int r = 0; r < 2; ++r) readers_[r] = std::thread([this, r] { Read(r); });
    } catch (...) {
      StopReaders();
      CachedStorage() = std::move(storage_);
      throw;
    }
  }
  ~TwoReaderRing() {
    StopReaders();
    CachedStorage() = std::move(storage_);
  }

  DirectRead Hash(std::string& hash) {
    Sha256Hasher hasher;
    for (uint64_t k = 0;; ++k) {
      ssize_t got = 0;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return readUpTo_[k % kSlots] == k + 1; });
        got = sizes_[k % kSlots];
      }
      if (got < 0) return got == -EINVAL ? DirectRead::Unsupported : DirectRead::Failed;
      const uint64_t offset = k * kDeviceChunk;
      if (got > 0 && !hasher.Update(Slot(k), static_cast<size_t>(got))) return DirectRead::Failed;
      if (static_cast<size_t>(got) < kDeviceChunk) {
        // Only the end of the file may come short.
        if (offset + static_cast<uint64_t>(got) != size_) return DirectRead::Unsupported;
        break;
      }
      {
        std::lock_guard<std::mutex> lock(mutex_);
        hashed_ = k + 1;
      }
      changed_.notify_all();
    }
    hash = hasher.Finish();
    return hash.empty() ? DirectRead::Failed : DirectRead::Done;
  }

 private:
  static constexpr uint64_t kSlots = 4;

  void StopReaders() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    changed_.notify_all();
    for (std::thread& reader : readers_) {
      if (reader.joinable()) reader.join();
    }
  }
  unsigned char* Slot(uint64_t k) { return storage_.get() + (k % kSlots) * kDeviceChunk; }

  void Read(int reader) {
    for (uint64_t k = static_cast<uint64_t>(reader);; k += 2) {
      {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return stop_ || k < hashed_ + kSlots; });
        if (stop_) return;
      }
      ssize_t got;
      do {
        got = ::pread(fd_, Slot(k), kDeviceChunk, static_cast<off_t>(k * kDeviceChunk));
      } while (got < 0 && errno == EINTR);
      if (got < 0) got = -errno;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        sizes_[k % kSlots] = got;
        readUpTo_[k % kSlots] = k + 1;
      }
      changed_.notify_all();
      if (got < static_cast<ssize_t>(kDeviceChunk)) return;  // the end, or an error
    }
  }


  const int fd_;
  const uint64_t size_;
  Storage storage_;
  std::mutex mutex_;
  std::condition_variable changed_;
  ssize_t sizes_[kSlots] = {};
  uint64_t readUpTo_[kSlots] = {};  // per slot: 1 + the chunk it holds, once read
  uint64_t hashed_ = 0;
  bool stop_ = false;
  std::thread readers_[2];
};

DirectRead HashDirect(const std::string& path, std::string& hash) {
  Descriptor file;
  // Non-blocking open so that a FIFO or device node cannot hang the caller.
  file.fd = ::open(path.c_str(), O_RDONLY | O_DIRECT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (file.fd < 0) return errno == EINVAL ? DirectRead::Unsupported : DirectRead::Failed;
  struct stat info {};
  if (::fstat(file.fd, &info) != 0 || !S_ISREG(info.st_mode)) return DirectRead::Failed;
  try {
    TwoReaderRing ring(file.fd, static_cast<uint64_t>(info.st_size));
    return ring.Hash(hash);
  } catch (const std::system_error&) {
    return DirectRead::Unsupported;  // no threads to be had: the plain way
  }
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
