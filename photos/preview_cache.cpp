/*
 * Keeps a hash map of entries and a list of paths in step: each slot holds the iterator of its own
 * list node, so a hit or an eviction reaches that node without a search. bytes_ is adjusted on
 * insert, replace and erase, and Put trims from the front.
 */
#include "photos/preview_cache.h"

namespace OstrelPhotos {

std::optional<PreviewCacheEntry> PreviewLruStore::Find(const std::string& path, const ContentFingerprint& fp) {
  auto it = map_.find(path);
  if (it == map_.end()) return std::nullopt;
  if (!(it->second.entry.Fingerprint == fp)) {
    Erase(it);
    return std::nullopt;
  }
  lru_.splice(lru_.end(), lru_, it->second.lru);
  return it->second.entry;
}

PreviewCacheEntry PreviewLruStore::Put(const std::string& path, PreviewCacheEntry entry) {
  // Copied before the move below, because the loop at the end can evict the very entry just
  // inserted.
  PreviewCacheEntry stored = entry;
  auto it = map_.find(path);
  if (it != map_.end()) {
    bytes_ -= SizeOf(it->second.entry);
    it->second.entry = std::move(entry);
    lru_.splice(lru_.end(), lru_, it->second.lru);
  } else {
    lru_.push_back(path);
    it = map_.emplace(path, Slot{std::move(entry), std::prev(lru_.end())}).first;
  }
  bytes_ += SizeOf(it->second.entry);
  // An entry bigger than the byte limit pushes out the others and then itself, leaving the store
  // empty.
  while (!lru_.empty() && (map_.size() > kPreviewCacheMaxEntries || bytes_ > kPreviewCacheMaxBytes)) {
    Erase(map_.find(lru_.front()));
  }
  return stored;
}

void PreviewLruStore::Remove(const std::string& path) {
  auto it = map_.find(path);
  if (it != map_.end()) Erase(it);
}

void PreviewLruStore::Clear() {
  map_.clear();
  lru_.clear();
  bytes_ = 0;
}

void PreviewLruStore::Erase(std::unordered_map<std::string, Slot>::iterator it) {
  bytes_ -= SizeOf(it->second.entry);
  lru_.erase(it->second.lru);
  map_.erase(it);
}

}  // namespace OstrelPhotos
