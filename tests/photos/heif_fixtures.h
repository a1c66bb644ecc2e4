#pragma once
// Builders for HEIF files laid out box by box (ftyp, meta with its item boxes, mdat), and the
// parameter sets inside them: an HEVC SPS and an AV1 sequence header declaring a picture size.
// Enough for the decode bound's tests and the fuzzers' seeds, not a general writer.
#include <cstdint>
#include <string>
#include <vector>

namespace OstrelPhotoTest::Heif {

// Big-endian fields and boxes.
std::string U8(uint32_t v);
std::string U16(uint32_t v);
std::string U32(uint32_t v);
std::string Box(const std::string& type, const std::string& payload);
std::string FullBox(const std::string& type, uint32_t version, const std::string& payload);

// An HEVC SPS NAL unit (header included) declaring a picture of width x height: only the fields
// up to the picture size, as a parser reading that far needs them.
std::string HevcSps(uint32_t width, uint32_t height);
// The same SPS NAL unit with another picture size; every other field is kept bit for bit.
// Written for single-layer SPSs in 4:2:0.
std::string SpsWithSize(const std::string& nal, uint32_t width, uint32_t height);
// An hvcC box holding these SPS NAL units (and no VPS or PPS).
std::string HvcC(const std::vector<std::string>& sps);
// An AV1 sequence header OBU (reduced still picture header) with its maximum frame size.
std::string Av1SequenceHeader(uint32_t width, uint32_t height);
std::string Ispe(uint32_t w, uint32_t h);
// One NAL unit with the 4-byte length an item's data carries.
std::string NalData(const std::string& nal);
// Grid or overlay item data declaring its canvas.
std::string GridData(uint32_t rows, uint32_t columns, uint32_t w, uint32_t h);
std::string OverlayData(uint32_t w, uint32_t h);

struct HeifItem {
  uint32_t id;
  std::string type;
  std::vector<std::string> properties;  // boxes, associated in order
  std::string data;
};
struct HeifRef {
  std::string type;  // dimg, auxl, thmb...
  uint32_t from;
  std::vector<uint32_t> to;
};

// ftyp, meta (hdlr, pitm, iinf, iref, iprp, iloc) and mdat with each item's data in turn.
std::string BuildHeif(const std::vector<HeifItem>& items, uint32_t primary, const std::vector<HeifRef>& refs);

}  // namespace OstrelPhotoTest::Heif
