#include "photos/heif_bounds.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include "photos/file_reader.h"
#include "photos/image_decode.h"

namespace OstrelPhotos {
namespace {

constexpr int kMaxDepth = 4;               // grid of tiles, behind an iden, behind an overlay
// What one file may make this reader hold or walk; more is refused, not read.
constexpr uint64_t kMaxItems = 65536;           // entries of iinf, iloc and ipma each
constexpr uint64_t kMaxExtents = 1u << 18;      // iloc extents in all
constexpr uint64_t kMaxReferences = 1u << 18;   // iref targets in all
constexpr size_t kMaxProperties = 32768;        // ipma's widest index reaches no further
constexpr int kMaxUnitsWalked = 65536;          // NAL units or OBUs walked for parameter sets, in all
constexpr int kMaxSegmentsVisited = 1 << 18;    // extents read through, in all
constexpr int kMaxTopLevelBoxes = 65536;
constexpr uint64_t kMaxParameterSetBytes = 4096;

uint32_t FourCC(const char* s) {
  return (uint32_t(uint8_t(s[0])) << 24) | (uint32_t(uint8_t(s[1])) << 16) | (uint32_t(uint8_t(s[2])) << 8) |
         uint32_t(uint8_t(s[3]));
}

// Bounds-checked big-endian reads over a byte range.
struct Cursor {
  const uint8_t* data = nullptr;
  size_t size = 0;
  size_t at = 0;
  bool ok = true;

  bool Has(size_t n) const { return ok && n <= size - at; }
  uint64_t Read(size_t bytes) {
    if (!Has(bytes)) {
      ok = false;
      return 0;
    }
    uint64_t v = 0;
    for (size_t i = 0; i < bytes; ++i) v = (v << 8) | data[at + i];
    at += bytes;
    return v;
  }
  void Skip(size_t n) {
    if (!Has(n)) ok = false;
    else at += n;
  }
};

struct BoxHeader {
  uint32_t type = 0;
  size_t payload = 0;  // offset of the payload in the cursor's range
  size_t end = 0;
};

// The next box in c, which is left at the box's end; nothing at the end or on a bad size.
std::optional<BoxHeader> NextBox(Cursor& c) {
  if (!c.Has(8)) return std::nullopt;
  const size_t start = c.at;
  uint64_t size = c.Read(4);
  BoxHeader h;
  h.type = static_cast<uint32_t>(c.Read(4));
  if (size == 1) size = c.Read(8);
  else if (size == 0) size = c.size - start;
  h.payload = c.at;
  if (!c.ok || size < h.payload - start || size > c.size - start) return std::nullopt;
  h.end = start + static_cast<size_t>(size);
  c.at = h.end;
  return h;
}

Cursor Sub(const Cursor& c, size_t from, size_t to) { return Cursor{c.data + from, to - from, 0, true}; }

struct Extent {
  uint64_t offset = 0, length = 0;
};
struct Segment {
  uint64_t logical = 0;  // offset within the item's data
  uint64_t start = 0;    // in the file, or in idat
  uint64_t length = 0;
};
struct Item {
  uint32_t type = 0;
  int construction = 0;  // 0 file offsets, 1 within idat
  uint64_t baseOffset = 0;
  std::vector<Extent> extents;
  std::vector<int> properties;  // ipco indices, 1-based
  // Filled once the meta box is read (LayOut).
  bool readable = false;
  std::vector<Segment> segments;
  uint64_t length = 0;
};

// An RBSP reader for HEVC and AV1 headers: Exp-Golomb codes and fixed-width fields.
struct BitReader {
  std::vector<uint8_t> bytes;
  size_t bit = 0;
  bool ok = true;

