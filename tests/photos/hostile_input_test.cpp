// Files built to hurt the readers: every documented bound just inside and just outside, loops,
// absurd counts and offsets, and thousands of deterministic mutations of real and generated
// files. Built with AddressSanitizer and UndefinedBehaviorSanitizer in Debug builds, so an
// over-read or an overflow fails the test even when it would not crash.
#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <random>

#include "photos/embedded_preview.h"
#include "photos/file_reader.h"
#include "photos/photo_metadata.h"
#include "photos/visual_hash.h"
#include "tests/photos/photo_fixtures.h"
#include "tests/support/test_support.h"

using namespace OstrelPhotos;
using namespace OstrelPhotoTest;
using OstrelTest::ReadFile;
using OstrelTest::TempDir;
using OstrelTest::WriteFile;

namespace {

// Feeds the metadata, preview and hash readers with files at and beyond their limits, then with
// thousands of damaged ones. The bound tests build pairs of files that differ by one unit, so that
// one is read and the other refused. Filler pads directories to an exact entry count with SHORT
// entries numbered upwards from 0x9000. The last test mutates sample files and generated ones from
// RichRaw, and checks only what must hold for any input, such as offsets inside the file and
// well-formed results.
std::vector<Entry> Filler(TiffBuilder& t, size_t n) {
  std::vector<Entry> entries;
  for (size_t i = 0; i < n; ++i) entries.push_back(t.Short(0x9000 + static_cast<uint16_t>(i), 1));
  return entries;
}

}  // namespace

TEST(HostileInput, EntryCountBoundsOfTheMetadataWalk) {
  TempDir dir;
  for (size_t n : {512u, 513u}) {
    TiffBuilder t(false);
    std::vector<Entry> entries = {t.Ascii(0x010F, "Bound\0")};
    // Make takes one entry, so the filler is one short of n. Make is listed first and still comes
    // back empty at 513, which shows that an oversized directory is ignored as a whole and not
    // read up to the limit.
    auto more = Filler(t, n - 1);
    entries.insert(entries.end(), more.begin(), more.end());
    t.SetFirstDirectory(t.AddDirectory(entries));
    WriteFile(dir / "n.tif", t.bytes());
    EXPECT_EQ(ReadExifValues(dir / "n.tif").make, n == 512 ? "Bound" : "") << n;
  }
}

TEST(HostileInput, DepthAndStringBoundsOfTheMetadataWalk) {
  TempDir dir;
  // Exif pointers nested five deep; Make sits in the deepest directory.
  for (int depth : {4, 5}) {
    TiffBuilder t(true);
    uint32_t inner = t.AddDirectory({t.Ascii(0x010F, "Deep\0")});
    // Each pass wraps the previous directory in a new one, working outwards. Depth 4 means four
    // Exif pointers between directory 0 and the one with Make, which is still reached; a fifth is
    // too many.
    for (int d = depth - 1; d >= 0; --d) inner = t.AddDirectory({t.Long(0x8769, inner)});
    t.SetFirstDirectory(inner);
    WriteFile(dir / "d.tif", t.bytes());
    EXPECT_EQ(ReadExifValues(dir / "d.tif").make, depth == 4 ? "Deep" : "") << depth;
  }
  for (size_t len : {128u, 129u}) {
    TiffBuilder t(false);
    // The string has no terminating zero, so all 128 characters count. At 129 the value is
    // dropped, not shortened.
    t.SetFirstDirectory(t.AddDirectory({t.Ascii(0x0110, std::string(len, 'M'))}));
    WriteFile(dir / "s.tif", t.bytes());
    EXPECT_EQ(ReadExifValues(dir / "s.tif").model.size(), len == 128 ? 128u : 0u) << len;
  }
}

TEST(HostileInput, ExifPointerLoopsEndAtTheDepthLimit) {
  TempDir dir;
  TiffBuilder t(false);
  // The exposure entry is made before the offset is taken, so anything it adds to the buffer is
  // already counted. Appending something between the next two lines would make self wrong, which
  // the assertion would catch.
  const Entry exposure = t.Rational(0x829A, 1, 60);
  const auto self = static_cast<uint32_t>(t.bytes().size());
  const uint32_t d = t.AddDirectory({t.Long(0x8769, self), exposure});
  ASSERT_EQ(d, self);
  t.SetFirstDirectory(d);
  WriteFile(dir / "loop.tif", t.bytes());
  // The loop must not cost the values found on the way: the exposure is still reported after the
  // walk stops.
  EXPECT_EQ(ReadPhotoMetadata(dir / "loop.tif").exposure, "1/60");
}

