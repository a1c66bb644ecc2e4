/*
 * Builds in memory the picture files the photo tests read, returning each as a std::string of raw
 * bytes that may hold NULs. TiffBuilder only appends to one growing buffer and hands back offsets,
 * so whatever a directory points at must be appended before that directory is written, and the
 * header is pointed at the first directory last. The raw-file and Exif makers nest these
 * directories around JPEG bytes supplied by the caller. The JPEG and PNG encoders ask a pixel
 * callback for colours row by row from the top, and the functions that damage or extend a JPEG
 * work on its finished bytes. Encoding failures and impossible inputs that are detected throw
 * std::runtime_error.
 */
#include "tests/photos/photo_fixtures.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <turbojpeg.h>
#include <zlib.h>

namespace OstrelPhotoTest {

TiffBuilder::TiffBuilder(bool bigEndian) : big_(bigEndian) {
  bytes_ = big_ ? "MM" : "II";
  bytes_ += U16(42);
  // Placeholder for the first directory's offset at position 4; SetFirstDirectory overwrites it
  // once that offset is known.
  bytes_ += U32(0);
}

std::string TiffBuilder::U16(uint16_t v) const {
  std::string s(2, '\0');
  s[big_ ? 0 : 1] = static_cast<char>(v >> 8);
  s[big_ ? 1 : 0] = static_cast<char>(v & 0xFF);
  return s;
}

std::string TiffBuilder::U32(uint32_t v) const {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) {
    const auto byte = static_cast<char>((v >> (8 * i)) & 0xFF);
    s[big_ ? 3 - i : i] = byte;
  }
  return s;
}

uint32_t TiffBuilder::Append(const std::string& data) {
  // Padding goes in before the offset is taken, so the data starts on an even position: with 11
  // bytes in the buffer, one zero is added and 12 is returned.
  if (bytes_.size() % 2) bytes_ += '\0';
  const auto at = static_cast<uint32_t>(bytes_.size());
  bytes_ += data;
  return at;
}

// Entries are written in the order given, with no sorting, while TIFF expects ascending tags, so
// callers list them that way. The block takes 2 + 12 * n + 4 bytes. Its entries are already built
// when it is appended, so their out-of-line data lies before it.
uint32_t TiffBuilder::AddDirectory(const std::vector<Entry>& entries, uint32_t next) {
  std::string d = U16(static_cast<uint16_t>(entries.size()));
  for (const Entry& e : entries) {
    d += U16(e.tag) + U16(e.type) + U32(e.count);
    if (!e.inlineBytes.empty()) {
      std::string field = e.inlineBytes;
      // The value field is exactly 4 bytes; a shorter value is zero-filled and a longer one would
      // be cut, which would otherwise shift every later entry.
      field.resize(4, '\0');
      d += field;
    } else {
      d += U32(e.value);
    }
  }
  d += U32(next);
  return Append(d);
}

// Reads the entry count back from the buffer to find the next pointer behind the entries: a
// directory at 100 with 3 entries has it at 100 + 2 + 36 = 138. `directory` must be an offset that
// AddDirectory returned.
void TiffBuilder::SetNext(uint32_t directory, uint32_t next) {
  uint16_t n = 0;
  const auto* p = reinterpret_cast<const uint8_t*>(bytes_.data() + directory);
  n = big_ ? static_cast<uint16_t>((p[0] << 8) | p[1]) : static_cast<uint16_t>(p[0] | (p[1] << 8));
  PatchU32(directory + 2 + 12 * n, next);
}

void TiffBuilder::SetFirstDirectory(uint32_t offset) { PatchU32(4, offset); }

// Overwrites 4 bytes in place, so offsets handed out earlier stay valid.
void TiffBuilder::PatchU32(uint32_t at, uint32_t v) { bytes_.replace(at, 4, U32(v)); }

Entry TiffBuilder::Ascii(uint16_t tag, const std::string& text) {
  // No terminating NUL is added or counted; a caller who wants one passes it inside `text`.
  Entry e{tag, 2, static_cast<uint32_t>(text.size()), 0, {}};
  if (text.size() <= 4) {
    e.inlineBytes = text;
    e.inlineBytes.resize(4, '\0');
  } else {
    e.value = Append(text);
  }
  return e;
}

Entry TiffBuilder::Rational(uint16_t tag, uint32_t num, uint32_t den) {
  // Two 32-bit numbers take 8 bytes and cannot fit the value field, so they are appended and
  // referenced by offset.
  return Entry{tag, 5, 1, Append(U32(num) + U32(den)), {}};
}

