// Display decoding: tile-width decodes through DCT scaling and one area-averaging step, the
// orientation transform on decoded pixels, and bad input refused without a crash or a huge
// allocation.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <chrono>
#include <cstdlib>

#include "photos/image_decode.h"
#include "photos/jpeg_bounds.h"
#include "tests/photos/photo_fixtures.h"

using namespace OstrelPhotos;
using OstrelPhotoTest::EncodeJpeg;
using OstrelPhotoTest::EncodeProgressiveJpeg;
using OstrelPhotoTest::ScanBomb;
using OstrelPhotoTest::WithFrameSize;
using OstrelPhotoTest::Rgb;

namespace {

std::vector<uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

std::optional<BgraImage> Decode(const std::string& jpeg, int orientation, int maxWidth) {
  return DecodeJpegForDisplay(reinterpret_cast<const uint8_t*>(jpeg.data()), jpeg.size(), orientation, maxWidth);
}

// Stored quadrants: red top-left, green top-right, blue bottom-left, white bottom-right.
enum Colour { Red, Green, Blue, White };
const Rgb kColours[] = {{230, 20, 20}, {20, 200, 20}, {20, 20, 230}, {240, 240, 240}};

std::string Quadrants(uint32_t w, uint32_t h) {
  return EncodeJpeg(w, h, [=](uint32_t x, uint32_t y) { return kColours[(y >= h / 2) * 2 + (x >= w / 2)]; }, 95);
}

Colour ColourAt(const BgraImage& image, double fx, double fy) {
  const auto x = static_cast<uint32_t>(fx * image.width), y = static_cast<uint32_t>(fy * image.height);
  const uint8_t* p = image.pixels.data() + (static_cast<size_t>(y) * image.width + x) * 4;
  int best = 0, bestDistance = 1 << 30;
  for (int c = 0; c < 4; ++c) {
    const int d = std::abs(p[2] - kColours[c].r) + std::abs(p[1] - kColours[c].g) + std::abs(p[0] - kColours[c].b);
    if (d < bestDistance) {
      bestDistance = d;
      best = c;
    }
  }
  return static_cast<Colour>(best);
}

}  // namespace

TEST(ImageDecode, OrientationTurnsAndMirrorsTheDecodedPixels) {
  const std::string jpeg = Quadrants(96, 64);  // landscape as stored
  struct Case {
    int orientation;
    uint32_t width, height;
    Colour topLeft, topRight, bottomLeft, bottomRight;
  };
  const Case cases[] = {
      {1, 96, 64, Red, Green, Blue, White},
      {2, 96, 64, Green, Red, White, Blue},   // mirrored left-right
      {3, 96, 64, White, Blue, Green, Red},   // half turn
      {4, 96, 64, Blue, White, Red, Green},   // mirrored top-bottom
      {5, 64, 96, Red, Blue, Green, White},   // transposed
      {6, 64, 96, Blue, Red, White, Green},   // a quarter turn clockwise makes it upright
      {7, 64, 96, White, Green, Blue, Red},   // transversed
      {8, 64, 96, Green, White, Red, Blue},   // a quarter turn counter-clockwise
      {9, 96, 64, Red, Green, Blue, White},   // out of range: as stored
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.orientation);
    const auto image = Decode(jpeg, c.orientation, 0);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width, c.width);
    EXPECT_EQ(image->height, c.height);
    EXPECT_EQ(ColourAt(*image, 0.2, 0.2), c.topLeft);
    EXPECT_EQ(ColourAt(*image, 0.8, 0.2), c.topRight);
    EXPECT_EQ(ColourAt(*image, 0.2, 0.8), c.bottomLeft);
    EXPECT_EQ(ColourAt(*image, 0.8, 0.8), c.bottomRight);
  }
}