  uint32_t Bits(int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; ++i) {
      if (bit >= bytes.size() * 8) {
        ok = false;
        return 0;
      }
      v = (v << 1) | ((bytes[bit / 8] >> (7 - bit % 8)) & 1u);
      ++bit;
    }
    return v;
  }
  void SkipBits(size_t n) {
    if (n > bytes.size() * 8 - std::min(bit, bytes.size() * 8)) ok = false;
    else bit += n;
  }
  uint32_t Ue() {
    int zeros = 0;
    while (Bits(1) == 0) {
      if (!ok || ++zeros > 31) {
        ok = false;
        return 0;
      }
    }
    return static_cast<uint32_t>((uint64_t{1} << zeros) - 1 + Bits(zeros));
  }
};

struct PictureSize {
  uint32_t width = 0, height = 0;
};

// pic_width/height_in_luma_samples of an HEVC SPS NAL unit (with its 2-byte header).
std::optional<PictureSize> HevcSpsSize(const uint8_t* nal, size_t size) {
  BitReader r;
  for (size_t i = 2; i < size; ++i) {
    // Emulation prevention: 00 00 03 carries 00 00.
    if (nal[i] == 3 && r.bytes.size() >= 2 && r.bytes[r.bytes.size() - 1] == 0 && r.bytes[r.bytes.size() - 2] == 0) {
      continue;
    }
    r.bytes.push_back(nal[i]);
  }
  r.Bits(4);  // sps_video_parameter_set_id
  const uint32_t maxSubLayersMinus1 = r.Bits(3);
  r.Bits(1);
  r.SkipBits(88 + 8);  // general profile and level
  bool profilePresent[8] = {}, levelPresent[8] = {};
  for (uint32_t i = 0; i < maxSubLayersMinus1; ++i) {
    profilePresent[i] = r.Bits(1) != 0;
    levelPresent[i] = r.Bits(1) != 0;
  }
  if (maxSubLayersMinus1 > 0) r.SkipBits(2 * (8 - maxSubLayersMinus1));
  for (uint32_t i = 0; i < maxSubLayersMinus1; ++i) {
    if (profilePresent[i]) r.SkipBits(88);
    if (levelPresent[i]) r.SkipBits(8);
  }
  r.Ue();  // sps_seq_parameter_set_id
  if (r.Ue() == 3) r.Bits(1);  // chroma_format_idc, separate_colour_plane_flag
  PictureSize s;
  s.width = r.Ue();
  s.height = r.Ue();
  if (!r.ok) return std::nullopt;
  return s;
}

// max_frame_width/height of an AV1 sequence header OBU's payload.
std::optional<PictureSize> Av1SequenceHeaderSize(const uint8_t* payload, size_t size) {
  BitReader r;
  r.bytes.assign(payload, payload + size);
  r.Bits(3);  // seq_profile
  r.Bits(1);  // still_picture
  const bool reduced = r.Bits(1) != 0;
  if (reduced) {
    r.Bits(5);
  } else {
    bool decoderModelInfo = false;
    uint32_t bufferDelayLength = 0;
    if (r.Bits(1) != 0) {  // timing_info_present_flag
      r.SkipBits(64);
      if (r.Bits(1) != 0) {  // equal_picture_interval: num_ticks_per_picture_minus_1, uvlc
        int zeros = 0;
        while (r.ok && r.Bits(1) == 0) {
          if (++zeros >= 32) return std::nullopt;
        }
        r.SkipBits(static_cast<size_t>(zeros));
      }
      decoderModelInfo = r.Bits(1) != 0;
      if (decoderModelInfo) {
        bufferDelayLength = r.Bits(5) + 1;
        r.SkipBits(32 + 5 + 5);
      }
    }
    const bool initialDisplayDelay = r.Bits(1) != 0;
    const uint32_t operatingPoints = r.Bits(5) + 1;
    for (uint32_t i = 0; i < operatingPoints && r.ok; ++i) {
      r.Bits(12);
      if (r.Bits(5) > 7) r.Bits(1);  // seq_level_idx, seq_tier
      if (decoderModelInfo && r.Bits(1) != 0) r.SkipBits(2 * bufferDelayLength + 1);
      if (initialDisplayDelay && r.Bits(1) != 0) r.Bits(4);
    }
  }
  const int widthBits = static_cast<int>(r.Bits(4)) + 1;
  const int heightBits = static_cast<int>(r.Bits(4)) + 1;
  PictureSize s;
  s.width = r.Bits(widthBits) + 1;
  s.height = r.Bits(heightBits) + 1;
  if (!r.ok) return std::nullopt;
  return s;
}

class HeifFile {
 public:
  explicit HeifFile(const std::string& path) : file_(path) {}

