#pragma once
// SHA-256 of a stream that is hashed on a helper thread while its caller goes on with the same
// bytes (a copy writes a chunk while the chunk before it is hashed), so hashing does not add to
// the copy's time. The caller fills buffers from a small ring in order and hands each one over;
// a buffer comes back only once it is hashed. Without a helper thread (none could be started,
// or the stream is small) every chunk is hashed at once, on the caller's thread.
#include <condition_variable>
#include <cstddef>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/hashing.h"

namespace OstrelImport {

class BackgroundHasher {
 public:
  // chunkSize: the size of each buffer; useThread: hash on a helper thread when one can be had.
  // With a chunk size that is a multiple of 4096, every buffer starts on a page boundary (as
  // direct I/O needs). Throws std::bad_alloc when the buffers cannot be had.
  BackgroundHasher(size_t chunkSize, bool useThread);
  ~BackgroundHasher();  // stops the helper, whatever it had left
  BackgroundHasher(const BackgroundHasher&) = delete;
  BackgroundHasher& operator=(const BackgroundHasher&) = delete;

  size_t ChunkSize() const { return chunkSize_; }

  // The buffer for the next chunk; waits while the helper still hashes the chunk it held last.
  unsigned char* NextBuffer();
  // Hands over the buffer last given by NextBuffer with size bytes in it. The caller may keep
  // reading it (to write it out) until its next call of NextBuffer.
  void Submit(size_t size);
  // Waits for every chunk and gives the 64-digit hash; empty when hashing failed.
  std::string Finish();

 private:
  static constexpr size_t kRing = 4;
  void Run();

  struct FreeStorage {
    size_t size = 0;
    void operator()(unsigned char* bytes) const;  // kept for this thread's next stream
  };

  const size_t chunkSize_;
  std::unique_ptr<unsigned char, FreeStorage> storage_;  // page-aligned, so direct I/O can fill it
  Sha256Hasher hasher_;
  bool ok_ = true;

  std::mutex mutex_;
  std::condition_variable changed_;
  size_t sizes_[kRing] = {};
  size_t submitted_ = 0;  // chunks handed over
  size_t hashed_ = 0;     // chunks the helper is done with
  bool closing_ = false;
  std::thread helper_;
};

}  // namespace OstrelImport
