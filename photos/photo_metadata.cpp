/*
 * Collects EXIF values from a TIFF-structured or JPEG file, then turns them into display texts.
 * ReadExifValues finds the TIFF header, at the start of the file or inside the JPEG's Exif
 * segment, and its position becomes the base that stored offsets are added to. One Walker goes
 * through directory 0, the Exif directory it points to and the maker note, filling a single
 * ExifValues; most fields keep the first usable value, so the order of the walk decides which
 * source wins. The byte order is state shared through the reader, and has to be put back after a
 * maker note that carries its own header.
 */
#include "photos/photo_metadata.h"

#include <cstring>
#include <numeric>

#include "photos/tiff_directory.h"

namespace OstrelPhotos {
namespace {

constexpr uint32_t kMaxDirectoryEntries = 512;
// Depth counts from 0, so at most five directories are nested; an Exif pointer that leads back to
// its own directory stops here.
constexpr int kMaxDepth = 4;
// Also the size of ReadString's stack buffer, so the count has to be checked against it before any
// bytes are copied.
constexpr uint32_t kMaxStringBytes = 128;
constexpr uint64_t kExifSearchLimit = 0x200000;

// Maker-note tag numbers have meanings of their own, so the mode decides which set of tags an
// entry is matched against.
enum class WalkMode { Main, MakerNote };

struct Walker {
  FileReader& reader;
  ExifValues values;
  std::string nikonSerialNo;  // maker-note 0x00A0, used only when nothing better was found

  // A pair with a zero on either side does not count as found, so a later entry may still replace
  // it.
  static bool Found(uint32_t num, uint32_t den) { return num != 0 && den != 0; }

  // Bytes up to the first 0, bytes below 32 dropped, the rest taken as Latin-1, then trimmed.
  bool ReadString(const TiffEntry& e, uint64_t base, std::string& out) {
    if (e.type != kTypeAscii && e.type != kTypeUndefined) return false;
    if (e.count < 1 || e.count > kMaxStringBytes) return false;
    uint8_t bytes[kMaxStringBytes];
    // Up to four bytes are stored in the entry itself; for longer strings the value is an offset
    // from base.
    if (e.count <= 4) {
      std::memcpy(bytes, e.field, e.count);
    } else if (!reader.ReadBytes(base + e.value, bytes, e.count)) {
      return false;
    }
    std::string text;
    for (uint32_t i = 0; i < e.count && bytes[i] != 0; ++i) {
      const uint8_t c = bytes[i];
      if (c < 32) continue;
      if (c < 0x80) {
        text += static_cast<char>(c);
      } else {
        // Latin-1 bytes from 0x80 up become two UTF-8 bytes: 0xE9 gives 0xC3 0xA9.
        text += static_cast<char>(0xC0 | (c >> 6));
        text += static_cast<char>(0x80 | (c & 0x3F));
      }
    }
    const char* space = " \t\r\n";
    const size_t first = text.find_first_not_of(space);
    // Nothing but blanks leaves the output empty yet returns true; the walker tests for an empty
    // field, so a later entry can still fill it.
    if (first == std::string::npos) {
      out.clear();
    } else {
      out = text.substr(first, text.find_last_not_of(space) - first + 1);
    }
    return true;
  }

  // 65535, the largest SHORT, is refused although it lies inside the range.
  static bool IsoAcceptable(uint32_t v) { return v >= 1 && v <= 999999 && v != 65535; }

  // The value of an ISO entry, 0 when rejected. Nikon maker notes store ISO as two SHORTs,
  // (0, ISO), so there a leading 0 defers to the second value.
  uint32_t ReadIso(const TiffEntry& e, uint64_t base, WalkMode mode) {
    if (e.count == 0) return 0;
    uint32_t v = 0;
    if (e.type == kTypeShort) {
      uint8_t shorts[4];
      // Only the first two values matter, however many the entry declares.
      const uint32_t wanted = e.count >= 2 ? 4 : 2;
      // One or two SHORTs fit in the entry's own field. With a count of 1 the last two copied
      // bytes mean nothing, and they are not looked at below.
      if (e.count <= 2) {
        std::memcpy(shorts, e.field, 4);
      } else if (!reader.ReadBytes(base + e.value, shorts, wanted)) {
        return 0;
      }
      v = LoadU16(shorts, reader.Order());
      if (v == 0 && mode == WalkMode::MakerNote && e.count >= 2) v = LoadU16(shorts + 2, reader.Order());
      if (v == 0) return 0;
    } else if (e.type == kTypeLong) {
      // A single LONG is held in the entry itself; with a higher count the value would be an
      // offset, not an ISO.
      if (e.count != 1) return 0;
      v = e.value;
    } else {
      return 0;
    }
    return IsoAcceptable(v) ? v : 0;
  }

