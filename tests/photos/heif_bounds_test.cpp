// The HEIF decode bound on real files and on files built box by box: what libheif would allocate
// (an overlay's or grid's canvas, the coded picture's own size, tiles, alpha) is counted, not what
// the item declares; the bombs are refused in a process whose address space is capped; the real
// samples still decode.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/time.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "photos/heif_bounds.h"
#include "photos/heif_reader.h"
#include "photos/image_decode.h"
#include "photos/photo_reader.h"
#include "tests/photos/heif_fixtures.h"
#include "tests/support/test_support.h"

using namespace OstrelPhotos;
using namespace OstrelPhotoTest::Heif;
using OstrelTest::ReadFile;
using OstrelTest::TempDir;
using OstrelTest::WriteFile;

namespace {

std::string Sample(const std::string& name) { return std::string(OSTREL_FORMATS_DIR) + "/" + name; }
std::string Hostile(const std::string& name) { return std::string(OSTREL_HOSTILE_DIR) + "/" + name; }


// Stonehenge with a different SPS in its hvcC: the original meta box becomes free space (so every
// offset into the file still holds) and the changed one is appended.
std::string StonehengeWithSps(uint32_t width, uint32_t height) {
  std::string file = ReadFile(Sample("exiv2-Stonehenge.heic"));
  const size_t metaAt = file.find("meta") - 4;
  const auto size = [&](size_t at) {
    return static_cast<uint32_t>(static_cast<uint8_t>(file[at])) << 24 |
           static_cast<uint32_t>(static_cast<uint8_t>(file[at + 1])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(file[at + 2])) << 8 | static_cast<uint8_t>(file[at + 3]);
  };
  std::string meta = file.substr(metaAt, size(metaAt));
  file.replace(metaAt + 4, 4, "free");
  const size_t hvcc = meta.find("hvcC") - 4;
  // The VPS and PPS as they are, the SPS with the new size.
  std::string original = meta.substr(hvcc, size(metaAt + hvcc));
  std::string rebuilt = original.substr(8, 22);
  size_t at = 8 + 23;
  std::string arrays;
  for (uint32_t a = 0; a < static_cast<uint8_t>(original[8 + 22]); ++a) {
    const uint32_t type = static_cast<uint8_t>(original[at]) & 0x3F;
    const uint32_t n = static_cast<uint32_t>(static_cast<uint8_t>(original[at + 1])) << 8 | static_cast<uint8_t>(original[at + 2]);
    arrays += original.substr(at, 3);
    at += 3;
    for (uint32_t k = 0; k < n; ++k) {
      const uint32_t length =
          static_cast<uint32_t>(static_cast<uint8_t>(original[at])) << 8 | static_cast<uint8_t>(original[at + 1]);
      std::string unit = original.substr(at + 2, length);
      if (type == 33) unit = SpsWithSize(unit, width, height);
      arrays += U16(static_cast<uint32_t>(unit.size())) + unit;
      at += 2 + length;
    }
  }
  const std::string replacement = Box("hvcC", rebuilt + original.substr(8 + 22, 1) + arrays);
  const int64_t delta = static_cast<int64_t>(replacement.size()) - static_cast<int64_t>(original.size());
  meta.replace(hvcc, original.size(), replacement);
  for (const char* enclosing : {"meta", "iprp", "ipco"}) {
    const size_t box = meta.find(enclosing) - 4;
    const uint32_t grown = static_cast<uint32_t>(
        static_cast<int64_t>(static_cast<uint32_t>(static_cast<uint8_t>(meta[box])) << 24 |
                             static_cast<uint32_t>(static_cast<uint8_t>(meta[box + 1])) << 16 |
                             static_cast<uint32_t>(static_cast<uint8_t>(meta[box + 2])) << 8 |
                             static_cast<uint8_t>(meta[box + 3])) +
        delta);
    meta.replace(box, 4, U32(grown));
  }
  return file + meta;
}

}  // namespace

