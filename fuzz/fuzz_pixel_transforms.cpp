#include "photos/image_decode.h"

// An image of up to 64 × 64 from the input (width, height, target width and height, orientation,
// then pixels): the shrink and the orientation transform must keep their sizes and stay inside.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 5) return 0;
  const uint32_t w = data[0] % 65, h = data[1] % 65, tw = data[2] % 70, th = data[3] % 70;
  const int orientation = data[4] % 10;
  OstrelPhotos::BgraImage image{w, h, std::vector<uint8_t>(data + 5, data + size)};
  image.pixels.resize(std::min<size_t>(image.pixels.size(), static_cast<size_t>(w) * h * 4));
  const auto shrunk = OstrelPhotos::ShrinkByAreaAverage(image, tw, th);
  if (image.pixels.size() < static_cast<size_t>(w) * h * 4) {
    if (!shrunk.pixels.empty()) __builtin_trap();
    return 0;
  }
  if (w > 0 && h > 0 && tw > 0 && th > 0) {
    if (shrunk.width != std::min(tw, w) || shrunk.height != std::min(th, h) ||
        shrunk.pixels.size() != shrunk.width * shrunk.height * 4ull) {
      __builtin_trap();
    }
  }
  image.pixels.resize(static_cast<size_t>(w) * h * 4);
  const auto turned = OstrelPhotos::ApplyOrientation(image, orientation);
  if (turned.pixels.size() != image.pixels.size()) __builtin_trap();
  const bool swap = orientation >= 5 && orientation <= 8;
  if (w > 0 && h > 0 && (swap ? turned.height : turned.width) != w) __builtin_trap();
  return 0;
}
