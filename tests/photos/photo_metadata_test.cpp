// The metadata reader against real camera files (values read by exiftool and exiv2) and against
// generated TIFF and JPEG files whose every field is chosen by the test.
#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "photos/file_reader.h"
#include "photos/photo_metadata.h"
#include "tests/photos/photo_fixtures.h"
#include "tests/support/test_support.h"

using namespace OstrelPhotos;
using namespace OstrelPhotoTest;
using OstrelTest::TempDir;
using OstrelTest::WriteFile;
using OstrelTest::MakeDirs;

namespace {

std::string SampleDir() { return OSTREL_SAMPLES_DIR; }

// A missing or malformed expected.json makes parse throw, which fails the calling test instead of
// leaving it with nothing to compare.
nlohmann::json Expected() {
  std::ifstream in(SampleDir() + "/expected.json");
  return nlohmann::json::parse(in);
}

// A null in the JSON stands for a value the file lacks, which the reader reports as an empty
// string or 0. The key itself must still exist, because operator[] on a const object does not add
// it.
std::string TextOr(const nlohmann::json& v) { return v.is_null() ? std::string() : v.get<std::string>(); }
uint32_t NumberOr(const nlohmann::json& v) { return v.is_null() ? 0 : v.get<uint32_t>(); }

// Older Nikon bodies keep the serial only in maker-note 0x00A0 as "NO= 20025585   ".
std::string NikonSerialNo(const nlohmann::json& details) {
  std::string s = TextOr(details["serialNikon0x00A0"]);
  if (s.rfind("NO=", 0) == 0) s.erase(0, 3);
  const size_t a = s.find_first_not_of(' ');
  // An empty or all-blank value ends here, since substr would throw for a start of npos. For "NO=
  // 20025585   " the prefix is erased first, then characters 1 to 8 of the rest are kept, giving
  // "20025585".
  if (a == std::string::npos) return {};
  return s.substr(a, s.find_last_not_of(' ') - a + 1);
}

}  // namespace

TEST(PhotoMetadataSamples, EveryRealFileReadsAsTheToolsReadIt) {
  const auto expected = Expected();
  // Pins the number of samples, so that a shortened list cannot pass by running the loop fewer
  // times.
  ASSERT_EQ(expected["files"].size(), 17u);
  for (const auto& [name, want] : expected["files"].items()) {
    SCOPED_TRACE(name);
    const std::string path = SampleDir() + "/" + name;
    const ExifValues v = ReadExifValues(path);
    EXPECT_EQ(v.make, TextOr(want["make"]));
    EXPECT_EQ(v.model, TextOr(want["model"]));
    // The maker-note serial stands in only when the JSON has no serial of its own. The same text
    // is then expected from both the raw values and the display metadata.
    const std::string serial = want["serial"].is_null() ? NikonSerialNo(want["details"]) : TextOr(want["serial"]);
    EXPECT_EQ(v.serial, serial);
    EXPECT_EQ(v.iso, NumberOr(want["iso"]));
    EXPECT_EQ(v.exposureNum, NumberOr(want["exposureNum"]));
    EXPECT_EQ(v.exposureDen, NumberOr(want["exposureDen"]));
    EXPECT_EQ(v.fNumberNum, NumberOr(want["fNumberNum"]));
    EXPECT_EQ(v.fNumberDen, NumberOr(want["fNumberDen"]));
    EXPECT_EQ(v.focalNum, NumberOr(want["focalNum"]));
    EXPECT_EQ(v.focalDen, NumberOr(want["focalDen"]));
    EXPECT_EQ(v.orientation, static_cast<int>(NumberOr(want["orientation"])));

    const PhotoMetadata m = ReadPhotoMetadata(path);
    // The display text must match the formatter applied to the raw fraction, which ties
    // ReadPhotoMetadata to ReadExifValues for every sample.
    EXPECT_EQ(m.exposure, FormatExposureTime(v.exposureNum, v.exposureDen));
    EXPECT_EQ(m.iso, want["iso"].is_null() ? "" : std::to_string(want["iso"].get<uint32_t>()));
    EXPECT_EQ(m.make, v.make);
    EXPECT_EQ(m.serial, serial);
  }
}

