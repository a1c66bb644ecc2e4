#include "platform/background_hasher.h"

#include <pthread.h>

#include <new>
#include <utility>
#include <system_error>

namespace OstrelImport {

namespace {

constexpr size_t kPage = 4096;

// The last ring a thread used, kept for its next stream: fresh pages for every file would be
// faulted in and zeroed again, which costs about as much as hashing them.
struct CachedRing {
  unsigned char* bytes = nullptr;
  size_t size = 0;
  ~CachedRing() { std::free(bytes); }
};
thread_local CachedRing cachedRing;

size_t RoundToPages(size_t size) { return size == 0 ? kPage : (size + kPage - 1) / kPage * kPage; }

unsigned char* PageAlignedBytes(size_t size) {
  size = RoundToPages(size);
  if (cachedRing.bytes != nullptr && cachedRing.size == size) {
    cachedRing.size = 0;
    return std::exchange(cachedRing.bytes, nullptr);
  }
  void* bytes = std::aligned_alloc(kPage, size);
  if (bytes == nullptr) throw std::bad_alloc();
  return static_cast<unsigned char*>(bytes);
}

}  // namespace

void BackgroundHasher::FreeStorage::operator()(unsigned char* bytes) const {
  if (cachedRing.bytes == nullptr) {
    cachedRing.bytes = bytes;
    cachedRing.size = size;
  } else {
    std::free(bytes);
  }
}

BackgroundHasher::BackgroundHasher(size_t chunkSize, bool useThread)
    : chunkSize_(chunkSize),
      storage_(PageAlignedBytes(chunkSize * (useThread ? kRing : 1)),
               FreeStorage{RoundToPages(chunkSize * (useThread ? kRing : 1))}) {
  if (!useThread) return;
  try {
    helper_ = std::thread([this] {
      ::pthread_setname_np(::pthread_self(), "ostrel-hash");
      Run();
    });
  } catch (const std::system_error&) {
    // No helper: the first buffer of the ring, hashed in place.
  }
}

BackgroundHasher::~BackgroundHasher() {
  if (!helper_.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    closing_ = true;
  }
  changed_.notify_all();
  helper_.join();
}

unsigned char* BackgroundHasher::NextBuffer() {
  if (!helper_.joinable()) return storage_.get();
  std::unique_lock<std::mutex> lock(mutex_);
  // Buffer n % kRing was last used by chunk n - kRing; it is free once that one is hashed.
  changed_.wait(lock, [&] { return submitted_ < hashed_ + kRing; });
  return storage_.get() + (submitted_ % kRing) * chunkSize_;
}

void BackgroundHasher::Submit(size_t size) {
  if (!helper_.joinable()) {
    if (ok_) ok_ = hasher_.Update(storage_.get(), size);
    return;
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    sizes_[submitted_ % kRing] = size;
    ++submitted_;
  }
  changed_.notify_all();
}

std::string BackgroundHasher::Finish() {
  if (helper_.joinable()) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return hashed_ == submitted_; });
  }
  return ok_ ? hasher_.Finish() : std::string();
}

void BackgroundHasher::Run() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    changed_.wait(lock, [&] { return closing_ || hashed_ < submitted_; });
    if (closing_) return;  // abandoned: what is left is not wanted
    const size_t slot = hashed_ % kRing;
    const size_t size = sizes_[slot];
    lock.unlock();
    // Only this thread touches the hasher until Finish has seen every chunk hashed.
    const bool updated = !ok_ || hasher_.Update(storage_.get() + slot * chunkSize_, size);
    lock.lock();
    if (!updated) ok_ = false;
    ++hashed_;
    changed_.notify_all();
  }
}

}  // namespace OstrelImport