  bool Load() {
    if (!file_.IsOpen()) return false;
    // Top-level boxes, all of them: only their headers are read, and the meta box.
    uint64_t at = 0;
    const uint64_t fileSize = static_cast<uint64_t>(file_.Size());
    int boxes = 0;
    for (; at + 8 <= fileSize; ++boxes) {
      if (boxes == kMaxTopLevelBoxes) return false;  // not a picture file, and slow to walk
      uint8_t h[16];
      if (!file_.ReadBytes(at, h, 8)) break;
      uint64_t size = (uint64_t(h[0]) << 24) | (uint64_t(h[1]) << 16) | (uint64_t(h[2]) << 8) | h[3];
      const uint32_t type = (uint32_t(h[4]) << 24) | (uint32_t(h[5]) << 16) | (uint32_t(h[6]) << 8) | h[7];
      uint64_t header = 8;
      if (size == 1) {
        if (!file_.ReadBytes(at + 8, h + 8, 8)) break;
        size = 0;
        for (int i = 8; i < 16; ++i) size = (size << 8) | h[i];
        header = 16;
      } else if (size == 0) {
        size = fileSize - at;
      }
      if (size < header || size > fileSize - at) break;  // a damaged tail: what came before stands
      if (type == FourCC("meta")) {
        // libheif reads one meta box; a file with two could show it another picture.
        if (!meta_.empty()) return false;
        if (size - header > kMaxHeifMetaBytes || size == header) return false;
        if (!file_.ReadBytes(at + header, size - header, meta_)) return false;
      }
      at += size;
    }
    return !meta_.empty() && ParseMeta();
  }

  // Pixels and longest side of all the pictures decoding item id holds at once. Each item is
  // worked out once, so a grid naming one tile many times costs no more to check than to list.
  bool Cost(uint32_t id, int depth, uint64_t& pixels, uint32_t& side) {
    if (depth > kMaxDepth) return false;
    if (const auto known = costs_.find(id); known != costs_.end()) {
      if (!known->second.ok) return false;
      pixels = known->second.pixels;
      side = std::max(side, known->second.largestSide);
      return true;
    }
    HeifDecodeCost& cost = costs_[id];  // not ok while in progress: a cycle fails
    uint32_t ownSide = 0;
    if (!ItemCost(id, depth, cost.pixels, ownSide)) return false;
    cost.ok = true;
    cost.largestSide = ownSide;
    pixels = cost.pixels;
    side = std::max(side, ownSide);
    return true;
  }

 private:
  static uint64_t Add(uint64_t a, uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }
  static uint64_t Mul(uint64_t a, uint64_t b) { return b != 0 && a > UINT64_MAX / b ? UINT64_MAX : a * b; }