TEST(HostileInput, EntryCountAndArrayBoundsOfThePreviewSearch) {
  TempDir dir;
  for (size_t n : {512u, 513u}) {
    TiffBuilder t(false);
    const uint32_t at = t.Append(FakeJpeg(64));
    std::vector<Entry> entries = {t.Long(0x0201, at), t.Long(0x0202, 64)};
    // Two entries already describe the JPEG, so n - 2 fillers bring the total to n.
    auto more = Filler(t, n - 2);
    entries.insert(entries.end(), more.begin(), more.end());
    t.SetFirstDirectory(t.AddDirectory(entries));
    WriteFile(dir / "p.nef", t.bytes());
    EXPECT_EQ(ExtractEmbeddedPreview(dir / "p.nef").ok, n == 512) << n;
  }
  // A SubIFD array of 4096 bytes is read; one element more and it is ignored.
  for (size_t elements : {1024u, 1025u}) {
    TiffBuilder t(true);
    const uint32_t at = t.Append(FakeJpeg(64));
    const uint32_t sub = t.AddDirectory({t.Long(0x0201, at), t.Long(0x0202, 64)});
    // With 4 bytes per element, 1024 elements make exactly 4096 bytes. The only real offset comes
    // first, so the failure at 1025 shows that the array is ignored whole. The zeros behind it
    // lead to no directory and must do no harm.
    std::vector<uint32_t> subs(elements, 0);
    subs[0] = sub;
    t.SetFirstDirectory(t.AddDirectory({t.Longs(0x014A, subs)}));
    WriteFile(dir / "a.nef", t.bytes());
    EXPECT_EQ(ExtractEmbeddedPreview(dir / "a.nef").ok, elements == 1024) << elements;
  }
}

TEST(HostileInput, MakerNoteDirectoryBounds) {
  TempDir dir;
  struct Case {
    size_t makerEntries, previewEntries;
    bool ok;
  };
  // The maker note directory may hold 256 entries and its preview directory 128. The first case
  // sits on both limits, and each of the others exceeds just one, so a refusal can be traced to
  // that limit.
  for (const Case c : {Case{256, 128, true}, Case{257, 2, false}, Case{1, 129, false}}) {
    TiffBuilder inner(false);
    const uint32_t jpegAt = inner.Append(FakeJpeg(500));
    std::vector<Entry> preview = {inner.Long(0x0201, jpegAt), inner.Long(0x0202, 500)};
    // Two entries are already in place, so a case needs at least 2 preview entries, and likewise
    // at least 1 maker entry below. Smaller numbers would wrap around in the unsigned subtraction.
    auto fill = Filler(inner, c.previewEntries - 2);
    preview.insert(preview.end(), fill.begin(), fill.end());
    const uint32_t previewDir = inner.AddDirectory(preview);
    std::vector<Entry> maker = {inner.Long(0x0011, previewDir)};
    auto more = Filler(inner, c.makerEntries - 1);
    maker.insert(maker.end(), more.begin(), more.end());
    inner.SetFirstDirectory(inner.AddDirectory(maker));
    TiffBuilder t(false);
    const uint32_t exif = t.AddDirectory({t.Undefined(0x927C, NikonMakerNote(inner))});
    t.SetFirstDirectory(t.AddDirectory({t.Long(0x8769, exif)}));
    WriteFile(dir / "m.nef", t.bytes());
    EXPECT_EQ(ExtractEmbeddedPreview(dir / "m.nef").ok, c.ok) << c.makerEntries << "/" << c.previewEntries;
  }
}

