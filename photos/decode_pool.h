#pragma once
// Pictures from untrusted files decoded in a pool of sandboxed worker processes (the program
// ostrel-decoder, installed beside ostrel), so that no file on a card can take the window down.
//
// Workers start on first use, up to the pool's size, and are reused across files. Each runs
// DecodeForRequest (photos/decode_request.h) under limits the kernel enforces: an address-space
// cap, a processor-time cap per request, no new privileges, and a seccomp filter that refuses
// new processes, sockets, and opening files for writing. Pixels and bytes cross in sealed
// memfds, a large picture by a copy out of the worker's memory, and a request's bytes by a write
// into the worker's input buffer where the system allows both (photos/decode_protocol.h);
// answers are checked like any outside input.
//
// Full-size pictures reuse memory that is already faulted in, on both sides: the worker decodes
// into the buffer of its last large picture, and full-size requests go to that worker while it
// is idle; the window copies into the buffer of an earlier large picture once every user of that
// picture has dropped it (never sooner, and never one whose copy failed). Spare pages are marked
// MADV_FREE, so memory pressure can still take them.
//
// A worker that crashes, exceeds a limit or does not answer within the timeout is killed and
// replaced by the next request; the request answers CannotShow and its key (the item's path; an
// empty key marks nothing) is marked for the life of the pool, so the same file is not tried again and cannot stall the
// queue twice. When the worker program cannot be started, the pool decodes in the calling
// process instead (the bounded decoders still apply) and says so once in the log.
//
// Threads: Decode may be called from any number of threads at once; at most `workers` decodes
// run at a time, the others wait for a free worker. Destroying the pool kills its workers; no
// Decode may be running then.
#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "photos/decode_request.h"

namespace OstrelPhotos {

struct AnswerHeader;  // photos/decode_protocol.h
struct SpareMemory;   // photos/decode_pool.cpp

struct DecodeLimits {
  uint64_t AddressSpaceBytes = 2ull << 30;  // kMaxDecodeBytes plus the libraries and threads
  int CpuSecondsPerRequest = 15;
  int AnswerTimeoutMs = 20000;  // wall time: a worker blocked on a slow card is given up on too
};

// BGRA pixels in a worker's memfd, mapped read-only; valid while Owner lives.
struct SharedPixels {
  uint32_t Width = 0;
  uint32_t Height = 0;
  const uint8_t* Data = nullptr;  // Width × Height × 4 bytes, stride Width × 4
  std::shared_ptr<void> Owner;
};

struct PoolAnswer {
  DecodeResult Result = DecodeResult::NoPicture;
  SharedPixels Pixels;
  VisualHash Hash = 0;
  std::vector<uint8_t> Still;  // VideoStill; PreviewBytes: a JPEG stream (FF D8 FF), at most kMaxPreviewBytes
  int Orientation = 1;         // PreviewBytes: EXIF 1-8
  ExifValues Metadata;         // Metadata
};

class DecodePool {
 public:
  // program: the worker's path; empty or missing → in-process decoding.
  DecodePool(std::string program, unsigned workers, DecodeLimits limits = {});
  ~DecodePool();
  DecodePool(const DecodePool&) = delete;
  DecodePool& operator=(const DecodePool&) = delete;

  PoolAnswer Decode(const DecodeRequest& request, const std::string& key);

  bool Isolated() const { return isolated_; }
  bool Marked(const std::string& key) const;
  // Tests and the benchmark: workers started so far, and the ids of those alive now.
  int WorkersStarted() const;
  std::vector<pid_t> WorkerPids() const;

 private:
  struct Worker {
    pid_t Pid = -1;
    int Socket = -1;
    bool Warm = false;  // it answered its last picture in place and kept that buffer for the next
    uint64_t InputAddress = 0;  // where its last answer said the next request's bytes may be written
    uint64_t InputCapacity = 0;
    const volatile uint64_t* Taken = nullptr;  // the page it counts its taken requests on
    uint64_t Sent = 0;                          // requests sent to it (releases not counted)
  };
  bool Start(Worker& worker);
  void Stop(Worker& worker);
  PoolAnswer Ask(Worker& worker, const DecodeRequest& request, bool& workerLost, bool& retry);
  // True when a lost worker never took its last request off the socket.
  static bool NeverTookIt(const Worker& worker);
  bool CopyInPlace(Worker& worker, const AnswerHeader& answer, PoolAnswer& out, bool& retry);
  bool WriteBytesInPlace(Worker& worker, const std::vector<uint8_t>& bytes);

  const std::string program_;
  const unsigned size_;
  const DecodeLimits limits_;
  bool isolated_ = false;
  std::atomic<bool> inPlace_{true};  // large pictures may be copied out of the worker's memory
  std::atomic<bool> bytesInPlace_{true};  // a request's bytes may be written into the worker's
  mutable std::mutex mutex_;
  std::condition_variable freed_;
  std::vector<Worker> idle_;
  std::vector<pid_t> busy_;
  unsigned running_ = 0;  // workers handed out
  int started_ = 0;
  std::set<std::string> marked_;
  // The last large picture's destination, back from its last user, for the next one to be copied
  // into; shared with the pictures' owners, so it outlives the pool while any is still drawn.
  std::shared_ptr<SpareMemory> spare_;
};

// Pixels copied out of the pool's answer (for engine callers that want a BgraImage).
BgraImage CopyPixels(const SharedPixels& pixels);

}  // namespace OstrelPhotos
