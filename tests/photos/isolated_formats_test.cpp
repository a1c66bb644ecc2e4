// Other cameras' raw files and HEIF pictures read in the real sandboxed worker: the picture and
// the Exif values it answers are those the readers give in this process, and a file that would
// keep libexiv2 looping gives nothing and costs nobody else their picture.
#include <gtest/gtest.h>

#include <string>

#include "photos/decode_pool.h"
#include "photos/photo_reader.h"
#include "photos/visual_hash.h"
#include "tests/support/test_support.h"

using namespace OstrelPhotos;

namespace {

std::string Sample(const std::string& name) { return std::string(OSTREL_FORMATS_DIR) + "/" + name; }

DecodeRequest FileRequest(DecodeWant want, const std::string& path) {
  DecodeRequest r;
  r.Want = want;
  r.Source = DecodeSource::RawFile;
  r.Path = path;
  return r;
}

}  // namespace

TEST(IsolatedFormats, WorkerAnswersAsTheReadersDoInProcess) {
  DecodePool pool(OSTREL_DECODER, 2);
  ASSERT_TRUE(pool.Isolated());
  for (const char* name : {"exiv2-Canon-R6-pruned.CR3", "exiv2-Sony.HIF", "exiv2-avif.avif", "exiftool-FujiFilm.raf"}) {
    SCOPED_TRACE(name);
    const std::string path = Sample(name);
    const EmbeddedPreview here = ExtractPhotoPreview(path);
    const PoolAnswer preview = pool.Decode(FileRequest(DecodeWant::PreviewBytes, path), path);
    ASSERT_EQ(preview.Result, DecodeResult::Done);
    EXPECT_EQ(preview.Still, here.bytes);
    EXPECT_EQ(preview.Orientation, here.orientation);

    // The gallery's grouping hash of the same picture.
    const PoolAnswer hash = pool.Decode(FileRequest(DecodeWant::VisualHash, path), path);
    const auto localHash = ComputeFileVisualHash(path, true);
    if (localHash) {
      ASSERT_EQ(hash.Result, DecodeResult::Done);
      EXPECT_EQ(hash.Hash, *localHash);
    }

    const ExifValues local = ReadPhotoExifValues(path);
    const PoolAnswer meta = pool.Decode(FileRequest(DecodeWant::Metadata, path), {});
    ASSERT_EQ(meta.Result, DecodeResult::Done);
    EXPECT_EQ(meta.Metadata.model, local.model);
    EXPECT_EQ(meta.Metadata.dateTimeOriginal, local.dateTimeOriginal);
    EXPECT_EQ(meta.Metadata.serial, local.serial);
    EXPECT_EQ(meta.Metadata.iso, local.iso);
    EXPECT_EQ(meta.Metadata.exposureDen, local.exposureDen);
    EXPECT_EQ(meta.Metadata.orientation, local.orientation);
  }
  // Not a picture at all: nothing, and the worker stays for the next file.
  const PoolAnswer none =
      pool.Decode(FileRequest(DecodeWant::PreviewBytes, Sample("damaged-quicktime-loop.cr3")), "loop");
  EXPECT_EQ(none.Result, DecodeResult::NoPicture);
  EXPECT_EQ(pool.Decode(FileRequest(DecodeWant::PreviewBytes, Sample("exiv2-Sony.HIF")), "x").Result,
            DecodeResult::Done);
}

TEST(IsolatedFormats, ExifValuesCrossIntactAndDamagedOnesAreRefused) {
  ExifValues v;
  v.make = "Canon";
  v.model = std::string(200, 'm');
  v.serial = "093022004357";
  v.dateTimeOriginal = "2021:05:12 12:21:21";
  v.iso = 100;
  v.exposureNum = 1;
  v.exposureDen = 4;
  v.fNumberNum = 25;
  v.fNumberDen = 1;
  v.focalNum = 200;
  v.focalDen = 1;
  v.orientation = 6;
  const std::vector<uint8_t> bytes = EncodeExifValues(v);
  ExifValues back;
  ASSERT_TRUE(DecodeExifValues(bytes.data(), bytes.size(), back));
  EXPECT_EQ(back.make, v.make);
  EXPECT_EQ(back.model, v.model);
  EXPECT_EQ(back.dateTimeOriginal, v.dateTimeOriginal);
  EXPECT_EQ(back.exposureDen, 4u);
  EXPECT_EQ(back.orientation, 6);
  // Cut short, one byte too many, a text claiming more than the limit, an orientation above 8.
  EXPECT_FALSE(DecodeExifValues(bytes.data(), bytes.size() - 1, back));
  std::vector<uint8_t> longer = bytes;
  longer.push_back(0);
  EXPECT_FALSE(DecodeExifValues(longer.data(), longer.size(), back));
  std::vector<uint8_t> huge = bytes;
  huge[0] = huge[1] = huge[2] = huge[3] = 0xFF;
  EXPECT_FALSE(DecodeExifValues(huge.data(), huge.size(), back));
  std::vector<uint8_t> turned = bytes;
  turned[turned.size() - 4] = 9;
  EXPECT_FALSE(DecodeExifValues(turned.data(), turned.size(), back));
}

// A HEIF whose overlay canvas would take libheif gigabytes is refused by the worker's own bound,
// not by the kernel's limit: the worker answers "cannot be shown" and stays, for the picture and
// the preview alike, and the window's in-process fallback answers the same.
TEST(IsolatedFormats, AHeifOverTheBoundCannotBeShownAndCostsNoWorker) {
  const std::string bomb = std::string(OSTREL_HOSTILE_DIR) + "/heif-decoder-memory.heic";
  DecodePool pool(OSTREL_DECODER, 1);
  ASSERT_TRUE(pool.Isolated());
  DecodeRequest picture = FileRequest(DecodeWant::Picture, bomb);
  picture.MaxWidth = 148;
  EXPECT_EQ(pool.Decode(picture, {}).Result, DecodeResult::CannotShow);
  EXPECT_EQ(pool.Decode(FileRequest(DecodeWant::PreviewBytes, bomb), {}).Result, DecodeResult::CannotShow);
  EXPECT_EQ(pool.WorkersStarted(), 1);
  EXPECT_EQ(pool.Decode(FileRequest(DecodeWant::PreviewBytes, Sample("exiv2-Stonehenge.heic")), {}).Result,
            DecodeResult::Done);
  EXPECT_EQ(pool.WorkersStarted(), 1);

  DecodePool inProcess("", 1);
  ASSERT_FALSE(inProcess.Isolated());
  EXPECT_EQ(inProcess.Decode(picture, {}).Result, DecodeResult::CannotShow);
}
