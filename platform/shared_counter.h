#pragma once
// Handles to an atomic counter or flag that an owner shares with the background jobs it starts.
// A job captures the handle by value, so it can read (or set) the value after the owner is gone;
// copies of one handle see the same value. Safe for concurrent use by multiple threads.
#include <atomic>
#include <cstdint>
#include <memory>

namespace OstrelImport {

// Tells a stale asynchronous result from a current one: stamp a request with Current() (or the
// value Advance() returns), and drop its result when IsCurrent(stamp) no longer holds.
class SharedCounter {
 public:
  SharedCounter() : value_(std::make_shared<std::atomic<uint32_t>>(0)) {}
  uint32_t Current() const { return value_->load(); }
  // Advances the counter and returns the new value.
  uint32_t Advance() const { return value_->fetch_add(1) + 1; }
  bool IsCurrent(uint32_t stamp) const { return value_->load() == stamp; }

 private:
  std::shared_ptr<std::atomic<uint32_t>> value_;
};

// A cancel flag: set by one thread, read by others.
class SharedFlag {
 public:
  SharedFlag() : value_(std::make_shared<std::atomic<bool>>(false)) {}
  bool IsSet() const { return value_->load(); }
  void Set(bool on = true) const { value_->store(on); }
  // The flag itself, for engine calls that take a std::atomic<bool>&; valid while a handle lives.
  std::atomic<bool>& Atomic() const { return *value_; }

 private:
  std::shared_ptr<std::atomic<bool>> value_;
};

}  // namespace OstrelImport
