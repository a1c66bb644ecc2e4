/*
 * Searches a TIFF-structured file for embedded pictures by walking its tree of directories. Each
 * entry point opens the file, reads the header for the byte order and first directory, and starts
 * one Search, which recurses into sub-directories, the Exif directory, maker notes and the next
 * directory. Pointers to JPEG data go to TestCandidate, which keeps the longest and, in listing
 * mode, records each distinct one. The reader's byte order is shared state that a maker note can
 * change, so WalkDirectory puts it back around each descent.
 */
#include "photos/embedded_preview.h"

#include <cstring>

#include "photos/file_reader.h"
#include "photos/tiff_directory.h"

namespace OstrelPhotos {
namespace {

constexpr uint32_t kMaxDirectoryEntries = 512;
constexpr uint32_t kMaxMakerNoteEntries = 256;
constexpr uint32_t kMaxMakerPreviewEntries = 128;
// Counted over a whole search, not per level, so directories that point back at each other end
// after 32 entries instead of recursing forever.
constexpr int kDirectoryBudget = 32;
// Allows 2048 SHORT or 1024 LONG elements; a longer array is treated as absent.
constexpr uint64_t kMaxArrayBytes = 4096;

// An uncompressed RGB thumbnail is taken only this small (a NEF's is 160 x 120).
constexpr uint32_t kMaxRgbThumbnailSide = 1024;

// State of one walk. It borrows the reader, which must outlive it, and its budget and best match
// are never reset, so each search needs a fresh one.
struct Search {
  FileReader& reader;
  uint64_t bestOffset = 0;
  uint64_t bestLength = 0;
  int directoriesEntered = 0;
  int orientation = 1;
  std::vector<EmbeddedPicture>* all = nullptr;  // every picture found, when listing

  uint64_t FileSize() const { return static_cast<uint64_t>(reader.Size()); }

  // Accepts a range only if it fits the size cap, lies in the file and starts with the JPEG bytes
  // FF D8 FF. Offsets come straight from directory entries, so wrong ones are expected and are
  // dropped quietly.
  void TestCandidate(uint64_t offset, uint64_t length) {
    if (length < 4 || length > kMaxPreviewBytes) return;
    // Without a list, a candidate that can't beat the best is dropped before touching the file,
    // and on equal length the first one found stays. When listing, shorter ones are still wanted.
    if (length <= bestLength && all == nullptr) return;
    if (!reader.InRange(offset, length)) return;
    uint8_t soi[3];
    if (!reader.ReadBytes(offset, soi, 3)) return;
    if (soi[0] != 0xFF || soi[1] != 0xD8 || soi[2] != 0xFF) return;
    if (all != nullptr) {
      for (const EmbeddedPicture& known : *all) {
        if (known.offset == offset) return;  // reached twice (a maker note's two bases)
      }
      all->push_back({offset, length, 0, 0, PictureCoding::Jpeg});
    }
    if (length <= bestLength) return;
    bestOffset = offset;
    bestLength = length;
  }

  // SHORT, LONG or IFD elements of one entry, widened to u32; empty when the array is unusable.
  std::vector<uint32_t> ReadArray(const TiffEntry& e) {
    uint64_t size = 0;
    if (e.type == kTypeShort) size = 2;
    else if (e.type == kTypeLong || e.type == kTypeIfd) size = 4;
    else return {};
    // Multiplied in 64 bits: 0x40000000 LONG elements would wrap to 0 in 32 bits and slip past the
    // upper limit.
    const uint64_t total = static_cast<uint64_t>(e.count) * size;
    if (total < 1 || total > kMaxArrayBytes) return {};
    std::vector<uint8_t> raw(total);
    // TIFF stores up to four bytes in the entry itself and otherwise an offset to them: two SHORTs
    // are inline, three (6 bytes) are read from e.value.
    if (total <= 4) {
      std::memcpy(raw.data(), e.field, total);
    } else if (!reader.ReadBytes(e.value, raw.data(), total)) {
      return {};
    }
    std::vector<uint32_t> out(e.count);
    for (uint32_t i = 0; i < e.count; ++i) {
      out[i] = size == 2 ? LoadU16(raw.data() + 2 * i, reader.Order()) : LoadU32(raw.data() + 4 * i, reader.Order());
    }
    return out;
  }