  bool ItemCost(uint32_t id, int depth, uint64_t& pixels, uint32_t& side) {
    const auto it = items_.find(id);
    if (it == items_.end()) return false;
    const Item& item = it->second;
    uint64_t own = 0;
    const auto add = [&](PictureSize s) {
      side = std::max({side, s.width, s.height});
      own = std::max<uint64_t>(own, uint64_t{s.width} * s.height);
    };
    for (const PictureSize ispe : Ispes(item)) add(ispe);
    if (item.type == FourCC("hvc1") || item.type == FourCC("av01")) {
      const bool hevc = item.type == FourCC("hvc1");
      bool any = false;
      for (const PictureSize s : CodedSizes(item, hevc)) {
        add(s);
        any = true;
      }
      if (!any) return false;
      pixels = own;
    } else if (item.type == FourCC("grid") || item.type == FourCC("iovl")) {
      std::vector<uint8_t> data;
      if (!ItemBytes(item, 0, 64, data, true)) return false;
      Cursor c{data.data(), data.size(), 0, true};
      c.Read(1);  // version
      const bool wide = (c.Read(1) & 1) != 0;
      uint64_t rows = 1, columns = 1;
      if (item.type == FourCC("grid")) {
        rows = c.Read(1) + 1;
        columns = c.Read(1) + 1;
      } else {
        c.Skip(8);  // the canvas fill colour
      }
      PictureSize canvas;
      canvas.width = static_cast<uint32_t>(c.Read(wide ? 4 : 2));
      canvas.height = static_cast<uint32_t>(c.Read(wide ? 4 : 2));
      if (!c.ok) return false;
      add(canvas);
      const std::vector<uint32_t> inputs = References(FourCC("dimg"), id);
      // An overlay with no inputs is still its canvas, filled; a grid needs its tiles.
      if ((inputs.empty() && item.type == FourCC("grid")) || inputs.size() > 65536) return false;
      uint64_t largest = 0;
      for (const uint32_t input : inputs) {
        if (input == id) return false;
        uint64_t p = 0;
        if (!Cost(input, depth + 1, p, side)) return false;
        largest = std::max(largest, p);
      }
      const uint64_t inFlight = item.type == FourCC("grid") ? std::min<uint64_t>(rows * columns, kHeifTilesInFlight) : 1;
      pixels = Add(own, Mul(inFlight, largest));
    } else if (item.type == FourCC("iden")) {
      const std::vector<uint32_t> inputs = References(FourCC("dimg"), id);
      if (inputs.size() != 1 || inputs[0] == id) return false;
      uint64_t p = 0;
      if (!Cost(inputs[0], depth + 1, p, side)) return false;
      pixels = Add(own, p);
    } else {
      return false;
    }
    // Auxiliary images of the item (alpha is decoded with it).
    const auto aux = auxiliaries_.find(id);
    for (const uint32_t from : aux == auxiliaries_.end() ? std::vector<uint32_t>{} : aux->second) {
      uint64_t p = 0;
      if (!Cost(from, depth + 1, p, side)) return false;
      pixels = Add(pixels, p);
    }
    return true;
  }

  bool ParseMeta() {
    Cursor meta{meta_.data(), meta_.size(), 0, true};
    meta.Skip(4);  // version and flags
    std::vector<std::pair<uint32_t, std::vector<int>>> associations;
    std::set<uint32_t> seen;
    while (auto box = NextBox(meta)) {
      Cursor c = Sub(meta, box->payload, box->end);
      // libheif reads the first of each; a second one, read here too, could say something else.
      if (!seen.insert(box->type).second &&
          (box->type == FourCC("iinf") || box->type == FourCC("iloc") || box->type == FourCC("iref") ||
           box->type == FourCC("iprp") || box->type == FourCC("idat") || box->type == FourCC("pitm"))) {
        return false;
      }
      if (box->type == FourCC("iinf")) {
        const uint64_t version = c.Read(1);
        c.Skip(3);
        const uint64_t count = c.Read(version == 0 ? 2 : 4);
        if (count > kMaxItems) return false;
        for (uint64_t i = 0; i < count && c.ok; ++i) {
          const auto infe = NextBox(c);
          if (!infe) return false;
          if (infe->type != FourCC("infe")) continue;
          Cursor e = Sub(c, infe->payload, infe->end);
          const uint64_t v = e.Read(1);
          e.Skip(3);
          if (v < 2) continue;  // no item type before version 2
          const uint32_t id = static_cast<uint32_t>(e.Read(v == 2 ? 2 : 4));
          e.Skip(2);
          const uint32_t type = static_cast<uint32_t>(e.Read(4));
          if (!e.ok) return false;
          if (!declared_.insert(id).second) return false;  // two entries for one item
          items_[id].type = type;
        }
      } else if (box->type == FourCC("iloc")) {
        if (!ParseIloc(c)) return false;
      } else if (box->type == FourCC("iref")) {
        const uint64_t version = c.Read(1);
        c.Skip(3);
        const size_t idBytes = version == 0 ? 2 : 4;
        uint64_t referenceCount = 0;
        // Each reference is read field after field, as libheif reads it whatever the size its
        // box header gives; a header that disagrees with what follows it is refused, so both
        // readings are always the same.
        while (c.ok && c.at < c.size) {
          const size_t start = c.at;
          const uint64_t size = c.Read(4);
          const uint32_t type = static_cast<uint32_t>(c.Read(4));
          const uint32_t from = static_cast<uint32_t>(c.Read(idBytes));
          const uint64_t count = c.Read(2);
          for (uint64_t i = 0; i < count && c.ok; ++i) {
            const uint32_t to = static_cast<uint32_t>(c.Read(idBytes));
            if (++referenceCount > kMaxReferences) return false;
            if (!c.ok) break;
            references_[{type, from}].push_back(to);
            if (type == FourCC("auxl")) auxiliaries_[to].push_back(from);
          }
          if (!c.ok || size != c.at - start) return false;
        }
      } else if (box->type == FourCC("iprp")) {
        while (auto child = NextBox(c)) {
          Cursor p = Sub(c, child->payload, child->end);
          if (child->type == FourCC("ipco")) {
            if (ipcoSeen_) return false;  // a second ipco would renumber the properties
            ipcoSeen_ = true;
            while (auto prop = NextBox(p)) {
              if (properties_.size() < kMaxProperties) properties_.push_back({prop->type, Sub(p, prop->payload, prop->end)});
            }
          } else if (child->type == FourCC("ipma")) {
            const uint64_t version = p.Read(1);
            const uint64_t flags = p.Read(3);
            const uint64_t count = p.Read(4);
            if (count > kMaxItems) return false;
            for (uint64_t i = 0; i < count && p.ok; ++i) {
              const uint32_t id = static_cast<uint32_t>(p.Read(version < 1 ? 2 : 4));
              const uint64_t n = p.Read(1);
              std::vector<int> indices;
              for (uint64_t k = 0; k < n && p.ok; ++k) {
                const uint64_t v = p.Read((flags & 1) ? 2 : 1);
                indices.push_back(static_cast<int>((flags & 1) ? (v & 0x7FFF) : (v & 0x7F)));
              }
              associations.push_back({id, std::move(indices)});
            }
            if (!p.ok) return false;
          }
        }
      } else if (box->type == FourCC("idat")) {
        idat_ = Sub(meta, box->payload, box->end);
      }
      if (!c.ok) return false;
    }
    for (auto& [id, item] : items_) LayOut(item);
    for (auto& [id, indices] : associations) {
      const auto item = items_.find(id);
      if (item == items_.end()) continue;  // properties of an item nobody declared
      item->second.properties.insert(item->second.properties.end(), indices.begin(), indices.end());
    }
    return meta.ok;
  }

