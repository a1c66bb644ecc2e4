#pragma once
// A TIFF directory read in one positioned read: the entry count, the 12-byte entries and, when
// asked, the next-directory pointer. Shared by the metadata and the preview walks.
#include <cstdint>
#include <vector>

#include "photos/file_reader.h"

namespace OstrelPhotos {

constexpr uint16_t kTypeByte = 1;
constexpr uint16_t kTypeAscii = 2;
constexpr uint16_t kTypeShort = 3;
constexpr uint16_t kTypeLong = 4;
constexpr uint16_t kTypeRational = 5;
constexpr uint16_t kTypeUndefined = 7;
constexpr uint16_t kTypeSRational = 10;
constexpr uint16_t kTypeIfd = 13;

struct TiffEntry {
  uint16_t tag = 0;
  uint16_t type = 0;
  uint32_t count = 0;
  uint32_t value = 0;        // the value field as a u32 in the directory's byte order
  uint8_t field[4] = {};     // the same 4 bytes as stored, for values kept inline
  uint64_t position = 0;     // file-absolute position of the entry
};

struct TiffDirectory {
  std::vector<TiffEntry> entries;
  uint32_t next = 0;  // only filled when read with the next pointer
};

// Reads the directory at absolute offset `at`: count in [1, maxEntries] and the whole block
// (2 + 12·n bytes, plus `tail` more) inside the file. False leaves `out` empty.
bool ReadTiffDirectory(const FileReader& reader, uint64_t at, uint32_t maxEntries, uint64_t tail,
                       bool withNext, TiffDirectory& out);

// The first SHORT of an inline value field.
inline uint16_t InlineShort(const TiffEntry& e, ByteOrder order) { return LoadU16(e.field, order); }

// An 8-byte TIFF header at `at`: sets the reader's byte order and returns the directory-0 offset.
bool ReadTiffHeader(FileReader& reader, uint64_t at, uint32_t& firstDirectory);
// Byte order from a two-byte mark ("II" or "MM").
bool ByteOrderFromMark(const uint8_t* mark, ByteOrder& order);

}  // namespace OstrelPhotos
