// Sigma X3F files read by their own section directory: the real exiftool sample (whose image
// payloads are placeholders), files built from the documented layout with a JPEG preview, and the
// same files damaged in every way a directory or property list can be.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "photos/decode_pool.h"
#include "photos/photo_reader.h"
#include "photos/x3f_reader.h"
#include "tests/photos/photo_fixtures.h"
#include "tests/support/test_support.h"

using namespace OstrelPhotos;
using OstrelTest::TempDir;
using OstrelTest::WriteFile;

namespace {

std::string Sample(const std::string& name) { return std::string(OSTREL_FORMATS_DIR) + "/" + name; }

std::string U32(uint32_t v) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[static_cast<size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
  return s;
}

struct Part {
  std::string type;  // directory entry type: "IMA2", "IMAG", "PROP", ...
  std::string bytes;
};

std::string ImageSection(uint32_t format, const std::string& data) {
  return "SECi" + U32(0x00020000) + U32(2) + U32(format) + U32(64) + U32(48) + U32(0) + data;
}

std::string PropertySection(const std::vector<std::pair<std::string, std::string>>& properties) {
  std::string pairs, chars;
  const auto add = [&chars](const std::string& text) {
    const uint32_t at = static_cast<uint32_t>(chars.size() / 2);
    for (char c : text) chars += std::string{c, '\0'};
    chars += std::string(2, '\0');
    return at;
  };
  for (const auto& [name, value] : properties) {
    const uint32_t n = add(name);
    pairs += U32(n) + U32(add(value));
  }
  return "SECp" + U32(0x00020000) + U32(static_cast<uint32_t>(properties.size())) + U32(0) + U32(0) +
         U32(static_cast<uint32_t>(chars.size() / 2)) + pairs + chars;
}

// Header, sections, "SECd" directory and the pointer to it, as the format lays them out.
std::string BuildX3f(uint32_t rotation, const std::vector<Part>& parts) {
  std::string file = "FOVb" + U32(0x00020000) + std::string(16, '\x11') + U32(0) + U32(2268) + U32(1512) + U32(rotation);
  std::string directory = "SECd" + U32(0x00020000) + U32(static_cast<uint32_t>(parts.size()));
  for (const Part& p : parts) {
    directory += U32(static_cast<uint32_t>(file.size())) + U32(static_cast<uint32_t>(p.bytes.size())) + p.type;
    file += p.bytes;
  }
  const uint32_t at = static_cast<uint32_t>(file.size());
  return file + directory + U32(at);
}

std::string SmallJpeg(uint32_t width) {
  return OstrelPhotoTest::EncodeJpeg(width, 40, [width](uint32_t x, uint32_t y) {
    return OstrelPhotoTest::PatternPixel(x, y, width, 40);
  });
}

const std::vector<std::pair<std::string, std::string>> kProperties = {
    {"CAMMANUF", "SIGMA"}, {"CAMMODEL", "SIGMA DP2 Merrill"}, {"CAMSERIAL", "9123456"}, {"ISO", "200"},
    {"APERTURE", "5.6"},   {"FLENGTH", "30"},                 {"TIME", "1709820309"}};

}  // namespace

// The exiftool sample: what exiftool 12.57 reports for it (Model, DateTimeOriginal and a
// rotation of 90). Its three image sections (raw, Huffman-coded and uncompressed thumbnails,
// none a JPEG) carry an 18-byte "<dummy image data>" placeholder instead of pixels, so there is no
// picture to find.
TEST(X3fReader, TheSamplesMetadataAgreesWithExiftoolAndItHasNoPicture) {
  const ExifValues v = ReadPhotoExifValues(Sample("exiftool-Sigma.x3f"));
  EXPECT_EQ(v.make, "SIGMA");
  EXPECT_EQ(v.model, "SIGMA SD10");
  EXPECT_EQ(v.serial, "02001234");
  EXPECT_EQ(v.dateTimeOriginal, "2001:01:01 00:36:35");
  EXPECT_EQ(v.orientation, 6);  // 90 degrees clockwise
  const PhotoMetadata m = FormatPhotoMetadata(v);
  EXPECT_EQ(m.iso, "100");
  EXPECT_EQ(m.focalLength, "30 mm");
  EXPECT_EQ(m.aperture, "F8.4");
  EXPECT_FALSE(ExtractPhotoPreview(Sample("exiftool-Sigma.x3f")).ok);
}

