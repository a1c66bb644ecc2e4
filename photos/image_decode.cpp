/*
 * Turns JPEG bytes into an upright BGRA picture no wider than asked, and provides the size
 * arithmetic and the area-average shrink this needs. DecodeJpegBounded does the work: it reads the
 * header, lets TurboJPEG decode at the smallest scale that still covers the target, averages down
 * to the exact size and applies the orientation last. Size limits are checked from the header and
 * the chosen scale, before the pixel buffer is sized. The shrink is separable, with AreaTaps
 * supplying the weights for columns and then for rows.
 */
#include "photos/image_decode.h"

#include "photos/file_reader.h"
#include "photos/jpeg_bounds.h"

#include <turbojpeg.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace OstrelPhotos {
namespace {

struct TjHandleDeleter {
  void operator()(void* h) const { tjDestroy(h); }
};
using TjHandle = std::unique_ptr<void, TjHandleDeleter>;

// Output index i of an n-to-m shrink covers source units [i·n, (i+1)·n) where each source pixel
// is m units wide; each tap is a source index and the units it contributes (they add up to n).
struct Tap {
  uint32_t index;
  uint32_t weight;
};
// The taps of output i run from first[i] up to, but not including, first[i + 1]. The extra last
// offset closes the final range, so the loops need no special case.
struct Taps {
  std::vector<uint32_t> first;  // m + 1 offsets into taps
  std::vector<Tap> taps;
};

// For n = 5 and m = 2, output 0 covers units 0 to 5 and takes sources 0, 1 and 2 with weights 2, 2
// and 1; output 1 takes sources 2, 3 and 4 with weights 1, 2 and 2. Source 2 is split between
// them, and first is 0, 3, 6.
Taps AreaTaps(uint32_t n, uint32_t m) {
  Taps t;
  t.first.reserve(m + 1);
  for (uint32_t i = 0; i < m; ++i) {
    t.first.push_back(static_cast<uint32_t>(t.taps.size()));
    const uint64_t lo = static_cast<uint64_t>(i) * n, hi = static_cast<uint64_t>(i + 1) * n;
    for (uint64_t j = lo / m; j * m < hi && j < n; ++j) {
      const uint64_t a = std::max(lo, j * m), b = std::min(hi, (j + 1) * m);
      if (b > a) t.taps.push_back({static_cast<uint32_t>(j), static_cast<uint32_t>(b - a)});
    }
  }
  t.first.push_back(static_cast<uint32_t>(t.taps.size()));
  return t;
}

}  // namespace

// A maxWidth of zero or less means no limit, and a zero width returns early because it is the
// divisor below. The picture is never enlarged. Height rounds down but stays at least 1: 6000 x
// 4000 limited to 1000 gives 1000 x 666, and 5000 x 2 gives 1000 x 1.
ImageSize LimitedSize(uint32_t width, uint32_t height, int maxWidth) {
  if (maxWidth <= 0 || width == 0) return {width, height};
  const uint32_t w = std::min<uint32_t>(width, static_cast<uint32_t>(maxWidth));
  const auto h = static_cast<uint32_t>(static_cast<uint64_t>(height) * w / width);
  return {w, std::max<uint32_t>(1, h)};
}

std::optional<ImageSize> JpegHeaderSize(const uint8_t* data, size_t size) {
  if (data == nullptr || size == 0) return std::nullopt;
  TjHandle handle(tjInitDecompress());
  if (!handle) return std::nullopt;
  int width = 0, height = 0, subsamp = 0, colorspace = 0;
  if (tjDecompressHeader3(handle.get(), data, static_cast<unsigned long>(size), &width, &height, &subsamp,
                          &colorspace) != 0 ||
      width <= 0 || height <= 0) {
    return std::nullopt;
  }
  return ImageSize{static_cast<uint32_t>(width), static_cast<uint32_t>(height)};
}

// Folds undecodable and over-bound into one empty result; a caller that must tell them apart uses
// DecodeJpegBounded.
std::optional<BgraImage> DecodeJpegForDisplay(const uint8_t* data, size_t size, int orientation, int maxWidth) {
  DecodeOutcome outcome = DecodeJpegBounded(data, size, orientation, maxWidth);
  if (outcome.status != DecodeStatus::Decoded) return std::nullopt;
  return std::move(outcome.image);
}

