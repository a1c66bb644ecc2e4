/*
 * Parses the 8-byte header and the directory blocks of a TIFF structure. ReadTiffHeader has to run
 * first on a reader, since it stores the byte order with which ReadTiffDirectory decodes the
 * entries.
 */
#include "photos/tiff_directory.h"

#include <cstring>

namespace OstrelPhotos {

bool ReadTiffDirectory(const FileReader& reader, uint64_t at, uint32_t maxEntries, uint64_t tail,
                       bool withNext, TiffDirectory& out) {
  out.entries.clear();
  out.next = 0;
  uint16_t n = 0;
  if (!reader.ReadU16(at, n) || n < 1 || n > maxEntries) return false;
  const uint64_t block = 2 + 12ull * n;
  if (!reader.InRange(at, block + tail)) return false;
  std::vector<uint8_t> raw;
  const uint64_t readSize = block + (withNext ? 4 : 0);
  if (!reader.ReadBytes(at, readSize, raw)) return false;
  const ByteOrder order = reader.Order();
  // Filled only once the whole block has been read, so the failures above leave out empty.
  out.entries.resize(n);
  for (uint32_t i = 0; i < n; ++i) {
    const uint8_t* p = raw.data() + 2 + 12 * i;
    TiffEntry& e = out.entries[i];
    e.tag = LoadU16(p, order);
    e.type = LoadU16(p + 2, order);
    e.count = LoadU32(p + 4, order);
    e.value = LoadU32(p + 8, order);
    // A big-endian SHORT 6 is stored as 00 06 00 00: value becomes 0x00060000, while InlineShort
    // reads 6 from these bytes.
    std::memcpy(e.field, p + 8, 4);
    e.position = at + 2 + 12ull * i;
  }
  if (withNext) out.next = LoadU32(raw.data() + block, order);
  return true;
}

bool ByteOrderFromMark(const uint8_t* mark, ByteOrder& order) {
  if (mark[0] == 'I' && mark[1] == 'I') {
    order = ByteOrder::Little;
    return true;
  }
  if (mark[0] == 'M' && mark[1] == 'M') {
    order = ByteOrder::Big;
    return true;
  }
  return false;
}

bool ReadTiffHeader(FileReader& reader, uint64_t at, uint32_t& firstDirectory) {
  uint8_t h[8];
  ByteOrder order{};
  if (!reader.ReadBytes(at, h, 8) || !ByteOrderFromMark(h, order)) return false;
  if (LoadU16(h + 2, order) != 42) return false;
  // Set only after both the mark and the 42 match, so a failed call leaves the reader's order
  // alone.
  reader.SetOrder(order);
  firstDirectory = LoadU32(h + 4, order);
  return true;
}

}  // namespace OstrelPhotos
