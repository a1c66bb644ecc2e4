#pragma once
// The raw preview cache: the picture of each raw or HEIF file recently shown (a raw file's largest
// embedded JPEG, a HEIF file's decoded picture as JPEG; photo_reader.h), so tiles and the large
// preview never read the file twice while it is cached. Bounded and
// fingerprinted as preview_cache.h says.
//
// A result is cached only when the thumbnail epoch (the window's counter advanced when the
// gallery is cleared, a scan starts, an import starts or the window closes) is the same after
// extraction as before it, so a gallery that was cleared meanwhile never gets entries back from
// the old one. Failures (no preview, an empty one, a read error) are never cached: the next call
// tries again.
//
// Threads: every member is safe to call from any thread. Extraction runs outside the mutex, so
// two calls missing on the same path at once may both extract; the later insert wins.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "photos/embedded_preview.h"
#include "photos/photo_reader.h"
#include "photos/preview_cache.h"
#include "platform/shared_counter.h"

namespace OstrelPhotos {

struct RawPreview {
  SharedBytes Bytes;    // null when the file has no usable embedded JPEG
  int Orientation = 1;  // EXIF 1-8 of the raw file; 1 with no bytes
};

class RawPreviewCache {
 public:
  // Reads a raw file's embedded preview; tests pass their own to count or pause extraction.
  using Extractor = std::function<EmbeddedPreview(const std::string& localPath)>;

  explicit RawPreviewCache(OstrelImport::SharedCounter thumbnailEpoch, Extractor extract = ExtractPhotoPreview);

  // The preview of the raw file known as path (the gallery's item path, also a device
  // pseudo-path) in the version fp, read from localPath on a miss (the same path for a local
  // file; the leased local copy for a device file). Blocking on a miss.
  RawPreview GetRawPreview(const std::string& path, const ContentFingerprint& fp, const std::string& localPath);

  // Forgets one path (its file changed) or everything (the gallery was cleared).
  void Remove(const std::string& path);
  void Clear();

  size_t Count();
  uint64_t TotalBytes();
  bool Contains(const std::string& path);

 private:
  OstrelImport::SharedCounter epoch_;
  Extractor extract_;
  std::mutex mutex_;
  PreviewLruStore store_;
};

}  // namespace OstrelPhotos
