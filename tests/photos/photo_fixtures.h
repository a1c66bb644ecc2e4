#pragma once
// Builders for the files the photo tests read: TIFF-structured raw files in either byte order
// (directories, SubIFDs, Exif and Nikon maker notes laid out byte by byte) and real JPEGs
// encoded with TurboJPEG, optionally carrying an Exif segment.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace OstrelPhotoTest {

struct Entry {
  uint16_t tag = 0;
  uint16_t type = 0;
  uint32_t count = 0;
  uint32_t value = 0;       // used when `inlineBytes` is empty
  std::string inlineBytes;  // up to 4 raw bytes stored in the value field as given
};

// Lays out a TIFF structure. Offsets are relative to the header (position 0 of `bytes`).
class TiffBuilder {
 public:
  explicit TiffBuilder(bool bigEndian);
  bool bigEndian() const { return big_; }
  const std::string& bytes() const { return bytes_; }

  std::string U16(uint16_t v) const;
  std::string U32(uint32_t v) const;

  uint32_t Append(const std::string& data);  // word-aligned; returns the offset
  // Writes a directory (count, entries, next pointer) and returns its offset.
  uint32_t AddDirectory(const std::vector<Entry>& entries, uint32_t next = 0);
  void SetNext(uint32_t directory, uint32_t next);
  void SetFirstDirectory(uint32_t offset);
  void PatchU32(uint32_t at, uint32_t v);

  // Entry helpers: data longer than 4 bytes is appended and referenced by offset.
  Entry Ascii(uint16_t tag, const std::string& text);  // count includes the data as given
  Entry Rational(uint16_t tag, uint32_t num, uint32_t den);
  Entry Short(uint16_t tag, uint16_t v);
  Entry Shorts(uint16_t tag, const std::vector<uint16_t>& values);
  Entry Long(uint16_t tag, uint32_t v);
  Entry Longs(uint16_t tag, const std::vector<uint32_t>& values, uint16_t type = 4);
  Entry Undefined(uint16_t tag, const std::string& data);

 private:
  bool big_;
  std::string bytes_;
};

// A Nikon type-3 maker note: "Nikon\0\2\x10\0\0" and a TIFF structure of its own.
std::string NikonMakerNote(const TiffBuilder& inner);

struct Rgb {
  uint8_t r, g, b;
};
using PixelFn = std::function<Rgb(uint32_t x, uint32_t y)>;

// A baseline JPEG of the given size (4:2:0, quality 90).
std::string EncodeJpeg(uint32_t width, uint32_t height, const PixelFn& pixel, int quality = 90);
// The same as a progressive JPEG (4:2:0).
std::string EncodeProgressiveJpeg(uint32_t width, uint32_t height, const PixelFn& pixel, int quality = 90);
// The JPEG with its frame header's width and height replaced (the data stays as it was).
std::string WithFrameSize(const std::string& jpeg, uint16_t width, uint16_t height);
// A progressive JPEG whose last scan is repeated until it has `scans` scans: the decoder warns
// and goes on, spending time on every one.
std::string ScanBomb(int scans);
// A non-interlaced 8-bit PNG: colour type 0 (grey: the red channel), 2 (RGB), 3 (palette of the
// first 256 distinct colours met) or 6 (RGBA, alpha 200), with tEXt chunks (key, value) before
// the image data. Filters cycle through all five types row by row.
std::string EncodePng(uint32_t width, uint32_t height, const PixelFn& pixel, int colourType = 2,
                      const std::vector<std::pair<std::string, std::string>>& texts = {});
// A PNG chunk: length, type, data and CRC.
std::string PngChunk(const std::string& type, const std::string& data);
// The JPEG with an Exif APP1 holding `tiff` inserted right after SOI.
std::string WithExif(const std::string& jpeg, const std::string& tiff);
// A JPEG-looking blob of exactly n bytes (FF D8 FF ...), enough for the preview search.
std::string FakeJpeg(size_t n, char fill = 'x');

// A NEF-shaped raw file (little-endian TIFF, Make NIKON CORPORATION): IFD0 with the orientation
// (0 = no tag), a SubIFD holding `preview` as its JPEG (none when empty) and a SubIFD of
// `sensorBytes` of stand-in sensor data.
std::string MakeNefWithPreview(const std::string& preview, int orientation = 1, size_t sensorBytes = 4096);

// A NEF-shaped raw file as cameras write them: IFD0 a 160 x 120 uncompressed RGB thumbnail of
// `thumbnailRgb` (57,600 bytes), a Nikon maker-note preview (`makerPreview`, JPEG), a SubIFD
// with the full-size `preview` and a SubIFD of stand-in sensor data.
std::string MakeNefWithThumbnails(const std::string& preview, const std::string& makerPreview,
                                  const std::string& thumbnailRgb, size_t sensorBytes = 4096);
// A camera JPEG: `jpeg` with an Exif segment whose IFD0 holds the orientation and IFD1 the
// JPEG `thumbnail`.
std::string WithExifThumbnail(const std::string& jpeg, const std::string& thumbnail, int orientation = 1);

// A picture with enough structure to hash: smooth gradient plus a few blocks.
Rgb PatternPixel(uint32_t x, uint32_t y, uint32_t width, uint32_t height, int variant = 0);

}  // namespace OstrelPhotoTest
