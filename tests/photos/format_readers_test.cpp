// The readers of other cameras' and phones' formats on real files (tests/data/formats, README
// there) and on raw files built from their documented structure: capture time, model and
// orientation against exiftool, previews against exiv2's own extraction, HEIF and AVIF pictures,
// video recording time and rotation, and the one reader choice by extension.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "photos/embedded_preview.h"
#include "photos/exiv2_reader.h"
#include "photos/heif_reader.h"
#include "photos/image_decode.h"
#include "photos/photo_metadata.h"
#include "photos/photo_reader.h"
#include "photos/video_metadata.h"
#include "tests/photos/photo_fixtures.h"
#include "tests/support/test_support.h"

using namespace OstrelPhotos;
using namespace OstrelPhotoTest;
using OstrelTest::ReadFile;
using OstrelTest::TempDir;
using OstrelTest::WriteFile;

namespace {

std::string Sample(const std::string& name) { return std::string(OSTREL_FORMATS_DIR) + "/" + name; }

bool HaveTool(const char* name) {
  const std::string probe = std::string("command -v ") + name + " >/dev/null 2>&1";
  return std::system(probe.c_str()) == 0;
}

// exiftool's numeric values for the files, one JSON object per file keyed by its base name.
std::map<std::string, nlohmann::json> ExiftoolOracle(const std::vector<std::string>& files) {
  std::vector<std::string> argv = {"exiftool", "-j", "-n", "-Model", "-DateTimeOriginal", "-Orientation"};
  for (const auto& f : files) argv.push_back(Sample(f));
  const OstrelTest::ProcessResult r = OstrelTest::RunProcess(argv);
  std::map<std::string, nlohmann::json> out;
  for (const auto& entry : nlohmann::json::parse(r.out)) {
    out[std::filesystem::path(entry["SourceFile"].get<std::string>()).filename()] = entry;
  }
  return out;
}

// Model, capture time and orientation agree with exiftool for every still sample the readers
// open; CR3 and HEIF go through libexiv2's BMFF support.
TEST(FormatReaders, CaptureTimeModelAndOrientationAgreeWithExiftool) {
  const std::vector<std::string> files = {"exiftool-CanonRaw.cr2", "exiftool-CanonRaw.crw", "exiftool-DNG.dng",
                                          "exiftool-FujiFilm.raf", "exiv2-Canon-R6-pruned.CR3",
                                          "exiv2-Sony.HIF",        "exiv2-Stonehenge.heic",  "exiv2-avif.avif"};
  if (!HaveTool("exiftool")) GTEST_SKIP() << "exiftool is not installed";
  const auto oracle = ExiftoolOracle(files);
  for (const auto& f : files) {
    SCOPED_TRACE(f);
    const ExifValues v = ReadPhotoExifValues(Sample(f));
    ASSERT_TRUE(oracle.count(f));
    const nlohmann::json& e = oracle.at(f);
    EXPECT_EQ(v.dateTimeOriginal, e.value("DateTimeOriginal", ""));
    EXPECT_EQ(v.model, e.contains("Model") ? e["Model"].get<std::string>() : "");
    // An absent orientation means upright to both.
    EXPECT_EQ(v.orientation == 0 ? 1 : v.orientation, e.value("Orientation", 1));
  }
}

// What the panel shows for a modern Canon and a Sony HEIF, formatted as for a NEF.
TEST(FormatReaders, PanelTextsOfCr3AndHeif) {
  const PhotoMetadata cr3 = ReadAnyPhotoMetadata(Sample("exiv2-Canon-R6-pruned.CR3"));
  EXPECT_EQ(cr3.make, "Canon");
  EXPECT_EQ(cr3.model, "Canon EOS R6");
  EXPECT_EQ(cr3.exposure, "1/4");
  EXPECT_EQ(cr3.aperture, "F25");
  EXPECT_EQ(cr3.iso, "100");
  EXPECT_EQ(cr3.focalLength, "200 mm");
  EXPECT_EQ(cr3.serial, "093022004357");
  const PhotoMetadata hif = ReadAnyPhotoMetadata(Sample("exiv2-Sony.HIF"));
  EXPECT_EQ(hif.make, "SONY");
  EXPECT_EQ(hif.model, "ILCE-1");
  EXPECT_EQ(hif.exposure, "1/1000");
  EXPECT_EQ(hif.aperture, "F4");
}

// The largest JPEG preview is byte for byte the one `exiv2 -ep` extracts as the last (largest).
TEST(FormatReaders, PreviewIsExiv2sLargest) {
  if (!HaveTool("exiv2")) GTEST_SKIP() << "exiv2 is not installed";
  for (const std::string f : {"exiv2-Canon-R6-pruned.CR3", "exiftool-FujiFilm.raf"}) {
    SCOPED_TRACE(f);
    TempDir dir;
    const std::string copy = dir / ("p" + std::filesystem::path(f).extension().string());
    WriteFile(copy, ReadFile(Sample(f)));
    OstrelTest::RunProcess({"exiv2", "-q", "-ep", "-l", dir.path(), copy});
    std::string largest;
    for (int i = 1; i < 10; ++i) {
      const std::string name = dir / ("p-preview" + std::to_string(i) + ".jpg");
      if (OstrelTest::PathExists(name)) largest = ReadFile(name);
    }
    ASSERT_FALSE(largest.empty());
    const EmbeddedPreview p = ExtractPhotoPreview(copy);
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(std::string(p.bytes.begin(), p.bytes.end()), largest);
    EXPECT_EQ(p.orientation, 1);
  }
  // The R6's preview is the real 1620x1080 picture and decodes.
  const EmbeddedPreview r6 = ExtractPhotoPreview(Sample("exiv2-Canon-R6-pruned.CR3"));
  const auto size = JpegHeaderSize(r6.bytes.data(), r6.bytes.size());
  ASSERT_TRUE(size);
  EXPECT_EQ(size->width, 1620u);
  EXPECT_EQ(size->height, 1080u);
  EXPECT_TRUE(DecodeJpegForDisplay(r6.bytes.data(), r6.bytes.size(), r6.orientation, 148));
}

// HEIF (HEVC) and AVIF (AV1) pictures decode; the Sony file's thumbnail is taken before its
// primary image, and the result is a JPEG with orientation 1 (transformations already applied).
TEST(FormatReaders, HeifAndAvifPicturesDecode) {
  const struct {
    const char* file;
    uint32_t width, height;  // of the picture taken
  } cases[] = {
      {"exiv2-Sony.HIF", 1616, 1080},
      {"exiv2-Stonehenge.heic", 0, 0},
      {"exiv2-avif.avif", 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const EmbeddedPreview p = ExtractPhotoPreview(Sample(c.file));
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(p.orientation, 1);
    const auto size = JpegHeaderSize(p.bytes.data(), p.bytes.size());
    ASSERT_TRUE(size);
    if (c.width != 0) {
      EXPECT_EQ(size->width, c.width);
      EXPECT_EQ(size->height, c.height);
    }
    const auto image = DecodeHeifImage(Sample(c.file), false);
    ASSERT_TRUE(image);
    EXPECT_GT(image->width, 0u);
    EXPECT_EQ(image->pixels.size(), static_cast<size_t>(image->width) * image->height * 4);
  }
}

// Raw formats without a sample, built as their makers document them: a TIFF structure (Sony ARW,
// Pentax PEF; Olympus ORF and Panasonic RW2 with their own magic numbers) with Make, Model,
// DateTimeOriginal, Orientation and a JPEG thumbnail in directory 1.
std::string TiffRaw(const std::string& make, const std::string& model, const std::string& jpeg, int orientation,
                    const char magic[2]) {
  TiffBuilder t(false);
  const uint32_t jpegAt = t.Append(jpeg);
  const uint32_t exif = t.AddDirectory({t.Ascii(0x9003, "2023:06:01 10:20:30"), t.Rational(0x829A, 1, 125)});
  const uint32_t ifd1 = t.AddDirectory({t.Short(0x0103, 6), t.Long(0x0201, jpegAt),
                                        t.Long(0x0202, static_cast<uint32_t>(jpeg.size()))});
  const uint32_t ifd0 = t.AddDirectory({t.Ascii(0x010F, make + std::string(1, '\0')),
                                        t.Ascii(0x0110, model + std::string(1, '\0')),
                                        t.Short(0x0112, static_cast<uint16_t>(orientation)), t.Long(0x8769, exif)},
                                       ifd1);
  t.SetFirstDirectory(ifd0);
  std::string bytes = t.bytes();
  bytes[2] = magic[0];
  bytes[3] = magic[1];
  return bytes;
}

// Panasonic RW2: directory 0 holds the maker's raw tags, and the camera's Exif travels inside the
// full-size JPEG stored under tag 0x002E (JpgFromRaw).
std::string Rw2Raw(const std::string& make, const std::string& model, const std::string& jpeg, int orientation) {
  TiffBuilder exif(false);
  const uint32_t exifDir =
      exif.AddDirectory({exif.Ascii(0x9003, "2023:06:01 10:20:30"), exif.Rational(0x829A, 1, 125)});
  const uint32_t exifIfd0 = exif.AddDirectory({exif.Ascii(0x010F, make + std::string(1, '\0')),
                                               exif.Ascii(0x0110, model + std::string(1, '\0')),
                                               exif.Short(0x0112, static_cast<uint16_t>(orientation)),
                                               exif.Long(0x8769, exifDir)});
  exif.SetFirstDirectory(exifIfd0);
  const std::string jpgFromRaw = WithExif(jpeg, exif.bytes());
  TiffBuilder t(false);
  const uint32_t ifd0 = t.AddDirectory({t.Short(0x0002, 160), t.Short(0x0003, 120), t.Undefined(0x002E, jpgFromRaw)});
  t.SetFirstDirectory(ifd0);
  std::string bytes = t.bytes();
  bytes[2] = 'U';
  bytes[3] = '\0';
  return bytes;
}

TEST(FormatReaders, RawFormatsBuiltFromTheirStructure) {
  TempDir dir;
  const std::string jpeg = EncodeJpeg(160, 120, [](uint32_t x, uint32_t y) { return PatternPixel(x, y, 160, 120); });
  const struct {
    const char* name;
    const char* make;
    char magic[2];
  } cases[] = {
      {"DSC00001.ARW", "SONY", {'*', '\0'}},
      {"IMGP0001.PEF", "PENTAX", {'*', '\0'}},
      {"P1010001.ORF", "OLYMPUS IMAGING CORP.", {'R', 'O'}},
      {"P1000001.RW2", "Panasonic", {'U', '\0'}},  // built by Rw2Raw
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir / c.name;
    const bool rw2 = std::string(c.name).ends_with(".RW2");
    WriteFile(path, rw2 ? Rw2Raw(c.make, "Body", jpeg, 6) : TiffRaw(c.make, "Body", jpeg, 6, c.magic));
    const ExifValues v = ReadPhotoExifValues(path);
    EXPECT_EQ(v.make, c.make);
    EXPECT_EQ(v.model, "Body");
    EXPECT_EQ(v.dateTimeOriginal, "2023:06:01 10:20:30");
    EXPECT_EQ(v.orientation, 6);
    EXPECT_EQ(FormatPhotoMetadata(v).exposure, "1/125");
    const EmbeddedPreview p = ExtractPhotoPreview(path);
    ASSERT_TRUE(p.ok);
    // The RW2's picture is its JpgFromRaw, Exif segment included.
    if (rw2) {
      const auto size = JpegHeaderSize(p.bytes.data(), p.bytes.size());
      ASSERT_TRUE(size);
      EXPECT_EQ(size->width, 160u);
    } else {
      EXPECT_EQ(std::string(p.bytes.begin(), p.bytes.end()), jpeg);
    }
    EXPECT_EQ(p.orientation, 6);
  }
}

// NEF and NRW keep the project's own reader: through the reader choice they give exactly what
// the own reader gives, maker-note serial included, and a JPEG file has no separate preview.
TEST(FormatReaders, NikonAndJpegKeepTheOwnReaders) {
  TempDir dir;
  const std::string jpeg = EncodeJpeg(64, 48, [](uint32_t x, uint32_t y) { return PatternPixel(x, y, 64, 48); });
  for (const char* name : {"a.NEF", "b.nrw"}) {
    const std::string path = dir / name;
    WriteFile(path, MakeNefWithPreview(jpeg, 8));
    const EmbeddedPreview own = ExtractEmbeddedPreview(path);
    const EmbeddedPreview chosen = ExtractPhotoPreview(path);
    ASSERT_TRUE(own.ok);
    EXPECT_EQ(chosen.bytes, own.bytes);
    EXPECT_EQ(chosen.orientation, 8);
    const ExifValues a = ReadExifValues(path), b = ReadPhotoExifValues(path);
    EXPECT_EQ(a.make, b.make);
    EXPECT_EQ(a.orientation, b.orientation);
  }
  const std::string nef = std::string(OSTREL_SAMPLES_DIR) + "/mei-Issue_247-1.nef";
  const PhotoMetadata own = ReadPhotoMetadata(nef), chosen = ReadAnyPhotoMetadata(nef);
  EXPECT_EQ(chosen.serial, own.serial);
  EXPECT_EQ(chosen.iso, own.iso);
  EXPECT_EQ(chosen.model, own.model);
  WriteFile(dir / "c.JPE", jpeg);
  EXPECT_FALSE(ExtractPhotoPreview(dir / "c.JPE").ok);
}

TEST(FormatReaders, ReaderChoiceByExtension) {
  const std::pair<const char*, PictureReader> cases[] = {
      {".nef", PictureReader::Nikon}, {".nrw", PictureReader::Nikon}, {".jpg", PictureReader::Jpeg},
      {".jpe", PictureReader::Jpeg},  {".heic", PictureReader::Heif}, {".hif", PictureReader::Heif},
      {".avif", PictureReader::Heif}, {".cr3", PictureReader::Exiv2}, {".x3f", PictureReader::Exiv2},
      {".arw", PictureReader::Exiv2}, {".tif", PictureReader::Other}, {"", PictureReader::Other},
  };
  for (const auto& [ext, reader] : cases) EXPECT_EQ(PictureReaderFor(ext), reader) << ext;
  EXPECT_TRUE(PictureFromPreview(".heic"));
  EXPECT_TRUE(PictureFromPreview(".dng"));
  EXPECT_FALSE(PictureFromPreview(".jpeg"));
  EXPECT_FALSE(PictureFromPreview(".mp4"));
}

// Recording time and rotation from the container; a transport stream without one takes the
// file's time and says so.
TEST(VideoMetadata, TimeAndRotation) {
  const VideoMetadata rotated = ReadVideoMetadata(Sample("made-rotated-90.mp4"));
  ASSERT_TRUE(rotated.Ok);
  EXPECT_EQ(rotated.CreationTime, 1709820309);  // 2024-03-07T14:05:09Z
  EXPECT_FALSE(rotated.TimeFromFile);
  EXPECT_EQ(rotated.Rotation, 90);
  EXPECT_EQ(rotated.DurationMs, 200);
  const VideoMetadata mov = ReadVideoMetadata(Sample("exiftool-QuickTime.mov"));
  EXPECT_EQ(mov.CreationTime, 1123769034);  // 2005-08-11T14:03:54Z, as exiftool's CreateDate
  EXPECT_NEAR(mov.DurationMs, 4967, 1);     // as ffprobe reads it

  TempDir dir;
  WriteFile(dir / "00001.MTS", ReadFile(Sample("exiftool-M2TS.mts")));
  OstrelTest::SetMtime(dir / "00001.MTS", 1230761784);
  const VideoMetadata mts = ReadVideoMetadata(dir / "00001.MTS");
  EXPECT_TRUE(mts.Ok);
  EXPECT_TRUE(mts.TimeFromFile);
  EXPECT_EQ(mts.CreationTime, 1230761784);
  EXPECT_EQ(mts.Rotation, 0);

  WriteFile(dir / "junk.mp4", "not a video at all");
  EXPECT_FALSE(ReadVideoMetadata(dir / "junk.mp4").Ok);
  EXPECT_EQ(ReadVideoMetadata(dir / "junk.mp4").DurationMs, 0);
}

TEST(VideoMetadata, ContainerTimesAndAngles) {
  const std::pair<const char*, int64_t> times[] = {
      {"2024-03-07T14:05:09.000000Z", 1709820309}, {"2024-03-07 14:05:09", 1709820309},
      {"2024-03-07T14:05:09Z", 1709820309},        {"1904-01-01T00:00:00Z", 0},
      {"garbage", 0},                              {"", 0},
  };
  for (const auto& [text, seconds] : times) EXPECT_EQ(ParseContainerTime(text), seconds) << text;
  const std::pair<double, int> angles[] = {{0, 0}, {-90, 90}, {90, 270}, {180, 180}, {-180, 180}, {-89.6, 90}};
  for (const auto& [angle, rotation] : angles) EXPECT_EQ(RotationFromDisplayAngle(angle), rotation) << angle;
}

// A video's header under a raw file's name is not parsed at all: libexiv2's QuickTime parser
// loops for good on this one (the test's time limit catches a regression).
TEST(FormatReaders, VideoUnderARawNameIsNotParsed) {
  const std::string path = Sample("damaged-quicktime-loop.cr3");
  EXPECT_TRUE(ReadPhotoExifValues(path).model.empty());
  EXPECT_FALSE(ExtractPhotoPreview(path).ok);
}

// Cut-off and damaged copies of every sample give empty results, never a crash or an exception.
TEST(FormatReaders, DamagedFilesGiveNothingQuietly) {
  TempDir dir;
  int index = 0;
  for (const auto& entry : std::filesystem::directory_iterator(OSTREL_FORMATS_DIR)) {
    if (entry.path().extension() == ".md") continue;
    const std::string bytes = ReadFile(entry.path());
    for (const double cut : {0.02, 0.3, 0.7}) {
      std::string damaged = bytes.substr(0, static_cast<size_t>(static_cast<double>(bytes.size()) * cut));
      for (size_t i = 64; i < damaged.size(); i += 97) damaged[i] = static_cast<char>(damaged[i] ^ 0x5A);
      const std::string path = dir / ("f" + std::to_string(index++) + entry.path().extension().string());
      WriteFile(path, damaged);
      EXPECT_NO_THROW({
        ReadPhotoExifValues(path);
        ExtractPhotoPreview(path);
        ReadVideoMetadata(path);
      }) << path;
    }
  }
}

}  // namespace