// The value is stored as inline bytes because TIFF left-justifies short values in the field. In
// big-endian order 6 must read 00 06 00 00, whereas writing it as a 32-bit value would give 00 00
// 00 06.
Entry TiffBuilder::Short(uint16_t tag, uint16_t v) { return Entry{tag, 3, 1, 0, U16(v) + std::string(2, '\0')}; }

Entry TiffBuilder::Shorts(uint16_t tag, const std::vector<uint16_t>& values) {
  std::string data;
  for (uint16_t v : values) data += U16(v);
  Entry e{tag, 3, static_cast<uint32_t>(values.size()), 0, {}};
  if (data.size() <= 4) e.inlineBytes = data + std::string(4 - data.size(), '\0');
  else e.value = Append(data);
  return e;
}

Entry TiffBuilder::Long(uint16_t tag, uint32_t v) { return Entry{tag, 4, 1, v, {}}; }

Entry TiffBuilder::Longs(uint16_t tag, const std::vector<uint32_t>& values, uint16_t type) {
  std::string data;
  for (uint32_t v : values) data += U32(v);
  Entry e{tag, type, static_cast<uint32_t>(values.size()), 0, {}};
  // A single 32-bit value fills the whole field, so it is stored directly; two or more need an
  // offset. `type` changes only the declared type, not the bytes.
  if (values.size() == 1) e.value = values[0];
  else e.value = Append(data);
  return e;
}

Entry TiffBuilder::Undefined(uint16_t tag, const std::string& data) {
  Entry e{tag, 7, static_cast<uint32_t>(data.size()), 0, {}};
  if (data.size() <= 4) e.inlineBytes = data + std::string(4 - data.size(), '\0');
  else e.value = Append(data);
  return e;
}

std::string NikonMakerNote(const TiffBuilder& inner) {
  // The explicit length keeps the NULs inside the literal. Offsets in `inner` count from its own
  // header, 10 bytes into the note, so it can be placed anywhere in the outer file without
  // adjustment. Its bytes are copied here, so `inner` must be finished first.
  return std::string("Nikon\0\x02\x10\0\0", 10) + inner.bytes();
}

std::string EncodeJpeg(uint32_t width, uint32_t height, const PixelFn& pixel, int quality) {
  std::vector<uint8_t> rgb(static_cast<size_t>(width) * height * 3);
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      const Rgb c = pixel(x, y);
      uint8_t* p = rgb.data() + (static_cast<size_t>(y) * width + x) * 3;
      p[0] = c.r;
      p[1] = c.g;
      p[2] = c.b;
    }
  }
  tjhandle h = tjInitCompress();
  unsigned char* out = nullptr;
  unsigned long size = 0;
  // A pitch of 0 means tightly packed rows, and a null `out` lets TurboJPEG allocate the buffer.
  // That buffer is copied and freed before the result is checked, so a failure throws without
  // leaking it.
  const int rc = tjCompress2(h, rgb.data(), static_cast<int>(width), 0, static_cast<int>(height), TJPF_RGB, &out,
                             &size, TJSAMP_420, quality, 0);
  std::string jpeg;
  if (rc == 0) jpeg.assign(reinterpret_cast<const char*>(out), size);
  tjFree(out);
  tjDestroy(h);
  if (rc != 0) throw std::runtime_error("JPEG encoding failed");
  return jpeg;
}

std::string EncodeProgressiveJpeg(uint32_t width, uint32_t height, const PixelFn& pixel, int quality) {
  std::vector<uint8_t> rgb(static_cast<size_t>(width) * height * 3);
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      const Rgb c = pixel(x, y);
      uint8_t* p = rgb.data() + (static_cast<size_t>(y) * width + x) * 3;
      p[0] = c.r;
      p[1] = c.g;
      p[2] = c.b;
    }
  }
  tjhandle h = tjInitCompress();
  unsigned char* out = nullptr;
  unsigned long size = 0;
  // The progressive flag splits the picture into several scans, which ScanBomb needs.
  const int rc = tjCompress2(h, rgb.data(), static_cast<int>(width), 0, static_cast<int>(height), TJPF_RGB, &out,
                             &size, TJSAMP_420, quality, TJFLAG_PROGRESSIVE);
  std::string jpeg;
  if (rc == 0) jpeg.assign(reinterpret_cast<const char*>(out), size);
  tjFree(out);
  tjDestroy(h);
  if (rc != 0) throw std::runtime_error("JPEG encoding failed");
  return jpeg;
}