  // Keeps the first usable pair. A stored 0/10 is overwritten by a later entry, because Found
  // rejects it.
  void ReadRational(const TiffEntry& e, uint64_t base, uint32_t& num, uint32_t& den) {
    if (e.type != kTypeRational && e.type != kTypeSRational) return;
    if (Found(num, den)) return;
    uint8_t pair[8];
    // A rational takes eight bytes and cannot fit in the entry's four, so the value is an offset
    // here.
    if (!reader.ReadBytes(base + e.value, pair, 8)) return;
    num = LoadU32(pair, reader.Order());
    den = LoadU32(pair + 4, reader.Order());
  }

  // Both positions are absolute: `at` is the directory and `base` the TIFF header its offsets
  // count from. A directory that cannot be read adds nothing, and what was found before it stays.
  void WalkDirectory(uint64_t at, uint64_t base, WalkMode mode, int depth) {
    if (depth > kMaxDepth || at < base) return;
    TiffDirectory dir;
    if (!ReadTiffDirectory(reader, at, kMaxDirectoryEntries, 0, false, dir)) return;

    // Sub-directories are noted here and followed after the loop, so this directory's own entries
    // are seen first, whatever order they are stored in.
    std::optional<uint32_t> exifPointer;
    uint64_t makerPosition = 0;
    uint32_t makerRelative = 0;
    uint32_t makerLength = 0;
    for (const TiffEntry& e : dir.entries) {
      if (mode == WalkMode::MakerNote) {
        // By the time a maker note is walked, the standard entries of its directory have been
        // read, so this ISO only fills a gap.
        if (e.tag == 0x0002 && values.iso == 0) {
          values.iso = ReadIso(e, base, mode);
        } else if (e.tag == 0x001D && values.serial.empty()) {
          ReadString(e, base, values.serial);
        } else if (e.tag == 0x00A0 && nikonSerialNo.empty()) {
          // Kept apart from the serial, so that 0x001D still wins when it comes after this entry.
          ReadString(e, base, nikonSerialNo);
        }
        continue;
      }
      switch (e.tag) {
        case 0x010F:
          if (values.make.empty()) ReadString(e, base, values.make);
          break;
        case 0x0110:
          if (values.model.empty()) ReadString(e, base, values.model);
          break;
        case 0xA431:
          if (values.serial.empty()) ReadString(e, base, values.serial);
          break;
        case 0x9003:
          if (values.dateTimeOriginal.empty()) ReadString(e, base, values.dateTimeOriginal);
          break;
        case 0x0132:
          if (depth == 0 && values.dateTime.empty()) ReadString(e, base, values.dateTime);
          break;
        case 0x9011:
          if (values.capturedOffset.empty()) ReadString(e, base, values.capturedOffset);
          break;
        case 0x9291:
          if (values.capturedSubSec.empty()) ReadString(e, base, values.capturedSubSec);
          break;
        case 0x0112:
          // Only directory 0 describes the main image's orientation.
          if (depth == 0 && values.orientation == 0 && e.count == 1) {
            // Any other type yields 0, which the range test below drops.
            const uint32_t o = e.type == kTypeShort ? InlineShort(e, reader.Order())
                               : e.type == kTypeLong ? (e.value & 0xFFFF) : 0;
            if (o >= 1 && o <= 8) values.orientation = static_cast<int>(o);
          }
          break;
        case 0x829A:
          ReadRational(e, base, values.exposureNum, values.exposureDen);
          break;
        case 0x829D:
          ReadRational(e, base, values.fNumberNum, values.fNumberDen);
          break;
        case 0x920A:
          ReadRational(e, base, values.focalNum, values.focalDen);
          break;
        case 0x8827:
        case 0x8833:
          // Unlike the other fields, a later acceptable ISO replaces an earlier one, while a
          // rejected one changes nothing: 65535 in 0x8827 followed by 51200 in 0x8833 gives 51200.
          if (const uint32_t iso = ReadIso(e, base, mode); iso != 0) values.iso = iso;
          break;
        case 0x8769:
          if ((e.type == kTypeLong || e.type == kTypeIfd) && e.count == 1) exifPointer = e.value;
          break;
        case 0x927C:
          if (e.type == kTypeByte || e.type == kTypeUndefined) {
            makerLength = e.count;
            // Up to four bytes would lie in the entry itself, 8 bytes in, after tag, type and
            // count. The relative offset only serves to tell that a maker note is present, since
            // offset 0 would be the TIFF header.
            makerRelative = e.count > 4 ? e.value : static_cast<uint32_t>(e.position + 8 - base);
            makerPosition = e.count > 4 ? base + e.value : e.position + 8;
          }
          break;
        default:
          break;
      }
    }
    // The Exif directory goes before this directory's maker note, so standard tags take precedence
    // over the maker's.
    if (exifPointer) WalkDirectory(base + *exifPointer, base, WalkMode::Main, depth + 1);
    if (makerRelative != 0 && makerLength != 0) ReadMakerNote(makerPosition, makerLength, base);
  }

