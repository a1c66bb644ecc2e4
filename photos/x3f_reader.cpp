/*
 * Extracts shooting data and the largest embedded JPEG from an X3F file. Both entry points open
 * the file themselves and start from the section directory, which is found through the file's last
 * four bytes; without a usable directory they return default values. Property sections are
 * gathered into one name-to-text map before the fields are filled in, while image sections are
 * compared by length and only the winner's JPEG is read in full. The rotation comes from the file
 * header, not from a section.
 */
#include "photos/x3f_reader.h"

#include <cmath>
#include <cstring>
#include <ctime>
#include <map>
#include <vector>

#include "photos/file_reader.h"

namespace OstrelPhotos {
namespace {

constexpr uint32_t kHeaderRotationOffset = 36;
constexpr uint32_t kImageHeaderBytes = 28;     // SECi: id, version, type, format, columns, rows, row size
constexpr uint32_t kPropertyHeaderBytes = 24;  // SECp: id, version, count, format, reserved, length
constexpr uint32_t kImageFormatJpeg = 18;
constexpr uint32_t kPropertyFormatUtf16 = 0;

// One 12-byte directory entry. type has no terminating NUL, so it is compared with HasTag and not
// as a C string.
struct Section {
  uint32_t offset = 0;
  uint32_t length = 0;
  char type[4] = {};
};

bool HasTag(const uint8_t* p, const char* tag) { return std::memcmp(p, tag, 4) == 0; }

bool IsX3f(const FileReader& file) {
  uint8_t magic[4];
  return file.ReadBytes(0, magic, 4) && HasTag(magic, "FOVb");
}

// The directory's sections that lie wholly inside the file; empty when it cannot be read.
std::vector<Section> ReadDirectory(const FileReader& file) {
  std::vector<Section> out;
  // Under 8 bytes the leading tag and the trailing directory offset would overlap.
  if (!IsX3f(file) || file.Size() < 8) return out;
  uint32_t at = 0;
  if (!file.ReadU32(static_cast<uint64_t>(file.Size()) - 4, at)) return out;
  uint8_t head[12];
  if (!file.ReadBytes(at, head, sizeof head) || !HasTag(head, "SECd")) return out;
  const uint32_t count = LoadU32(head + 8, ByteOrder::Little);
  if (count == 0 || count > kMaxX3fSections) return out;
  std::vector<uint8_t> entries;
  if (!file.ReadBytes(static_cast<uint64_t>(at) + 12, static_cast<uint64_t>(count) * 12, entries)) return out;
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* e = entries.data() + static_cast<size_t>(i) * 12;
    Section s;
    s.offset = LoadU32(e, ByteOrder::Little);
    s.length = LoadU32(e + 4, ByteOrder::Little);
    std::memcpy(s.type, e + 8, 4);
    // An entry that reaches outside the file is dropped and the rest are kept, so later code can
    // rely on offset and length.
    if (file.InRange(s.offset, s.length)) out.push_back(s);
  }
  return out;
}

// 0 means unknown: ReadX3fExifValues passes it on, while ExtractX3fPreview replaces it with 1.
int OrientationOfRotation(uint32_t degrees) {
  switch (degrees) {
    case 0: return 1;
    case 90: return 6;
    case 180: return 3;
    case 270: return 8;
    default: return 0;
  }
}

int ReadOrientation(const FileReader& file) {
  uint32_t rotation = 0;
  return file.ReadU32(kHeaderRotationOffset, rotation) ? OrientationOfRotation(rotation) : 0;
}

// UTF-16 code units to UTF-8; anything outside the Basic Multilingual Plane, which camera
// property texts never use, becomes '?'.
std::string Utf8OfUnits(const uint8_t* p, size_t units) {
  std::string out;
  for (size_t i = 0; i < units; ++i) {
    const uint32_t c = static_cast<uint32_t>(p[2 * i]) | (static_cast<uint32_t>(p[2 * i + 1]) << 8);
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c >= 0xD800 && c < 0xE000) {
      // Each half of a surrogate pair lands here, so one such character yields two question marks.
      out += '?';
    } else {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// The NUL-terminated text at unit index `at` of the character data (units long); empty when it
// starts outside or runs off the end, or is longer than a property value can sensibly be.
std::string TextAt(const uint8_t* chars, size_t units, uint32_t at) {
  constexpr size_t kMaxTextUnits = 128;
  if (at >= units) return {};
  size_t end = at;
  while (end < units && (chars[2 * end] != 0 || chars[2 * end + 1] != 0)) ++end;
  if (end == units || end - at > kMaxTextUnits) return {};
  return Utf8OfUnits(chars + 2 * static_cast<size_t>(at), end - at);
}

// The section holds a 24-byte header, then count pairs of 8 bytes, then the characters. A pair
// gives the positions of a name and its value, counted in 2-byte units from the first character.
void ReadProperties(const FileReader& file, const Section& s, std::map<std::string, std::string>& out) {
  if (s.length < kPropertyHeaderBytes || s.length > kPropertyHeaderBytes + kMaxX3fPropertyBytes) return;
  std::vector<uint8_t> data;
  if (!file.ReadBytes(s.offset, s.length, data) || !HasTag(data.data(), "SECp")) return;
  const uint32_t count = LoadU32(data.data() + 8, ByteOrder::Little);
  const uint32_t format = LoadU32(data.data() + 12, ByteOrder::Little);
  const uint32_t units = LoadU32(data.data() + 20, ByteOrder::Little);
  if (format != kPropertyFormatUtf16 || count == 0 || count > kMaxX3fProperties) return;
  const uint64_t pairsEnd = kPropertyHeaderBytes + static_cast<uint64_t>(count) * 8;
  // With 2 pairs and 10 units the characters start at byte 40 and the section must hold 60 bytes.
  // The sum is 64-bit, so a huge unit count cannot wrap past the check.
  if (pairsEnd + static_cast<uint64_t>(units) * 2 > data.size()) return;
  const uint8_t* chars = data.data() + pairsEnd;
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* pair = data.data() + kPropertyHeaderBytes + static_cast<size_t>(i) * 8;
    std::string name = TextAt(chars, units, LoadU32(pair, ByteOrder::Little));
    if (name.empty()) continue;
    // emplace keeps the first value of a repeated name, also across several property sections,
    // since they fill the same map.
    out.emplace(std::move(name), TextAt(chars, units, LoadU32(pair + 4, ByteOrder::Little)));
  }
}

// A decimal text ("8.35419", "30") as a rational in tenths; false for anything else.
bool Tenths(const std::string& text, uint32_t& num, uint32_t& den) {
  if (text.empty() || text.size() > 16) return false;
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  if (end == text.c_str() || *end != '\0' || !(v > 0) || v > 100000) return false;
  // 8.35419 becomes 84/10 and 30 becomes 300/10. A value such as 0.04 rounds to 0 and returns
  // false with 0/10 already stored; text rejected above leaves num and den untouched.
  num = static_cast<uint32_t>(std::lround(v * 10));
  den = 10;
  return num > 0;
}

bool Whole(const std::string& text, uint64_t limit, uint64_t& value) {
  // Twelve digits fit in 64 bits, so the sum below cannot overflow. Signs, spaces and decimal
  // points are rejected, and value is meaningful only when the result is true.
  if (text.empty() || text.size() > 12) return false;
  value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<uint64_t>(c - '0');
  }
  return value <= limit;
}

// Formats in UTC, so the result does not depend on the machine's time zone; 0 would give
// 1970:01:01 00:00:00.
std::string ExifTimeOfUnix(uint64_t seconds) {
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm parts{};
  if (gmtime_r(&t, &parts) == nullptr) return {};
  char text[32];
  if (std::strftime(text, sizeof text, "%Y:%m:%d %H:%M:%S", &parts) == 0) return {};
  return text;
}

}  // namespace