// Takes reuse by value: its storage becomes the decode buffer, and a refusal discards it with the
// call. A later shrink or orientation puts another picture in its place.
DecodeOutcome DecodeJpegBounded(const uint8_t* data, size_t size, int orientation, int maxWidth,
                                std::vector<uint8_t> reuse) {
  constexpr DecodeOutcome kUndecodable{DecodeStatus::Undecodable, {}};
  constexpr DecodeOutcome kOverBound{DecodeStatus::OverBound, {}};
  if (data == nullptr || size == 0) return kUndecodable;
  // Keeps the casts of size to unsigned long lossless even where that type has 32 bits.
  if (size > (1ull << 32) - 1) return kOverBound;
  TjHandle handle(tjInitDecompress());
  if (!handle) return kUndecodable;
  int width = 0, height = 0, subsamp = 0, colorspace = 0;
  if (tjDecompressHeader3(handle.get(), data, static_cast<unsigned long>(size), &width, &height, &subsamp,
                          &colorspace) != 0 ||
      width <= 0 || height <= 0) {
    return kUndecodable;
  }
  if (static_cast<uint32_t>(width) > kMaxImageSide || static_cast<uint32_t>(height) > kMaxImageSide) {
    return kOverBound;
  }
  const ImageSize target = LimitedSize(static_cast<uint32_t>(width), static_cast<uint32_t>(height), maxWidth);

  // The smallest scale from 1/8 to 1 whose output still covers the target on both sides.
  int scaledW = width, scaledH = height;
  int factorCount = 0;
  const tjscalingfactor* factors = tjGetScalingFactors(&factorCount);
  for (int i = 0; factors != nullptr && i < factorCount; ++i) {
    const tjscalingfactor f = factors[i];
    if (f.num > f.denom || f.num * 8 < f.denom) continue;
    const int sw = TJSCALED(width, f), sh = TJSCALED(height, f);
    if (sw >= static_cast<int>(target.width) && sh >= static_cast<int>(target.height) &&
        static_cast<int64_t>(sw) * sh < static_cast<int64_t>(scaledW) * scaledH) {
      scaledW = sw;
      scaledH = sh;
    }
  }
  // The pixel limit applies to the scaled output, so a JPEG too large at full size can still pass
  // when a small width is asked for.
  if (static_cast<uint64_t>(scaledW) * static_cast<uint64_t>(scaledH) > kMaxDecodedPixels ||
      !JpegDecodeWithinBounds(data, size, static_cast<uint32_t>(scaledW), static_cast<uint32_t>(scaledH))) {
    return kOverBound;
  }

  // The decoder writes every byte, so a reused buffer is neither cleared nor refilled first.
  BgraImage decoded{static_cast<uint32_t>(scaledW), static_cast<uint32_t>(scaledH), std::move(reuse)};
  SizeLargeBuffer(decoded.pixels, static_cast<size_t>(scaledW) * scaledH * 4);
  if (tjDecompress2(handle.get(), data, static_cast<unsigned long>(size), decoded.pixels.data(), scaledW,
                    scaledW * 4, scaledH, TJPF_BGRA, TJFLAG_LIMITSCANS) != 0) {
    // Warnings about stray bytes still give a whole picture; data that ends early (the file, or
    // the picture data at a marker) leaves grey where the picture should be, so it counts as none.
    if (tjGetErrorCode(handle.get()) != TJERR_WARNING) return kUndecodable;
    const char* message = tjGetErrorStr2(handle.get());
    // libjpeg's warnings about early ends differ in capitals, hence the comparison that ignores
    // case.
    if (message != nullptr && strcasestr(message, "premature end") != nullptr) return kUndecodable;
  }
  if (decoded.width != target.width || decoded.height != target.height) {
    decoded = ShrinkByAreaAverage(decoded, target.width, target.height);
  }
  // Runs after the shrink, so maxWidth limits the width as stored and fewer pixels are turned.
  // Values outside 2 to 8 leave the picture as it is.
  if (orientation >= 2 && orientation <= 8) decoded = ApplyOrientation(decoded, orientation);
  return {DecodeStatus::Decoded, std::move(decoded)};
}

// Averages in two passes, columns then rows, through a buffer of the new width and the old height.
// The requested size is clamped to the source, so this never enlarges; a zero side or too few
// pixel bytes gives an empty image.
BgraImage ShrinkByAreaAverage(const BgraImage& image, uint32_t width, uint32_t height) {
  const uint32_t W = image.width, H = image.height;
  width = std::min(width, W);
  height = std::min(height, H);
  if (width == 0 || height == 0 || image.pixels.size() < static_cast<size_t>(W) * H * 4) return {};
  if (width == W && height == H) return image;

  // Across: every source row to `width` pixels.
  const Taps across = AreaTaps(W, width);
  std::vector<uint8_t> rows(static_cast<size_t>(width) * H * 4);
  for (uint32_t y = 0; y < H; ++y) {
    const uint8_t* src = image.pixels.data() + static_cast<size_t>(y) * W * 4;
    uint8_t* dst = rows.data() + static_cast<size_t>(y) * width * 4;
    for (uint32_t x = 0; x < width; ++x) {
      uint32_t acc[4] = {0, 0, 0, 0};
      for (uint32_t t = across.first[x]; t < across.first[x + 1]; ++t) {
        const uint8_t* p = src + static_cast<size_t>(across.taps[t].index) * 4;
        const uint32_t w = across.taps[t].weight;
        acc[0] += p[0] * w;
        acc[1] += p[1] * w;
        acc[2] += p[2] * w;
        acc[3] += p[3] * w;
      }
      // The weights of one output add up to W, so dividing by W gives the mean and W / 2 rounds it
      // to nearest. With W = 5, values 10, 20 and 30 weighted 2, 2 and 1 sum to 90, and (90 + 2) /
      // 5 is 18.
      for (int c = 0; c < 4; ++c) dst[x * 4 + c] = static_cast<uint8_t>((acc[c] + W / 2) / W);
    }
  }
  if (height == H) return {width, H, std::move(rows)};

  // Down: rows weighted into each output row.
  const Taps down = AreaTaps(H, height);
  BgraImage out{width, height, std::vector<uint8_t>(static_cast<size_t>(width) * height * 4)};
  // Sums for one whole output row, so source rows are read in memory order. They must be cleared
  // for each output row; a source row on a boundary is read for both neighbours, with its weight
  // split.
  std::vector<uint32_t> acc(static_cast<size_t>(width) * 4);
  for (uint32_t y = 0; y < height; ++y) {
    std::fill(acc.begin(), acc.end(), 0u);
    for (uint32_t t = down.first[y]; t < down.first[y + 1]; ++t) {
      const uint8_t* src = rows.data() + static_cast<size_t>(down.taps[t].index) * width * 4;
      const uint32_t w = down.taps[t].weight;
      for (size_t i = 0; i < acc.size(); ++i) acc[i] += src[i] * w;
    }
    uint8_t* dst = out.pixels.data() + static_cast<size_t>(y) * width * 4;
    for (size_t i = 0; i < acc.size(); ++i) dst[i] = static_cast<uint8_t>((acc[i] + H / 2) / H);
  }
  return out;
}

}  // namespace OstrelPhotos
