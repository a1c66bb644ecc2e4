// The embedded-preview search on generated raw files: which JPEG wins, which candidates are
// refused, which orientation is reported, and that loops and long chains end.
#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "photos/embedded_preview.h"
#include "tests/photos/photo_fixtures.h"
#include "tests/support/test_support.h"

using namespace OstrelPhotos;
using namespace OstrelPhotoTest;
using OstrelTest::ReadFile;
using OstrelTest::TempDir;
using OstrelTest::WriteFile;

namespace {

// Builds small TIFF-style raw files in memory, writes them to a temporary directory and checks
// which embedded JPEG the search returns. TiffBuilder hands back the offset of whatever is added,
// so image data and child directories must be added before the directory that points at them.
// MakeNef assembles a realistic file from optional parts, while the narrower tests lay out only
// the directories they need. ExtractEmbeddedPreview is used to check bytes and orientation,
// LocateEmbeddedPreview to check just the chosen offset and length.
std::string Gradient(uint32_t w, uint32_t h) {
  return EncodeJpeg(w, h, [&](uint32_t x, uint32_t y) { return PatternPixel(x, y, w, h); });
}

// An empty string leaves that JPEG and the directory entries for it out of the file.
struct NefParts {
  std::string thumbnail;   // IFD1 0x0201/0x0202
  std::string subPreview;  // SubIFD with Compression 6
  std::string makerPreview;
  int orientation0 = 0;    // 0 = no tag
  int orientationExif = 0;
};

// Directory 0 (orientation, SubIFDs, Exif pointer) -> directory 1 (thumbnail); the Exif directory
// holds a Nikon maker note whose preview directory (0x0011) points at a JPEG relative to its header.
std::string MakeNef(bool big, const NefParts& p) {
  TiffBuilder t(big);
  std::vector<Entry> exif;
  if (p.orientationExif) exif.push_back(t.Short(0x0112, static_cast<uint16_t>(p.orientationExif)));
  if (!p.makerPreview.empty()) {
    // The maker note is built as a TIFF structure of its own, so jpegAt and previewDir count from
    // its own header and not from the start of the outer file.
    TiffBuilder inner(big);
    const uint32_t jpegAt = inner.Append(p.makerPreview);
    const uint32_t previewDir = inner.AddDirectory(
        {inner.Long(0x0103, 6), inner.Long(0x0201, jpegAt), inner.Long(0x0202, static_cast<uint32_t>(p.makerPreview.size()))});
    inner.SetFirstDirectory(inner.AddDirectory({inner.Shorts(0x0002, {0, 200}), Entry{0x0011, 13, 1, previewDir, {}}}));
    exif.push_back(t.Undefined(0x927C, NikonMakerNote(inner)));
  }
  // The exposure entry is added in every case, so the Exif directory is never empty even without
  // orientation and maker note.
  exif.push_back(t.Rational(0x829A, 1, 250));
  const uint32_t exifDir = t.AddDirectory(exif);

  std::vector<uint32_t> subs;
  if (!p.subPreview.empty()) {
    const uint32_t at = t.Append(p.subPreview);
    subs.push_back(t.AddDirectory({t.Short(0x0103, 6), t.Long(0x0201, at),
                                   t.Long(0x0202, static_cast<uint32_t>(p.subPreview.size()))}));
  }
  // A CFA-like SubIFD that is not a JPEG: uncompressed strips.
  const uint32_t cfaAt = t.Append(std::string(64, '\x11'));
  // This decoy is always present and comes after the real preview, so subs has one or two elements
  // and the search has to pass over a directory without a JPEG.
  subs.push_back(t.AddDirectory({t.Short(0x0103, 1), t.Long(0x0111, cfaAt), t.Long(0x0117, 64)}));

  uint32_t ifd1 = 0;
  if (!p.thumbnail.empty()) {
    const uint32_t at = t.Append(p.thumbnail);
    ifd1 = t.AddDirectory({t.Short(0x0103, 6), t.Long(0x0201, at), t.Long(0x0202, static_cast<uint32_t>(p.thumbnail.size()))});
  }
  std::vector<Entry> ifd0 = {t.Ascii(0x010F, "NIKON CORPORATION\0")};
  if (p.orientation0) ifd0.push_back(t.Short(0x0112, static_cast<uint16_t>(p.orientation0)));
  // The field type varies with the count: a lone SubIFD is written as LONG (4), two as IFD (13).
  // Both forms of the pointer get exercised this way.
  ifd0.push_back(t.Longs(0x014A, subs, subs.size() == 1 ? 4 : 13));
  ifd0.push_back(t.Long(0x8769, exifDir));
  // With no thumbnail ifd1 stays 0, which in TIFF ends the directory chain.
  t.SetFirstDirectory(t.AddDirectory(ifd0, ifd1));
  return t.bytes();
}

}  // namespace