  bool ParseIloc(Cursor& c) {
    const uint64_t version = c.Read(1);
    c.Skip(3);
    const uint64_t sizes = c.Read(2);
    const size_t offsetSize = (sizes >> 12) & 15, lengthSize = (sizes >> 8) & 15, baseSize = (sizes >> 4) & 15;
    const size_t indexSize = (version == 1 || version == 2) ? (sizes & 15) : 0;
    const uint64_t count = c.Read(version < 2 ? 2 : 4);
    if (count > kMaxItems) return false;
    uint64_t extentCount = 0;
    for (uint64_t i = 0; i < count && c.ok; ++i) {
      const uint32_t id = static_cast<uint32_t>(c.Read(version < 2 ? 2 : 4));
      if (!located_.insert(id).second) return false;  // two locations for one item
      Item& item = items_[id];
      if (version == 1 || version == 2) item.construction = static_cast<int>(c.Read(2) & 15);
      c.Skip(2);  // data_reference_index
      item.baseOffset = c.Read(baseSize);
      const uint64_t extents = c.Read(2);
      extentCount += extents;
      if (extentCount > kMaxExtents) return false;
      item.extents.clear();
      for (uint64_t e = 0; e < extents && c.ok; ++e) {
        c.Read(indexSize);
        Extent x;
        x.offset = c.Read(offsetSize);
        x.length = c.Read(lengthSize);
        item.extents.push_back(x);
      }
    }
    return c.ok;
  }

  std::vector<uint32_t> References(uint32_t type, uint32_t from) const {
    const auto it = references_.find({type, from});
    return it == references_.end() ? std::vector<uint32_t>{} : it->second;
  }

  // Every property of this type associated with the item: libheif may take another one than the
  // first, so sizes are worked out from all of them.
  std::vector<Cursor> Properties(const Item& item, uint32_t type) const {
    std::vector<Cursor> out;
    for (const int index : item.properties) {
      if (index >= 1 && static_cast<size_t>(index) <= properties_.size() && properties_[index - 1].first == type) {
        out.push_back(properties_[index - 1].second);
      }
    }
    return out;
  }

