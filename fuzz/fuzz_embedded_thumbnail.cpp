#include "fuzz/fuzz_file.h"
#include "photos/embedded_thumbnail.h"

// Every listed picture lies inside the file, and the smallest covering one decodes (or not)
// within the bounds, for a tile of 108 and for a 296-pixel one.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = FuzzFilePath(data, size);
  const OstrelPhotos::EmbeddedPictures found = OstrelPhotos::ListFileThumbnails(path);
  for (const OstrelPhotos::EmbeddedPicture& p : found.pictures) {
    if (p.length == 0 || p.offset > size || p.length > size - p.offset || p.width == 0 || p.height == 0) {
      __builtin_trap();
    }
  }
  if (found.orientation < 1 || found.orientation > 8) __builtin_trap();
  for (const int width : {108, 296}) {
    const auto chosen = OstrelPhotos::SmallestCovering(found.pictures, width);
    if (!chosen) continue;
    const OstrelPhotos::DecodeOutcome outcome =
        OstrelPhotos::DecodeEmbeddedPicture(path, *chosen, found.orientation, width);
    if (outcome.status == OstrelPhotos::DecodeStatus::Decoded &&
        outcome.image.pixels.size() != static_cast<size_t>(outcome.image.width) * outcome.image.height * 4) {
      __builtin_trap();
    }
  }
  return 0;
}