// The cost of each item is what libheif would allocate for it, and the bound is applied to that.
TEST(HeifBounds, CountsWhatLibheifAllocatesNotWhatTheItemDeclares) {
  TempDir dir;
  const std::string hvcC = HvcC({HevcSps(512, 512)});
  const auto tile = [&](uint32_t id) { return HeifItem{id, "hvc1", {hvcC, Ispe(512, 512)}, ""}; };
  const struct Case {
    const char* name;
    std::string file;
    bool ok;
    uint64_t pixels;
    uint32_t side;
    uint32_t item = 1;
  } cases[] = {
      {"coded as declared", BuildHeif({tile(1)}, 1, {}), true, 512 * 512, 512},
      {"SPS far over ispe", BuildHeif({{1, "hvc1", {HvcC({HevcSps(20000, 20000)}), Ispe(300, 200)}, ""}}, 1, {}),
       true, 400000000, 20000},
      {"SPS in the data only",
       BuildHeif({{1, "hvc1", {HvcC({}), Ispe(64, 64)}, NalData(HevcSps(30000, 8)) + NalData("\x26\x01")}}, 1, {}),
       true, 240000, 30000},
      {"no SPS anywhere", BuildHeif({{1, "hvc1", {HvcC({}), Ispe(64, 64)}, NalData("\x26\x01")}}, 1, {}), false, 0,
       0},
      {"AV1 maximum frame", BuildHeif({{1, "av01", {Box("av1C", U32(0x81000000) + Av1SequenceHeader(40000, 40000)),
                                                    Ispe(64, 64)}, ""}}, 1, {}),
       true, 1600000000, 40000},
      {"grid: canvas plus four tiles in flight",
       BuildHeif({{9, "grid", {Ispe(1536, 1024)}, GridData(2, 3, 1536, 1024)}, tile(1), tile(2), tile(3), tile(4),
                  tile(5), tile(6)},
                 9, {{"dimg", 9, {1, 2, 3, 4, 5, 6}}}),
       true, 1536 * 1024 + 4 * 512 * 512, 1536, 9},
      {"grid canvas over ispe", BuildHeif({{9, "grid", {Ispe(512, 512)}, GridData(1, 1, 60000, 60000)}, tile(1)}, 9,
                                          {{"dimg", 9, {1}}}),
       true, 3600000000ull + 512 * 512, 60000, 9},
      {"grid without tiles", BuildHeif({{9, "grid", {Ispe(512, 512)}, GridData(1, 1, 512, 512)}}, 9, {}), false, 0, 0,
       9},
      {"grid naming itself", BuildHeif({{9, "grid", {Ispe(512, 512)}, GridData(1, 1, 512, 512)}}, 9,
                                       {{"dimg", 9, {9}}}),
       false, 0, 0, 9},
      {"grids naming each other",
       BuildHeif({{8, "grid", {}, GridData(1, 1, 64, 64)}, {9, "grid", {}, GridData(1, 1, 64, 64)}}, 9,
                 {{"dimg", 9, {8}}, {"dimg", 8, {9}}}),
       false, 0, 0, 9},
      {"empty overlay is its canvas", BuildHeif({{1, "iovl", {Ispe(300, 200)}, OverlayData(27755, 25441)}}, 1, {}),
       true, 706114955, 27755},
      {"alpha adds its picture",
       BuildHeif({tile(1), {2, "hvc1", {HvcC({HevcSps(4000, 4000)}), Ispe(64, 64)}, ""}}, 1, {{"auxl", 2, {1}}}),
       true, 512 * 512 + 16000000, 4000},
      {"tiles of more coded units than any picture has",
       BuildHeif({{9, "grid", {}, GridData(1, 2, 1024, 512)}, {1, "hvc1", {hvcC}, std::string(4 * 40000, '\0')},
                  {2, "hvc1", {hvcC}, std::string(4 * 40000, '\0')}},
                 9, {{"dimg", 9, {1, 2}}}),
       false, 0, 0, 9},
      // libheif reads the first of two entries, the bound could read the other: both refused.
      {"two entries for one item",
       BuildHeif({{1, "hvc1", {hvcC, Ispe(512, 512)}, ""}, {1, "iovl", {}, OverlayData(30000, 30000)}}, 1, {}), false,
       0, 0},
      {"unknown item type", BuildHeif({{1, "jpeg", {Ispe(64, 64)}, ""}}, 1, {}), false, 0, 0},
      {"fuzzer's overlay bomb", ReadFile(Hostile("heif-decoder-memory.heic")), true, 706114955, 27755},
      // Zero-width offsets and lengths: a few bytes of iloc make thousands of whole-file extents.
      {"fuzzer's whole-file extents", ReadFile(Hostile("heif-extent-walk.heic")), false, 0, 0},
      // A reference box whose size disagrees with its fields: read field by field it points an
      // identity item at an item of no known type, on which libheif 1.15 aborts the process.
      {"fuzzer's reference sizes", ReadFile(Hostile("heif-reference-sizes.heic")), false, 0, 0, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir / "case.heic";
    WriteFile(path, c.file);
    const HeifDecodeCost cost = EstimateHeifDecode(path, c.item);
    EXPECT_EQ(cost.ok, c.ok);
    if (!c.ok) {
      EXPECT_FALSE(ExtractPhotoPreview(path).ok);  // refused before libheif decodes
      continue;
    }
    EXPECT_EQ(cost.pixels, c.pixels);
    EXPECT_EQ(cost.largestSide, c.side);
    EXPECT_EQ(HeifDecodeWithinBounds(cost), c.pixels <= kMaxDecodedPixels && c.side <= kMaxImageSide);
  }
  // The real samples: Stonehenge codes 304 x 208 for its 300 x 200; the Sony file's primary is a
  // grid of 8640 x 5760 in tiles of 2880 x 1920 with two thumbnails.
  EXPECT_EQ(EstimateHeifDecode(Sample("exiv2-Stonehenge.heic"), 1).pixels, 304u * 208);
  const HeifDecodeCost sony = EstimateHeifDecode(Sample("exiv2-Sony.HIF"), 10);
  EXPECT_TRUE(HeifDecodeWithinBounds(sony));
  EXPECT_EQ(sony.pixels, 8640u * 5760 + 4 * 2880 * 1920);
  EXPECT_TRUE(HeifDecodeWithinBounds(EstimateHeifDecode(Sample("exiv2-avif.avif"), 1)));
}

// Exits 0 when the preview, the thumbnail-first picture and the full picture are all refused and
// the process never grew past 128 MiB resident. The address space is capped at 1 GiB: libheif
// answers a failed allocation with an error, so a lower cap alone would hide a decode that tried;
// under this one the first canvas or picture of a bomb would be allocated and filled, and seen.
[[noreturn]] void RefuseUnderCap(const std::string& path) {
  const rlimit cap{1u << 30, 1u << 30};
  setrlimit(RLIMIT_AS, &cap);
  const bool refused = !ExtractPhotoPreview(path).ok && !DecodeHeifImage(path, true) && !DecodeHeifImage(path, false);
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::_Exit(refused && usage.ru_maxrss < 128 * 1024 ? 0 : 1);
}

[[noreturn]] void DecodeUnderCap(const std::string& path) {
  const rlimit cap{256u << 20, 256u << 20};
  setrlimit(RLIMIT_AS, &cap);
  std::_Exit(ExtractPhotoPreview(path).ok && DecodeHeifImage(path, false) ? 0 : 1);
}

// Each bomb in a child whose memory is watched (RefuseUnderCap); a real picture decodes under a
// 256 MiB cap.
TEST(HeifBoundsDeathTest, BombsAreRefusedBeforeAnythingIsAllocated) {
  TempDir dir;
  std::string declared = ReadFile(Sample("exiv2-Stonehenge.heic"));
  const size_t ispe = declared.find("ispe");
  declared.replace(ispe + 8, 8, U32(20000) + U32(20000));
  const struct {
    const char* name;
    std::string file;
  } bombs[] = {
      {"overlay canvas of 27755 x 25441 on a declared 300 x 200", ReadFile(Hostile("heif-decoder-memory.heic"))},
      {"SPS of 20000 x 20000 on a declared 300 x 200", StonehengeWithSps(20000, 20000)},
      {"declared 20000 x 20000", declared},
  };
  for (const auto& b : bombs) {
    SCOPED_TRACE(b.name);
    const std::string path = dir / "bomb.heic";
    WriteFile(path, b.file);
    EXPECT_FALSE(HeifDecodeWithinBounds(EstimateHeifDecode(path, 1)));
    EXPECT_EXIT(RefuseUnderCap(path), ::testing::ExitedWithCode(0), "");
  }
  // The rebuilt file is a real one: with its own SPS size it decodes as the sample does.
  const std::string same = dir / "same.heic";
  WriteFile(same, StonehengeWithSps(304, 208));
  const auto rebuilt = DecodeHeifImage(same, false);
  const auto sample = DecodeHeifImage(Sample("exiv2-Stonehenge.heic"), false);
  ASSERT_TRUE(rebuilt && sample);
  EXPECT_EQ(rebuilt->pixels, sample->pixels);
  EXPECT_EXIT(DecodeUnderCap(Sample("exiv2-Stonehenge.heic")), ::testing::ExitedWithCode(0), "");
}
