// Visual hashes on pixel buffers and on real JPEG and raw files, and the grouping rule.
#include <gtest/gtest.h>

#include "photos/similarity_groups.h"
#include "photos/visual_hash.h"
#include "tests/photos/photo_fixtures.h"
#include "tests/support/test_support.h"

using namespace OstrelPhotos;
using namespace OstrelPhotoTest;
using OstrelTest::TempDir;
using OstrelTest::WriteFile;

namespace {

BgraImage Render(uint32_t w, uint32_t h, const PixelFn& fn) {
  BgraImage img{w, h, std::vector<uint8_t>(static_cast<size_t>(w) * h * 4)};
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      const Rgb c = fn(x, y);
      uint8_t* p = img.pixels.data() + (static_cast<size_t>(y) * w + x) * 4;
      p[0] = c.b;
      p[1] = c.g;
      p[2] = c.r;
      p[3] = 255;
    }
  }
  return img;
}

VisualHash Hash(const BgraImage& img) { return ComputeVisualHash(img.pixels.data(), img.width, img.height, img.width * 4ull); }

// The upright picture and the same picture stored rotated for orientation 6 (turned 90° counter-clockwise).
Rgb Upright(uint32_t x, uint32_t y) { return PatternPixel(x, y, 300, 400); }
Rgb StoredForSix(uint32_t x, uint32_t y) { return Upright(299 - y, x); }

TiffBuilder MakeExifOrientation(int orientation) {
  TiffBuilder t(true);
  t.SetFirstDirectory(t.AddDirectory({t.Ascii(0x010F, "NIKON\0"), t.Short(0x0112, static_cast<uint16_t>(orientation))}));
  return t;
}

}  // namespace

TEST(VisualHash, WorkingSizes) {
  struct Case {
    uint32_t w, h, ww, wh;
  };
  for (const Case c : {Case{8000, 5000, 32, 20}, Case{20, 10, 20, 10}, Case{1, 1000, 1, 32}, Case{6000, 4000, 32, 21},
                       Case{32, 32, 32, 32}, Case{33, 1, 32, 1}, Case{1000, 15, 32, 1}, Case{4000, 6000, 21, 32}}) {
    EXPECT_EQ(HashWorkingSize(c.w, c.h), (ImageSize{c.ww, c.wh})) << c.w << "x" << c.h;
  }
}

TEST(VisualHash, BitsFollowTheBrightnessOfNeighbouringCells) {
  EXPECT_EQ(ComputeVisualHash(nullptr, 10, 10, 40), 0u);
  const BgraImage dark = Render(40, 40, [](uint32_t x, uint32_t) { return Rgb{uint8_t(255 - 6 * x), 0, 0}; });
  EXPECT_EQ(ComputeVisualHash(dark.pixels.data(), 0, 40, 160), 0u);
  EXPECT_EQ(Hash(dark), ~VisualHash{0});  // every cell brighter than its right neighbour
  const BgraImage light = Render(40, 40, [](uint32_t x, uint32_t) { return Rgb{0, uint8_t(6 * x), 0}; });
  EXPECT_EQ(Hash(light), 0u);
  // Only the top row of cells falls left to right: bits 0-7.
  // 36x80 works at 14x32: cell row 0 samples source rows 0-7 only.
  const BgraImage top = Render(36, 80, [](uint32_t x, uint32_t y) {
    return y < 10 ? Rgb{uint8_t(255 - 6 * x), uint8_t(255 - 6 * x), uint8_t(255 - 6 * x)} : Rgb{9, 9, 9};
  });
  EXPECT_EQ(Hash(top), 0xFFu);
  // Tiny images still hash: a 1x1 picture has equal cells, a 2x1 one that falls has bits set.
  const BgraImage one = Render(1, 1, [](uint32_t, uint32_t) { return Rgb{200, 10, 10}; });
  EXPECT_EQ(Hash(one), 0u);
  const BgraImage two = Render(2, 1, [](uint32_t x, uint32_t) { return x == 0 ? Rgb{255, 255, 255} : Rgb{0, 0, 0}; });
  EXPECT_NE(Hash(two), 0u);
  // Stride is honoured: the same pixels with padding hash the same.
  std::vector<uint8_t> padded(40 * (40 * 4 + 12));
  for (uint32_t y = 0; y < 40; ++y) std::copy_n(dark.pixels.data() + y * 160, 160, padded.data() + y * 172);
  EXPECT_EQ(ComputeVisualHash(padded.data(), 40, 40, 172), Hash(dark));
}