TEST(HostileInput, AbsurdCountsAndOffsetsAreSkipped) {
  TempDir dir;
  TiffBuilder t(false);
  const uint32_t jpeg = t.Append(FakeJpeg(100));
  // Entries are written raw so that counts and offsets need not match any data. Sums have to be
  // made in more than 32 bits: the 8-byte rational at 0xFFFFFFFC would otherwise seem to end at 4,
  // inside the file, and 0x40000000 elements of 4 bytes would seem to take 0 bytes.
  t.SetFirstDirectory(t.AddDirectory({
      Entry{0x010F, 2, 0xFFFFFFFF, 0xFFFFFFF0, {}},    // huge string
      Entry{0x0110, 2, 20, 0xFFFFFFF0, {}},            // string past the end
      Entry{0x829A, 5, 1, 0xFFFFFFFC, {}},             // rational past the end
      Entry{0x8827, 3, 0xFFFFFFFF, 0xFFFFFFFE, {}},    // ISO array past the end
      Entry{0x014A, 4, 0x40000000, 0, {}},             // count * size overflows 32 bits
      Entry{0x0111, 4, 0xFFFFFFFF, 0xFFFFFFFF, {}},
      Entry{0x927C, 7, 0xFFFFFFFF, 0xFFFFFF00, {}},    // maker note past the end
      Entry{0x8769, 4, 1, 0xFFFFFFFF, {}},             // Exif directory past the end
      t.Long(0x0201, jpeg), Entry{0x0202, 4, 1, 0xFFFFFFFF, {}},  // length past the end
  }, 0xFFFFFFF0));
  WriteFile(dir / "absurd.nef", t.bytes());
  const PhotoMetadata m = ReadPhotoMetadata(dir / "absurd.nef");
  EXPECT_TRUE(m.make.empty() && m.model.empty() && m.exposure.empty() && m.iso.empty());
  EXPECT_FALSE(ExtractEmbeddedPreview(dir / "absurd.nef").ok);
}

namespace {

// Deterministic damage: bit flips, byte stamps, 32-bit stamps of telling values, truncation.
std::string Mutate(const std::string& original, std::mt19937& rng) {
  std::string s = original;
  if (s.empty()) return s;
  // Yields an index from 0 to n - 1. n must not be 0, because n - 1 would wrap to the largest
  // size_t; that is why an empty string returns early.
  const auto pick = [&](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng); };
  const int edits = 1 + static_cast<int>(pick(6));
  for (int i = 0; i < edits && !s.empty(); ++i) {
    switch (pick(5)) {
      case 0: s[pick(s.size())] ^= static_cast<char>(1u << pick(8)); break;
      case 1: s[pick(s.size())] = pick(2) ? '\xFF' : '\0'; break;
      case 2: {
        static const uint32_t values[] = {0, 1, 0xFFFFFFFF, 0x7FFFFFFF, 0x8000, 0xFFFF, 8, 0x2000001, 513};
        // In one case out of four the value is combined with the file size. From 0 this gives the
        // size itself, the first offset past the end.
        const uint32_t v = values[pick(std::size(values))] ^ (pick(4) == 0 ? static_cast<uint32_t>(s.size()) : 0);
        const size_t at = pick(s.size());
        // The stamp is written low byte first whatever the file's own order, so in a big-endian
        // file a 1 reads as 0x01000000. Near the end only the bytes that fit are written.
        for (size_t k = 0; k < 4 && at + k < s.size(); ++k) s[at + k] = static_cast<char>(v >> (8 * k));
        break;
      }
      // Adding 1 keeps at least one byte, so later edits still have something to pick from.
      case 3: s.resize(pick(s.size()) + 1); break;
      default: {
        // Copy a slice of the file over another place: plausible offsets in implausible spots.
        const size_t from = pick(s.size()), to = pick(s.size());
        // The slice is limited by the room left at both places, so the copy stays inside the
        // string and its length does not change.
        const size_t n = std::min({size_t{16}, s.size() - from, s.size() - to});
        s.replace(to, n, s.substr(from, n));
        break;
      }
    }
  }
  return s;
}

std::string RichRaw(bool big) {
  // The maker note gets the opposite byte order to the file around it, so reading it with the
  // outer order would fail.
  TiffBuilder inner(!big);
  const uint32_t mj = inner.Append(FakeJpeg(300, 'm'));
  const uint32_t pd = inner.AddDirectory({inner.Long(0x0201, mj), inner.Long(0x0202, 300)});
  inner.SetFirstDirectory(inner.AddDirectory({inner.Shorts(0x0002, {0, 800}), inner.Ascii(0x001D, "1234567\0"),
                                              Entry{0x0011, 13, 1, pd, {}}}));
  TiffBuilder t(big);
  const std::string small = EncodeJpeg(48, 32, [](uint32_t x, uint32_t y) { return PatternPixel(x, y, 48, 32); });
  const uint32_t thumb = t.Append(small);
  const uint32_t strip = t.Append(FakeJpeg(200, 's'));
  // The Exif directory says orientation 8 while directory 0 says 6, which leaves mutations two
  // competing values to damage.
  const uint32_t exif = t.AddDirectory({t.Rational(0x829A, 1, 250), t.Rational(0x829D, 56, 10), t.Short(0x8827, 400),
                                        t.Rational(0x920A, 500, 10), t.Short(0x0112, 8),
                                        t.Undefined(0x927C, NikonMakerNote(inner))});
  const uint32_t sub = t.AddDirectory({t.Short(0x0103, 6), t.Longs(0x0111, {strip}), t.Longs(0x0117, {200})});
  const uint32_t ifd1 = t.AddDirectory({t.Long(0x0201, thumb), t.Long(0x0202, static_cast<uint32_t>(small.size()))});
  t.SetFirstDirectory(t.AddDirectory({t.Ascii(0x010F, "NIKON CORPORATION\0"), t.Ascii(0x0110, "NIKON Z 6\0"),
                                      t.Short(0x0112, 6), t.Long(0x014A, sub), t.Long(0x8769, exif)}, ifd1));
  return t.bytes();
}

}  // namespace