TEST(ImageDecode, TileWidthLimitsTheStoredWidthWithProportionalHeight) {
  const std::string preview = Quadrants(1620, 1080);
  const auto tile = Decode(preview, 1, 108);
  ASSERT_TRUE(tile);
  EXPECT_EQ(tile->width, 108u);
  EXPECT_EQ(tile->height, 72u);
  EXPECT_EQ(ColourAt(*tile, 0.2, 0.2), Red);
  EXPECT_EQ(ColourAt(*tile, 0.8, 0.8), White);

  // The limit is on the stored width: a preview turned upright by orientation 6 is 72 wide.
  const auto turned = Decode(preview, 6, 108);
  ASSERT_TRUE(turned);
  EXPECT_EQ(turned->width, 72u);
  EXPECT_EQ(turned->height, 108u);

  // A 100 x 1 image stays 1 high, at its own width or narrower; never widened.
  const std::string thin = EncodeJpeg(100, 1, [](uint32_t x, uint32_t) { return Rgb{uint8_t(x), 0, 0}; });
  for (const auto& [maxWidth, w] : {std::pair{108, 100u}, {50, 50u}, {0, 100u}}) {
    const auto image = Decode(thin, 1, maxWidth);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width, w);
    EXPECT_EQ(image->height, 1u);
  }
  EXPECT_EQ(LimitedSize(1620, 1080, 108), (ImageSize{108, 72}));
  EXPECT_EQ(LimitedSize(100, 1, 50), (ImageSize{50, 1}));
  EXPECT_EQ(LimitedSize(1620, 1080, 0), (ImageSize{1620, 1080}));
}

TEST(ImageDecode, AreaAverageIsExact) {
  // A 4 x 2 checker of black and white pixels halves to flat mid-grey.
  BgraImage checker{4, 2, {}};
  for (uint32_t y = 0; y < 2; ++y) {
    for (uint32_t x = 0; x < 4; ++x) {
      const uint8_t v = (x + y) % 2 ? 255 : 0;
      checker.pixels.insert(checker.pixels.end(), {v, v, v, 255});
    }
  }
  const BgraImage half = ShrinkByAreaAverage(checker, 2, 1);
  ASSERT_EQ(half.pixels.size(), 8u);
  for (size_t i = 0; i < 8; ++i) EXPECT_EQ(half.pixels[i], i % 4 == 3 ? 255 : 128) << i;
  // Three pixels into two: the middle one is shared half and half.
  const BgraImage row{3, 1, {0, 0, 0, 255, 90, 90, 90, 255, 180, 180, 180, 255}};
  const BgraImage two = ShrinkByAreaAverage(row, 2, 1);
  EXPECT_EQ(two.pixels[0], 30);   // (0·2 + 90·1) / 3
  EXPECT_EQ(two.pixels[4], 150);  // (90·1 + 180·2) / 3
}

TEST(ImageDecode, BadInputGivesNothing) {
  const std::string good = Quadrants(256, 192);
  // Cut short in the middle of the picture data.
  EXPECT_FALSE(Decode(good.substr(0, good.size() / 2), 1, 108));
  EXPECT_FALSE(Decode(good.substr(0, good.size() / 2), 1, 0));
  // Not a JPEG, or a JPEG whose data was overwritten.
  EXPECT_FALSE(Decode(std::string(5000, 'x'), 1, 108));
  std::string corrupt = good;
  for (size_t i = 700; i < corrupt.size() - 2; i += 3) corrupt[i] = static_cast<char>(0xFF);
  const auto garbled = Decode(corrupt, 1, 108);  // may decode to noise or fail; never crashes
  if (garbled) {
    EXPECT_EQ(garbled->width, 108u);
  }
  EXPECT_FALSE(Decode("", 1, 108));
  EXPECT_FALSE(DecodeJpegForDisplay(nullptr, 10, 1, 108));
}

TEST(ImageDecode, HugeDeclaredSizesAreRefusedBeforeDecoding) {
  // A small JPEG whose frame header claims over 60,000 pixels across: refused from the header
  // (a decode would allocate gigabytes first).
  const std::string small = EncodeJpeg(64, 64, [](uint32_t, uint32_t) { return Rgb{9, 9, 9}; });
  const size_t sof = small.find("\xFF\xC0");
  ASSERT_NE(sof, std::string::npos);
  for (const uint16_t side : {uint16_t{60001}, uint16_t{65500}}) {
    std::string huge = small;
    huge[sof + 5] = static_cast<char>(side >> 8);  // height
    huge[sof + 6] = static_cast<char>(side & 0xFF);
    huge[sof + 7] = static_cast<char>(side >> 8);  // width
    huge[sof + 8] = static_cast<char>(side & 0xFF);
    ASSERT_EQ(JpegHeaderSize(Bytes(huge).data(), huge.size()).value_or(ImageSize{}).width, side);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(Decode(huge, 1, 108));
    EXPECT_FALSE(Decode(huge, 1, 0));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  }
  // 60,000 wide and short is a real (panorama-shaped) picture and still decodes.
  const std::string wide = EncodeJpeg(60000, 8, [](uint32_t x, uint32_t) { return Rgb{uint8_t(x), 0, 0}; }, 50);
  const auto tile = Decode(wide, 1, 148);
  ASSERT_TRUE(tile);
  EXPECT_EQ(tile->width, 148u);
  EXPECT_EQ(tile->height, 1u);
}

