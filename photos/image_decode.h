#pragma once
// JPEG decoding for display: tiles at tile width, the large preview at full size, both turned
// upright for the EXIF orientation. Used for JPEG files, raw files' embedded previews and video
// stills made as JPEG.
//
// A tile is never decoded at full size: the decoder's DCT scaling (1/8 to 1 in eighths) gives the
// smallest image that still covers the tile, and one area-averaging step makes it exactly tile
// width. The width limit applies to the stored width, before the orientation turns the image.
//
// Hostile input: a header claiming more than kMaxImageSide pixels on a side, a decoded frame
// above kMaxDecodedPixels, a decode whose memory (output plus, for a progressive or multi-scan
// JPEG, the whole-frame coefficient buffer) exceeds kMaxDecodeBytes, or more than kMaxJpegScans
// scans, is refused after reading the markers and before any pixel buffer is allocated
// (photos/jpeg_bounds.h). A JPEG that ends early or cannot be decoded gives nothing (never a
// half image).
//
// Pure functions on memory; safe on any thread.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "photos/visual_hash.h"

namespace OstrelPhotos {

constexpr uint32_t kMaxImageSide = 60000;
constexpr uint64_t kMaxDecodedPixels = 128ull << 20;  // 512 MiB of BGRA

// The stored-size target for a width limit: with maxWidth > 0 the width is min(w, maxWidth) and
// the height h · that / w (integer arithmetic), at least 1; with maxWidth <= 0 the full size.
ImageSize LimitedSize(uint32_t width, uint32_t height, int maxWidth);

// The size a JPEG's header declares; nothing when it is not a readable JPEG header.
std::optional<ImageSize> JpegHeaderSize(const uint8_t* data, size_t size);

enum class DecodeStatus {
  Decoded,
  Undecodable,  // not a JPEG, damaged, or ends early
  OverBound,    // refused before decoding: it would cost more memory or time than allowed
};

struct DecodeOutcome {
  DecodeStatus status = DecodeStatus::Undecodable;
  BgraImage image;  // set when Decoded
};

// As DecodeJpegForDisplay, telling a refused file from an undecodable one. `reuse` is a buffer
// the output may be decoded into (a full-size picture's pixels from an earlier decode, whose
// pages are already in memory); its contents do not matter.
DecodeOutcome DecodeJpegBounded(const uint8_t* data, size_t size, int orientation, int maxWidth,
                                std::vector<uint8_t> reuse = {});

// Decodes JPEG bytes to upright BGRA (alpha 255) limited to maxWidth as above, then applies the
// EXIF orientation 1-8 (other values count as 1). Nothing on any failure.
std::optional<BgraImage> DecodeJpegForDisplay(const uint8_t* data, size_t size, int orientation, int maxWidth);

// Area-averaging resize of a BGRA image to a size no larger on either side (a larger side is
// clamped to the source's).
BgraImage ShrinkByAreaAverage(const BgraImage& image, uint32_t width, uint32_t height);

}  // namespace OstrelPhotos