std::string WithFrameSize(const std::string& jpeg, uint16_t width, uint16_t height) {
  std::string out = jpeg;
  // Steps from segment to segment after SOI; the bound keeps the last byte touched, p + 8, inside
  // the string.
  for (size_t p = 2; p + 9 < out.size();) {
    const auto m = static_cast<uint8_t>(out[p + 1]);
    const size_t length = (static_cast<size_t>(static_cast<uint8_t>(out[p + 2])) << 8) | static_cast<uint8_t>(out[p + 3]);
    // The markers for baseline, extended and progressive frames. Height comes before width, after
    // the 2-byte length and the 1-byte sample precision.
    if (m == 0xC0 || m == 0xC1 || m == 0xC2) {
      out[p + 5] = static_cast<char>(height >> 8);
      out[p + 6] = static_cast<char>(height & 0xFF);
      out[p + 7] = static_cast<char>(width >> 8);
      out[p + 8] = static_cast<char>(width & 0xFF);
      return out;
    }
    // The length counts its own two bytes but not the marker's two: a segment at 2 with length 16
    // is followed by one at 20.
    p += 2 + length;
  }
  throw std::runtime_error("no frame header");
}

std::string ScanBomb(int scans) {
  const std::string jpeg =
      EncodeProgressiveJpeg(64, 64, [](uint32_t x, uint32_t y) { return Rgb{uint8_t(x * 4), uint8_t(y * 4), 90}; });
  // The last scan runs from its SOS to the EOI at the end.
  const size_t last = jpeg.rfind("\xFF\xDA");
  if (last == std::string::npos || jpeg.size() < last + 2) throw std::runtime_error("no scan");
  const std::string scan = jpeg.substr(last, jpeg.size() - 2 - last);
  int have = 0;
  for (size_t p = jpeg.find("\xFF\xDA"); p != std::string::npos; p = jpeg.find("\xFF\xDA", p + 2)) ++have;
  // The end marker is taken off so that the copies follow the last scan, and is put back at the
  // end. The copies reuse the Huffman tables already in force. If the JPEG already has `scans`
  // scans or more, it comes back unchanged.
  std::string out = jpeg.substr(0, jpeg.size() - 2);
  for (int i = have; i < scans; ++i) out += scan;
  return out + "\xFF\xD9";
}

std::string PngChunk(const std::string& type, const std::string& data) {
  std::string out;
  const auto n = static_cast<uint32_t>(data.size());
  for (int s = 24; s >= 0; s -= 8) out += static_cast<char>((n >> s) & 0xFF);
  const std::string body = type + data;
  // The checksum covers the type and the data but not the length, as PNG requires.
  const uLong crc = crc32(crc32(0, nullptr, 0), reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()));
  out += body;
  for (int s = 24; s >= 0; s -= 8) out += static_cast<char>((crc >> s) & 0xFF);
  return out;
}

