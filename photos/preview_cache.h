#pragma once
// The bounded store behind the raw preview cache and the video still cache: encoded image bytes
// per path, each entry valid for one content fingerprint (size and modification time), evicted
// least recently used first while there are more than 96 entries or more than 96 MiB of bytes.
//
// Not synchronised: each owner guards its store with its own mutex (see raw_preview_cache.h and
// video_still_cache.h). Entries share their bytes read-only, so a caller may keep and decode
// them after the entry is gone.
#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/hashing.h"

namespace OstrelPhotos {

constexpr size_t kPreviewCacheMaxEntries = 96;
constexpr uint64_t kPreviewCacheMaxBytes = 0x6000000;  // 96 MiB

using SharedBytes = std::shared_ptr<const std::vector<uint8_t>>;

struct PreviewCacheEntry {
  SharedBytes Bytes;    // the encoded image; null for a failure mark
  int Orientation = 1;  // EXIF 1-8
  ContentFingerprint Fingerprint;
  bool Failed = false;  // nothing could be made for this version of the file
};

class PreviewLruStore {
 public:
  // The entry for path when it was stored for fp (it becomes the most recently used). An entry
  // stored for another fingerprint is removed and nothing is returned.
  std::optional<PreviewCacheEntry> Find(const std::string& path, const ContentFingerprint& fp);

  // Inserts or replaces the entry of path, makes it the most recently used, then evicts from the
  // least recently used end while over either limit. Returns the entry as stored (still valid
  // for the caller when it was itself evicted at once).
  PreviewCacheEntry Put(const std::string& path, PreviewCacheEntry entry);

  void Remove(const std::string& path);
  void Clear();

  size_t Count() const { return map_.size(); }
  uint64_t TotalBytes() const { return bytes_; }
  bool Contains(const std::string& path) const { return map_.count(path) != 0; }
  // The entry of path whatever its fingerprint, leaving the order alone; null when none.
  const PreviewCacheEntry* Peek(const std::string& path) const {
    auto it = map_.find(path);
    return it == map_.end() ? nullptr : &it->second.entry;
  }

 private:
  struct Slot {
    PreviewCacheEntry entry;
    std::list<std::string>::iterator lru;
  };
  static uint64_t SizeOf(const PreviewCacheEntry& e) { return e.Bytes ? e.Bytes->size() : 0; }
  void Erase(std::unordered_map<std::string, Slot>::iterator it);

  std::list<std::string> lru_;  // least recently used first
  std::unordered_map<std::string, Slot> map_;
  uint64_t bytes_ = 0;
};

}  // namespace OstrelPhotos
