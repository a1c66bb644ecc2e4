/*
 * Decodes a PNG in memory to BGRA and shrinks it to a width limit, passing data that starts with
 * the JPEG mark to the JPEG decoder. The header gives the size limits and the exact number of
 * bytes the image data must inflate to. That number caps the buffer while the chunks are read and
 * must match at the end, which is what lets the later loops index rows without checking each one.
 * Each pass then has its filters undone and its samples placed in the picture.
 */
#include "photos/png_decode.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "photos/jpeg_bounds.h"

namespace OstrelPhotos {
namespace {

constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

uint32_t Be32(const uint8_t* p) {
  return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
         (static_cast<uint32_t>(p[2]) << 8) | p[3];
}

struct Header {
  uint32_t width = 0, height = 0;
  int depth = 0, colour = 0, interlace = 0;
  int channels = 0;
};

// The 33 bytes are the 8-byte signature and the whole IHDR chunk: length, type, 13 bytes of data
// and CRC. The CRC is not compared here; DecodePngBounded does so when its chunk loop starts again
// at IHDR.
bool ReadHeader(const uint8_t* data, size_t size, Header& h) {
  if (data == nullptr || size < 33 || std::memcmp(data, kSignature, 8) != 0) return false;
  if (Be32(data + 8) != 13 || std::memcmp(data + 12, "IHDR", 4) != 0) return false;
  const uint8_t* d = data + 16;
  h.width = Be32(d);
  h.height = Be32(d + 4);
  h.depth = d[8];
  h.colour = d[9];
  h.interlace = d[12];
  if (h.width == 0 || h.height == 0 || d[10] != 0 || d[11] != 0 || h.interlace > 1) return false;
  switch (h.colour) {
    case 0: h.channels = 1; break;
    case 2: h.channels = 3; break;
    case 3: h.channels = 1; break;
    case 4: h.channels = 2; break;
    case 6: h.channels = 4; break;
    default: return false;
  }
  // Palette indices have at most 8 bits, and the colour types with several channels allow only 8
  // or 16.
  const int d8 = h.depth;
  const bool depthOk = h.colour == 0   ? (d8 == 1 || d8 == 2 || d8 == 4 || d8 == 8 || d8 == 16)
                       : h.colour == 3 ? (d8 == 1 || d8 == 2 || d8 == 4 || d8 == 8)
                                       : (d8 == 8 || d8 == 16);
  return depthOk;
}

// Picks the neighbour closest to a + b - c, preferring a, then b, on a tie. With a = 10, b = 20, c
// = 12 the estimate is 18 and b wins.
uint8_t Paeth(int a, int b, int c) {
  const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  return static_cast<uint8_t>(pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
}

// Undoes the row filters of one pass in place; rows are 1 + rowBytes long.
bool Unfilter(uint8_t* rows, uint32_t count, size_t rowBytes, size_t bpp) {
  const uint8_t* prior = nullptr;
  for (uint32_t y = 0; y < count; ++y) {
    uint8_t* row = rows + y * (rowBytes + 1);
    const uint8_t filter = row[0];
    uint8_t* x = row + 1;
    const uint8_t* up = prior != nullptr ? prior + 1 : nullptr;
    for (size_t i = 0; i < rowBytes; ++i) {
      // Left, above and above-left, with 0 outside the picture. They must already be unfiltered,
      // so bytes go left to right and rows top to bottom.
      const int a = i >= bpp ? x[i - bpp] : 0, b = up != nullptr ? up[i] : 0,
                c = (up != nullptr && i >= bpp) ? up[i - bpp] : 0;
      switch (filter) {
        case 0: break;
        case 1: x[i] = static_cast<uint8_t>(x[i] + a); break;
        case 2: x[i] = static_cast<uint8_t>(x[i] + b); break;
        case 3: x[i] = static_cast<uint8_t>(x[i] + (a + b) / 2); break;
        case 4: x[i] = static_cast<uint8_t>(x[i] + Paeth(a, b, c)); break;
        default: return false;
      }
    }
    prior = row;
  }
  return true;
}

// Sample i (0-based) of a row at the header's depth, scaled to 8 bits (palette indices as is).
uint8_t Sample(const uint8_t* row, size_t i, int depth, bool index) {
  switch (depth) {
    // 16-bit samples are stored high byte first, so this byte is the 8-bit value.
    case 16: return row[i * 2];
    case 8: return row[i];
    default: {
      const size_t bit = i * static_cast<size_t>(depth);
      // Packed samples start at the high bits. At depth 2, sample 5 begins at bit 10: byte 1,
      // shifted right by 4. A value of 2 then scales to 2 * 255 / 3 = 170.
      const int v = (row[bit / 8] >> (8 - depth - static_cast<int>(bit % 8))) & ((1 << depth) - 1);
      return index ? static_cast<uint8_t>(v) : static_cast<uint8_t>(v * 255 / ((1 << depth) - 1));
    }
  }
}

}  // namespace

std::optional<ImageSize> PngHeaderSize(const uint8_t* data, size_t size) {
  Header h;
  if (!ReadHeader(data, size, h)) return std::nullopt;
  return ImageSize{h.width, h.height};
}

DecodeOutcome DecodePngBounded(const uint8_t* data, size_t size, int maxWidth) {
  constexpr DecodeOutcome kUndecodable{DecodeStatus::Undecodable, {}};
  constexpr DecodeOutcome kOverBound{DecodeStatus::OverBound, {}};
  Header h;
  if (!ReadHeader(data, size, h)) return kUndecodable;
  // Checked before anything is allocated, and in 64 bits so the product cannot wrap.
  if (h.width > kMaxImageSide || h.height > kMaxImageSide ||
      static_cast<uint64_t>(h.width) * h.height * 4 > kMaxDecodeBytes) {
    return kOverBound;
  }
  const size_t bitsPerPixel = static_cast<size_t>(h.channels) * static_cast<size_t>(h.depth);
  // The filters' distance to the byte on the left; with several pixels in a byte it is still 1.
  const size_t bpp = std::max<size_t>(1, bitsPerPixel / 8);

  // Adam7 passes (or the one pass of a plain PNG): origin and step in x and y.
  struct Pass {
    uint32_t x0, y0, dx, dy;
  };
  static const Pass kAdam7[7] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                 {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
  static const Pass kPlain[1] = {{0, 0, 1, 1}};
  const Pass* passes = h.interlace ? kAdam7 : kPlain;
  const int passCount = h.interlace ? 7 : 1;
  uint64_t expected = 0;
  for (int p = 0; p < passCount; ++p) {
    const Pass& ps = passes[p];
    // A small picture has no pixels in some passes, and those contribute no bytes, not even filter
    // bytes.
    if (ps.x0 >= h.width || ps.y0 >= h.height) continue;
    const uint64_t pw = (h.width - ps.x0 + ps.dx - 1) / ps.dx, ph = (h.height - ps.y0 + ps.dy - 1) / ps.dy;
    // Each row has a filter byte and its samples rounded up to whole bytes: 10 pixels of 1 bit in
    // 4 rows make 4 * (1 + 2) = 12.
    expected += ph * (1 + (pw * bitsPerPixel + 7) / 8);
  }
  // Can be exceeded even when the output fits: 16-bit RGBA takes 8 bytes a pixel here against 4 in
  // the output.
  if (expected > kMaxDecodeBytes) return kOverBound;

  // The chunks: a palette, and the image data inflated into a buffer that grows with what the
  // data really holds (never past what the header allows), so a few bytes claiming a large
  // picture cost a few bytes.
  std::vector<uint8_t> palette;
  std::vector<uint8_t> raw;
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return kUndecodable;
  // One byte spare, so data that fills the buffer exactly can still report its end.
  const uint64_t cap = expected + 1;
  // Starts at 1 MiB and doubles up to the cap. Resizing may move the buffer, so the output pointer
  // is set again from the number of bytes used.
  const auto grow = [&] {
    const size_t used = raw.size() - z.avail_out;
    const size_t next = static_cast<size_t>(std::min<uint64_t>(cap, std::max<size_t>(1 << 20, raw.size() * 2)));
    raw.resize(next);
    z.next_out = raw.data() + used;
    z.avail_out = static_cast<uInt>(next - used);
  };
  grow();
  bool ended = false, sawEnd = false, failed = false;
  size_t p = 8;
  while (!failed && p + 12 <= size) {
    const uint32_t length = Be32(data + p);
    // The loop condition guarantees 12 bytes for length, type and CRC, so the subtraction cannot
    // wrap.
    if (length > size - p - 12) {
      failed = true;
      break;
    }
    const uint8_t* type = data + p + 4;
    const uint8_t* body = data + p + 8;
    const uint32_t crc = Be32(body + length);
    // The CRC covers the type and the body, but not the length field.
    if (crc32(crc32(0, nullptr, 0), type, length + 4) != crc) {
      failed = true;
      break;
    }
    if (std::memcmp(type, "PLTE", 4) == 0) {
      if (length % 3 != 0 || length > 768) failed = true;
      palette.assign(body, body + length);
    } else if (std::memcmp(type, "IDAT", 4) == 0 && !ended) {
      // The IDAT chunks together hold one zlib stream, so the inflate state carries over from
      // chunk to chunk.
      z.next_in = const_cast<Bytef*>(body);
      z.avail_in = length;
      while (z.avail_in > 0 && !ended) {
        const int rc = inflate(&z, Z_NO_FLUSH);
        if (rc == Z_STREAM_END) {
          // Output that ran full is no damage while the buffer may still grow; the same input is
          // then tried again.
          ended = true;
        } else if (rc == Z_BUF_ERROR && z.avail_out == 0 && raw.size() < cap) {
          grow();
        } else if (rc != Z_OK) {
          failed = true;  // damaged, or more data than the header allows
          break;
        } else if (z.avail_out == 0) {
          // A full buffer at the cap holds expected + 1 bytes, one more than the header allows.
          if (raw.size() >= cap) {
            failed = true;
            break;
          }
          grow();
        }
      }
    } else if (std::memcmp(type, "IEND", 4) == 0) {
      sawEnd = true;
      break;
    }
    p += 12 + static_cast<size_t>(length);
  }
  inflateEnd(&z);
  // Too few bytes would leave later rows without data, so the total has to match exactly.
  if (failed || !sawEnd || z.total_out != expected || (h.colour == 3 && palette.empty())) return kUndecodable;

  BgraImage image{h.width, h.height, {}};
  // Alpha is set to 255 here, and the loop below writes only blue, green and red; an alpha channel
  // in the file is not used.
  image.pixels.assign(static_cast<size_t>(h.width) * h.height * 4, 255);
  size_t offset = 0;
  for (int pass = 0; pass < passCount; ++pass) {
    const Pass& ps = passes[pass];
    if (ps.x0 >= h.width || ps.y0 >= h.height) continue;
    // Must give the same sizes as the sum above, or `offset` would miss the start of the next
    // pass.
    const uint32_t pw = (h.width - ps.x0 + ps.dx - 1) / ps.dx, ph = (h.height - ps.y0 + ps.dy - 1) / ps.dy;
    const size_t rowBytes = (static_cast<size_t>(pw) * bitsPerPixel + 7) / 8;
    if (!Unfilter(raw.data() + offset, ph, rowBytes, bpp)) return kUndecodable;
    for (uint32_t y = 0; y < ph; ++y) {
      const uint8_t* row = raw.data() + offset + y * (rowBytes + 1) + 1;
      uint8_t* out = image.pixels.data() + (static_cast<size_t>(ps.y0 + y * ps.dy) * h.width) * 4;
      for (uint32_t x = 0; x < pw; ++x) {
        // Spreads a pass over the full picture: in the second Adam7 pass, x = 1 lands in column 4
        // + 8 = 12.
        uint8_t* px = out + static_cast<size_t>(ps.x0 + x * ps.dx) * 4;
        const size_t s = static_cast<size_t>(x) * static_cast<size_t>(h.channels);
        uint8_t r, g, b;
        if (h.colour == 3) {
          const size_t i = Sample(row, s, h.depth, true) * 3u;
          // Index 5 needs palette bytes 15 to 17; one index past the end makes the whole picture
          // undecodable.
          if (i + 2 >= palette.size()) return kUndecodable;
          r = palette[i];
          g = palette[i + 1];
          b = palette[i + 2];
        } else if (h.channels <= 2) {
          // Grey is the first channel, with or without alpha after it.
          r = g = b = Sample(row, s, h.depth, false);
        } else {
          r = Sample(row, s, h.depth, false);
          g = Sample(row, s + 1, h.depth, false);
          b = Sample(row, s + 2, h.depth, false);
        }
        px[0] = b;
        px[1] = g;
        px[2] = r;
      }
    }
    offset += static_cast<size_t>(ph) * (rowBytes + 1);
  }
  // Shrinking comes after a full-size decode, which is why the bounds above use the full size
  // whatever maxWidth is.
  const ImageSize target = LimitedSize(h.width, h.height, maxWidth);
  if (target.width != h.width || target.height != h.height) {
    image = ShrinkByAreaAverage(image, target.width, target.height);
  }
  return {DecodeStatus::Decoded, std::move(image)};
}

// The first two bytes decide the format. Orientation 1 leaves a JPEG unturned, as a PNG is.
DecodeOutcome DecodeStillBounded(const uint8_t* data, size_t size, int maxWidth) {
  if (data != nullptr && size >= 2 && data[0] == 0xFF && data[1] == 0xD8) {
    return DecodeJpegBounded(data, size, 1, maxWidth);
  }
  return DecodePngBounded(data, size, maxWidth);
}

}  // namespace OstrelPhotos