std::string EncodePng(uint32_t width, uint32_t height, const PixelFn& pixel, int colourType,
                      const std::vector<std::pair<std::string, std::string>>& texts) {
  const size_t channels = colourType == 2 ? 3 : colourType == 6 ? 4 : 1;
  std::string palette;
  std::vector<uint8_t> raw;
  // `prior` is the unfiltered row above; it starts as zeros because PNG treats the row above the
  // first as zero.
  std::vector<uint8_t> prior(width * channels, 0), row(width * channels);
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      const Rgb c = pixel(x, y);
      uint8_t* p = row.data() + x * channels;
      if (colourType == 0) {
        p[0] = c.r;
      } else if (colourType == 3) {
        size_t i = 0;
        for (; i < palette.size() / 3; ++i) {
          if (static_cast<uint8_t>(palette[i * 3]) == c.r && static_cast<uint8_t>(palette[i * 3 + 1]) == c.g &&
              static_cast<uint8_t>(palette[i * 3 + 2]) == c.b) {
            break;
          }
        }
        // A colour not yet in the palette is added while there is room. Once 256 are held, any
        // further new colour is drawn with index 255, the last entry.
        if (i == palette.size() / 3 && i < 256) palette += std::string{char(c.r), char(c.g), char(c.b)};
        p[0] = static_cast<uint8_t>(std::min<size_t>(i, 255));
      } else {
        p[0] = c.r;
        p[1] = c.g;
        p[2] = c.b;
        if (channels == 4) p[3] = 200;
      }
    }
    const int filter = static_cast<int>(y % 5);
    raw.push_back(static_cast<uint8_t>(filter));
    const size_t bpp = channels;
    for (size_t i = 0; i < row.size(); ++i) {
      // Left, above and upper-left neighbours, a whole pixel apart and taken from unfiltered
      // bytes, because a decoder predicts from rows it has already restored.
      const int a = i >= bpp ? row[i - bpp] : 0, b = prior[i], c = i >= bpp ? prior[i - bpp] : 0;
      int predictor = 0;
      if (filter == 1) predictor = a;
      if (filter == 2) predictor = b;
      if (filter == 3) predictor = (a + b) / 2;
      if (filter == 4) {
        const int pp = a + b - c, pa = std::abs(pp - a), pb = std::abs(pp - b), pc = std::abs(pp - c);
        predictor = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      }
      // The difference wraps modulo 256: a byte of 10 with a predictor of 20 is stored as 246, and
      // adding 20 back gives 10.
      raw.push_back(static_cast<uint8_t>(row[i] - predictor));
    }
    prior = row;
  }
  uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
  std::string packed(packedSize, '\0');
  // `packedSize` goes in as the buffer's capacity and comes back as the length used, so the string
  // is trimmed to it afterwards.
  if (compress(reinterpret_cast<Bytef*>(packed.data()), &packedSize, raw.data(), static_cast<uLong>(raw.size())) != Z_OK) {
    throw std::runtime_error("PNG compression failed");
  }
  packed.resize(packedSize);
  std::string ihdr;
  for (const uint32_t v : {width, height}) {
    for (int s = 24; s >= 0; s -= 8) ihdr += static_cast<char>((v >> s) & 0xFF);
  }
  // Bit depth 8, the colour type, then zeros for the compression method, filter method and no
  // interlacing.
  ihdr += std::string{8, static_cast<char>(colourType), 0, 0, 0};
  std::string png = "\x89PNG\r\n\x1A\n" + PngChunk("IHDR", ihdr);
  if (colourType == 3) png += PngChunk("PLTE", palette);
  for (const auto& [key, value] : texts) png += PngChunk("tEXt", key + std::string(1, '\0') + value);
  return png + PngChunk("IDAT", packed) + PngChunk("IEND", "");
}

std::string WithExif(const std::string& jpeg, const std::string& tiff) {
  // The segment length counts its own 2 bytes and the 6-byte Exif signature. It must fit 16 bits,
  // so `tiff` can be at most 65,527 bytes.
  const size_t length = 2 + 6 + tiff.size();
  if (length > 0xFFFF) throw std::runtime_error("Exif segment too large");
  std::string app1 = "\xFF\xE1";
  app1 += static_cast<char>(length >> 8);
  app1 += static_cast<char>(length & 0xFF);
  app1 += std::string("Exif\0\0", 6) + tiff;
  return jpeg.substr(0, 2) + app1 + jpeg.substr(2);
}

std::string FakeJpeg(size_t n, char fill) {
  std::string s(n, fill);
  const char head[] = {'\xFF', '\xD8', '\xFF', '\xE0'};
  std::memcpy(s.data(), head, std::min<size_t>(n, 4));
  return s;
}

Rgb PatternPixel(uint32_t x, uint32_t y, uint32_t width, uint32_t height, int variant) {
  // Positions are fractions of the size, so the same variant looks alike at different sizes;
  // `variant` shifts the phase of the wave.
  const double fx = static_cast<double>(x) / width, fy = static_cast<double>(y) / height;
  double v = 128 + 90 * std::sin(6.0 * fx + 3.0 * fy + variant) * std::cos(4.0 * fy - 2.0 * fx);
  if (fx > 0.6 && fx < 0.8 && fy > 0.1 && fy < 0.4) v = 250;  // a bright block off-centre
  if (fx < 0.25 && fy > 0.7) v = 10;                           // a dark corner
  const auto g = static_cast<uint8_t>(std::clamp(v, 0.0, 255.0));
  // The three channels derive from one brightness: the bright block's 250 becomes (250, 130, 83)
  // and the dark corner's 10 becomes (10, 250, 3).
  return {g, static_cast<uint8_t>(255 - g / 2), static_cast<uint8_t>(g / 3)};
}