TEST(VisualHash, OrientationTurnsStoredPixelsUpright) {
  // Stored 3 wide x 2 high: a b c / d e f.
  BgraImage stored{3, 2, {}};
  for (char c : std::string("abcdef")) stored.pixels.insert(stored.pixels.end(), {uint8_t(c), 0, 0, 0});
  const auto text = [](const BgraImage& img) {
    std::string s;
    for (size_t i = 0; i < img.pixels.size(); i += 4) s += static_cast<char>(img.pixels[i]);
    return std::to_string(img.width) + "x" + std::to_string(img.height) + ":" + s;
  };
  const char* want[] = {"3x2:abcdef", "3x2:abcdef", "3x2:cbafed", "3x2:fedcba", "3x2:defabc",
                        "2x3:adbecf", "2x3:daebfc", "2x3:fcebda", "2x3:cfbead"};
  for (int o = 0; o <= 8; ++o) EXPECT_EQ(text(ApplyOrientation(stored, o)), want[o]) << o;
}

TEST(VisualHash, JpegFilesHashLikeTheirPixels) {
  TempDir dir;
  const PixelFn upright = Upright;
  const std::string jpeg = EncodeJpeg(300, 400, upright, 95);
  WriteFile(dir / "up.jpg", jpeg);
  const auto fromFile = ComputeFileVisualHash(dir / "up.jpg", false);
  ASSERT_TRUE(fromFile.has_value());
  EXPECT_LE(HashDistance(*fromFile, Hash(Render(300, 400, upright))), 3);
  // Two copies of one photo are at distance 0.
  WriteFile(dir / "copy.jpg", jpeg);
  EXPECT_EQ(ComputeFileVisualHash(dir / "copy.jpg", false), fromFile);
  // A different picture is far away.
  const std::string other = EncodeJpeg(300, 400, [](uint32_t x, uint32_t y) { return PatternPixel(y, x, 400, 300, 3); });
  WriteFile(dir / "other.jpg", other);
  EXPECT_GT(HashDistance(*ComputeFileVisualHash(dir / "other.jpg", false), *fromFile), 12);
  // Not a JPEG, empty, missing: no hash.
  WriteFile(dir / "bad.jpg", "\xFF\xD8\xFF garbage");
  WriteFile(dir / "empty.jpg", "");
  for (const char* name : {"bad.jpg", "empty.jpg", "missing.jpg"}) EXPECT_FALSE(ComputeFileVisualHash(dir / name, false)) << name;
}

TEST(VisualHash, OrientationSixHashesLikeTheUprightPicture) {
  TempDir dir;
  const std::string upright = EncodeJpeg(300, 400, Upright, 95);
  const std::string stored = EncodeJpeg(400, 300, StoredForSix, 95);
  WriteFile(dir / "up.jpg", upright);
  WriteFile(dir / "six.jpg", WithExif(stored, MakeExifOrientation(6).bytes()));
  WriteFile(dir / "plain.jpg", stored);
  const auto up = ComputeFileVisualHash(dir / "up.jpg", false);
  const auto six = ComputeFileVisualHash(dir / "six.jpg", false);
  const auto plain = ComputeFileVisualHash(dir / "plain.jpg", false);
  ASSERT_TRUE(up && six && plain);
  EXPECT_LE(HashDistance(*up, *six), 3);
  EXPECT_GT(HashDistance(*up, *plain), 12);

  // A raw file whose landscape-stored preview carries orientation 6 in directory 0.
  TiffBuilder t(false);
  const uint32_t at = t.Append(stored);
  t.SetFirstDirectory(t.AddDirectory({t.Short(0x0112, 6), t.Long(0x0201, at), t.Long(0x0202, static_cast<uint32_t>(stored.size()))}));
  WriteFile(dir / "six.nef", t.bytes());
  const auto raw = ComputeFileVisualHash(dir / "six.nef", true);
  ASSERT_TRUE(raw.has_value());
  EXPECT_GT(HashDistance(*raw, *plain), 12);
  EXPECT_LE(HashDistance(*up, *raw), 3);
  EXPECT_FALSE(ComputeFileVisualHash(dir / "up.jpg", true));  // a JPEG has no embedded preview to search
}

