/*
 * Decides which stills to make and which tiles receive them; the decoding is left to the caller.
 * Request answers from the store or lists the tile as a waiter, Pump turns queued paths into
 * loads, and Finish stores the outcome, sorts the waiters and pumps again. The epoch counter links
 * the steps: each load is stamped with it on starting, and the stamp later decides whether the
 * result may be stored.
 */
#include "photos/video_still_cache.h"

#include <algorithm>
#include <utility>

namespace OstrelPhotos {

VideoStillCache::VideoStillCache(OstrelImport::SharedCounter thumbnailEpoch) : epoch_(std::move(thumbnailEpoch)) {}

VideoStillCache::RequestResult VideoStillCache::Request(const std::string& path, const VideoStillWaiter& waiter) {
  std::lock_guard<std::mutex> lock(mutex_);
  RequestResult result;
  if (auto hit = store_.Find(path, waiter.Fingerprint)) {
    result.State = hit->Failed || !hit->Bytes ? Answer::NoStill : Answer::Ready;
    result.Bytes = hit->Failed ? nullptr : hit->Bytes;
    return result;
  }
  auto& waiters = waiting_[path];
  // Only a path's first waiter queues it. If a load is already in flight, as can happen after
  // Clear, nothing is queued: Finish will find this waiter and serve it or queue the path again.
  const bool first = waiters.empty();
  if (std::find(waiters.begin(), waiters.end(), waiter) == waiters.end()) waiters.push_back(waiter);
  if (first && inFlight_.count(path) == 0) {
    queue_.push_back({path, waiter.Fingerprint, 0});
    result.Start = Pump();
  }
  return result;
}

VideoStillCache::FinishResult VideoStillCache::Finish(const VideoStillLoad& load, SharedBytes still) {
  std::lock_guard<std::mutex> lock(mutex_);
  FinishResult result;
  if (still && still->empty()) still = nullptr;
  const uint32_t now = epoch_.Current();
  if (load.Epoch == now) {
    PreviewCacheEntry entry;
    entry.Bytes = still;
    entry.Fingerprint = load.Fingerprint;
    entry.Failed = !still;
    store_.Put(load.Path, std::move(entry));
  }
  // Must precede the Pump below: it frees the slot, and Pump discards an entry whose path is still
  // in flight, which would strand waiters queued again here.
  inFlight_.erase(load.Path);

  auto it = waiting_.find(load.Path);
  if (it != waiting_.end()) {
    std::vector<VideoStillWaiter> left;
    for (const VideoStillWaiter& w : it->second) {
      if (w.Epoch != now) continue;  // a tile of a gallery that is gone
      if (still && w.Fingerprint == load.Fingerprint) {
        result.Serve.push_back(w);
      } else if (!(load.Epoch == now && w.Fingerprint == load.Fingerprint)) {
        // Not answered by this load: it was started for an older gallery or another version of
        // the file, so these waiters get an attempt of their own.
        left.push_back(w);
      }
    }
    if (left.empty()) {
      waiting_.erase(it);
    } else {
      // One entry stands for the whole list. It carries the first waiter's fingerprint; waiters
      // for another version stay listed until a later Finish queues them. Pump replaces the 0 with
      // the epoch at the actual start.
      queue_.push_back({load.Path, left.front().Fingerprint, 0});
      it->second = std::move(left);
    }
  }
  if (still) result.Bytes = std::move(still);
  result.Start = Pump();
  return result;
}

std::vector<VideoStillLoad> VideoStillCache::Pump() {
  std::vector<VideoStillLoad> start;
  while (inFlight_.size() < kMaxVideoStillLoads && !queue_.empty()) {
    VideoStillLoad load = std::move(queue_.front());
    queue_.pop_front();
    auto w = waiting_.find(load.Path);
    if (w == waiting_.end() || w->second.empty() || inFlight_.count(load.Path) != 0) continue;
    load.Epoch = epoch_.Current();
    inFlight_[load.Path] = load.Epoch;
    start.push_back(std::move(load));
  }
  return start;
}

SharedBytes VideoStillCache::Cached(const std::string& path, const ContentFingerprint& fp) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto hit = store_.Find(path, fp);
  return hit && !hit->Failed ? hit->Bytes : nullptr;
}

void VideoStillCache::DropPending() {
  std::lock_guard<std::mutex> lock(mutex_);
  for (const VideoStillLoad& load : queue_) {
    // Waiters of a path in flight are kept, because that load's Finish still answers them or
    // queues them again.
    if (inFlight_.count(load.Path) == 0) waiting_.erase(load.Path);
  }
  queue_.clear();
}

void VideoStillCache::Clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  // inFlight_ stays as it is: running loads hold their slots until Finish, so the limit on
  // simultaneous loads also holds across a clear.
  store_.Clear();
  waiting_.clear();
  queue_.clear();
}

size_t VideoStillCache::InFlight() {
  std::lock_guard<std::mutex> lock(mutex_);
  return inFlight_.size();
}

size_t VideoStillCache::Queued() {
  std::lock_guard<std::mutex> lock(mutex_);
  return queue_.size();
}

size_t VideoStillCache::Count() {
  std::lock_guard<std::mutex> lock(mutex_);
  return store_.Count();
}

uint64_t VideoStillCache::TotalBytes() {
  std::lock_guard<std::mutex> lock(mutex_);
  return store_.TotalBytes();
}

bool VideoStillCache::HasFailureMark(const std::string& path) {
  std::lock_guard<std::mutex> lock(mutex_);
  const PreviewCacheEntry* entry = store_.Peek(path);
  return entry != nullptr && entry->Failed;
}

}  // namespace OstrelPhotos