std::string MakeNefWithPreview(const std::string& preview, int orientation, size_t sensorBytes) {
  TiffBuilder t(false);
  std::vector<uint32_t> subs;
  if (!preview.empty()) {
    const uint32_t at = t.Append(preview);
    subs.push_back(t.AddDirectory(
        {t.Short(0x0103, 6), t.Long(0x0201, at), t.Long(0x0202, static_cast<uint32_t>(preview.size()))}));
  }
  std::string sensor(sensorBytes, '\0');
  // Sets only every 61st byte, to the low 8 bits of i * 7, so the filler is the same on each run:
  // byte 61 gets 427 mod 256 = 171.
  for (size_t i = 0; i < sensor.size(); i += 61) sensor[i] = static_cast<char>(i * 7);
  const uint32_t rawAt = t.Append(sensor);
  subs.push_back(t.AddDirectory({t.Short(0x0103, 34713), t.Long(0x0111, rawAt),
                                 t.Long(0x0117, static_cast<uint32_t>(sensorBytes))}));
  std::vector<Entry> ifd0 = {t.Ascii(0x010F, std::string("NIKON CORPORATION\0", 18))};
  if (orientation != 0) ifd0.push_back(t.Short(0x0112, static_cast<uint16_t>(orientation)));
  // With no preview, the sensor directory is the only one and its offset sits in the entry itself
  // as a plain long. With two, the offsets are appended as a list typed as directory pointers
  // (13).
  ifd0.push_back(t.Longs(0x014A, subs, subs.size() == 1 ? 4 : 13));
  t.SetFirstDirectory(t.AddDirectory(ifd0));
  return t.bytes();
}

std::string MakeNefWithThumbnails(const std::string& preview, const std::string& makerPreview,
                                  const std::string& thumbnailRgb, size_t sensorBytes) {
  TiffBuilder t(false);
  // The maker note is a separate TIFF structure with its own offsets. It is completed before
  // NikonMakerNote copies it into the outer file's Exif directory.
  TiffBuilder inner(false);
  const uint32_t makerAt = inner.Append(makerPreview);
  const uint32_t previewDir = inner.AddDirectory({inner.Long(0x0103, 6), inner.Long(0x0201, makerAt),
                                                  inner.Long(0x0202, static_cast<uint32_t>(makerPreview.size()))});
  inner.SetFirstDirectory(inner.AddDirectory({Entry{0x0011, 13, 1, previewDir, {}}}));
  const uint32_t exif = t.AddDirectory({t.Undefined(0x927C, NikonMakerNote(inner))});
  const uint32_t fullAt = t.Append(preview);
  const uint32_t full = t.AddDirectory({t.Short(0x0103, 6), t.Long(0x0201, fullAt),
                                        t.Long(0x0202, static_cast<uint32_t>(preview.size()))});
  std::string sensor(sensorBytes, '\0');
  for (size_t i = 0; i < sensor.size(); i += 61) sensor[i] = static_cast<char>(i * 7);
  const uint32_t rawAt = t.Append(sensor);
  const uint32_t raw = t.AddDirectory({t.Short(0x0103, 34713), t.Long(0x0111, rawAt),
                                       t.Long(0x0117, static_cast<uint32_t>(sensorBytes))});
  const uint32_t rgbAt = t.Append(thumbnailRgb);
  // IFD0 comes last because it refers to the RGB data, both SubIFDs and the Exif directory by
  // offset. The declared 160 x 120 is fixed, while the strip length follows `thumbnailRgb`, so the
  // caller must pass 160 * 120 * 3 = 57,600 bytes for the two to agree.
  t.SetFirstDirectory(t.AddDirectory(
      {t.Long(0x00FE, 1), t.Long(0x0100, 160), t.Long(0x0101, 120), t.Shorts(0x0102, {8, 8, 8}),
       t.Short(0x0103, 1), t.Short(0x0106, 2), t.Ascii(0x010F, std::string("NIKON CORPORATION\0", 18)),
       t.Long(0x0111, rgbAt), t.Short(0x0112, 1), t.Short(0x0115, 3),
       t.Long(0x0117, static_cast<uint32_t>(thumbnailRgb.size())), t.Short(0x011C, 1),
       t.Longs(0x014A, {full, raw}, 13), t.Long(0x8769, exif)}));
  return t.bytes();
}

std::string WithExifThumbnail(const std::string& jpeg, const std::string& thumbnail, int orientation) {
  TiffBuilder t(false);
  const uint32_t at = t.Append(thumbnail);
  // IFD1 is written before IFD0, whose next pointer needs its offset. The header and the two
  // directories take 8 + 42 + 18 = 68 bytes, so a thumbnail of up to 65,458 bytes fits the
  // segment; a larger one makes WithExif throw.
  const uint32_t ifd1 = t.AddDirectory(
      {t.Short(0x0103, 6), t.Long(0x0201, at), t.Long(0x0202, static_cast<uint32_t>(thumbnail.size()))});
  t.SetFirstDirectory(t.AddDirectory({t.Short(0x0112, static_cast<uint16_t>(orientation))}, ifd1));
  return WithExif(jpeg, t.bytes());
}

}  // namespace OstrelPhotoTest
