// Capture moments on one clock: EXIF text with its offset and sub-seconds, local EXIF text,
// a video's recording time, and what counts as no time at all.
#include "import/capture_moment.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tests/photos/photo_fixtures.h"
#include "tests/support/test_support.h"

namespace OstrelImport {
namespace {

constexpr uint64_t kTicks = 10'000'000;
constexpr uint64_t k1601To1970 = 11644473600ULL;
// 2024-03-07 15:30:12 UTC
constexpr uint64_t kMoment = (1709825412ULL + k1601To1970) * kTicks;

TEST(CaptureMoment, ExifOffsetsSubSecondsVideosAndImplausibleTimes) {
  // Local EXIF text is this computer's zone: pin it so the table holds everywhere.
  setenv("TZ", "UTC-3", 1);  // three hours east
  tzset();
  struct Case {
    const char* text;
    const char* subSeconds;
    const char* offset;
    std::optional<int64_t> video;
    std::optional<uint64_t> want;
  } cases[] = {
      {"2024:03:07 15:30:12", "", "+00:00", {}, kMoment},
      {"2024:03:07 17:30:12", "", "+02:00", {}, kMoment},
      {"2024:03:07 10:30:12", "25", "-05:00", {}, kMoment + kTicks / 4},
      {"2024:03:07 18:30:12", "5", "", {}, kMoment + kTicks / 2},     // local: three hours east
      {"2024:03:07 18:30:12", "", "+99:00", {}, kMoment},            // a broken offset: local
      {"0000:00:00 00:00:00", "", "", 1709825412, kMoment},          // no date: the video's
      {"", "", "", 1709825412, kMoment},
      {"", "", "", 0, std::nullopt},                                 // an unset camera clock
      {"2024:02:30 10:00:00", "", "+00:00", {}, std::nullopt},       // no such day
      {"", "", "", {}, std::nullopt},
  };
  for (const Case& c : cases) {
    OstrelPhotos::CaptureFacts facts;
    facts.ExifDateTime = c.text;
    facts.ExifSubSeconds = c.subSeconds;
    facts.ExifOffset = c.offset;
    facts.VideoCreationUnix = c.video;
    EXPECT_EQ(CaptureTicksOf(facts), c.want) << c.text << " " << c.offset;
  }
  unsetenv("TZ");
  tzset();
}

TEST(CaptureMoment, ReadFromAJpegsExif) {
  OstrelTest::TempDir temp;
  OstrelPhotoTest::TiffBuilder t(false);
  const uint32_t exif = t.AddDirectory({t.Ascii(0x9003, std::string("2024:03:07 17:30:12\0", 20)),
                                        t.Ascii(0x9011, std::string("+02:00\0", 7)),
                                        t.Ascii(0x9291, std::string("50\0", 3))});
  t.SetFirstDirectory(t.AddDirectory({t.Long(0x8769, exif)}));
  OstrelTest::WriteFile(temp / "a.JPG", OstrelPhotoTest::WithExif(OstrelPhotoTest::FakeJpeg(300), t.bytes()));
  OstrelTest::WriteFile(temp / "b.JPG", OstrelPhotoTest::FakeJpeg(300));
  EXPECT_EQ(ReadCaptureTicks(temp / "a.JPG"), kMoment + kTicks / 2);
  EXPECT_EQ(ReadCaptureTicks(temp / "b.JPG"), std::nullopt);
  EXPECT_EQ(ReadCaptureTicks(temp / "missing.JPG"), std::nullopt);
  EXPECT_EQ(ReadCaptureTicks("mtpfile|dev|DCIM/a.JPG"), std::nullopt);
}

}  // namespace
}  // namespace OstrelImport
