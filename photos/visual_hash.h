#pragma once
// A 64-bit difference hash of a tiny grayscale copy of a photo, used to group look-alike
// consecutive shots. Images are decoded straight to at most 32 pixels on the long side: the
// JPEG decoder's DCT scaling does most of the work, nearest-neighbour sampling the rest.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace OstrelPhotos {

// Bit 8·r + k is set when cell (r, k) of the 8-row × 9-column grid of block means is strictly
// brighter than cell (r, k + 1).
using VisualHash = uint64_t;

constexpr uint32_t kHashSide = 32;

struct ImageSize {
  uint32_t width = 0;
  uint32_t height = 0;
  bool operator==(const ImageSize&) const = default;
};

// The size an image is hashed at: scaled so the longer side is 32 when it is longer than that.
ImageSize HashWorkingSize(uint32_t width, uint32_t height);

// BGRA pixels (4 bytes each: B, G, R, alpha ignored), rows `stride` bytes apart.
// 0 when the pixels are missing or a dimension is 0.
VisualHash ComputeVisualHash(const uint8_t* pixels, uint32_t width, uint32_t height, size_t stride);

int HashDistance(VisualHash a, VisualHash b);

// A tightly packed BGRA image (stride = width · 4).
struct BgraImage {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> pixels;
};

// Turns a stored image upright for EXIF orientation 1-8 (other values leave it unchanged).
BgraImage ApplyOrientation(const BgraImage& image, int orientation);

// Decodes a JPEG to its hash working size (DCT-scaled decode, then nearest-neighbour sampling)
// and applies `orientation`. Nothing when the bytes are not a decodable JPEG.
std::optional<BgraImage> DecodeJpegForHash(const uint8_t* data, size_t size, int orientation);

// The EXIF orientation a JPEG file's directory 0 declares, 1 when none.
int JpegFileOrientation(const std::string& path);

// The hash of one photo file: a JPEG is decoded with its EXIF orientation; for a raw or HEIF
// file (isRaw: its picture comes from ExtractPhotoPreview, photo_reader.h) that picture is
// decoded and turned by the file's orientation. Nothing when the file
// cannot be read or decoded.
std::optional<VisualHash> ComputeFileVisualHash(const std::string& path, bool isRaw);

struct HashInput {
  std::string path;
  bool isRaw = false;    // the picture comes from ExtractPhotoPreview (raw and HEIF files)
  bool isVideo = false;  // videos never get a hash
};

// Hashes every input, spreading the work over `threads` workers (0 = one per core); a worker
// thread that cannot be created is done without (at least the calling thread works). The result
// has one entry per input, in order. Once *cancel is true no further input is started and the
// inputs not reached stay empty, so a caller that cancelled discards the result.
std::vector<std::optional<VisualHash>> ComputeFileVisualHashes(const std::vector<HashInput>& inputs,
                                                               unsigned threads = 0,
                                                               const std::atomic<bool>* cancel = nullptr);

// The same spreading of work with another way of hashing one input (threads: at least 1, at most
// one per input): for callers that hash elsewhere than in this process.
using HashOneInput = std::function<std::optional<VisualHash>(const HashInput&)>;
std::vector<std::optional<VisualHash>> HashInputsWith(const std::vector<HashInput>& inputs, unsigned threads,
                                                      const std::atomic<bool>* cancel, const HashOneInput& hashOne);

}  // namespace OstrelPhotos
