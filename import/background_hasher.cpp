#include "import/background_hasher.h"

#include <system_error>

namespace OstrelImport {

BackgroundHasher::BackgroundHasher(size_t chunkSize, bool useThread)
    : chunkSize_(chunkSize), storage_(chunkSize * (useThread ? kRing : 1)) {
  if (!useThread) return;
  try {
    helper_ = std::thread([this] { Run(); });
  } catch (const std::system_error&) {
    storage_.resize(chunkSize);  // no helper: one buffer, hashed in place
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
  if (!helper_.joinable()) return storage_.data();
  std::unique_lock<std::mutex> lock(mutex_);
  // Buffer n % kRing was last used by chunk n - kRing; it is free once that one is hashed.
  changed_.wait(lock, [&] { return submitted_ < hashed_ + kRing; });
  return storage_.data() + (submitted_ % kRing) * chunkSize_;
}

void BackgroundHasher::Submit(size_t size) {
  if (!helper_.joinable()) {
    if (ok_) ok_ = hasher_.Update(storage_.data(), size);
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
    const bool updated = !ok_ || hasher_.Update(storage_.data() + slot * chunkSize_, size);
    lock.lock();
    if (!updated) ok_ = false;
    ++hashed_;
    changed_.notify_all();
  }
}

}  // namespace OstrelImport
