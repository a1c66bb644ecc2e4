/*
 * Plants and reads back entries of a shared thumbnail cache whose root is passed into each call.
 * The first test puts ready-made PNGs in the size folders and looks them up at several widths. The
 * second lets WriteLargeThumbnail fill the cache and reads the result through
 * FindCachedPhotoThumbnail, so writer and reader must agree on entry name, URI and modification
 * time.
 */
#include "photos/shared_thumbnails.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "photos/png_decode.h"
#include "photos/video_still.h"
#include "tests/photos/photo_fixtures.h"
#include "tests/support/test_support.h"

namespace {

using namespace OstrelPhotos;
using OstrelTest::TempDir;
using OstrelTest::WriteFile;

// The side is the width and the height is three quarters of it, so 128 gives 128 by 96. The two
// text entries are what a lookup compares with the photo.
std::string Png(uint32_t side, const std::string& uri, const std::string& mtime) {
  return OstrelPhotoTest::EncodePng(side, side * 3 / 4, [](uint32_t x, uint32_t) {
    return OstrelPhotoTest::Rgb{static_cast<uint8_t>(x), 10, 10};
  }, 2, {{"Thumb::URI", uri}, {"Thumb::MTime", mtime}});
}

// Zero stands for a missing thumbnail or an unreadable header, so a failed lookup shows up as a
// wrong width.
uint32_t WidthOf(const std::vector<uint8_t>& png) {
  const auto size = PngHeaderSize(png.data(), png.size());
  return size ? size->width : 0;
}

// An entry counts only with the file's own URI and modification time, and the size class that
// covers the width is taken before the others.
TEST(SharedThumbnails, OnlyAMatchingEntryOfTheRightSizeIsRead) {
  TempDir dir;
  const std::string photo = dir / "card/DSC_0001.JPG";
  WriteFile(photo, "bytes");
  const std::string cache = dir / "cache";
  const std::string name = ThumbnailCacheName(photo);
  const std::string uri = FileUri(photo);
  WriteFile(cache + "/normal/" + name, Png(128, uri, "1700000000"));
  WriteFile(cache + "/large/" + name, Png(256, uri, "1700000000"));
  WriteFile(cache + "/x-large/" + name, Png(512, uri, "1700000000"));
  EXPECT_EQ(WidthOf(FindCachedPhotoThumbnail(photo, 1700000000, 108, cache)), 128u);
  EXPECT_EQ(WidthOf(FindCachedPhotoThumbnail(photo, 1700000000, 148, cache)), 256u);
  EXPECT_EQ(WidthOf(FindCachedPhotoThumbnail(photo, 1700000000, 296, cache)), 512u);
  // Wider than any entry here, so the largest one is returned rather than nothing.
  EXPECT_EQ(WidthOf(FindCachedPhotoThumbnail(photo, 1700000000, 900, cache)), 512u);
  EXPECT_TRUE(FindCachedPhotoThumbnail(photo, 1700000001, 108, cache).empty()) << "another mtime";

  // A large entry of another file (say, one moved here) and a missing normal one: the next class.
  WriteFile(cache + "/large/" + name, Png(256, FileUri(dir / "elsewhere.JPG"), "1700000000"));
  ::unlink((cache + "/x-large/" + name).c_str());
  // The fallback may be narrower than asked: 128 for a request of 148.
  EXPECT_EQ(WidthOf(FindCachedPhotoThumbnail(photo, 1700000000, 148, cache)), 128u);
  EXPECT_TRUE(FindCachedPhotoThumbnail("relative/path.jpg", 1700000000, 148, cache).empty());
}

// A written thumbnail is a private, complete PNG that the convention's reader finds, and
// leaves no temporary behind.
TEST(SharedThumbnails, WrittenLargeThumbnailIsFoundAndPrivate) {
  TempDir dir;
  const std::string photo = dir / "dest/DSC_0002.NEF";
  WriteFile(photo, "raw bytes");
  const std::string cache = dir / "home/.cache/thumbnails";
  // Only the home folder is made here; the cache folders below it are left to the writer.
  OstrelTest::MakeDirs(dir / "home");
  BgraImage picture;
  picture.width = 640;
  picture.height = 424;
  picture.pixels.assign(640 * 424 * 4, 200);
  // The 9 is the length of "raw bytes", stored as Thumb::Size.
  ASSERT_TRUE(WriteLargeThumbnail(photo, 1700000123, 9, picture, cache));
  const std::vector<uint8_t> png = FindCachedPhotoThumbnail(photo, 1700000123, 256, cache);
  ASSERT_FALSE(png.empty());
  EXPECT_EQ(PngTextValue(png, "Thumb::Size"), "9");
  const DecodeOutcome decoded = DecodePngBounded(png.data(), png.size(), 0);
  ASSERT_EQ(decoded.status, DecodeStatus::Decoded);
  EXPECT_EQ(decoded.image.width, 256u);
  // 640 shrinks to 256, a factor of 0.4; 424 becomes 169.6 and the fraction is dropped.
  EXPECT_EQ(decoded.image.height, 169u);
  struct stat info {};
  ASSERT_EQ(::stat((cache + "/large/" + ThumbnailCacheName(photo)).c_str(), &info), 0);
  // The mask strips the file type bits from the mode.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat((cache + "/large").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  EXPECT_EQ(OstrelTest::ListNames(cache + "/large"), std::vector<std::string>{ThumbnailCacheName(photo)});
}

}  // namespace
