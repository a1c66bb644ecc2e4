/*
 * Decodes arbitrary bytes as a JPEG and hashes the result, trapping when the image exceeds 32 by
 * 32 or its buffer is not four bytes per pixel.
 */
#include "photos/visual_hash.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  // Gives 0 to 9, so values outside the EXIF range of 1 to 8 are tried too.
  const int orientation = data[0] % 10;
  const auto image = OstrelPhotos::DecodeJpegForHash(data + 1, size - 1, orientation);
  if (image) {
    if (image->width > 32 || image->height > 32 || image->pixels.size() != image->width * image->height * 4ull) {
      __builtin_trap();
    }
    OstrelPhotos::ComputeVisualHash(image->pixels.data(), image->width, image->height, image->width * 4ull);
  }
  return 0;
}