  // Handles two layouts. After "Nikon", a zero byte and four more bytes comes a complete TIFF
  // header, and offsets count from that header at position + 10. Otherwise the note is taken as a
  // bare directory whose offsets count from the outer header.
  void ReadMakerNote(uint64_t position, uint32_t length, uint64_t base) {
    if (length < 8 || !reader.InRange(position, 8)) return;
    uint8_t head[10];
    // The prefix is compared only when ten bytes could be read; with eight, the end of `head`
    // stays unset.
    const bool ten = length >= 10 && reader.InRange(position, 10);
    if (!reader.ReadBytes(position, head, ten ? 10 : 8)) return;
    const ByteOrder outer = reader.Order();
    if (ten && std::memcmp(head, "Nikon\0", 6) == 0) {
      uint32_t first = 0;
      if (ReadTiffHeader(reader, position + 10, first)) {
        WalkDirectory(position + 10 + first, position + 10, WalkMode::MakerNote, 0);
      }
    } else {
      WalkDirectory(position, base, WalkMode::MakerNote, 0);
    }
    // The inner header may use the other byte order. Directories further out may still have a
    // maker note to read, and need their own order back.
    reader.SetOrder(outer);
  }
};

// Older Nikon bodies write 0x00A0 as "NO= 20025585" padded with spaces; the number is the serial.
std::string NikonSerialNumber(const std::string& text) {
  std::string s = text;
  if (s.rfind("NO=", 0) == 0) s.erase(0, 3);
  const size_t first = s.find_first_not_of(' ');
  // Spaces at the end are already gone, because ReadString trimmed the text.
  return first == std::string::npos ? std::string() : s.substr(first);
}

// One decimal place, half away from zero: r = round(num / den * 10).
std::string OneDecimal(uint64_t num, uint64_t den) {
  // Adding half the divisor before dividing does the rounding: 37/2 gives (740 + 2) / 4 = 185,
  // shown as 18.5. A tenth of 0 is left out, so 8/1 is "8". The denominator must not be 0; callers
  // check that.
  const uint64_t r = (20 * num + den) / (2 * den);
  std::string text = std::to_string(r / 10);
  if (r % 10 != 0) {
    text += '.';
    text += static_cast<char>('0' + r % 10);
  }
  return text;
}

// Reads only the bytes it is asked for, through a small window, so the byte-by-byte marker
// scan costs one read per 4 KiB rather than one per byte.
class WindowedBytes {
 public:
  explicit WindowedBytes(const FileReader& reader) : reader_(reader) {}
  bool At(uint64_t pos, uint8_t& out) {
    // The window starts at the requested byte, which suits a forward scan. Size 0, at first use or
    // after a failed read, makes the next call read again.
    if (pos < start_ || pos >= start_ + size_) {
      const uint64_t fileSize = static_cast<uint64_t>(reader_.Size());
      if (pos >= fileSize) return false;
      size_ = static_cast<uint32_t>(std::min<uint64_t>(sizeof(buf_), fileSize - pos));
      if (!reader_.ReadBytes(pos, buf_, size_)) {
        size_ = 0;
        return false;
      }
      start_ = pos;
    }
    out = buf_[pos - start_];
    return true;
  }

 private:
  const FileReader& reader_;
  uint8_t buf_[4096];
  uint64_t start_ = 0;
  uint32_t size_ = 0;
};

}  // namespace

// Steps from marker to marker by segment length instead of searching for the text, so "Exif"
// inside another segment is not mistaken for the real one. Any byte other than 0xFF where a marker
// is due ends the search.
std::optional<uint64_t> FindExifSegment(const FileReader& reader) {
  const auto fileSize = static_cast<uint64_t>(reader.Size());
  if (fileSize <= 6) return std::nullopt;
  const uint64_t limit = std::min(fileSize, kExifSearchLimit);
  WindowedBytes bytes(reader);
  uint8_t b0 = 0, b1 = 0;
  if (!bytes.At(0, b0) || !bytes.At(1, b1) || b0 != 0xFF || b1 != 0xD8) return std::nullopt;
  uint64_t p = 2;
  for (;;) {
    uint8_t b = 0;
    if (p >= limit || !bytes.At(p, b) || b != 0xFF) return std::nullopt;
    if (p + 1 >= limit) return std::nullopt;
    uint8_t marker = 0;
    if (!bytes.At(p + 1, marker)) return std::nullopt;
    // A marker may be preceded by extra 0xFF bytes; p moves to the last of them, since the offsets
    // below count from there.
    while (marker == 0xFF) {
      ++p;
      if (p + 1 >= limit || !bytes.At(p + 1, marker)) return std::nullopt;
    }
    uint64_t next = 0;
    // These markers stand alone, with no length after them.
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) {
      next = p + 2;
    } else if (marker == 0xD9) {
      return std::nullopt;
    } else {
      uint8_t hi = 0, lo = 0;
      if (!bytes.At(p + 2, hi) || !bytes.At(p + 3, lo)) return std::nullopt;
      const uint32_t length = (static_cast<uint32_t>(hi) << 8) | lo;
      // The length includes its own two bytes, so less than 2 is impossible.
      if (length < 2 || p + 2 + length > limit) return std::nullopt;
      // Two length bytes and the six of the identifier need at least 8. An APP1 segment with other
      // content, such as XMP, is stepped over like the rest.
      if (marker == 0xE1 && length > 7) {
        static const uint8_t kExif[6] = {'E', 'x', 'i', 'f', 0, 0};
        bool match = true;
        for (int i = 0; i < 6 && match; ++i) {
          uint8_t c = 0;
          match = bytes.At(p + 4 + i, c) && c == kExif[i];
        }
        // Two marker bytes, two length bytes and six identifier bytes precede the TIFF header.
        if (match) return p + 10;
      }
      next = p + 2 + length;
    }
    if (next + 4 >= limit) return std::nullopt;
    p = next;
  }
}

