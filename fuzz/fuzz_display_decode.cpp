/*
 * Decodes a JPEG under a fuzzed orientation and width limit, and traps when the picture's sides,
 * buffer size or limit do not hold.
 */
#include "photos/image_decode.h"

// First byte: orientation; second: the width limit (0 = full size, else 1-255 pixels).
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  // Gives 0 to 9, so values outside the Exif range 1 to 8 are tried too.
  const int orientation = data[0] % 10;
  const int maxWidth = data[1];
  const auto o = OstrelPhotos::DecodeJpegBounded(data + 2, size - 2, orientation, maxWidth);
  if (o.status == OstrelPhotos::DecodeStatus::Decoded) {
    const auto& im = o.image;
    if (im.width == 0 || im.height == 0 || im.pixels.size() != im.width * im.height * 4ull) __builtin_trap();
    // Orientations 5 to 8 swap the sides, so the limit on the stored width shows up as the height.
    const bool turned = orientation >= 5 && orientation <= 8;
    const uint32_t storedWidth = turned ? im.height : im.width;
    if (maxWidth > 0 && storedWidth > static_cast<uint32_t>(maxWidth)) __builtin_trap();
  }
  return 0;
}