TEST(VisualHash, FolderHashingKeepsOrderAndSkipsVideos) {
  TempDir dir;
  std::vector<HashInput> inputs;
  std::vector<std::optional<VisualHash>> oneByOne;
  for (int i = 0; i < 6; ++i) {
    const std::string path = dir / ("p" + std::to_string(i) + ".jpg");
    WriteFile(path, EncodeJpeg(120, 90, [i](uint32_t x, uint32_t y) { return PatternPixel(x, y, 120, 90, i); }));
    inputs.push_back({path, false, false});
    oneByOne.push_back(ComputeFileVisualHash(path, false));
  }
  inputs.push_back({dir / "p0.jpg", false, true});
  oneByOne.push_back(std::nullopt);
  EXPECT_EQ(ComputeFileVisualHashes(inputs, 2), oneByOne);
  EXPECT_EQ(ComputeFileVisualHashes(inputs, 1), oneByOne);
  EXPECT_TRUE(ComputeFileVisualHashes({}, 2).empty());
  // A superseded regroup stops: nothing more is started once the flag is up.
  std::atomic<bool> cancel{true};
  const auto stopped = ComputeFileVisualHashes(inputs, 2, &cancel);
  ASSERT_EQ(stopped.size(), inputs.size());
  for (const auto& hash : stopped) EXPECT_FALSE(hash.has_value());
}

TEST(SimilarityGroups, ThresholdFromSimilarity) {
  struct Case {
    double s;
    int t;
  };
  for (const Case c : {Case{100, 0}, Case{80, 12}, Case{0, 64}, Case{50, 32}, Case{79.5, 12}, Case{79.4, 13},
                       Case{-5, 64}, Case{250, 0}, Case{99, 0}, Case{1, 63}}) {
    EXPECT_EQ(SimilarityThreshold(c.s), c.t) << c.s;
  }
}

TEST(SimilarityGroups, EachPhotoIsComparedWithItsGroupsFirst) {
  using G = std::vector<PhotoGroup>;
  const VisualHash a = 0;
  const VisualHash b = 0xFF;              // 8 bits from a
  const VisualHash c = 0xFFFF;            // 8 from b, 16 from a
  const std::optional<VisualHash> none;
  EXPECT_EQ(BuildSimilarityGroups({}, 12), G{});
  EXPECT_EQ(BuildSimilarityGroups({a, b, c}, 12), (G{{0, 2}, {2, 1}}));
  EXPECT_EQ(BuildSimilarityGroups({a, a, a}, 0), (G{{0, 3}}));                 // identical at similarity 100
  EXPECT_EQ(BuildSimilarityGroups({a, ~a, c}, 64), (G{{0, 3}}));               // similarity 0 takes everything
  EXPECT_EQ(BuildSimilarityGroups({a, none, a}, 64), (G{{0, 1}, {1, 1}, {2, 1}}));  // a video splits
  EXPECT_EQ(BuildSimilarityGroups({none, none}, 64), (G{{0, 1}, {1, 1}}));
  EXPECT_EQ(BuildSimilarityGroups({a, b, b, c, c}, 8), (G{{0, 3}, {3, 2}}));
}