  // Expects the reader to be set to this directory's byte order. Orientation is read from the
  // first directory and its Exif directory; sub-directories and later ones describe other images,
  // so they are walked with readOrientation false.
  void WalkDirectory(uint64_t at, bool followMakerNotes, bool readOrientation) {
    if (at == 0 || !reader.InRange(at, 2) || directoriesEntered >= kDirectoryBudget) return;
    // Counted before reading, so an unreadable directory also uses up budget.
    ++directoriesEntered;
    TiffDirectory dir;
    if (!ReadTiffDirectory(reader, at, kMaxDirectoryEntries, 4, true, dir)) return;
    const ByteOrder order = reader.Order();

    uint32_t compression = 0;
    // planar starts at 1 because TIFF defines that as the default when the tag is absent.
    uint32_t width = 0, height = 0, photometric = 0, samples = 0, planar = 1;
    std::vector<uint32_t> bits;
    std::vector<uint32_t> stripOffsets, stripCounts, subDirectories;
    uint32_t jpegOffset = 0, jpegLength = 0;
    uint32_t exifPointer = 0;
    uint64_t makerPosition = 0, makerLength = 0;
    for (const TiffEntry& e : dir.entries) {
      switch (e.tag) {
        case 0x0103:
          if (e.count == 1) {
            if (e.type == kTypeShort) compression = InlineShort(e, order);
            else if (e.type == kTypeLong) compression = e.value;
          }
          break;
        case 0x0100: if (e.count == 1) width = e.type == kTypeShort ? InlineShort(e, order) : e.value; break;
        case 0x0101: if (e.count == 1) height = e.type == kTypeShort ? InlineShort(e, order) : e.value; break;
        // Needed only by the RGB test below, which runs when listing, so a plain preview search
        // skips the read.
        case 0x0102: if (all != nullptr) bits = ReadArray(e); break;
        case 0x0106: if (e.count == 1 && e.type == kTypeShort) photometric = InlineShort(e, order); break;
        case 0x0115: if (e.count == 1 && e.type == kTypeShort) samples = InlineShort(e, order); break;
        case 0x011C: if (e.count == 1 && e.type == kTypeShort) planar = InlineShort(e, order); break;
        case 0x0111: stripOffsets = ReadArray(e); break;
        case 0x0117: stripCounts = ReadArray(e); break;
        case 0x014A: subDirectories = ReadArray(e); break;
        case 0x0112:
          if (readOrientation && e.count == 1) {
            const uint32_t o = e.type == kTypeShort ? InlineShort(e, order)
                               : e.type == kTypeLong ? (e.value & 0xFFFF) : 0;
            if (o >= 1 && o <= 8) orientation = static_cast<int>(o);
          }
          break;
        case 0x0201: if (e.count == 1) jpegOffset = e.value; break;
        case 0x0202: if (e.count == 1) jpegLength = e.value; break;
        case 0x8769:
          if ((e.type == kTypeLong || e.type == kTypeIfd) && e.count == 1) exifPointer = e.value;
          break;
        case 0x927C:
          if (!followMakerNotes) break;
          makerPosition = e.value;
          makerLength = e.count;
          if ((e.type == kTypeByte || e.type == kTypeUndefined) && e.count <= 4) {
            // A value of four bytes or fewer sits in the entry, after tag (2), type (2) and count
            // (4), hence position + 8.
            makerPosition = e.position + 8;
          } else if (e.type == kTypeLong && e.count == 1) {
            // One LONG is not a block of note bytes; zeroing both values makes the check further
            // down skip it.
            makerPosition = makerLength = 0;
          }
          break;
        default: break;
      }
    }

    // Offsets and lengths are separate entries, so candidates are tested after the loop has
    // gathered them all.
    if (jpegOffset != 0 && jpegLength != 0) TestCandidate(jpegOffset, jpegLength);
    // Compression 6 is old-style JPEG. Each strip is tried as a picture of its own, which needs
    // offsets and counts to pair up one to one.
    if (compression == 6 && !stripOffsets.empty() && stripOffsets.size() == stripCounts.size()) {
      for (size_t i = 0; i < stripOffsets.size(); ++i) TestCandidate(stripOffsets[i], stripCounts[i]);
    }
    // A small uncompressed 8-bit RGB picture in one strip (a NEF's IFD0 thumbnail).
    if (all != nullptr && compression == 1 && photometric == 2 && samples == 3 && planar == 1 &&
        bits == std::vector<uint32_t>{8, 8, 8} && width > 0 && height > 0 &&
        width <= kMaxRgbThumbnailSide && height <= kMaxRgbThumbnailSide && stripOffsets.size() == 1 &&
        stripCounts.size() == 1 && stripCounts[0] == static_cast<uint64_t>(width) * height * 3 &&
        reader.InRange(stripOffsets[0], stripCounts[0])) {
      // The exact length check guarantees unpadded rows: 160 x 120 needs a strip of 160 * 120 * 3
      // = 57600 bytes. The size is stored here because raw RGB has no header to read it from
      // later.
      all->push_back({stripOffsets[0], stripCounts[0], width, height, PictureCoding::Rgb8});
    }
    for (uint32_t sub : subDirectories) {
      // A deeper walk may have ended in a maker note with its own byte order, so the order is set
      // again before each descent.
      reader.SetOrder(order);
      WalkDirectory(sub, followMakerNotes, false);
    }
    reader.SetOrder(order);
    // Orientation is looked for here only while it is still 1, so a turn given by the main
    // directory is not overwritten.
    if (exifPointer != 0) WalkDirectory(exifPointer, followMakerNotes, readOrientation && orientation == 1);
    reader.SetOrder(order);
    if (followMakerNotes && makerPosition != 0 && makerLength != 0) SearchMakerNote(makerPosition, makerLength);
    reader.SetOrder(order);
    if (dir.next != 0) WalkDirectory(dir.next, followMakerNotes, false);
    reader.SetOrder(order);
  }

