#include "photos/embedded_thumbnail.h"

#include <gtest/gtest.h>

#include <string>

#include "photos/decode_request.h"
#include "tests/photos/photo_fixtures.h"
#include "tests/support/test_support.h"

namespace {

using namespace OstrelPhotos;
using OstrelPhotoTest::Entry;
using OstrelPhotoTest::TiffBuilder;
using OstrelTest::TempDir;
using OstrelTest::WriteFile;

std::string Jpeg(uint32_t w, uint32_t h, int variant) {
  return OstrelPhotoTest::EncodeJpeg(w, h, [=](uint32_t x, uint32_t y) {
    return OstrelPhotoTest::PatternPixel(x, y, w, h, variant);
  });
}

// A camera JPEG: Exif IFD0 (orientation) -> IFD1 with a JPEG thumbnail, then the big picture.
std::string CameraJpeg(const std::string& thumbnail, int orientation, uint32_t thumbnailOffsetShift = 0) {
  TiffBuilder t(false);
  const uint32_t thumbAt = t.Append(thumbnail);
  const uint32_t ifd1 = t.AddDirectory({t.Short(0x0103, 6), t.Long(0x0201, thumbAt + thumbnailOffsetShift),
                                        t.Long(0x0202, static_cast<uint32_t>(thumbnail.size()))});
  t.SetFirstDirectory(t.AddDirectory({t.Short(0x0112, static_cast<uint16_t>(orientation))}, ifd1));
  return OstrelPhotoTest::WithExif(Jpeg(1200, 800, 1), t.bytes());
}

// A NEF-shaped file: IFD0 a 160 x 120 RGB thumbnail, a maker-note preview JPEG of 640 x 424 and a
// SubIFD with the full-size 1600 x 1064 JPEG.
std::string NefWithThumbnails(const std::string& rgb, uint32_t rgbCount) {
  TiffBuilder t(false);
  TiffBuilder inner(false);
  const std::string maker = Jpeg(640, 424, 2);
  const uint32_t makerAt = inner.Append(maker);
  const uint32_t previewDir = inner.AddDirectory({inner.Long(0x0103, 6), inner.Long(0x0201, makerAt),
                                                  inner.Long(0x0202, static_cast<uint32_t>(maker.size()))});
  inner.SetFirstDirectory(inner.AddDirectory({Entry{0x0011, 13, 1, previewDir, {}}}));
  const uint32_t exif = t.AddDirectory({t.Undefined(0x927C, OstrelPhotoTest::NikonMakerNote(inner))});
  const std::string full = Jpeg(1600, 1064, 3);
  const uint32_t fullAt = t.Append(full);
  const uint32_t sub = t.AddDirectory({t.Short(0x0103, 6), t.Long(0x0201, fullAt),
                                       t.Long(0x0202, static_cast<uint32_t>(full.size()))});
  const uint32_t rgbAt = t.Append(rgb);
  t.SetFirstDirectory(t.AddDirectory({t.Long(0x0100, 160), t.Long(0x0101, 120), t.Shorts(0x0102, {8, 8, 8}),
                                      t.Short(0x0103, 1), t.Short(0x0106, 2), t.Long(0x0111, rgbAt),
                                      t.Short(0x0112, 1), t.Short(0x0115, 3), t.Long(0x0117, rgbCount),
                                      t.Short(0x011C, 1), t.Longs(0x014A, {sub}), t.Long(0x8769, exif)}));
  return t.bytes();
}

std::string RgbThumbnail() {
  std::string rgb;
  for (uint32_t y = 0; y < 120; ++y) {
    for (uint32_t x = 0; x < 160; ++x) rgb += {static_cast<char>(200), static_cast<char>(x), static_cast<char>(y)};
  }
  return rgb;
}

DecodeAnswer Thumbnail(const std::string& path, int width) {
  DecodeRequest r;
  r.Source = DecodeSource::EmbeddedThumbnail;
  r.Path = path;
  r.MaxWidth = width;
  return DecodeForRequest(r);
}

TEST(EmbeddedThumbnail, CameraJpegGivesItsExifThumbnailTurnedUpright) {
  TempDir dir;
  const std::string thumb = Jpeg(160, 106, 4);
  const std::string file = CameraJpeg(thumb, 6);
  WriteFile(dir / "a.jpg", file);
  const EmbeddedPictures found = ListFileThumbnails(dir / "a.jpg");
  ASSERT_EQ(found.pictures.size(), 1u);
  EXPECT_EQ(found.orientation, 6);
  const EmbeddedPicture& p = found.pictures[0];
  EXPECT_EQ(file.substr(p.offset, p.length), thumb);
  EXPECT_EQ(p.width, 160u);
  EXPECT_EQ(p.height, 106u);
  // 108 wide as stored, then turned a quarter: 71 x 108 upright.
  const DecodeAnswer answer = Thumbnail(dir / "a.jpg", 108);
  ASSERT_EQ(answer.Result, DecodeResult::Done);
  EXPECT_EQ(answer.Image.width, 71u);
  EXPECT_EQ(answer.Image.height, 108u);
}

TEST(EmbeddedThumbnail, RawFileGivesTheSmallestThumbnailThatCoversTheTile) {
  TempDir dir;
  WriteFile(dir / "a.nef", NefWithThumbnails(RgbThumbnail(), 160 * 120 * 3));
  ASSERT_EQ(ListEmbeddedPictures(dir / "a.nef").pictures.size(), 3u);
  // The full preview is left to the raw preview cache.
  const EmbeddedPictures found = ListFileThumbnails(dir / "a.nef");
  ASSERT_EQ(found.pictures.size(), 2u);
  struct Case {
    int width;
    uint32_t chosen;
  } cases[] = {{108, 160}, {148, 160}, {296, 640}, {640, 640}, {641, 640}, {0, 640}};
  for (const Case& c : cases) {
    const auto chosen = SmallestCovering(found.pictures, c.width);
    ASSERT_TRUE(chosen) << c.width;
    EXPECT_EQ(chosen->width, c.chosen) << c.width;
  }
  // The RGB thumbnail decodes by its bytes: its first pixel is (200, 0, 0).
  const DecodeAnswer rgb = Thumbnail(dir / "a.nef", 160);
  ASSERT_EQ(rgb.Result, DecodeResult::Done);
  ASSERT_EQ(rgb.Image.width, 160u);
  EXPECT_EQ(rgb.Image.height, 120u);
  EXPECT_EQ(rgb.Image.pixels[2], 200);  // BGRA: red
  EXPECT_EQ(rgb.Image.pixels[1], 0);
  const DecodeAnswer preview = Thumbnail(dir / "a.nef", 296);
  ASSERT_EQ(preview.Result, DecodeResult::Done);
  EXPECT_EQ(preview.Image.width, 296u);
}

// Offsets and lengths that do not hold up leave the picture out, and a file without any gives
// no picture (the tile then takes the full decode).
TEST(EmbeddedThumbnail, PicturesThatDoNotHoldUpAreLeftOut) {
  TempDir dir;
  const std::string thumb = Jpeg(160, 106, 5);
  WriteFile(dir / "outside.jpg", CameraJpeg(thumb, 1, 1u << 20));  // beyond its segment
  EXPECT_TRUE(ListFileThumbnails(dir / "outside.jpg").pictures.empty());
  // Cut short inside its thumbnail (the directories before it): the segment claims bytes the
  // file does not hold.
  const std::string big = OstrelPhotoTest::EncodeJpeg(160, 120, [](uint32_t x, uint32_t y) {
    return OstrelPhotoTest::Rgb{static_cast<uint8_t>(x * 7 ^ y * 13), static_cast<uint8_t>(x * y), static_cast<uint8_t>(y * 5)};
  });
  ASSERT_GT(big.size(), 8192u);  // its header is read first, the rest only when it is decoded
  ASSERT_LT(big.size(), 60000u);
  TiffBuilder t(false);
  const uint32_t ifd1 = t.AddDirectory({t.Short(0x0103, 6), t.Long(0x0201, 0),
                                        t.Long(0x0202, static_cast<uint32_t>(big.size()))});
  t.SetFirstDirectory(t.AddDirectory({t.Short(0x0112, 1)}, ifd1));
  t.PatchU32(ifd1 + 2 + 12 + 8, t.Append(big));
  const std::string whole = OstrelPhotoTest::WithExif(Jpeg(300, 200, 7), t.bytes());
  WriteFile(dir / "whole.jpg", whole);
  ASSERT_EQ(ListFileThumbnails(dir / "whole.jpg").pictures.size(), 1u);
  WriteFile(dir / "cut.jpg", whole.substr(0, whole.find(big) + big.size() / 2));
  EXPECT_TRUE(ListFileThumbnails(dir / "cut.jpg").pictures.empty());
  WriteFile(dir / "plain.jpg", Jpeg(300, 200, 6));
  EXPECT_TRUE(ListFileThumbnails(dir / "plain.jpg").pictures.empty());
  EXPECT_EQ(Thumbnail(dir / "plain.jpg", 108).Result, DecodeResult::NoPicture);

  // An RGB strip whose byte count is not width x height x 3 is not a thumbnail.
  WriteFile(dir / "short.nef", NefWithThumbnails(RgbThumbnail(), 160 * 120 * 3 - 1));
  for (const EmbeddedPicture& p : ListFileThumbnails(dir / "short.nef").pictures) {
    EXPECT_EQ(p.coding, PictureCoding::Jpeg);
  }
  EXPECT_EQ(Thumbnail(dir / "missing.jpg", 108).Result, DecodeResult::NoPicture);
}

}  // namespace