TEST(EmbeddedPreview, LargestJpegWinsInBothByteOrders) {
  TempDir dir;
  const std::string thumb = Gradient(160, 120);
  const std::string full = Gradient(1200, 800);
  const std::string maker = Gradient(640, 424);
  // The search ranks candidates by length in bytes, not by pixel dimensions. These checks make
  // sure the encoder really produced sizes in the order the expectations below depend on.
  ASSERT_LT(thumb.size(), maker.size());
  ASSERT_LT(maker.size(), full.size());
  for (bool big : {false, true}) {
    SCOPED_TRACE(big ? "MM" : "II");
    WriteFile(dir / "a.nef", MakeNef(big, {thumb, full, maker, 6, 0}));
    const EmbeddedPreview p = ExtractEmbeddedPreview(dir / "a.nef");
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(std::string(p.bytes.begin(), p.bytes.end()), full);
    EXPECT_EQ(p.orientation, 6);

    // Without the SubIFD preview the maker-note preview is the largest.
    WriteFile(dir / "b.nef", MakeNef(big, {thumb, "", maker, 0, 0}));
    const EmbeddedPreview q = ExtractEmbeddedPreview(dir / "b.nef");
    ASSERT_TRUE(q.ok);
    EXPECT_EQ(std::string(q.bytes.begin(), q.bytes.end()), maker);
    // No orientation tag was written in either directory, and the result is then 1, the upright
    // orientation.
    EXPECT_EQ(q.orientation, 1);
  }
}

TEST(EmbeddedPreview, OrientationOfDirectoryZeroWinsOverTheExifDirectory) {
  TempDir dir;
  const std::string jpeg = FakeJpeg(1000);
  struct Case {
    int ifd0, exif, want;
  };
  // Directory 0 decides when it holds a turned orientation: 6 beats both 1 and 8. A 1 there does
  // not settle the matter, so 1 with Exif 8 gives 8, as does a missing tag with Exif 3 giving 3.
  // The value 9 is out of range and ends as 1.
  for (const Case c : {Case{6, 1, 6}, Case{1, 8, 8}, Case{0, 3, 3}, Case{6, 8, 6}, Case{9, 0, 1}, Case{0, 0, 1}}) {
    WriteFile(dir / "o.nef", MakeNef(false, {"", jpeg, "", c.ifd0, c.exif}));
    EXPECT_EQ(ExtractEmbeddedPreview(dir / "o.nef").orientation, c.want) << c.ifd0 << "/" << c.exif;
  }
}