  std::vector<PictureSize> Ispes(const Item& item) const {
    std::vector<PictureSize> out;
    for (Cursor c : Properties(item, FourCC("ispe"))) {
      c.Skip(4);
      PictureSize s;
      s.width = static_cast<uint32_t>(c.Read(4));
      s.height = static_cast<uint32_t>(c.Read(4));
      if (c.ok) out.push_back(s);
    }
    return out;
  }

  // Where each extent's bytes lie, in the item's own order, once the file's and idat's sizes are
  // known. An extent outside them makes the item unreadable.
  void LayOut(Item& item) const {
    item.readable = item.construction == 0 || item.construction == 1;
    const uint64_t limit = item.construction == 0 ? static_cast<uint64_t>(file_.Size()) : idat_.size;
    uint64_t logical = 0;
    for (const Extent& e : item.extents) {
      const uint64_t start = item.baseOffset + e.offset;
      if (start < item.baseOffset || start > limit) item.readable = false;
      if (!item.readable) break;
      const uint64_t length = e.length == 0 ? limit - start : e.length;  // 0: to the end
      if (length > limit - start) item.readable = false;
      if (!item.readable || length == 0) continue;
      item.segments.push_back({logical, start, length});
      logical += length;
    }
    item.length = logical;
  }

  // Up to n bytes of the item's data from offset (fewer at its end only when allowShort). Every
  // segment visited counts against one budget for the file, so no layout of many tiny extents
  // can make the walks slow.
  bool ItemBytes(const Item& item, uint64_t offset, uint64_t n, std::vector<uint8_t>& out, bool allowShort) {
    out.clear();
    if (!item.readable) return false;
    auto segment = std::upper_bound(item.segments.begin(), item.segments.end(), offset,
                                    [](uint64_t at, const Segment& s) { return at < s.logical; });
    if (segment != item.segments.begin()) --segment;
    for (; segment != item.segments.end() && out.size() < n; ++segment) {
      if (++segmentsVisited_ > kMaxSegmentsVisited) return false;
      if (segment->logical + segment->length <= offset) continue;
      const uint64_t from = offset > segment->logical ? offset - segment->logical : 0;
      const uint64_t take = std::min(segment->length - from, n - out.size());
      const size_t had = out.size();
      out.resize(had + static_cast<size_t>(take));
      if (item.construction == 0) {
        if (!file_.ReadBytes(segment->start + from, out.data() + had, take)) return false;
      } else {
        std::copy_n(idat_.data + segment->start + from, take, out.data() + had);
      }
    }
    return allowShort || out.size() == n;
  }