TEST(HostileInput, MutatedFilesNeverBreakTheReaders) {
  TempDir dir;
  std::vector<std::pair<std::string, std::string>> seeds;
  for (const auto& entry : std::filesystem::directory_iterator(OSTREL_SAMPLES_DIR)) {
    const std::string name = entry.path().filename().string();
    if (name == "README.md" || name == "expected.json") continue;
    seeds.emplace_back(name, ReadFile(entry.path().string()));
  }
  // Adding or removing a sample means changing this number. It also keeps the test from passing on
  // an empty or incomplete sample directory.
  ASSERT_EQ(seeds.size(), 17u);
  seeds.emplace_back("rich-II.nef", RichRaw(false));
  seeds.emplace_back("rich-MM.nef", RichRaw(true));
  TiffBuilder exif(true);
  exif.SetFirstDirectory(exif.AddDirectory({exif.Ascii(0x010F, "Maker\0"), exif.Short(0x0112, 6)}));
  seeds.emplace_back("exif.jpg", WithExif(EncodeJpeg(40, 30, [](uint32_t x, uint32_t y) { return PatternPixel(x, y, 40, 30); }),
                                          exif.bytes()));

  // One generator with a fixed seed serves all files in turn, so a mutant depends on every draw
  // before it. Changing the number of rounds or the order of the seeds changes the later mutants.
  std::mt19937 rng(20261214);
  size_t runs = 0, previews = 0, hashes = 0;
  // One file is overwritten in every round. Its name has no extension, so the kind of file has to
  // be recognised from its content.
  const std::string path = dir / "mutant";
  for (const auto& [name, bytes] : seeds) {
    SCOPED_TRACE(name);
    // Larger files get fewer rounds to bound the running time.
    const int rounds = bytes.size() > 50000 ? 150 : 400;
    for (int i = 0; i < rounds; ++i) {
      const std::string mutant = Mutate(bytes, rng);
      WriteFile(path, mutant);
      // The result is ignored because damaged metadata may say anything; the call only has to
      // return without a memory or arithmetic error.
      ReadPhotoMetadata(path);
      {
        // The block ends the reader's life before the path is opened again and rewritten in the
        // next round.
        FileReader reader(path);
        const auto at = FindExifSegment(reader);
        if (at) {
          ASSERT_LT(*at, mutant.size());
        }
      }
      const EmbeddedPreview p = ExtractEmbeddedPreview(path);
      if (p.ok) {
        ++previews;
        // A found preview must still satisfy the candidate rules after the damage: at least 4
        // bytes, no longer than the file, the JPEG start bytes, and an orientation from 1 to 8.
        ASSERT_GE(p.bytes.size(), 4u);
        ASSERT_LE(p.bytes.size(), mutant.size());
        ASSERT_EQ(std::string(p.bytes.begin(), p.bytes.begin() + 3), "\xFF\xD8\xFF");
        ASSERT_TRUE(p.orientation >= 1 && p.orientation <= 8);
      }
      // Decoding is slower; damaged JPEGs and previews are decoded on every fourth round.
      if (i % 4 == 0 && ComputeFileVisualHash(path, mutant.starts_with("II") || mutant.starts_with("MM"))) ++hashes;
      ++runs;
    }
  }
  std::printf("mutants: %zu, previews still found: %zu, hashes still computed: %zu\n", runs, previews, hashes);
  // If damage made every file unreadable, the checks above would never run. These two counts prove
  // that some mutants still got through to a preview and to a decoded image.
  EXPECT_GT(previews, 0u);
  EXPECT_GT(hashes, 0u);
}
