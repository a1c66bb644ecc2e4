// Video stills: the shared thumbnail cache's naming and its modification-time check, and first
// frames of real MP4 and MOV files made with ffmpeg; damaged and empty videos give nothing.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "photos/image_decode.h"
#include "photos/video_still.h"
#include "tests/support/test_support.h"

using namespace OstrelPhotos;
using OstrelTest::MakeDirs;
using OstrelTest::RunProcess;
using OstrelTest::TempDir;
using OstrelTest::WriteFile;

namespace {

// A video whose first half second is red and the rest blue.
std::string MakeVideo(const TempDir& dir, const std::string& name, const std::string& codec) {
  const std::string path = dir / name;
  const auto r = RunProcess({"ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i", "color=c=red:s=320x180:d=0.5:r=10",
                             "-f", "lavfi", "-i", "color=c=blue:s=320x180:d=1:r=10", "-filter_complex",
                             "[0][1]concat=n=2:v=1", "-c:v", codec, "-pix_fmt", "yuv420p", path});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  return path;
}

// A PNG-shaped file holding the text chunks a thumbnailer writes (the lookup reads only those).
std::string PngWithText(const std::vector<std::pair<std::string, std::string>>& texts, bool international = false) {
  std::string png("\x89PNG\r\n\x1A\n", 8);
  auto chunk = [&](const std::string& type, const std::string& data) {
    const uint32_t n = static_cast<uint32_t>(data.size());
    png += std::string{char(n >> 24), char(n >> 16), char(n >> 8), char(n)} + type + data + std::string(4, '\0');
  };
  chunk("IHDR", std::string(13, '\0'));
  for (const auto& [key, value] : texts) {
    if (international) {
      // keyword, NUL, compression flag and method, empty language tag and translated keyword.
      chunk("iTXt", key + std::string(5, '\0') + value);
    } else {
      chunk("tEXt", key + std::string("\0", 1) + value);
    }
  }
  chunk("IEND", "");
  return png;
}

int64_t MtimeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(stat(path.c_str(), &st), 0);
  return st.st_mtime;
}

}  // namespace

TEST(VideoStill, SharedCacheNamesFollowTheFileUri) {
  EXPECT_EQ(FileUri("/tmp/x y/\xC3\xA4#%;?[]!$&'()*+,=:@~_.-"),
            "file:///tmp/x%20y/%C3%A4%23%25%3B%3F%5B%5D!$&'()*+,=:@~_.-");
  EXPECT_EQ(ThumbnailCacheName("/home/user/a b.mp4"), "a0fcda27bce110fb058de596afbf5755.png");
  EXPECT_EQ(ThumbnailCacheName("/tmp/clip.mp4"), "c2639840665354a3a1f00a7cd243a44a.png");
  EXPECT_EQ(PngTextValue({}, "Thumb::MTime"), "");
  const std::string png = PngWithText({{"Thumb::URI", "file:///x"}, {"Thumb::MTime", "1700000000"}});
  EXPECT_EQ(PngTextValue({png.begin(), png.end()}, "Thumb::MTime"), "1700000000");
  const std::string itxt = PngWithText({{"Thumb::MTime", "42"}}, true);
  EXPECT_EQ(PngTextValue({itxt.begin(), itxt.end()}, "Thumb::MTime"), "42");
  // A chunk length past the end stops the walk.
  std::string cut = png.substr(0, 40);
  EXPECT_EQ(PngTextValue({cut.begin(), cut.end()}, "Thumb::MTime"), "");
}

TEST(VideoStill, SharedThumbnailIsUsedOnlyWhenItsTimeMatches) {
  TempDir dir;
  const std::string video = MakeVideo(dir, "clip one.mp4", "libx264");
  const std::string cache = dir / "cache/thumbnails";
  const int64_t mtime = MtimeOf(video);
  MakeDirs(cache + "/large");
  MakeDirs(cache + "/x-large");
  const std::string name = ThumbnailCacheName(video);

  // Only a stale large one: not used.
  WriteFile(cache + "/large/" + name, PngWithText({{"Thumb::MTime", std::to_string(mtime - 1)}}));
  EXPECT_TRUE(FindSharedThumbnail(video, mtime, cache).empty());
  // A current large one is used; an x-large one (also current) wins over it.
  const std::string large = PngWithText({{"Thumb::MTime", std::to_string(mtime)}, {"Software", "large"}});
  WriteFile(cache + "/large/" + name, large);
  EXPECT_EQ(FindSharedThumbnail(video, mtime, cache), std::vector<uint8_t>(large.begin(), large.end()));
  const std::string xlarge = PngWithText({{"Thumb::MTime", std::to_string(mtime)}, {"Software", "x-large"}});
  WriteFile(cache + "/x-large/" + name, xlarge);
  EXPECT_EQ(FindSharedThumbnail(video, mtime, cache), std::vector<uint8_t>(xlarge.begin(), xlarge.end()));

  setenv("XDG_CACHE_HOME", (dir / "cache").c_str(), 1);
  const VideoStill still = MakeVideoStill(video);
  EXPECT_EQ(still.Format, StillFormat::Png);
  // The file changes: the thumbnail no longer matches and the first frame is made instead.
  OstrelTest::SetMtime(video, mtime + 5);
  EXPECT_EQ(MakeVideoStill(video).Format, StillFormat::Jpeg);
  unsetenv("XDG_CACHE_HOME");
}

TEST(VideoStill, FirstFrameOfMp4AndMov) {
  TempDir dir;
  setenv("XDG_CACHE_HOME", (dir / "empty-cache").c_str(), 1);
  for (const auto& [name, codec] : {std::pair{"a.mp4", "libx264"}, {"b.MOV", "mpeg4"}}) {
    SCOPED_TRACE(name);
    const std::string video = MakeVideo(dir, name, codec);
    const VideoStill still = MakeVideoStill(video);
    ASSERT_EQ(still.Format, StillFormat::Jpeg);
    const auto image = DecodeJpegForDisplay(still.Bytes.data(), still.Bytes.size(), 1, 0);
    ASSERT_TRUE(image);
    EXPECT_LE(image->width, static_cast<uint32_t>(kVideoStillSize));
    EXPECT_NEAR(static_cast<double>(image->width) / image->height, 16.0 / 9.0, 0.05);
    const uint8_t* centre = image->pixels.data() + (image->height / 2 * image->width + image->width / 2) * 4;
    EXPECT_GT(centre[2], 180) << "not the first (red) frame";
    EXPECT_LT(centre[0], 80);
  }
  unsetenv("XDG_CACHE_HOME");
}

TEST(VideoStill, EmptyDamagedAndMissingVideosGiveNothing) {
  TempDir dir;
  WriteFile(dir / "empty.mp4", "");
  WriteFile(dir / "noise.mov", OstrelTest::RandomBytes(200000, 3));
  const std::string good = MakeVideo(dir, "cut.mp4", "libx264");
  const std::string bytes = OstrelTest::ReadFile(good);
  WriteFile(dir / "cut.mp4", bytes.substr(0, 64));
  for (const char* name : {"empty.mp4", "noise.mov", "cut.mp4", "missing.mp4"}) {
    SCOPED_TRACE(name);
    const VideoStill still = MakeVideoStill(dir / name);
    EXPECT_EQ(still.Format, StillFormat::None);
    EXPECT_TRUE(still.Bytes.empty());
  }
}