  // Every picture size an HEVC or AV1 item's decoder may be told: its configuration's parameter
  // sets and any in its data.
  std::vector<PictureSize> CodedSizes(const Item& item, bool hevc) {
    std::vector<PictureSize> sizes;
    for (Cursor c : Properties(item, FourCC(hevc ? "hvcC" : "av1C"))) {
      if (hevc) {
        c.Skip(22);
        const uint64_t arrays = c.Read(1);
        for (uint64_t a = 0; a < arrays && c.ok; ++a) {
          const uint64_t type = c.Read(1) & 0x3F;
          const uint64_t nalus = c.Read(2);
          for (uint64_t k = 0; k < nalus && c.ok; ++k) {
            const uint64_t length = c.Read(2);
            if (!c.Has(length)) return {};
            if (type == 33) {
              const auto s = HevcSpsSize(c.data + c.at, length);
              if (!s) return {};
              sizes.push_back(*s);
            }
            c.Skip(length);
          }
        }
      } else {
        c.Skip(4);
        if (!WalkObus(c.data + c.at, c.size - c.at, sizes)) return {};
      }
      if (!c.ok) return {};
    }
    // The item's own data, unit by unit: only headers are read, and parameter sets whole. Data
    // this reader cannot locate (another item's, say) could hold parameter sets unseen.
    if (!item.readable) return {};
    const uint64_t total = item.length;
    uint64_t at = 0;
    std::vector<uint8_t> head;
    while (at < total) {
      if (++unitsWalked_ > kMaxUnitsWalked) return {};
      if (hevc) {
        if (!ItemBytes(item, at, 6, head, false)) return {};
        const uint64_t length = (uint64_t(head[0]) << 24) | (uint64_t(head[1]) << 16) | (uint64_t(head[2]) << 8) | head[3];
        if (((head[4] >> 1) & 0x3F) == 33) {
          std::vector<uint8_t> nal;
          if (!ItemBytes(item, at + 4, std::min(length, kMaxParameterSetBytes), nal, false)) return {};
          const auto s = HevcSpsSize(nal.data(), nal.size());
          if (!s) return {};
          sizes.push_back(*s);
        }
        at += 4 + length;
      } else {
        if (!ItemBytes(item, at, 10, head, true) || head.empty()) return {};
        const uint8_t header = head[0];
        const size_t headerBytes = (header & 4) ? 2 : 1;
        uint64_t length = 0;
        size_t used = headerBytes;
        if (header & 2) {
          int shift = 0;
          for (;; ++used, shift += 7) {
            if (used >= head.size() || shift > 56) return {};
            length |= uint64_t(head[used] & 0x7F) << shift;
            if ((head[used] & 0x80) == 0) break;
          }
          ++used;
        } else {
          length = total - at - std::min<uint64_t>(headerBytes, total - at);
        }
        if (((header >> 3) & 15) == 1) {
          std::vector<uint8_t> payload;
          if (!ItemBytes(item, at + used, std::min(length, kMaxParameterSetBytes), payload, false)) return {};
          const auto s = Av1SequenceHeaderSize(payload.data(), payload.size());
          if (!s) return {};
          sizes.push_back(*s);
        }
        at += used + length;
      }
    }
    return sizes;
  }

  static bool WalkObus(const uint8_t* data, size_t size, std::vector<PictureSize>& sizes) {
    Cursor c{data, size, 0, true};
    while (c.at < c.size) {
      const uint64_t header = c.Read(1);
      if (header & 4) c.Skip(1);
      uint64_t length = 0;
      if (header & 2) {
        for (int shift = 0;; shift += 7) {
          const uint64_t b = c.Read(1);
          if (!c.ok || shift > 56) return false;
          length |= (b & 0x7F) << shift;
          if ((b & 0x80) == 0) break;
        }
      } else {
        length = c.size - c.at;
      }
      if (!c.Has(length)) return false;
      if (((header >> 3) & 15) == 1) {
        const auto s = Av1SequenceHeaderSize(c.data + c.at, length);
        if (!s) return false;
        sizes.push_back(*s);
      }
      c.Skip(length);
    }
    return c.ok;
  }

  FileReader file_;
  std::vector<uint8_t> meta_;
  Cursor idat_{nullptr, 0, 0, true};
  std::map<uint32_t, Item> items_;
  std::vector<std::pair<uint32_t, Cursor>> properties_;
  std::map<std::pair<uint32_t, uint32_t>, std::vector<uint32_t>> references_;  // (type, from) to items
  std::map<uint32_t, HeifDecodeCost> costs_;
  std::set<uint32_t> declared_, located_;
  bool ipcoSeen_ = false;
  int unitsWalked_ = 0;
  int segmentsVisited_ = 0;
  std::map<uint32_t, std::vector<uint32_t>> auxiliaries_;  // an item to its auxiliary images
};

}  // namespace

HeifDecodeCost EstimateHeifDecode(const std::string& path, uint32_t itemId) {
  HeifDecodeCost cost;
  HeifFile file(path);
  if (!file.Load()) return cost;
  uint64_t pixels = 0;
  uint32_t side = 0;
  if (!file.Cost(itemId, 0, pixels, side)) return cost;
  cost.ok = true;
  cost.pixels = pixels;
  cost.largestSide = side;
  return cost;
}

bool HeifDecodeWithinBounds(const HeifDecodeCost& cost, uint64_t maxPixels) {
  return cost.ok && cost.largestSide <= kMaxImageSide && cost.pixels <= std::min(maxPixels, kMaxDecodedPixels);
}

}  // namespace OstrelPhotos