ExifValues ReadExifValues(const std::string& path) {
  FileReader reader(path);
  if (!reader.IsOpen() || reader.Size() < 8) return {};
  uint8_t mark[2];
  if (!reader.ReadBytes(0, mark, 2)) return {};
  uint64_t base = 0;
  ByteOrder order{};
  // A byte-order mark at the start means the whole file is the TIFF structure; FF D8 means a JPEG,
  // whose TIFF structure lies inside a segment.
  if (ByteOrderFromMark(mark, order)) {
    base = 0;
  } else if (mark[0] == 0xFF && mark[1] == 0xD8) {
    const auto segment = FindExifSegment(reader);
    if (!segment) return {};
    base = *segment;
  } else {
    return {};
  }
  uint32_t first = 0;
  if (!ReadTiffHeader(reader, base, first)) return {};
  Walker walker{reader, {}, {}};
  walker.WalkDirectory(base + first, base, WalkMode::Main, 0);
  // Has to wait for the end of the walk, when no better serial can turn up.
  if (walker.values.serial.empty()) walker.values.serial = NikonSerialNumber(walker.nikonSerialNo);
  return walker.values;
}

PhotoMetadata FormatPhotoMetadata(const ExifValues& v) {
  PhotoMetadata m;
  m.exposure = FormatExposureTime(v.exposureNum, v.exposureDen);
  m.aperture = FormatFNumber(v.fNumberNum, v.fNumberDen);
  m.iso = FormatIso(v.iso);
  m.focalLength = FormatFocalLength(v.focalNum, v.focalDen);
  m.make = v.make;
  m.model = v.model;
  m.serial = v.serial;
  return m;
}

PhotoMetadata ReadPhotoMetadata(const std::string& path) { return FormatPhotoMetadata(ReadExifValues(path)); }

// Reduces the fraction first: 10/2500 becomes "1/250" and 60/2 becomes "30". Times above one
// second that are not whole get a decimal, so 5/2 is "2.5".
std::string FormatExposureTime(uint32_t num, uint32_t den) {
  if (num == 0 || den == 0) return {};
  const uint32_t g = std::gcd(num, den);
  const uint64_t n = num / g;
  const uint64_t d = den / g;
  if (d == 1) return std::to_string(n);
  if (d >= n) {
    std::string text = std::to_string(n);
    text += '/';
    text += std::to_string(d);
    return text;
  }
  return OneDecimal(n, d);
}

std::string FormatFNumber(uint32_t num, uint32_t den) {
  if (den == 0) return {};
  const uint64_t n = num, d = den;
  // Compared by multiplication in 64 bits, so nothing is lost to rounding and 32-bit inputs cannot
  // overflow.
  if (2 * n < d || n > 256 * d) return {};  // outside [0.5, 256]
  if ((20 * n + d) / (2 * d) == 0) return {};
  std::string text(1, 'F');
  text += OneDecimal(n, d);
  return text;
}

std::string FormatFocalLength(uint32_t num, uint32_t den) {
  if (den == 0) return {};
  const uint64_t n = num, d = den;
  if (n < d || n > 10000 * d) return {};  // outside [1, 10000]
  std::string text = OneDecimal(n, d);
  text += " mm";
  return text;
}

// The range is checked here as well, because ExifValues may come from readers that do not use
// IsoAcceptable.
std::string FormatIso(uint32_t iso) {
  if (iso == 0 || iso >= 1000000) return {};
  return std::to_string(iso);
}

}  // namespace OstrelPhotos
