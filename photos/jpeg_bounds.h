#pragma once
// How much memory decoding a JPEG will take, worked out from its markers before anything is
// allocated, so that a few hundred bytes claiming a huge frame are refused instead of decoded.
//
// The frame's own samples (width × height × components bytes) count whatever the output scale:
// a header claiming more than the bound allows is no picture anyone can show at full size, and a
// tile of it costs as much decoding work as the whole frame. A sequential JPEG with one scan
// then decodes a row band at a time. A progressive JPEG, or a sequential one whose components come in separate scans, keeps every
// DCT coefficient of the whole frame (2 bytes each, 64 per block, per component) until the last
// scan, whatever the output scale: that buffer is counted too.
//
// Pure functions on memory; safe on any thread.
#include <cstddef>
#include <cstdint>

namespace OstrelPhotos {

// The most one decode may use: the larger of the output pixels and the frame's samples, plus, for a multi-scan JPEG, the coefficient
// buffer: a full-size frame of kMaxDecodedPixels, or a 50-megapixel progressive one.
constexpr uint64_t kMaxDecodeBytes = 512ull << 20;

// The most scans a JPEG may have; libjpeg-turbo's own limit for TJFLAG_LIMITSCANS is the same.
// More is not a picture but a way to spend minutes of processor time on one tile.
constexpr int kMaxJpegScans = 500;

struct JpegLayout {
  bool ok = false;           // a frame header was found and reads sensibly
  bool multiScan = false;    // progressive, or more than one scan
  int scans = 0;             // start-of-scan markers seen
  uint32_t width = 0, height = 0, components = 0;
  uint64_t coefficientBytes = 0;  // the whole-frame coefficient buffer a multi-scan decode keeps
};

// Walks the markers: the frame header's size and sampling factors, then every start-of-scan
// (entropy-coded data is skipped byte-stuffing-aware). Reads nothing outside [data, data+size).
JpegLayout ReadJpegLayout(const uint8_t* data, size_t size);

// True when decoding to outWidth × outHeight BGRA stays within kMaxDecodeBytes and the scan
// count within kMaxJpegScans. False for bytes whose frame header cannot be read.
bool JpegDecodeWithinBounds(const uint8_t* data, size_t size, uint32_t outWidth, uint32_t outHeight);

}  // namespace OstrelPhotos