  // Handles a note with its own TIFF header and one that is a bare directory. The minimum of 18 is
  // the 10-byte Nikon prefix plus the 8-byte header read after it.
  void SearchMakerNote(uint64_t position, uint64_t length) {
    if (length < 18 || !reader.InRange(position, length)) return;
    uint8_t head[10];
    if (!reader.ReadBytes(position, head, 10)) return;
    // Offsets inside the note count from its own TIFF header, which follows the prefix: a note at
    // 1000 has base 1010.
    const uint64_t base = std::memcmp(head, "Nikon\0", 6) == 0 ? position + 10 : position;
    uint8_t header[8];
    if (!reader.ReadBytes(base, header, 8)) return;
    ByteOrder own{};
    if (!ByteOrderFromMark(header, own)) {
      // No TIFF header of its own: a plain directory in the outer byte order.
      WalkDirectory(position, false, false);
      return;
    }
    if (LoadU16(header + 2, own) != 42) return;
    // Not restored on return; WalkDirectory resets the order right after the call.
    reader.SetOrder(own);
    TiffDirectory makerDir;
    if (!ReadTiffDirectory(reader, base + LoadU32(header + 4, own), kMaxMakerNoteEntries, 0, false, makerDir)) return;
    uint64_t previewAt = 0;
    bool found = false;
    for (const TiffEntry& e : makerDir.entries) {
      if (e.tag == 0x0011 && (e.type == kTypeLong || e.type == kTypeIfd) && e.count == 1) {
        previewAt = base + e.value;
        found = true;
        break;
      }
    }
    if (!found) return;
    TiffDirectory previewDir;
    if (!ReadTiffDirectory(reader, previewAt, kMaxMakerPreviewEntries, 0, false, previewDir)) return;
    uint32_t offset = 0, len = 0;
    for (const TiffEntry& e : previewDir.entries) {
      if (e.tag == 0x0201 && e.count == 1) offset = e.value;
      if (e.tag == 0x0202 && e.count == 1) len = e.value;
    }
    if (offset == 0 || len == 0) return;
    // Bodies differ on whether the offset is relative to the maker note's header or the file.
    TestCandidate(base + offset, len);
    // If the first try was accepted as the best, this one has the same length and is dropped,
    // unless pictures are being listed.
    TestCandidate(offset, len);
  }
};

}  // namespace

// Runs the same walk as ExtractEmbeddedPreview, so for an unchanged file it names the same JPEG
// without loading it.
PreviewLocation LocateEmbeddedPreview(const std::string& path) {
  FileReader reader(path);
  PreviewLocation location;
  // A TIFF header takes 8 bytes, so anything shorter can't hold one.
  if (!reader.IsOpen() || reader.Size() <= 7) return location;
  uint32_t first = 0;
  if (!ReadTiffHeader(reader, 0, first)) return location;
  Search search{reader};
  search.WalkDirectory(first, true, true);
  location.offset = search.bestOffset;
  location.length = search.bestLength;
  location.orientation = search.orientation;
  return location;
}

EmbeddedPictures FindEmbeddedPictures(const std::string& path) {
  EmbeddedPictures out;
  FileReader reader(path);
  if (!reader.IsOpen() || reader.Size() <= 7) return out;
  uint32_t first = 0;
  if (!ReadTiffHeader(reader, 0, first)) return out;
  Search search{reader};
  // Turns on listing mode. The walk writes straight into out, which therefore has to stay in place
  // until it ends.
  search.all = &out.pictures;
  search.WalkDirectory(first, true, true);
  out.orientation = search.orientation;
  return out;
}

// Orientation and ok are set after the JPEG has been read, so callers must check ok before using
// the other fields.
EmbeddedPreview ExtractEmbeddedPreview(const std::string& path) {
  EmbeddedPreview preview;
  FileReader reader(path);
  if (!reader.IsOpen() || reader.Size() <= 7) return preview;
  uint32_t first = 0;
  if (!ReadTiffHeader(reader, 0, first)) return preview;
  Search search{reader};
  search.WalkDirectory(first, true, true);
  if (search.bestLength == 0) return preview;
  if (!reader.ReadBytes(search.bestOffset, search.bestLength, preview.bytes)) return preview;
  preview.orientation = search.orientation;
  preview.ok = true;
  return preview;
}

}  // namespace OstrelPhotos
