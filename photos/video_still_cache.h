#pragma once
// The video still cache and its load queue: one still picture per video, made once however many
// tiles wait for it, at most two made at a time.
//
// The store is bounded and fingerprinted as preview_cache.h says. A video for which no still
// could be made gets a failure mark: later requests for that version of the file answer
// "no still" at once, until the gallery is cleared (Clear) or the file changes.
//
// Each path has a waiting list of tile requests (decode width, fingerprint, thumbnail epoch). A
// path with waiters is either queued or being made. When a still is finished it is stored only
// if the thumbnail epoch has not moved since its load started; the waiters of the current epoch
// and the same fingerprint are handed back to be served, stale waiters are dropped.
//
// This class decides, the caller does the work: Request and Finish return the loads to start
// now (each must be answered by exactly one Finish, also when it fails or is abandoned).
//
// Threads: one mutex guards the store, the waiting lists, the queue and the in-flight map; every
// member may be called from any thread. Results are applied by the caller after the call
// returns, never under the mutex.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "photos/preview_cache.h"
#include "platform/shared_counter.h"

namespace OstrelPhotos {

constexpr size_t kMaxVideoStillLoads = 2;

struct VideoStillWaiter {
  int DecodeWidth = 0;
  ContentFingerprint Fingerprint;
  uint32_t Epoch = 0;
  friend bool operator==(const VideoStillWaiter&, const VideoStillWaiter&) = default;
};

// One still to make: the video's path and version, and the thumbnail epoch it was started in.
struct VideoStillLoad {
  std::string Path;
  ContentFingerprint Fingerprint;
  uint32_t Epoch = 0;
};

class VideoStillCache {
 public:
  explicit VideoStillCache(OstrelImport::SharedCounter thumbnailEpoch);

  enum class Answer {
    Ready,    // Bytes holds the still
    NoStill,  // the failure mark: nothing will come for this version of the file
    Waiting,  // the waiter is on the path's list; Finish will hand it back
  };
  struct RequestResult {
    Answer State = Answer::Waiting;
    SharedBytes Bytes;
    std::vector<VideoStillLoad> Start;
  };
  // A tile wants the still of path (version fp) at waiter.DecodeWidth. A cached entry of
  // another version is dropped first.
  RequestResult Request(const std::string& path, const VideoStillWaiter& waiter);

  struct FinishResult {
    SharedBytes Bytes;                      // the still (null when none was made)
    std::vector<VideoStillWaiter> Serve;    // waiters to give it to (only when Bytes is set)
    std::vector<VideoStillLoad> Start;      // loads to start next
  };
  // A load ended; still is null or empty when no still could be made.
  FinishResult Finish(const VideoStillLoad& load, SharedBytes still);

  // The cached still of path's version fp, without waiting (null on a miss or a failure mark).
  SharedBytes Cached(const std::string& path, const ContentFingerprint& fp);

  // Queued paths (not yet started) are dropped with their waiters; loads in flight go on.
  void DropPending();
  // The gallery was cleared: empties the store, the waiting lists and the queue. Loads in flight
  // still finish through Finish (their results are no longer stored).
  void Clear();

  size_t InFlight();
  size_t Queued();
  size_t Count();
  uint64_t TotalBytes();
  bool HasFailureMark(const std::string& path);

 private:
  // The caller holds mutex_.
  std::vector<VideoStillLoad> Pump();

  OstrelImport::SharedCounter epoch_;
  std::mutex mutex_;
  PreviewLruStore store_;
  std::unordered_map<std::string, std::vector<VideoStillWaiter>> waiting_;
  std::deque<VideoStillLoad> queue_;
  std::unordered_map<std::string, uint32_t> inFlight_;  // path -> epoch its load started in
};

}  // namespace OstrelPhotos
