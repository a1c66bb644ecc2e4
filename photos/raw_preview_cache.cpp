/*
 * Answers from the store under the mutex and, on a miss, extracts with the mutex released before
 * locking again to insert. The remaining methods are locked pass-throughs to the store.
 */
#include "photos/raw_preview_cache.h"

#include <utility>

namespace OstrelPhotos {

RawPreviewCache::RawPreviewCache(OstrelImport::SharedCounter thumbnailEpoch, Extractor extract)
    : epoch_(std::move(thumbnailEpoch)), extract_(std::move(extract)) {}

RawPreview RawPreviewCache::GetRawPreview(const std::string& path, const ContentFingerprint& fp,
                                          const std::string& localPath) {
  uint32_t epoch = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // An entry without bytes counts as a miss, so extraction runs.
    if (auto hit = store_.Find(path, fp); hit && hit->Bytes) return {hit->Bytes, hit->Orientation};
    // Taken before extraction starts, so that an advance during it shows up in the IsCurrent check
    // below.
    epoch = epoch_.Current();
  }
  EmbeddedPreview preview = extract_(localPath);
  if (!preview.ok || preview.bytes.empty()) return {};
  const int orientation = preview.orientation >= 1 && preview.orientation <= 8 ? preview.orientation : 1;
  auto bytes = std::make_shared<const std::vector<uint8_t>>(std::move(preview.bytes));
  std::lock_guard<std::mutex> lock(mutex_);
  // The check and Put share one lock hold, so Clear() cannot run between them. The caller still
  // gets its preview; it just isn't stored.
  if (!epoch_.IsCurrent(epoch)) return {bytes, orientation};  // the gallery was cleared meanwhile
  PreviewCacheEntry entry;
  entry.Bytes = bytes;
  entry.Orientation = orientation;
  entry.Fingerprint = fp;
  // Put's return value is used because entry has been moved from.
  const PreviewCacheEntry stored = store_.Put(path, std::move(entry));
  return {stored.Bytes, stored.Orientation};
}

void RawPreviewCache::Remove(const std::string& path) {
  std::lock_guard<std::mutex> lock(mutex_);
  store_.Remove(path);
}

void RawPreviewCache::Clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  store_.Clear();
}

size_t RawPreviewCache::Count() {
  std::lock_guard<std::mutex> lock(mutex_);
  return store_.Count();
}

uint64_t RawPreviewCache::TotalBytes() {
  std::lock_guard<std::mutex> lock(mutex_);
  return store_.TotalBytes();
}

bool RawPreviewCache::Contains(const std::string& path) {
  std::lock_guard<std::mutex> lock(mutex_);
  return store_.Contains(path);
}

}  // namespace OstrelPhotos
