/*
 * Puts small HEIF files together in memory as byte strings, from the innermost field outwards.
 * Picture headers are written bit by bit through BitWriter, turned into bytes and wrapped in
 * boxes, whose sizes come from the finished payload. A caller hands such boxes to BuildHeif as an
 * item's properties, next to the item's data; BuildHeif numbers the properties and works out where
 * the data lands. Values too wide for a field lose their high bits without an error.
 */
#include "tests/photos/heif_fixtures.h"

#include <cstdint>

namespace OstrelPhotoTest::Heif {
namespace {

// Bits to bytes, for parameter sets.
struct BitWriter {
  std::vector<bool> bits;
  void Put(uint64_t v, int n) {
    for (int i = n - 1; i >= 0; --i) bits.push_back(((v >> i) & 1) != 0);
  }
  // Exp-Golomb code: n zeros, then v + 1 in n + 1 bits. For v = 4 the code is 5 and n is 2, so 00
  // 101 goes out. The sum is 64-bit so that the largest v does not wrap to 0.
  void Ue(uint32_t v) {
    const uint64_t code = uint64_t{v} + 1;
    int n = 0;
    while ((code >> n) > 1) ++n;
    Put(0, n);
    Put(code, n + 1);
  }
  // Adds the stop bit to bits itself, so call it once, after the last field.
  std::string Bytes() {
    Put(1, 1);  // rbsp trailing bit
    while (bits.size() % 8 != 0) bits.push_back(false);
    std::string out;
    for (size_t i = 0; i < bits.size(); i += 8) {
      uint32_t b = 0;
      for (size_t k = 0; k < 8; ++k) b = (b << 1) | (bits[i + k] ? 1u : 0u);
      out += U8(b);
    }
    return out;
  }
};

}  // namespace

std::string U8(uint32_t v) { return std::string(1, static_cast<char>(v & 0xFF)); }
std::string U16(uint32_t v) { return U8(v >> 8) + U8(v); }
std::string U32(uint32_t v) { return U16(v >> 16) + U16(v & 0xFFFF); }
std::string Box(const std::string& type, const std::string& payload) {
  return U32(static_cast<uint32_t>(8 + payload.size())) + type + payload;
}
std::string FullBox(const std::string& type, uint32_t version, const std::string& payload) {
  return Box(type, U8(version) + std::string(3, '\0') + payload);
}

// An HEVC SPS NAL unit (header included) declaring a picture of width x height.
std::string HevcSps(uint32_t width, uint32_t height) {
  BitWriter w;
  w.Put(0, 4);   // vps id
  w.Put(0, 3);   // one sub-layer
  w.Put(1, 1);
  w.Put(1 << 5 | 1, 8);  // general profile space, tier, Main
  // Compatibility flags, constraint flags and level: 32 + 48 + 8 bits. With the byte before, these
  // are the 96 bits SpsWithSize skips.
  w.Put(0, 88);
  w.Ue(0);  // sps id
  w.Ue(1);  // 4:2:0
  w.Ue(width);
  w.Ue(height);
  std::string rbsp = w.Bytes();
  std::string nal = U8(33 << 1) + U8(1);
  int zeros = 0;
  for (const char c : rbsp) {
    const auto b = static_cast<uint8_t>(c);
    // Two zero bytes followed by a byte of 0 to 3 could be taken for a start code or an escape, so
    // a 3 goes between: 00 00 00 becomes 00 00 03 00. The zero written after the 3 starts a new
    // run.
    if (zeros == 2 && b <= 3) {
      nal += U8(3);
      zeros = 0;
    }
    nal += U8(b);
    zeros = b == 0 ? zeros + 1 : 0;
  }
  return nal;
}

// The same SPS NAL unit with another picture size; every other field is kept bit for bit.
// Written for single-layer SPSs in 4:2:0, as the sample's is.
std::string SpsWithSize(const std::string& nal, uint32_t width, uint32_t height) {
  // The sizes are variable-length codes, so a new one can shift every later bit. The payload is
  // therefore unescaped into bits, rebuilt and escaped again; the two header bytes stay out of
  // this and are copied at the end.
  std::vector<bool> bits;
  int zeros = 0;
  for (size_t i = 2; i < nal.size(); ++i) {
    const auto b = static_cast<uint8_t>(nal[i]);
    if (zeros == 2 && b == 3) {
      zeros = 0;
      continue;
    }
    zeros = b == 0 ? zeros + 1 : 0;
    for (int k = 7; k >= 0; --k) bits.push_back(((b >> k) & 1) != 0);
  }
  while (!bits.empty() && !bits.back()) bits.pop_back();
  if (!bits.empty()) bits.pop_back();  // the stop bit, written again below
  // The fixed-width fields before the first code, 104 bits. More sub-layers would lengthen the
  // profile part and make this wrong.
  size_t at = 4 + 3 + 1 + 96;
  const auto skipUe = [&] {
    int n = 0;
    while (!bits.at(at++)) ++n;
    at += static_cast<size_t>(n);
  };
  skipUe();  // sps id
  skipUe();  // chroma format (1)
  BitWriter w;
  for (size_t i = 0; i < at; ++i) w.bits.push_back(bits[i]);
  skipUe();
  skipUe();
  w.Ue(width);
  w.Ue(height);
  w.bits.insert(w.bits.end(), bits.begin() + static_cast<std::ptrdiff_t>(at), bits.end());
  std::string out = nal.substr(0, 2);
  zeros = 0;
  for (const char c : w.Bytes()) {
    const auto b = static_cast<uint8_t>(c);
    if (zeros == 2 && b <= 3) {
      out += U8(3);
      zeros = 0;
    }
    out += U8(b);
    zeros = b == 0 ? zeros + 1 : 0;
  }
  return out;
}

std::string HvcC(const std::vector<std::string>& sps) {
  std::string c = U8(1) + std::string(20, '\0') + U8(0xFC | 3);
  c += U8(sps.empty() ? 0 : 1);
  if (!sps.empty()) {
    c += U8(0x80 | 33) + U16(static_cast<uint32_t>(sps.size()));
    for (const std::string& s : sps) c += U16(static_cast<uint32_t>(s.size())) + s;
  }
  return Box("hvcC", c);
}

// An AV1 sequence header OBU (reduced still picture header) with its maximum frame size.
std::string Av1SequenceHeader(uint32_t width, uint32_t height) {
  BitWriter w;
  w.Put(0, 3);  // profile
  w.Put(1, 1);  // still picture
  w.Put(1, 1);  // reduced header
  w.Put(0, 5);  // level
  // Each 15 announces a 16-bit size field below; sizes are stored less one, so 1 to 65536 fit.
  w.Put(15, 4);
  w.Put(15, 4);
  w.Put(width - 1, 16);
  w.Put(height - 1, 16);
  const std::string payload = w.Bytes();
  return U8(1 << 3 | 2) + U8(static_cast<uint32_t>(payload.size())) + payload;
}

std::string Ispe(uint32_t w, uint32_t h) { return FullBox("ispe", 0, U32(w) + U32(h)); }

// ftyp, meta (hdlr, pitm, iinf, iref, iprp, iloc) and mdat with each item's data in turn.
std::string BuildHeif(const std::vector<HeifItem>& items, uint32_t primary, const std::vector<HeifRef>& refs) {
  std::string iinf = U16(static_cast<uint32_t>(items.size()));
  std::string ipco, ipma = U32(static_cast<uint32_t>(items.size()));
  int index = 0;
  for (const HeifItem& item : items) {
    iinf += FullBox("infe", 2, U16(item.id) + U16(0) + item.type + std::string(1, '\0'));
    ipma += U16(item.id) + U8(static_cast<uint32_t>(item.properties.size()));
    for (const std::string& p : item.properties) {
      ipco += p;
      // ipco is one list for the whole file, so indices run on from item to item, from 1: after an
      // item with two properties the next one starts at 3. The byte's top bit means "essential",
      // so the count has to stay below 128.
      ipma += U8(static_cast<uint32_t>(++index));
    }
  }
  std::string iref;
  for (const HeifRef& r : refs) {
    std::string body = U16(r.from) + U16(static_cast<uint32_t>(r.to.size()));
    for (const uint32_t to : r.to) body += U16(to);
    iref += Box(r.type, body);
  }
  const std::string ftyp = Box("ftyp", std::string("heic") + U32(0) + "mif1heic");
  const auto meta = [&](uint32_t dataStart) {
    std::string iloc = U8(0x44) + U8(0) + U16(static_cast<uint32_t>(items.size()));
    uint32_t at = dataStart;
    for (const HeifItem& item : items) {
      iloc += U16(item.id) + U16(0) + U16(1) + U32(at) + U32(static_cast<uint32_t>(item.data.size()));
      at += static_cast<uint32_t>(item.data.size());
    }
    return FullBox("meta", 0,
                   FullBox("hdlr", 0, U32(0) + "pict" + std::string(13, '\0')) + FullBox("pitm", 0, U16(primary)) +
                       FullBox("iinf", 0, iinf) + FullBox("iref", 0, iref) +
                       Box("iprp", Box("ipco", ipco) + FullBox("ipma", 0, ipma)) + FullBox("iloc", 0, iloc));
  };
  // Item offsets count from the start of the file and so depend on the size of meta, which holds
  // them. They are always four bytes wide, so a trial run with 0 already has the final size. The 8
  // is mdat's own header.
  const size_t metaSize = meta(0).size();
  std::string mdat;
  for (const HeifItem& item : items) mdat += item.data;
  return ftyp + meta(static_cast<uint32_t>(ftyp.size() + metaSize + 8)) + Box("mdat", mdat);
}

std::string NalData(const std::string& nal) { return U32(static_cast<uint32_t>(nal.size())) + nal; }

// Grid or overlay item data declaring its canvas.
std::string GridData(uint32_t rows, uint32_t columns, uint32_t w, uint32_t h) {
  // The zero flags select 16-bit canvas sizes; rows and columns are stored less one, so each must
  // be 1 to 256.
  return U8(0) + U8(0) + U8(rows - 1) + U8(columns - 1) + U16(w) + U16(h);
}
std::string OverlayData(uint32_t w, uint32_t h) { return U8(0) + U8(0) + std::string(8, '\0') + U16(w) + U16(h); }
}  // namespace OstrelPhotoTest::Heif
