// Capture facts read from the files themselves: EXIF dates of JPEG and TIFF-structured raw files,
// and a video's movie-header creation time, with broken files giving nothing.
#include "photos/capture_time.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/photos/photo_fixtures.h"
#include "tests/support/test_support.h"

namespace OstrelPhotos {
namespace {

using OstrelPhotoTest::TiffBuilder;
using OstrelTest::TempDir;
using OstrelTest::WriteFile;

std::string Box(const std::string& type, const std::string& payload) {
  const uint32_t size = static_cast<uint32_t>(8 + payload.size());
  std::string box;
  for (int shift = 24; shift >= 0; shift -= 8) box += static_cast<char>((size >> shift) & 0xFF);
  return box + type + payload;
}

std::string Be(uint64_t v, int bytes) {
  std::string out;
  for (int i = bytes - 1; i >= 0; --i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
  return out;
}

TEST(CaptureTime, ExifDatesFromJpegAndRaw) {
  TempDir temp;
  TiffBuilder t(true);
  const uint32_t exif = t.AddDirectory({t.Ascii(0x9003, std::string("2024:03:07 15:30:12\0", 20))});
  const uint32_t ifd0 = t.AddDirectory({t.Ascii(0x0110, std::string("NIKON Z 6\0", 10)),
                                        t.Ascii(0x0132, std::string("2025:01:01 00:00:00\0", 20)),
                                        t.Long(0x8769, exif)});
  t.SetFirstDirectory(ifd0);
  WriteFile(temp / "a.NEF", t.bytes());
  WriteFile(temp / "a.JPG", OstrelPhotoTest::WithExif(OstrelPhotoTest::FakeJpeg(300), t.bytes()));
  for (const char* name : {"a.NEF", "a.JPG"}) {
    const CaptureFacts facts = ReadCaptureFacts(temp / name);
    EXPECT_EQ(facts.ExifDateTime, "2024:03:07 15:30:12") << name;  // the original, not DateTime
    EXPECT_EQ(facts.Model, "NIKON Z 6") << name;
  }
  // Only DateTime: the fallback.
  TiffBuilder plain(false);
  plain.SetFirstDirectory(plain.AddDirectory({plain.Ascii(0x0132, std::string("2025:01:01 00:00:00\0", 20))}));
  WriteFile(temp / "b.NEF", plain.bytes());
  EXPECT_EQ(ReadCaptureFacts(temp / "b.NEF").ExifDateTime, "2025:01:01 00:00:00");
  WriteFile(temp / "c.JPG", OstrelPhotoTest::FakeJpeg(100));
  EXPECT_EQ(ReadCaptureFacts(temp / "c.JPG").ExifDateTime, "");
}

TEST(CaptureTime, MovieHeaderVersionsAndBrokenFiles) {
  TempDir temp;
  constexpr uint64_t k1904To2024 = 1709825412ULL + 2082844800ULL;
  const std::string ftyp = Box("ftyp", "qt  \0\0\0\0qt  ");
  const std::string v0 = Box("mvhd", std::string("\0\0\0\0", 4) + Be(k1904To2024, 4) + std::string(92, '\0'));
  const std::string v1 = Box("mvhd", std::string("\1\0\0\0", 4) + Be(k1904To2024, 8) + std::string(100, '\0'));
  WriteFile(temp / "v0.MOV", ftyp + Box("mdat", std::string(64, 'x')) + Box("moov", Box("trak", "") + v0));
  WriteFile(temp / "v1.mp4", ftyp + Box("moov", v1));
  EXPECT_EQ(ReadCaptureFacts(temp / "v0.MOV").VideoCreationUnix, 1709825412);
  EXPECT_EQ(ReadCaptureFacts(temp / "v1.mp4").VideoCreationUnix, 1709825412);
  // Unset clock, a box claiming more than the file holds, a header cut short, no movie at all.
  WriteFile(temp / "zero.mp4", ftyp + Box("moov", Box("mvhd", std::string(100, '\0'))));
  std::string lying = ftyp + Box("moov", v0);
  lying[ftyp.size() + 3] = '\x7F';
  WriteFile(temp / "lying.mp4", lying);
  WriteFile(temp / "short.mp4", ftyp + Box("moov", Box("mvhd", std::string("\0\0", 2))));
  WriteFile(temp / "none.mp4", ftyp);
  for (const char* name : {"zero.mp4", "lying.mp4", "short.mp4", "none.mp4"}) {
    EXPECT_FALSE(ReadCaptureFacts(temp / name).VideoCreationUnix) << name;
  }
}

}  // namespace
}  // namespace OstrelPhotos

namespace OstrelPhotos {
namespace {

// A clip read in pieces (as from a camera): its running time from the movie header after 2 MiB
// of pictures, both header versions, in a few small reads; broken or empty headers give nothing.
TEST(CaptureTime, ARunningTimeFromAMovieHeaderReadInPieces) {
  const std::string ftyp = Box("ftyp", "qt  " + std::string(4, '\0'));
  const std::string mdat = Box("mdat", std::string(2 << 20, 'p'));
  const std::string v0 = Box("mvhd", std::string(4, '\0') + Be(1, 4) + Be(2, 4) + Be(600, 4) + Be(600 * 65 + 300, 4) +
                                         std::string(80, '\0'));
  const std::string v1 = Box("mvhd", std::string("\x01\0\0\0", 4) + Be(1, 8) + Be(2, 8) + Be(90000, 4) +
                                         Be(90000ULL * 3600 * 2, 8) + std::string(80, '\0'));
  const std::string unknown = Box("mvhd", std::string(4, '\0') + Be(1, 4) + Be(2, 4) + Be(600, 4) + Be(0xFFFFFFFF, 4) +
                                              std::string(80, '\0'));
  struct Case {
    std::string file;
    std::optional<int64_t> want;
  } cases[] = {
      {ftyp + mdat + Box("moov", v0), 65500},
      {ftyp + Box("moov", v1) + mdat, 2 * 3600 * 1000},
      {ftyp + mdat + Box("moov", unknown), std::nullopt},
      {ftyp + mdat + Box("moov", v0).substr(0, 30), std::nullopt},  // cut short
      {ftyp + mdat, std::nullopt},                                  // no header
      {std::string(8, '\xFF') + mdat, std::nullopt},                // nonsense sizes
  };
  for (const Case& c : cases) {
    uint64_t read = 0;
    const auto got = MovieDurationMsFromReads(c.file.size(), [&](uint64_t at, size_t n, uint8_t* out) {
      if (at + n > c.file.size()) return false;
      read += n;
      std::copy_n(c.file.data() + at, n, out);
      return true;
    });
    EXPECT_EQ(got, c.want) << c.file.size();
    EXPECT_LT(read, 200u);
  }
}

}  // namespace
}  // namespace OstrelPhotos
