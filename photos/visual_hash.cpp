/*
 * Turns a photo file into a 64-bit number that can be compared bit by bit with another photo's.
 * The compressed bytes and an orientation are gathered first; then the JPEG is decoded at a
 * reduced scale, sampled upright to the working size, averaged into a grid and compared cell by
 * cell. Decoding and hashing share HashWorkingSize, so an image prepared by the first passes
 * through the second without another change of size. Lists of inputs are spread over threads that
 * share one atomic counter and write to separate result slots.
 */
#include "photos/visual_hash.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <memory>
#include <system_error>
#include <thread>
#include <turbojpeg.h>
#include <unistd.h>

#include "photos/embedded_preview.h"
#include "photos/photo_reader.h"
#include "photos/file_reader.h"
#include "photos/jpeg_bounds.h"
#include "photos/photo_metadata.h"

namespace OstrelPhotos {
namespace {

constexpr uint64_t kMaxJpegFileBytes = 64ull << 20;
// A corrupt header can claim 65535 × 65535; refuse decodes whose scaled frame would be absurd.
constexpr uint64_t kMaxScaledPixels = 32ull << 20;

struct TjHandleDeleter {
  void operator()(void* h) const { tjDestroy(h); }
};
using TjHandle = std::unique_ptr<void, TjHandleDeleter>;

}  // namespace

// Small images are never enlarged, and 0 × 0 returns before the division. 6000 × 4000 becomes 32 ×
// 21, since 4000 · 32 / 6000 = 21.33; a 10000 × 10 strip becomes 32 × 1, because its short side
// would otherwise round to 0.
ImageSize HashWorkingSize(uint32_t width, uint32_t height) {
  const uint32_t larger = std::max(width, height);
  if (larger <= kHashSide) return {width, height};
  const auto scale = [&](uint32_t side) {
    const double v = std::round(static_cast<double>(side) * kHashSide / larger);
    return std::max<uint32_t>(1, static_cast<uint32_t>(v));
  };
  return {scale(width), scale(height)};
}

VisualHash ComputeVisualHash(const uint8_t* pixels, uint32_t width, uint32_t height, size_t stride) {
  if (pixels == nullptr || width == 0 || height == 0) return 0;
  const ImageSize work = HashWorkingSize(width, height);
  const uint32_t w = work.width, h = work.height;
  std::vector<float> gray(static_cast<size_t>(w) * h);
  for (uint32_t y = 0; y < h; ++y) {
    const uint64_t sy = std::min<uint64_t>(height - 1, static_cast<uint64_t>(height) * y / h);
    const uint8_t* row = pixels + sy * stride;
    for (uint32_t x = 0; x < w; ++x) {
      const uint64_t sx = std::min<uint64_t>(width - 1, static_cast<uint64_t>(width) * x / w);
      const uint8_t* p = row + sx * 4;
      gray[static_cast<size_t>(y) * w + x] = 0.299f * p[2] + 0.587f * p[1] + 0.114f * p[0];
    }
  }
  float cell[8][9];
  for (uint32_t r = 0; r < 8; ++r) {
    // Integer bounds split the height without gaps: h = 21 gives bands starting at 0, 2, 5, 7, 10,
    // 13, 15 and 18. With h = 4 the starts repeat (0, 0, 1, 1, 2, 2, 3, 3), so pairs of bands
    // share a row.
    const uint32_t y0 = r * h / 8;
    // y0 + 1 keeps at least one row in the band, as x0 + 1 does for columns below, so n is never 0
    // in the division.
    const uint32_t y1 = std::max(y0 + 1, std::min(h, (r + 1) * h / 8));
    for (uint32_t k = 0; k < 9; ++k) {
      const uint32_t x0 = k * w / 9;
      const uint32_t x1 = std::max(x0 + 1, std::min(w, (k + 1) * w / 9));
      double sum = 0;
      uint32_t n = 0;
      // A band may lie past the image when the side is under 8 or 9; clamp to a real pixel.
      for (uint32_t y = y0; y < y1; ++y) {
        for (uint32_t x = x0; x < x1; ++x) {
          sum += gray[static_cast<size_t>(std::min(y, h - 1)) * w + std::min(x, w - 1)];
          ++n;
        }
      }
      cell[r][k] = static_cast<float>(sum / n);
    }
  }
  VisualHash hash = 0;
  for (uint32_t r = 0; r < 8; ++r) {
    for (uint32_t k = 0; k < 8; ++k) {
      // The ninth column serves only as a right-hand neighbour, which leaves 64 comparisons. r =
      // 7, k = 7 sets bit 63, so the 1 being shifted must be 64 bits wide. Equal cells leave the
      // bit clear, so a flat image hashes to 0.
      if (cell[r][k] > cell[r][k + 1]) hash |= VisualHash{1} << (8 * r + k);
    }
  }
  return hash;
}

int HashDistance(VisualHash a, VisualHash b) { return std::popcount(a ^ b); }

namespace {

// Where display pixel (dx, dy) of an image stored W × H with an EXIF orientation comes from.
void StoredPixelFor(int orientation, uint32_t W, uint32_t H, uint32_t dx, uint32_t dy, uint32_t& sx, uint32_t& sy) {
  sx = dx;
  sy = dy;
  switch (orientation) {
    case 2: sx = W - 1 - dx; break;                   // mirrored left-right
    case 3: sx = W - 1 - dx; sy = H - 1 - dy; break;  // upside down
    case 4: sy = H - 1 - dy; break;                   // mirrored top-bottom
    case 5: sx = dy; sy = dx; break;                  // transposed
    // With W = 4 and H = 3 the display is 3 × 4: its corner (0, 0) comes from stored (0, 2), and
    // (2, 3) from stored (3, 0).
    case 6: sx = dy; sy = H - 1 - dx; break;          // needs a quarter turn clockwise
    case 7: sx = W - 1 - dy; sy = H - 1 - dx; break;  // transversed
    case 8: sx = W - 1 - dy; sy = dx; break;          // needs a quarter turn counter-clockwise
    default: break;
  }
}

bool SwapsSides(int orientation) { return orientation >= 5 && orientation <= 8; }

// Nearest-neighbour sampling of a stored image straight into the upright target size. Sampling
// happens in display coordinates, so a turned photo picks the same pixels as an upright one.
BgraImage SampleUpright(const uint8_t* pixels, uint32_t W, uint32_t H, int orientation, ImageSize target) {
  const uint32_t Dw = SwapsSides(orientation) ? H : W;
  const uint32_t Dh = SwapsSides(orientation) ? W : H;
  BgraImage out{target.width, target.height, std::vector<uint8_t>(static_cast<size_t>(target.width) * target.height * 4)};
  for (uint32_t y = 0; y < target.height; ++y) {
    const auto dy = static_cast<uint32_t>(std::min<uint64_t>(Dh - 1, static_cast<uint64_t>(Dh) * y / target.height));
    for (uint32_t x = 0; x < target.width; ++x) {
      const auto dx = static_cast<uint32_t>(std::min<uint64_t>(Dw - 1, static_cast<uint64_t>(Dw) * x / target.width));
      uint32_t sx = 0, sy = 0;
      StoredPixelFor(orientation, W, H, dx, dy, sx, sy);
      const uint8_t* s = pixels + (static_cast<size_t>(sy) * W + sx) * 4;
      std::copy(s, s + 4, out.pixels.data() + (static_cast<size_t>(y) * target.width + x) * 4);
    }
  }
  return out;
}

}  // namespace

BgraImage ApplyOrientation(const BgraImage& image, int orientation) {
  const uint32_t W = image.width, H = image.height;
  // Orientation 1 and values out of range give a plain copy, as does a buffer too short for its
  // stated size, which the loop below would read past.
  if (orientation < 2 || orientation > 8 || W == 0 || H == 0 ||
      image.pixels.size() < static_cast<size_t>(W) * H * 4) {
    return image;
  }
  const bool swap = SwapsSides(orientation);
  const uint32_t Dw = swap ? H : W, Dh = swap ? W : H;
  BgraImage out{Dw, Dh, {}};
  SizeLargeBuffer(out.pixels, static_cast<size_t>(Dw) * Dh * 4);
  // Along a display row the stored pixel moves by a fixed step, so each row is one strided copy
  // (this runs on full-size previews, where a per-pixel mapping would cost a frame or more).
  const uint8_t* src = image.pixels.data();
  uint8_t* dst = out.pixels.data();
  const auto offsetOf = [&](uint32_t dx, uint32_t dy) {
    uint32_t sx = 0, sy = 0;
    StoredPixelFor(orientation, W, H, dx, dy, sx, sy);
    return static_cast<int64_t>(sy) * W + sx;
  };
  // Counted in pixels and signed: orientation 2 gives -1, orientation 6 gives -W (one stored row
  // up), orientation 5 gives +W. A display one pixel wide has no second column to measure, and
  // with W = 1 the term W - 1 - dx would wrap around.
  const int64_t step = Dw > 1 ? offsetOf(1, 0) - offsetOf(0, 0) : 0;
  for (uint32_t dy = 0; dy < Dh; ++dy) {
    int64_t at = offsetOf(0, dy);
    uint8_t* row = dst + static_cast<size_t>(dy) * Dw * 4;
    for (uint32_t dx = 0; dx < Dw; ++dx, at += step) std::memcpy(row + dx * 4, src + at * 4, 4);
  }
  return out;
}

std::optional<BgraImage> DecodeJpegForHash(const uint8_t* data, size_t size, int orientation) {
  if (data == nullptr || size == 0 || size > kMaxJpegFileBytes) return std::nullopt;
  TjHandle handle(tjInitDecompress());
  if (!handle) return std::nullopt;
  int width = 0, height = 0, subsamp = 0, colorspace = 0;
  if (tjDecompressHeader3(handle.get(), data, static_cast<unsigned long>(size), &width, &height, &subsamp,
                          &colorspace) != 0 ||
      width <= 0 || height <= 0) {
    return std::nullopt;
  }
  if (orientation < 1 || orientation > 8) orientation = 1;
  const bool swap = SwapsSides(orientation);
  const ImageSize target = HashWorkingSize(static_cast<uint32_t>(swap ? height : width),
                                           static_cast<uint32_t>(swap ? width : height));
  // The target is in display terms but the decoder works on the stored frame, so the sides are
  // swapped back. Stored 6000 × 4000 with orientation 6 has target 21 × 32 and needs at least 32 ×
  // 21 from the decoder.
  const uint32_t storedTargetW = swap ? target.height : target.width;
  const uint32_t storedTargetH = swap ? target.width : target.height;
  // The smallest DCT scale whose output still covers the working size in both directions.
  int factorCount = 0;
  const tjscalingfactor* factors = tjGetScalingFactors(&factorCount);
  int scaledW = width, scaledH = height;
  // Starts from full size, which stands if no smaller factor qualifies. For 200 × 100 the working
  // size is 32 × 16: a scale of 1/8 gives 25 × 13, too narrow, while 1/4 gives 50 × 25 and is
  // accepted.
  for (int i = 0; factors && i < factorCount; ++i) {
    const int sw = TJSCALED(width, factors[i]);
    const int sh = TJSCALED(height, factors[i]);
    if (sw >= static_cast<int>(storedTargetW) && sh >= static_cast<int>(storedTargetH) &&
        static_cast<int64_t>(sw) * sh < static_cast<int64_t>(scaledW) * scaledH) {
      scaledW = sw;
      scaledH = sh;
    }
  }
  // Both checks use the scaled frame and run before its buffer is allocated. A claimed 65535 ×
  // 65535 is still 8192 × 8192 at 1/8, about 67 million pixels, and is refused.
  if (static_cast<uint64_t>(scaledW) * static_cast<uint64_t>(scaledH) > kMaxScaledPixels ||
      !JpegDecodeWithinBounds(data, size, static_cast<uint32_t>(scaledW), static_cast<uint32_t>(scaledH))) {
    return std::nullopt;
  }
  std::vector<uint8_t> decoded(static_cast<size_t>(scaledW) * scaledH * 4);
  // The call also reports failure for mere warnings, such as a truncated file; those are accepted
  // and whatever was decoded gets hashed. TJFLAG_LIMITSCANS makes a progressive JPEG with an
  // excessive number of scans fail instead of using up time.
  if (tjDecompress2(handle.get(), data, static_cast<unsigned long>(size), decoded.data(), scaledW, scaledW * 4,
                    scaledH, TJPF_BGRA, TJFLAG_LIMITSCANS) != 0 &&
      tjGetErrorCode(handle.get()) != TJERR_WARNING) {
    return std::nullopt;
  }
  return SampleUpright(decoded.data(), static_cast<uint32_t>(scaledW), static_cast<uint32_t>(scaledH), orientation, target);
}

int JpegFileOrientation(const std::string& path) {
  const int o = ReadExifValues(path).orientation;
  return o >= 1 && o <= 8 ? o : 1;
}

std::optional<VisualHash> ComputeFileVisualHash(const std::string& path, bool isRaw) {
  std::vector<uint8_t> bytes;
  int orientation = 1;
  if (isRaw) {
    EmbeddedPreview preview = ExtractPhotoPreview(path);
    if (!preview.ok || preview.bytes.empty()) return std::nullopt;
    bytes = std::move(preview.bytes);
    orientation = preview.orientation;
  } else {
    if (!ReadWholeFile(path, bytes)) return std::nullopt;
    orientation = JpegFileOrientation(path);
  }
  const auto image = DecodeJpegForHash(bytes.data(), bytes.size(), orientation);
  if (!image || image->width == 0 || image->height == 0) return std::nullopt;
  // The image is tightly packed and at most 32 pixels a side, so ComputeVisualHash takes its
  // pixels one to one.
  return ComputeVisualHash(image->pixels.data(), image->width, image->height, static_cast<size_t>(image->width) * 4);
}

// The calling thread is one of the workers, and the call blocks until all have finished. hashOne
// may run on several threads at once and must allow for that. It must report failure as an empty
// result rather than throw, since an exception leaving a pool thread ends the program.
std::vector<std::optional<VisualHash>> HashInputsWith(const std::vector<HashInput>& inputs, unsigned threads,
                                                      const std::atomic<bool>* cancel, const HashOneInput& hashOne) {
  std::vector<std::optional<VisualHash>> results(inputs.size());
  threads = static_cast<unsigned>(std::clamp<size_t>(threads, 1, std::max<size_t>(1, inputs.size())));
  std::atomic<size_t> next{0};
  const auto work = [&] {
    // The atomic increment hands each index to one thread, so the slots of results are written
    // without a lock. A worker stops at its first index past the end.
    for (size_t i = next++; i < inputs.size(); i = next++) {
      if (cancel != nullptr && cancel->load()) return;
      if (inputs[i].isVideo) continue;
      results[i] = hashOne(inputs[i]);
    }
  };
  std::vector<std::thread> pool;
  for (unsigned t = 1; t < threads; ++t) {
    try {
      pool.emplace_back(work);
    } catch (const std::system_error&) {
      break;  // no more threads to be had: the ones running (and this one) share the work
    }
  }
  work();
  // The workers hold references to next, results and the arguments, so they must end before this
  // function returns.
  for (auto& t : pool) t.join();
  return results;
}

std::vector<std::optional<VisualHash>> ComputeFileVisualHashes(const std::vector<HashInput>& inputs,
                                                               unsigned threads,
                                                               const std::atomic<bool>* cancel) {
  if (threads == 0) threads = std::max(1u, std::thread::hardware_concurrency());
  return HashInputsWith(inputs, threads, cancel,
                        [](const HashInput& input) { return ComputeFileVisualHash(input.path, input.isRaw); });
}

}  // namespace OstrelPhotos