// Exits 0 when both display decoding and hash decoding refuse the bytes as over the bound.
[[noreturn]] void RefuseUnderCap(const std::string& jpeg, int width) {
  const rlimit cap{256u << 20, 256u << 20};
  setrlimit(RLIMIT_AS, &cap);
  const auto* data = reinterpret_cast<const uint8_t*>(jpeg.data());
  const DecodeOutcome o = DecodeJpegBounded(data, jpeg.size(), 1, width);
  const bool hashRefused = !DecodeJpegForHash(data, jpeg.size(), 1);
  std::_Exit(o.status == DecodeStatus::OverBound && hashRefused ? 0 : 1);
}

// Each bomb is decoded in a child process whose address space is capped at 256 MiB: a decoder
// that allocated what the header asks for would die there instead of answering. Each must be
// refused as over the bound (not merely fail), for the tile, the large preview and the hash,
// and fast.
TEST(ImageDecodeDeathTest, BombsAreRefusedBeforeAnythingIsAllocated) {
  const auto gradient = [](uint32_t x, uint32_t y) { return Rgb{uint8_t(x * 8), uint8_t(y * 8), 60}; };
  struct Case {
    const char* name;
    std::string jpeg;
  };
  const Case cases[] = {
      {"progressive 60000 x 60000", WithFrameSize(EncodeProgressiveJpeg(16, 16, gradient), 60000, 60000)},
      {"progressive 30000 x 30000", WithFrameSize(EncodeProgressiveJpeg(16, 16, gradient), 30000, 30000)},
      {"baseline 60000 x 60000", WithFrameSize(EncodeJpeg(16, 16, gradient), 60000, 60000)},
      {"2000 scans", ScanBomb(2000)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const int width : {148, 0}) {
      EXPECT_EXIT(RefuseUnderCap(c.jpeg, width), ::testing::ExitedWithCode(0), "")
          << "width " << width;
    }
  }
}

TEST(ImageDecode, TheMemoryBoundCountsTheCoefficientsOfMultiScanFramesOnly) {
  const auto grey = [](uint32_t, uint32_t) { return Rgb{128, 128, 128}; };
  const std::string progressive = EncodeProgressiveJpeg(64, 48, grey);
  const std::string baseline = EncodeJpeg(64, 48, grey);
  const JpegLayout p = ReadJpegLayout(reinterpret_cast<const uint8_t*>(progressive.data()), progressive.size());
  const JpegLayout b = ReadJpegLayout(reinterpret_cast<const uint8_t*>(baseline.data()), baseline.size());
  ASSERT_TRUE(p.ok && b.ok);
  EXPECT_TRUE(p.multiScan);
  EXPECT_GT(p.scans, 1);
  EXPECT_FALSE(b.multiScan);
  EXPECT_EQ(b.scans, 1);
  // 4:2:0 in 16 x 16 MCUs: 8 x 6 luma blocks and 4 x 3 of each chroma, 128 bytes a block.
  EXPECT_EQ(p.coefficientBytes, (8u * 6 + 2 * 4 * 3) * 128);
  // Frame samples plus coefficients, at a tile's scale: 8000 x 8000 progressive is 192 + 192 MB,
  // within 512 MiB; 10000 x 10000 is 300 + 300 MB, over; baseline counts its samples only.
  const auto within = [](const std::string& jpeg, uint32_t w, uint32_t h) {
    return JpegDecodeWithinBounds(reinterpret_cast<const uint8_t*>(jpeg.data()), jpeg.size(), w, h);
  };
  EXPECT_TRUE(within(WithFrameSize(progressive, 8000, 8000), 1000, 1000));
  EXPECT_FALSE(within(WithFrameSize(progressive, 10000, 10000), 1250, 1250));
  EXPECT_TRUE(within(WithFrameSize(baseline, 10000, 10000), 1250, 1250));
  EXPECT_FALSE(within(WithFrameSize(baseline, 14000, 14000), 1750, 1750));
  // A real progressive picture still decodes, and the scan limit leaves it alone.
  const auto image = Decode(progressive, 1, 0);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->width, 64u);
  const std::string fewScans = ScanBomb(kMaxJpegScans);
  EXPECT_EQ(DecodeJpegBounded(reinterpret_cast<const uint8_t*>(fewScans.data()), fewScans.size(), 1, 0).status,
            DecodeStatus::Decoded);
}