// A camera's file with a JPEG preview: the largest JPEG section is the picture, turned by the
// header's rotation; the same bytes come out of the sandboxed worker.
TEST(X3fReader, TheLargestJpegSectionIsThePicture) {
  TempDir dir;
  const std::string small = SmallJpeg(32), large = SmallJpeg(96);
  const std::string path = dir / "SDIM0001.X3F";
  WriteFile(path, BuildX3f(270, {{"IMA2", ImageSection(3, std::string(64 * 48 * 3, '\x40'))},
                                 {"IMA2", ImageSection(18, small)},
                                 {"IMA2", ImageSection(18, large)},
                                 {"PROP", PropertySection(kProperties)}}));
  const EmbeddedPreview p = ExtractPhotoPreview(path);
  ASSERT_TRUE(p.ok);
  EXPECT_EQ(std::string(p.bytes.begin(), p.bytes.end()), large);
  EXPECT_EQ(p.orientation, 8);
  const ExifValues v = ReadPhotoExifValues(path);
  EXPECT_EQ(v.model, "SIGMA DP2 Merrill");
  EXPECT_EQ(v.dateTimeOriginal, "2024:03:07 14:05:09");
  EXPECT_EQ(v.iso, 200u);
  EXPECT_EQ(FormatPhotoMetadata(v).aperture, "F5.6");

  DecodePool pool(OSTREL_DECODER, 1);
  ASSERT_TRUE(pool.Isolated());
  DecodeRequest r;
  r.Want = DecodeWant::PreviewBytes;
  r.Source = DecodeSource::RawFile;
  r.Path = path;
  const PoolAnswer answer = pool.Decode(r, path);
  ASSERT_EQ(answer.Result, DecodeResult::Done);
  EXPECT_EQ(answer.Still, p.bytes);
  EXPECT_EQ(answer.Orientation, 8);
  r.Want = DecodeWant::Metadata;
  const PoolAnswer meta = pool.Decode(r, {});
  ASSERT_EQ(meta.Result, DecodeResult::Done);
  EXPECT_EQ(meta.Metadata.model, v.model);
  EXPECT_EQ(meta.Metadata.dateTimeOriginal, v.dateTimeOriginal);
}

// Damaged directories and property lists give nothing (or only what still reads), never a read
// outside the file or a preview that is not a JPEG.
TEST(X3fReader, DamagedFilesGiveNoPictureAndNoWrongValues) {
  TempDir dir;
  const std::string jpeg = SmallJpeg(32);
  const std::string good = BuildX3f(0, {{"IMA2", ImageSection(18, jpeg)}, {"PROP", PropertySection(kProperties)}});
  const auto withU32 = [](std::string file, size_t at, uint32_t value) {
    file.replace(at, 4, U32(value));
    return file;
  };
  const size_t directory = good.size() - 4 - (12 + 2 * 12);
  const size_t firstEntry = directory + 12;
  const size_t propertyAt = 40 + ImageSection(18, jpeg).size();
  struct Case {
    const char* what;
    std::string bytes;
    bool modelReads;
  };
  const Case cases[] = {
      {"directory pointer past the end", withU32(good, good.size() - 4, 0xFFFFFFF0u), false},
      {"directory pointer at the pointer", withU32(good, good.size() - 4, static_cast<uint32_t>(good.size() - 4)), false},
      {"huge section count", withU32(good, directory + 8, 0x7FFFFFFFu), false},
      {"image section running past the end", withU32(good, firstEntry + 4, static_cast<uint32_t>(good.size())), true},
      {"image section offset wrapping", withU32(good, firstEntry, 0xFFFFFFFFu), true},
      {"JPEG format over other bytes", withU32(good, 40 + 28, 0x12345678u), true},
      {"huge property count", withU32(good, propertyAt + 8, 0x10000000u), false},
      {"property text length past the section", withU32(good, propertyAt + 20, 0x00100000u), false},
      {"property value offset outside the text", withU32(good, propertyAt + 24 + 4, 0x7FFFFFFFu), true},
      {"not an X3F", "FOVa" + good.substr(4), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = dir / "damaged.x3f";
    WriteFile(path, c.bytes);
    const EmbeddedPreview p = ExtractX3fPreview(path);
    if (p.ok) {
      EXPECT_EQ(std::string(p.bytes.begin(), p.bytes.end()), jpeg);
    }
    const ExifValues v = ReadX3fExifValues(path);
    EXPECT_EQ(v.model, c.modelReads ? "SIGMA DP2 Merrill" : "");
    if (std::string(c.what).find("value offset") != std::string::npos) {
      EXPECT_EQ(v.make, "");
    }
  }
  // Every cut of the good file: a shorter file has lost its directory pointer.
  for (size_t n = 0; n + 1 < good.size(); n += 7) {
    const std::string path = dir / "cut.x3f";
    WriteFile(path, good.substr(0, n));
    EXPECT_FALSE(ExtractX3fPreview(path).ok) << n;
    EXPECT_EQ(ReadX3fExifValues(path).model, "") << n;
  }
}
