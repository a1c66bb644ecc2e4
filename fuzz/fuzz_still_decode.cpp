#include "photos/png_decode.h"

// First byte: the width limit (0 = full size). The rest: a video still, JPEG or PNG.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const int maxWidth = data[0];
  const auto o = OstrelPhotos::DecodeStillBounded(data + 1, size - 1, maxWidth);
  if (o.status == OstrelPhotos::DecodeStatus::Decoded) {
    const auto& im = o.image;
    if (im.width == 0 || im.height == 0 || im.pixels.size() != im.width * im.height * 4ull) __builtin_trap();
    if (maxWidth > 0 && im.width > static_cast<uint32_t>(maxWidth)) __builtin_trap();
  }
  return 0;
}
