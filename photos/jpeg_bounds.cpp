#include "photos/jpeg_bounds.h"

#include <algorithm>
#include <cstring>

namespace OstrelPhotos {
namespace {

bool IsFrameMarker(uint8_t m) {
  // SOF0-SOF15 except DHT (C4), JPG (C8) and DAC (CC).
  return m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC;
}
bool IsProgressive(uint8_t m) { return m == 0xC2 || m == 0xC6 || m == 0xCA || m == 0xCE; }

uint64_t CeilDiv(uint64_t a, uint64_t b) { return (a + b - 1) / b; }

// Skips entropy-coded data from p: returns the offset of the next marker that is not a stuffed
// zero or a restart marker, or size.
size_t SkipEntropyData(const uint8_t* data, size_t size, size_t p) {
  while (p < size) {
    const void* ff = std::memchr(data + p, 0xFF, size - p);
    if (ff == nullptr) return size;
    p = static_cast<size_t>(static_cast<const uint8_t*>(ff) - data);
    if (p + 1 >= size) return size;
    const uint8_t next = data[p + 1];
    if (next == 0x00 || next == 0xFF || (next >= 0xD0 && next <= 0xD7)) {
      p += (next == 0xFF) ? 1 : 2;
      continue;
    }
    return p;
  }
  return size;
}

}  // namespace

JpegLayout ReadJpegLayout(const uint8_t* data, size_t size) {
  JpegLayout layout;
  if (data == nullptr || size < 4 || data[0] != 0xFF || data[1] != 0xD8) return layout;
  size_t p = 2;
  bool frame = false;
  while (p + 4 <= size) {
    if (data[p] != 0xFF) {
      ++p;  // junk between markers: libjpeg skips it with a warning, and so do we
      continue;
    }
    const uint8_t marker = data[p + 1];
    if (marker == 0xFF) {
      ++p;
      continue;
    }
    if (marker == 0xD9) break;
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
      p += 2;
      continue;
    }
    const size_t length = (static_cast<size_t>(data[p + 2]) << 8) | data[p + 3];
    if (length < 2 || p + 2 + length > size) break;
    const uint8_t* segment = data + p + 4;
    const size_t n = length - 2;
    if (IsFrameMarker(marker) && !frame) {
      if (n < 6) return layout;
      const uint32_t height = (static_cast<uint32_t>(segment[1]) << 8) | segment[2];
      const uint32_t width = (static_cast<uint32_t>(segment[3]) << 8) | segment[4];
      const uint32_t components = segment[5];
      if (width == 0 || components == 0 || n < 6 + 3 * static_cast<size_t>(components)) return layout;
      // A height of 0 is filled in later by a DNL marker; count it as the largest the format allows.
      const uint32_t h = height == 0 ? 65535 : height;
      uint32_t hmax = 1, vmax = 1;
      for (uint32_t c = 0; c < components; ++c) {
        hmax = std::max<uint32_t>(hmax, segment[6 + 3 * c + 1] >> 4);
        vmax = std::max<uint32_t>(vmax, segment[6 + 3 * c + 1] & 15);
      }
      uint64_t blocks = 0;
      for (uint32_t c = 0; c < components; ++c) {
        const uint32_t hs = std::max<uint32_t>(1, segment[6 + 3 * c + 1] >> 4);
        const uint32_t vs = std::max<uint32_t>(1, segment[6 + 3 * c + 1] & 15);
        // Blocks per component, padded to whole MCUs as libjpeg allocates them.
        const uint64_t bw = CeilDiv(CeilDiv(CeilDiv(static_cast<uint64_t>(width) * hs, hmax), 8), hs) * hs;
        const uint64_t bh = CeilDiv(CeilDiv(CeilDiv(static_cast<uint64_t>(h) * vs, vmax), 8), vs) * vs;
        blocks += bw * bh;
      }
      layout.coefficientBytes = blocks * 64 * 2;
      layout.width = width;
      layout.height = h;
      layout.components = components;
      layout.multiScan = IsProgressive(marker);
      frame = true;
    }
    p += 2 + length;
    if (marker == 0xDA) {
      ++layout.scans;
      if (layout.scans > 1) layout.multiScan = true;
      if (layout.scans > kMaxJpegScans) break;  // no need to count further
      p = SkipEntropyData(data, size, p);
    }
  }
  layout.ok = frame;
  return layout;
}

bool JpegDecodeWithinBounds(const uint8_t* data, size_t size, uint32_t outWidth, uint32_t outHeight) {
  const JpegLayout layout = ReadJpegLayout(data, size);
  if (!layout.ok || layout.scans > kMaxJpegScans) return false;
  uint64_t bytes = std::max(static_cast<uint64_t>(outWidth) * outHeight * 4,
                            static_cast<uint64_t>(layout.width) * layout.height * layout.components);
  if (layout.multiScan) bytes += layout.coefficientBytes;
  return bytes <= kMaxDecodeBytes;
}

}  // namespace OstrelPhotos