ExifValues ReadX3fExifValues(const std::string& path) {
  ExifValues v;
  FileReader file(path);
  if (!file.IsOpen()) return v;
  const std::vector<Section> sections = ReadDirectory(file);
  if (sections.empty()) return v;
  v.orientation = ReadOrientation(file);
  std::map<std::string, std::string> properties;
  for (const Section& s : sections) {
    if (HasTag(reinterpret_cast<const uint8_t*>(s.type), "PROP")) ReadProperties(file, s, properties);
  }
  // A missing property reads as empty text, which Whole and Tenths reject, so the numeric fields
  // keep their defaults.
  const auto get = [&](const char* name) {
    auto it = properties.find(name);
    return it == properties.end() ? std::string() : it->second;
  };
  v.make = get("CAMMANUF");
  v.model = get("CAMMODEL");
  v.serial = get("CAMSERIAL");
  uint64_t number = 0;
  if (Whole(get("ISO"), UINT32_MAX, number)) v.iso = static_cast<uint32_t>(number);
  Tenths(get("APERTURE"), v.fNumberNum, v.fNumberDen);
  Tenths(get("FLENGTH"), v.focalNum, v.focalDen);
  // Up to the year 9999: a larger value is no camera's clock.
  if (Whole(get("TIME"), 253402300799ull, number) && number > 0) v.dateTimeOriginal = ExifTimeOfUnix(number);
  return v;
}

EmbeddedPreview ExtractX3fPreview(const std::string& path) {
  EmbeddedPreview result;
  FileReader file(path);
  if (!file.IsOpen()) return result;
  const Section* best = nullptr;
  // best points into this vector, which must therefore stay unchanged until the preview has been
  // read.
  const std::vector<Section> sections = ReadDirectory(file);
  for (const Section& s : sections) {
    if (!HasTag(reinterpret_cast<const uint8_t*>(s.type), "IMA2") &&
        !HasTag(reinterpret_cast<const uint8_t*>(s.type), "IMAG")) {
      continue;
    }
    // The minimum is tested first so that the subtraction cannot wrap. It also ensures that the 30
    // bytes read next lie within the section.
    if (s.length < kImageHeaderBytes + 4 || s.length - kImageHeaderBytes > kMaxPreviewBytes) continue;
    uint8_t head[kImageHeaderBytes + 2];
    if (!file.ReadBytes(s.offset, head, sizeof head) || !HasTag(head, "SECi")) continue;
    // FF D8 is the marker a JPEG starts with, so a section whose format field matches but whose
    // data is something else is passed over.
    if (LoadU32(head + 12, ByteOrder::Little) != kImageFormatJpeg || head[28] != 0xFF || head[29] != 0xD8) continue;
    // Compares compressed bytes, not pixel dimensions; on a tie the earlier section stays.
    if (best == nullptr || s.length > best->length) best = &s;
  }
  if (best == nullptr) return result;
  if (!file.ReadBytes(static_cast<uint64_t>(best->offset) + kImageHeaderBytes, best->length - kImageHeaderBytes,
                      result.bytes)) {
    result.bytes.clear();
    return result;
  }
  const int orientation = ReadOrientation(file);
  result.orientation = orientation == 0 ? 1 : orientation;
  result.ok = true;
  return result;
}

}  // namespace OstrelPhotos