TEST(EmbeddedPreview, CandidateTestRefusesWhatIsNotAWholeJpeg) {
  TempDir dir;
  struct Case {
    const char* name;
    std::string preview;
    uint32_t claimedExtra;  // bytes claimed beyond the data
    bool ok;
  };
  std::string notFf = FakeJpeg(500);
  // Only the third byte changes, so the start marker FF D8 is intact and the refusal rests on the
  // FF that must follow it.
  notFf[2] = '\xDB';
  const Case cases[] = {
      {"valid", FakeJpeg(500), 0, true},
      {"FF D8 DB", notFf, 0, false},
      {"three bytes", std::string("\xFF\xD8\xFF", 3), 0, false},
      {"runs past the end", FakeJpeg(500), 100000, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TiffBuilder t(false);
    const uint32_t at = t.Append(c.preview);
    // The surplus goes into the length tag alone: 500 bytes are stored but 100500 are claimed,
    // which runs past the end of the file.
    t.SetFirstDirectory(t.AddDirectory({t.Long(0x0201, at), t.Long(0x0202, static_cast<uint32_t>(c.preview.size()) + c.claimedExtra)}));
    WriteFile(dir / "c.nef", t.bytes());
    EXPECT_EQ(ExtractEmbeddedPreview(dir / "c.nef").ok, c.ok);
  }
}

TEST(EmbeddedPreview, EqualLengthsKeepTheFirstFoundAndStripsAreCandidates) {
  TempDir dir;
  TiffBuilder t(true);
  const uint32_t a = t.Append(FakeJpeg(300, 'a'));
  const uint32_t b = t.Append(FakeJpeg(300, 'b'));
  const uint32_t s1 = t.Append(FakeJpeg(200, 's'));
  const uint32_t s2 = t.Append(FakeJpeg(300, 't'));
  const uint32_t sub = t.AddDirectory({t.Long(0x0201, b), t.Long(0x0202, 300)});
  // Directory 0 keeps an NRW-style JPEG in strips (Compression 6) next to its own 0x0201 JPEG.
  t.SetFirstDirectory(t.AddDirectory({t.Short(0x0103, 6), t.Longs(0x0111, {s1, s2}), t.Shorts(0x0117, {200, 300}),
                                      t.Long(0x014A, sub), t.Long(0x0201, a), t.Long(0x0202, 300)}));
  WriteFile(dir / "eq.nef", t.bytes());
  const PreviewLocation where = LocateEmbeddedPreview(dir / "eq.nef");
  EXPECT_EQ(where.offset, a);
  EXPECT_EQ(where.length, 300u);
  const auto p = ExtractEmbeddedPreview(dir / "eq.nef");
  ASSERT_TRUE(p.ok);
  // The byte after the four-byte start is filler, so it tells which of the equally long JPEGs was
  // returned.
  EXPECT_EQ(p.bytes[4], 'a');

  // Strip counts that do not match the offsets are not paired up.
  TiffBuilder u(false);
  const uint32_t big = u.Append(FakeJpeg(900));
  // Both offsets point at a valid 900-byte JPEG, but there is one count for two offsets. The
  // mismatch is therefore the only reason for finding nothing.
  u.SetFirstDirectory(u.AddDirectory({u.Short(0x0103, 6), u.Longs(0x0111, {big, big}), u.Long(0x0117, 900)}));
  WriteFile(dir / "mismatch.nef", u.bytes());
  EXPECT_FALSE(ExtractEmbeddedPreview(dir / "mismatch.nef").ok);
}

TEST(EmbeddedPreview, ThirtyTwoMebibytesIsTheLimit) {
  TempDir dir;
  // The limit is inclusive. One byte above it the large JPEG drops out and the 100-byte one from
  // the first directory is chosen, so an oversized candidate does not end the search.
  for (uint64_t size : {kMaxPreviewBytes, kMaxPreviewBytes + 1}) {
    TiffBuilder t(false);
    const uint32_t small = t.Append(FakeJpeg(100));
    const uint32_t at = t.Append(FakeJpeg(size));
    const uint32_t ifd0 = t.AddDirectory({t.Long(0x0201, small), t.Long(0x0202, 100)});
    const uint32_t ifd1 = t.AddDirectory({t.Long(0x0201, at), t.Long(0x0202, static_cast<uint32_t>(size))});
    t.SetFirstDirectory(ifd0);
    t.SetNext(ifd0, ifd1);
    WriteFile(dir / "big.nef", t.bytes());
    const PreviewLocation where = LocateEmbeddedPreview(dir / "big.nef");
    EXPECT_EQ(where.length, size == kMaxPreviewBytes ? size : 100u) << size;
    if (size == kMaxPreviewBytes) {
      EXPECT_EQ(ExtractEmbeddedPreview(dir / "big.nef").bytes.size(), size);
    }
  }
}

TEST(EmbeddedPreview, DirectoryChainsEndAfterThirtyTwoDirectories) {
  TempDir dir;
  // 40 chained directories, each with a larger JPEG than the one before: only the first 32
  // are entered, so the 32nd one's JPEG wins.
  TiffBuilder t(true);
  std::vector<uint32_t> dirs;
  for (uint32_t i = 0; i < 40; ++i) {
    const uint32_t at = t.Append(FakeJpeg(100 + i));
    dirs.push_back(t.AddDirectory({t.Long(0x0201, at), t.Long(0x0202, 100 + i)}));
  }
  for (size_t i = 0; i + 1 < dirs.size(); ++i) t.SetNext(dirs[i], dirs[i + 1]);
  t.SetFirstDirectory(dirs[0]);
  WriteFile(dir / "chain.nef", t.bytes());
  // Directory i holds 100 + i bytes, so the 32nd, with i = 31, gives 131. Entering one more would
  // give 132.
  EXPECT_EQ(LocateEmbeddedPreview(dir / "chain.nef").length, 131u);

  // A directory whose next pointer, SubIFD and Exif pointer all lead back to itself.
  TiffBuilder loop(false);
  const uint32_t jpeg = loop.Append(FakeJpeg(77));
  // The directory must contain its own offset before it exists, so the offset is predicted: the
  // current size, plus one if that is odd. The assertion after AddDirectory confirms the
  // prediction.
  const uint32_t self = static_cast<uint32_t>(loop.bytes().size() + (loop.bytes().size() % 2));
  const uint32_t d = loop.AddDirectory({loop.Long(0x014A, self), loop.Long(0x0201, jpeg), loop.Long(0x0202, 77),
                                        loop.Long(0x8769, self)}, self);
  ASSERT_EQ(d, self);
  loop.SetFirstDirectory(d);
  WriteFile(dir / "loop.nef", loop.bytes());
  const auto p = ExtractEmbeddedPreview(dir / "loop.nef");
  EXPECT_TRUE(p.ok);
  EXPECT_EQ(p.bytes.size(), 77u);
}

TEST(EmbeddedPreview, MakerNotePreviewOffsetsMayBeRelativeOrAbsolute) {
  TempDir dir;
  for (bool absolute : {false, true}) {
    SCOPED_TRACE(absolute ? "file-absolute" : "relative to the maker note");
    TiffBuilder t(false);
    const std::string jpeg = FakeJpeg(4000, 'm');
    const uint32_t fileAt = t.Append(jpeg);  // only used by the absolute variant
    // The maker note is big-endian inside a little-endian file, so its own header has to decide
    // how its entries are read.
    TiffBuilder inner(true);
    // In the absolute variant the JPEG is not in the maker note at all, and the offset is only
    // right when counted from the start of the file. In the relative variant nothing points at the
    // outer copy.
    const uint32_t innerAt = absolute ? 0 : inner.Append(jpeg);
    const uint32_t previewDir =
        inner.AddDirectory({inner.Long(0x0201, absolute ? fileAt : innerAt), inner.Long(0x0202, 4000)});
    inner.SetFirstDirectory(inner.AddDirectory({Entry{0x0011, 4, 1, previewDir, {}}}));
    const uint32_t exif = t.AddDirectory({t.Undefined(0x927C, NikonMakerNote(inner))});
    t.SetFirstDirectory(t.AddDirectory({t.Long(0x8769, exif)}));
    WriteFile(dir / "mn.nef", t.bytes());
    const auto p = ExtractEmbeddedPreview(dir / "mn.nef");
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(std::string(p.bytes.begin(), p.bytes.end()), jpeg);
  }
}

TEST(EmbeddedPreview, NoRealSampleHasAnEmbeddedJpegItWouldSearch) {
  std::ifstream in(std::string(OSTREL_SAMPLES_DIR) + "/expected.json");
  const auto expected = nlohmann::json::parse(in);
  for (const auto& [name, want] : expected["files"].items()) {
    SCOPED_TRACE(name);
    // The expectation is checked first, so a sample that does list a preview stops the test here
    // instead of failing less clearly below.
    ASSERT_TRUE(want["largestPreviewOffset"].is_null());
    const auto p = ExtractEmbeddedPreview(std::string(OSTREL_SAMPLES_DIR) + "/" + name);
    EXPECT_FALSE(p.ok);
    EXPECT_TRUE(p.bytes.empty());
  }
}

TEST(EmbeddedPreview, JpegFilesAndBrokenHeadersAreNotSearched) {
  TempDir dir;
  WriteFile(dir / "a.jpg", Gradient(64, 48));
  // The lengths are explicit because the text contains zero bytes. b.nef has 43 where a classic
  // TIFF header has 42, so the JPEG behind it must stay unfound. c.nef has the right number but
  // ends before the offset of the first directory. missing.nef is never written.
  WriteFile(dir / "b.nef", std::string("II\x2b\0\x08\0\0\0", 8) + FakeJpeg(100));
  WriteFile(dir / "c.nef", std::string("MM\0*", 4));
  for (const char* name : {"a.jpg", "b.nef", "c.nef", "missing.nef"}) {
    EXPECT_FALSE(ExtractEmbeddedPreview(dir / name).ok) << name;
  }
}