// The wanted texts are filled in by position, so reordering the members of PhotoMetadata would
// shift them without a compile error. An empty text means the panel has nothing to show for that
// field.
TEST(PhotoMetadataSamples, DisplayTextsOfKnownFiles) {
  struct Case {
    const char* file;
    PhotoMetadata want;
  };
  const Case cases[] = {
      {"exiv2-nikon-d70.jpg", {"1/250", "F9", "200", "50 mm", "NIKON CORPORATION", "NIKON D70", "100005e5"}},
      {"exiftool-GoPro.jpg", {"1/1205", "F2.8", "100", "3 mm", "GoPro", "HERO6 Black", "C3221324657219"}},
      {"exiftool-Nikon.nef", {"1/20", "F3.5", "200", "18 mm", "NIKON CORPORATION", "NIKON D70", "12345678"}},
      {"exiv2-Reagan.tiff", {"1/125", "F5", "", "42 mm", "NIKON CORPORATION", "NIKON D1X", ""}},
      {"mei-Nikon_E5000.jpg", {"1/15", "F3", "100", "9 mm", "NIKON", "E5000", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const PhotoMetadata m = ReadPhotoMetadata(SampleDir() + "/" + c.file);
    EXPECT_EQ(m.exposure, c.want.exposure);
    EXPECT_EQ(m.aperture, c.want.aperture);
    EXPECT_EQ(m.iso, c.want.iso);
    EXPECT_EQ(m.focalLength, c.want.focalLength);
    EXPECT_EQ(m.make, c.want.make);
    EXPECT_EQ(m.model, c.want.model);
    EXPECT_EQ(m.serial, c.want.serial);
  }
}

TEST(PhotoMetadataFormat, FormattersFollowTheRoundingAndRangeRules) {
  struct Case {
    uint32_t num, den;
    const char *exposure, *aperture, *focal;
  };
  // Each fraction goes through all three formatters, and an empty text means that formatter
  // rejects it. The rows bracket the limits: aperture accepts 256 but not 256.1, focal length
  // accepts 10000 but not 10000.1, and 0.5 is an aperture but not a focal length. Exposures below
  // one second stay fractions, so 10/2500 reduces to 1/250, while 1049/100 rounds to 10.5. A zero
  // numerator or denominator gives no text anywhere.
  const Case cases[] = {
      {10, 2500, "1/250", "", ""},  {300, 10, "30", "F30", "30 mm"}, {5, 2, "2.5", "F2.5", "2.5 mm"},
      {3, 10, "3/10", "", ""},      {0, 1, "", "", ""},              {28, 10, "2.8", "F2.8", "2.8 mm"},
      {80, 10, "8", "F8", "8 mm"},  {300, 1, "300", "", "300 mm"},   {500, 10, "50", "F50", "50 mm"},
      {1, 2, "1/2", "F0.5", ""},    {5, 0, "", "", ""},              {185, 10, "18.5", "F18.5", "18.5 mm"},
      {56, 10, "5.6", "F5.6", "5.6 mm"}, {256, 1, "256", "F256", "256 mm"}, {2561, 10, "256.1", "", "256.1 mm"},
      {100000, 10, "10000", "", "10000 mm"}, {100001, 10, "10000.1", "", ""},
      {1, 3, "1/3", "", ""},        {7, 3, "2.3", "F2.3", "2.3 mm"},  {1049, 100, "10.5", "F10.5", "10.5 mm"},
      {4294967295u, 1, "4294967295", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.num) + "/" + std::to_string(c.den));
    EXPECT_EQ(FormatExposureTime(c.num, c.den), c.exposure);
    EXPECT_EQ(FormatFNumber(c.num, c.den), c.aperture);
    EXPECT_EQ(FormatFocalLength(c.num, c.den), c.focal);
  }
  EXPECT_EQ(FormatIso(0), "");
  EXPECT_EQ(FormatIso(400), "400");
  // The largest ISO accepted has six digits; the next value up gives no text.
  EXPECT_EQ(FormatIso(999999), "999999");
  EXPECT_EQ(FormatIso(1000000), "");
}

namespace {

// The defaults describe a file whose EXIF ISO is unusable, so the reader has to go on to the maker
// note. The make carries trailing blanks and NULs that must not reach the display text.
struct RawOptions {
  bool bigEndian = false;
  std::string make = std::string("NIKON CORPORATION  \0\0\0", 22);
  uint16_t exifIso = 65535;
  std::vector<uint16_t> makerIso = {0, 400};
  std::string makerSerial = "3001006";
  bool nikonHeader = true;
};

// A NEF-shaped file: directory 0 (make, model, Exif pointer), the Exif directory (exposure,
// aperture, focal length, ISO, maker note) and a Nikon maker note with its own byte order.
std::string MakeMetadataRaw(const RawOptions& o) {
  TiffBuilder inner(!o.bigEndian);  // the maker note deliberately uses the other byte order
  std::vector<Entry> makerEntries = {inner.Shorts(0x0002, o.makerIso)};
  // The appended NUL is counted in the entry. With it the default serial is 8 bytes long, too big
  // for the value field, so it is read through an offset inside the maker note.
  if (!o.makerSerial.empty()) makerEntries.push_back(inner.Ascii(0x001D, o.makerSerial + '\0'));
  inner.SetFirstDirectory(inner.AddDirectory(makerEntries));

  TiffBuilder t(o.bigEndian);
  // The maker note must be finished before this point, as its bytes are copied into the outer
  // file. Its offsets still count from its own TIFF header, 10 bytes into the note when the Nikon
  // prefix is present.
  const std::string maker = o.nikonHeader ? NikonMakerNote(inner) : inner.bytes();
  std::vector<Entry> exif = {t.Rational(0x829A, 10, 2500), t.Rational(0x829D, 56, 10), t.Short(0x8827, o.exifIso),
                             t.Rational(0x920A, 185, 10), t.Undefined(0x927C, maker)};
  // Written before directory 0, which needs its offset for the Exif pointer.
  const uint32_t exifDir = t.AddDirectory(exif);
  const uint32_t ifd0 = t.AddDirectory({t.Ascii(0x010F, o.make), t.Ascii(0x0110, "NIKON D7000\0"),
                                        t.Short(0x0112, 1), t.Long(0x8769, exifDir)});
  t.SetFirstDirectory(ifd0);
  return t.bytes();
}

}  // namespace

// In each round the maker note has the opposite byte order to the file around it. A reader that
// carried the outer order into the note would get the ISO and serial wrong in both rounds.
TEST(PhotoMetadataGenerated, BothByteOrdersGiveTheSameTexts) {
  TempDir dir;
  for (bool big : {false, true}) {
    SCOPED_TRACE(big ? "MM" : "II");
    RawOptions o;
    o.bigEndian = big;
    WriteFile(dir / "raw.nef", MakeMetadataRaw(o));
    const PhotoMetadata m = ReadPhotoMetadata(dir / "raw.nef");
    EXPECT_EQ(m.exposure, "1/250");
    EXPECT_EQ(m.aperture, "F5.6");
    EXPECT_EQ(m.focalLength, "18.5 mm");
    EXPECT_EQ(m.iso, "400");  // EXIF 65535 is ignored; the maker note's (0, 400) is used
    EXPECT_EQ(m.make, "NIKON CORPORATION");
    EXPECT_EQ(m.model, "NIKON D7000");
    EXPECT_EQ(m.serial, "3001006");
  }
}

TEST(PhotoMetadataGenerated, IsoAndStringRules) {
  TempDir dir;
  struct Case {
    uint16_t exifIso;
    std::vector<uint16_t> makerIso;
    const char* want;
  };
  // In the maker note's two-value form the second number is the ISO, so (0, 400) means 400 and (0,
  // 0) means nothing.
  const Case cases[] = {
      {800, {0, 400}, "800"},     // EXIF wins when acceptable
      {65535, {0, 400}, "400"},   // 65535 means "unknown"
      {0, {0, 0}, ""},            // nothing usable anywhere
      {65535, {320}, "320"},      // a single SHORT is the value
      {65535, {0}, ""},           // a lone 0 is rejected
  };
  for (const Case& c : cases) {
    RawOptions o;
    o.exifIso = c.exifIso;
    o.makerIso = c.makerIso;
    WriteFile(dir / "iso.nef", MakeMetadataRaw(o));
    EXPECT_EQ(ReadPhotoMetadata(dir / "iso.nef").iso, c.want) << c.exifIso;
  }

  RawOptions o;
  // The explicit length keeps the embedded NUL and the text behind it. Reading must stop at that
  // NUL, drop the control characters inside the word and trim the blanks around it, which leaves
  // "NIKON".
  o.make = std::string("\t NI\x01KON\x1f  \r\n\0junk", 18);
  o.nikonHeader = false;  // a plain maker-note directory cannot carry its own byte order
  o.makerSerial.clear();
  WriteFile(dir / "make.nef", MakeMetadataRaw(o));
  const PhotoMetadata m = ReadPhotoMetadata(dir / "make.nef");
  EXPECT_EQ(m.make, "NIKON");
  EXPECT_EQ(m.serial, "");
}

TEST(PhotoMetadataGenerated, ExifSegmentIsFoundAfterOtherSegmentsAndFillBytes) {
  TempDir dir;
  TiffBuilder t(true);
  t.SetFirstDirectory(t.AddDirectory({t.Ascii(0x010F, "Canon\0"), t.Short(0x0112, 6)}));
  const std::string jpeg = EncodeJpeg(16, 16, [](uint32_t, uint32_t) { return Rgb{1, 2, 3}; });
  const std::string withExif = WithExif(jpeg, t.bytes());  // SOI APP1 ...
  // WithExif inserts one segment right after the two SOI bytes, so the growth in size is exactly
  // the segment's length.
  const std::string app1 = withExif.substr(2, withExif.size() - jpeg.size());
  const std::string com = std::string("\xFF\xFE\x00\x07hello", 9);
  const std::string app0 = std::string("\xFF\xE0\x00\x04zz", 6);

  struct Case {
    const char* name;
    std::string bytes;
    // Offset of the TIFF header within the file, or nullopt when the search must find nothing.
    std::optional<uint64_t> tiffAt;
  };
  // The TIFF header lies 10 bytes into APP1: marker 2, length 2, Exif prefix 6. Directly after SOI
  // that makes 2 + 10 = 12, and three fill bytes move it to 15. A length of 1 cannot even cover
  // the length field, so the walk must end there although a valid APP1 follows; EOI ends it too.
  // The last case declares 16 bytes but the file stops after the length.
  const Case cases[] = {
      {"directly after SOI", withExif, 12},
      {"after COM and APP0", "\xFF\xD8" + com + app0 + app1 + jpeg.substr(2), 2 + 9 + 6 + 10},
      {"after fill bytes", "\xFF\xD8\xFF\xFF\xFF" + app1 + jpeg.substr(2), 15},
      {"first segment length 1", "\xFF\xD8" + std::string("\xFF\xE0\x00\x01", 4) + app1 + jpeg.substr(2),
       std::nullopt},
      {"EOI first", "\xFF\xD8\xFF\xD9" + app1 + jpeg.substr(2), std::nullopt},
      {"no Exif at all", jpeg, std::nullopt},
      {"six bytes", std::string("\xFF\xD8\xFF\xE1\x00\x10", 6), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(dir / "a.jpg", c.bytes);
    FileReader reader(dir / "a.jpg");
    EXPECT_EQ(FindExifSegment(reader), c.tiffAt);
    const ExifValues v = ReadExifValues(dir / "a.jpg");
    EXPECT_EQ(v.make, c.tiffAt ? "Canon" : "");
    EXPECT_EQ(v.orientation, c.tiffAt ? 6 : 0);
  }
}

TEST(PhotoMetadataGenerated, ExifBeyondTwoMebibytesIsNotSearched) {
  TempDir dir;
  TiffBuilder t(false);
  t.SetFirstDirectory(t.AddDirectory({t.Ascii(0x010F, "Late\0")}));
  // A bare SOI is enough for WithExif, and cutting it off again leaves the APP1 segment alone.
  std::string app1 = WithExif("\xFF\xD8", t.bytes()).substr(2);
  std::string bytes = "\xFF\xD8";
  // 33 COM segments of 64 KiB push the Exif segment past 2 MiB.
  for (int i = 0; i < 33; ++i) bytes += std::string("\xFF\xFE\xFF\xFF", 4) + std::string(0xFFFD, 'c');
  WriteFile(dir / "late.jpg", bytes + app1 + std::string(64, '\0'));
  EXPECT_EQ(ReadExifValues(dir / "late.jpg").make, "");
  // The same segment just inside the limit is found.
  std::string early = "\xFF\xD8";
  // Each COM segment takes 2 + 65535 = 65537 bytes. 31 of them end at 2031649, below the limit of
  // 2097152, while the 33 above end at 2162723.
  for (int i = 0; i < 31; ++i) early += std::string("\xFF\xFE\xFF\xFF", 4) + std::string(0xFFFD, 'c');
  WriteFile(dir / "early.jpg", early + app1 + std::string(64, '\0'));
  EXPECT_EQ(ReadExifValues(dir / "early.jpg").make, "Late");
}

TEST(PhotoMetadataGenerated, UnreadableFilesGiveEmptyTexts) {
  TempDir dir;
  WriteFile(dir / "short", "II*\0");
  WriteFile(dir / "text.txt", "hello world, not a photo");
  MakeDirs(dir / "folder");
  // A missing path, a file cut off inside the header, plain text and a folder must all give empty
  // texts; an exception would fail the test.
  for (const std::string& p : {dir / "missing", dir / "short", dir / "text.txt", dir / "folder"}) {
    const PhotoMetadata m = ReadPhotoMetadata(p);
    EXPECT_TRUE(m.exposure.empty() && m.aperture.empty() && m.iso.empty() && m.focalLength.empty() &&
                m.make.empty() && m.model.empty() && m.serial.empty())
        << p;
  }
}
