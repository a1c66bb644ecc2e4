// The tile image loader on real files: at most four loads at once however fast the requests
// come, results only for the current thumbnail epoch, raw tiles from the cached embedded preview,
// video stills made once per path, bad files left as placeholders, and a camera's files through
// the portable cache.
#include <QImage>
#include <map>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "photos/png_decode.h"
#include "photos/shared_thumbnails.h"
#include "photos/ui/copy_thumbnails.h"
#include "photos/ui/display_image.h"
#include "photos/video_still.h"
#include "photos/ui/tile_image_loader.h"
#include "picture_test_support.h"
#include "sources/portable_cache.h"
#include "sources/portable_device.h"
#include "sources/portable_device_list.h"
#include "sources/portable_session.h"

using namespace OstrelImport;
using namespace OstrelPictureTest;
using OstrelPhotos::FileKind;
using OstrelPhotos::PhotoItem;
using OstrelTest::TempDir;
using OstrelTest::WriteFile;

namespace {

// Holds the latest picture for one path: another delivery overwrites Epoch and Image, while Count
// goes on rising until got is cleared.
struct Delivered {
  uint32_t Epoch = 0;
  QImage Image;
  int Count = 0;
};

// A loader as the window builds it, with every delivered picture recorded by path.
struct Rig {
  // Declared before the caches and the loader because their initialisers take it. Copies share one
  // count, so advancing this one is seen by everything built from it.
  SharedCounter epoch;
  std::shared_ptr<OstrelPhotos::RawPreviewCache> raws = std::make_shared<OstrelPhotos::RawPreviewCache>(epoch);
  std::shared_ptr<OstrelPhotos::VideoStillCache> stills = std::make_shared<OstrelPhotos::VideoStillCache>(epoch);
  std::unique_ptr<TileImageLoader> loader;
  // Keyed by full path and not by width, so a 148 tile replaces the 108 tile of the same file.
  // Tests clear it between requests to tell a new delivery from an old one.
  std::map<std::string, Delivered> got;

  std::shared_ptr<WindowContext> context = std::make_shared<WindowContext>();

  Rig() {
    context->ThumbnailEpoch = epoch;
    loader = std::make_unique<TileImageLoader>(TileImageLoaderHost{context, raws, stills}, nullptr);
    QObject::connect(loader.get(), &TileImageLoader::TileImageReady,
                     [this](const std::string& path, uint32_t e, const QImage& image) {
                       Delivered& d = got[path];
                       d.Epoch = e;
                       d.Image = image;
                       ++d.Count;
                     });
  }
  void Request(const std::vector<PhotoItem>& items, int width = 108) {
    std::vector<TileLoadRequest> requests;
    for (const auto& item : items) requests.push_back({item, width});
    loader->RequestTileImages(requests, epoch.Current());
  }
  bool Settle() { return WaitFor([this] { return loader->Idle(); }); }
};

// The list comes from a scan of the folder, not from the names written here, so photos already in
// dir would be returned too. Call it before adding other files.
std::vector<PhotoItem> MakeJpegs(const TempDir& dir, int n, uint32_t w = 640, uint32_t h = 480) {
  const std::string jpeg = Quadrants(w, h);
  for (int i = 0; i < n; ++i) WriteFile(dir / ("IMG_" + std::to_string(1000 + i) + ".JPG"), jpeg);
  return OstrelPhotos::ScanLocalFolder(dir.path(), {}).Items;
}

}  // namespace

TEST(TileImageLoader, NeverMoreThanFourLoadsAtOnce) {
  TempDir dir;
  const std::vector<PhotoItem> items = MakeJpegs(dir, 20);
  Rig rig;
  Latch latch;
  // Each load blocks here on its background thread, so the number held by the latch is the number
  // really running. The test thread stays free to run the event loop.
  rig.loader->BeforeLoad = [&](const std::string&) { latch.Pass(); };
  rig.Request(items);
  ASSERT_TRUE(WaitFor([&] { return latch.Waiting() == kMaxTileLoads; }));
  QThread::msleep(50);  // a fifth would have arrived by now
  EXPECT_EQ(latch.Waiting(), kMaxTileLoads);
  EXPECT_EQ(rig.loader->LoadsInFlight(), kMaxTileLoads);
  // With 20 items and four held by the latch, 16 must still be queued.
  EXPECT_EQ(rig.loader->Pending(), items.size() - kMaxTileLoads);
  latch.Open();
  ASSERT_TRUE(rig.Settle());
  EXPECT_EQ(rig.got.size(), items.size());
  EXPECT_EQ(rig.loader->PeakRunningLoads(), kMaxTileLoads);
  for (const auto& [path, d] : rig.got) {
    EXPECT_EQ(d.Image.size(), QSize(108, 81)) << path;  // tile width, proportional height
    EXPECT_EQ(ColourAt(d.Image, 0.2, 0.2), 'R');
  }
}

TEST(TileImageLoader, FastScrollingSupersedesPendingRequestsAndKeepsTheBound) {
  TempDir dir;
  const std::vector<PhotoItem> items = MakeJpegs(dir, 120, 1200, 800);
  Rig rig;
  // The delay makes loads slower than the scroll loop below, so a backlog builds up that later
  // requests can supersede.
  rig.loader->BeforeLoad = [](const std::string&) { QThread::msleep(3); };
  // Each scroll stop asks for its visible range and 4 tiles around it; the next one supersedes it.
  for (size_t first = 0; first + 32 <= items.size(); first += 8) {
    // The range start runs 0, 8, ... 88, which gives 12 requests of 32 tiles. Neighbouring ranges
    // share 24 tiles, and the last one ends exactly at item 120.
    rig.Request({items.begin() + static_cast<long>(first), items.begin() + static_cast<long>(first + 32)});
    QCoreApplication::processEvents();
  }
  ASSERT_TRUE(rig.Settle());
  EXPECT_LE(rig.loader->PeakRunningLoads(), kMaxTileLoads);
  EXPECT_EQ(rig.loader->LoadsInFlight(), 0);
  // The ranges together cover all 120 items, so a loader that dropped nothing would start 120
  // loads. Any smaller count shows that queued tiles were superseded.
  EXPECT_LT(rig.loader->LoadsStarted(), static_cast<int>(items.size()))
      << "tiles scrolled past were still loaded";
  // The last range is complete.
  for (size_t i = items.size() - 32; i < items.size(); ++i) EXPECT_EQ(rig.got.count(items[i].Path), 1u) << i;
  // Asking for tiles already loading or queued does not load them twice.
  const int before = rig.loader->LoadsStarted();
  // Three requests for two paths give two loads. Tiles finished during the scroll count again,
  // because duplicates are merged only while a load is queued or running.
  rig.Request({items[0], items[0], items[1]});
  ASSERT_TRUE(rig.Settle());
  EXPECT_EQ(rig.loader->LoadsStarted(), before + 2);
}

TEST(TileImageLoader, ClearingDuringLoadsLeavesNoOldPictureInTheNewGallery) {
  TempDir oldCard, newCard;
  std::vector<PhotoItem> old = MakeJpegs(oldCard, 6);
  WriteFile(oldCard / "DSC_0001.NEF", OstrelPhotoTest::MakeNefWithPreview(Quadrants(800, 533)));
  old.push_back(ItemOf(oldCard / "DSC_0001.NEF"));
  const std::vector<PhotoItem> fresh = MakeJpegs(newCard, 3, 320, 240);

  Rig rig;
  Latch latch;
  rig.loader->BeforeLoad = [&](const std::string&) { latch.Pass(); };
  rig.Request(old);
  // Four of the seven old tiles are now in the middle of loading and three are queued, so the
  // clear below has to deal with both kinds.
  ASSERT_TRUE(WaitFor([&] { return latch.Waiting() == kMaxTileLoads; }));
  // A new source is chosen: the window advances the epoch, the gallery clears the loader.
  rig.epoch.Advance();
  // The epoch is advanced first, so an old load that ends around the clear already carries an
  // outdated epoch.
  rig.loader->Clear();
  // Requested before the latch opens, so the old loads finish after the new gallery has asked for
  // its tiles. This is the order in which a late result could be mistaken for a new one.
  rig.Request(fresh);
  latch.Open();
  ASSERT_TRUE(rig.Settle());
  EXPECT_EQ(rig.got.size(), fresh.size());
  for (const auto& item : fresh) {
    ASSERT_EQ(rig.got.count(item.Path), 1u);
    EXPECT_EQ(rig.got[item.Path].Epoch, rig.epoch.Current());
    EXPECT_EQ(rig.got[item.Path].Image.width(), 108);
  }
  // Both folders contain names such as IMG_1000.JPG. The full path keeps them apart, so an old
  // picture cannot pass as a new one here.
  for (const auto& item : old) EXPECT_EQ(rig.got.count(item.Path), 0u) << item.Path;
  EXPECT_EQ(rig.raws->Count(), 0u) << "an old gallery's preview was cached";
}

TEST(TileImageLoader, RawTilesComeFromTheCachedPreviewAndAReplacedRawGetsItsNewOne) {
  TempDir dir;
  const std::string path = dir / "DSC_0002.NEF";
  WriteFile(path, OstrelPhotoTest::MakeNefWithPreview(Quadrants(1620, 1080), 6));
  const PhotoItem item = ItemOf(path);
  Rig rig;
  rig.Request({item});
  ASSERT_TRUE(rig.Settle());
  ASSERT_EQ(rig.got.count(path), 1u);
  const QImage first = rig.got[path].Image;
  EXPECT_EQ(first.size(), QSize(72, 108));  // 108 wide as stored, then turned upright
  EXPECT_EQ(ColourAt(first, 0.8, 0.2), 'R');  // the stored top-left is now top-right
  // Orientation 6 turns the picture a quarter clockwise, which brings the stored bottom-left,
  // blue, to the top-left.
  EXPECT_EQ(ColourAt(first, 0.2, 0.2), 'B');

  // A grid tile of the same file: the preview comes from memory (the file is gone).
  ASSERT_EQ(::unlink(path.c_str()), 0);
  rig.got.clear();
  rig.Request({item}, 148);
  ASSERT_TRUE(rig.Settle());
  ASSERT_EQ(rig.got.count(path), 1u);
  EXPECT_EQ(rig.got[path].Image.size(), QSize(98, 148));  // 1080 · 148 / 1620, truncated

  // Another file under the same name: its own preview.
  WriteFile(path, OstrelPhotoTest::MakeNefWithPreview(Quadrants(400, 300), 1, 9000));
  // Scanned again because the request carries the item's size and time, and those tell the cache
  // that this is another file. The old item would still match the cached preview.
  const PhotoItem replaced = ItemOf(path);
  // The size has to differ, since two writes close together may get the same modification time.
  ASSERT_NE(replaced.Size, item.Size);
  rig.got.clear();
  rig.Request({replaced});
  ASSERT_TRUE(rig.Settle());
  ASSERT_EQ(rig.got.count(path), 1u);
  EXPECT_EQ(rig.got[path].Image.size(), QSize(108, 81));
  EXPECT_EQ(ColourAt(rig.got[path].Image, 0.2, 0.2), 'R');
}

// Other cameras' raw files and phones' HEIF pictures get their tiles through the same cached
// preview path: a CR3's embedded JPEG, a HEIF's decoded thumbnail, an AVIF's decoded picture.
TEST(TileImageLoader, CanonRawAndHeifTilesComeFromTheirPictures) {
  TempDir dir;
  const std::string formats = OSTREL_FORMATS_DIR;
  const std::pair<std::string, QSize> cases[] = {
      {"IMG_0001.CR3", QSize(108, 72)},  // 1620 x 1080
      {"DSC00002.HIF", QSize(108, 72)},  // 1616 x 1080
      {"IMG_0003.AVIF", QSize()},
  };
  WriteFile(dir / "IMG_0001.CR3", OstrelTest::ReadFile(formats + "/exiv2-Canon-R6-pruned.CR3"));
  WriteFile(dir / "DSC00002.HIF", OstrelTest::ReadFile(formats + "/exiv2-Sony.HIF"));
  WriteFile(dir / "IMG_0003.AVIF", OstrelTest::ReadFile(formats + "/exiv2-avif.avif"));
  const std::vector<PhotoItem> items = OstrelPhotos::ScanLocalFolder(dir.path(), {}).Items;
  ASSERT_EQ(items.size(), 3u);
  Rig rig;
  rig.Request(items);
  ASSERT_TRUE(rig.Settle());
  for (const auto& [name, size] : cases) {
    const std::string path = dir / name;
    ASSERT_EQ(rig.got.count(path), 1u) << name;
    const QImage image = rig.got[path].Image;
    EXPECT_EQ(image.width(), 108) << name;
    if (size.isValid()) {
      EXPECT_EQ(image.size(), size) << name;
    }
    EXPECT_TRUE(rig.raws->Contains(path)) << name;
  }
}

TEST(TileImageLoader, AVideoStillIsMadeOncePerPathAndAFailedOneKeepsThePlaceholderUntilCleared) {
  TempDir dir;
  MakeVideo(dir / "CLIP.MP4");
  MakeVideo(dir / "CLIP2.MOV", "mpeg4");
  WriteFile(dir / "EMPTY.MP4", "");
  const PhotoItem clip = ItemOf(dir / "CLIP.MP4"), mov = ItemOf(dir / "CLIP2.MOV"), empty = ItemOf(dir / "EMPTY.MP4");

  Rig rig;
  // Filmstrip and grid tiles of the same videos, asked for several times.
  for (int round = 0; round < 3; ++round) {
    for (int width : {108, 148}) {
      for (const auto& item : {clip, mov, empty}) {
        // Three rounds, two widths and three files make 18 separate calls, yet only three still
        // loads may start, one per path.
        rig.loader->RequestTileImages({{item, width}}, rig.epoch.Current());
      }
    }
  }
  ASSERT_TRUE(rig.Settle());
  // Checks both conditions in the same pass, so the counts below are read when neither a still
  // load nor a tile load is running.
  ASSERT_TRUE(WaitFor([&] { return rig.loader->VideoLoadsInFlight() == 0 && rig.loader->Idle(); }));
  EXPECT_EQ(rig.loader->StillLoadsStarted(), 3);
  ASSERT_EQ(rig.got.count(clip.Path), 1u);
  ASSERT_EQ(rig.got.count(mov.Path), 1u);
  // The clip is red for its first half second, five frames at 10 per second, and blue afterwards.
  // Red therefore places the still in that opening part.
  EXPECT_EQ(ColourAt(rig.got[clip.Path].Image, 0.5, 0.5), 'R') << "not the first frame";
  EXPECT_EQ(rig.got.count(empty.Path), 0u);
  EXPECT_TRUE(rig.stills->HasFailureMark(empty.Path));

  // Asked again: answered from the cache, the broken one not tried again.
  rig.got.clear();
  rig.Request({clip, empty}, 148);
  ASSERT_TRUE(rig.Settle());
  EXPECT_EQ(rig.loader->StillLoadsStarted(), 3);
  ASSERT_EQ(rig.got.count(clip.Path), 1u);
  EXPECT_EQ(rig.got[clip.Path].Image.width(), 148);
  EXPECT_EQ(rig.got.count(empty.Path), 0u);

  // A new gallery tries again.
  rig.epoch.Advance();
  // The test never clears the still cache itself, so the failure mark has to disappear through the
  // new epoch and this call. The fourth still load below proves that it did.
  rig.loader->Clear();
  rig.Request({empty});
  ASSERT_TRUE(WaitFor([&] { return rig.loader->VideoLoadsInFlight() == 0 && rig.loader->Idle(); }));
  EXPECT_EQ(rig.loader->StillLoadsStarted(), 4);
}

// Damaged files and files over the decoders' bounds get the "cannot be shown" picture; a raw file
// without a preview and a file gone meanwhile keep the placeholder.
TEST(TileImageLoader, BadFilesAreMarkedOrKeepThePlaceholderAndNothingStaysInFlight) {
  TempDir dir;
  const std::string good = Quadrants(640, 480);
  WriteFile(dir / "TRUNCATED.JPG", good.substr(0, good.size() / 2));
  std::string badPreview = Quadrants(800, 600);
  for (size_t i = 400; i + 2 < badPreview.size(); i += 2) badPreview[i] = static_cast<char>(0xFF);
  badPreview.replace(badPreview.size() / 2, 64, std::string(64, '\0'));
  WriteFile(dir / "CORRUPT.NEF", OstrelPhotoTest::MakeNefWithPreview(badPreview.substr(0, badPreview.size() / 3) +
                                                                      std::string("\xFF\xD9", 2)));
  WriteFile(dir / "NOPREVIEW.NEF", OstrelPhotoTest::MakeNefWithPreview(""));
  std::string huge = OstrelPhotoTest::EncodeJpeg(64, 64, [](uint32_t, uint32_t) { return OstrelPhotoTest::Rgb{1, 2, 3}; });
  const size_t sof = huge.find("\xFF\xC0");
  huge[sof + 7] = static_cast<char>(0xEA);  // 60,000 wide
  huge[sof + 8] = static_cast<char>(0x61);
  WriteFile(dir / "WIDE.JPG", huge);
  WriteFile(dir / "THIN.JPG", OstrelPhotoTest::EncodeJpeg(100, 1, [](uint32_t x, uint32_t) {
              return OstrelPhotoTest::Rgb{static_cast<uint8_t>(x), 0, 0};
            }));
  WriteFile(dir / "DELETED.JPG", good);
  WriteFile(dir / "NOISE.JPG", OstrelTest::RandomBytes(40000, 7));
  const std::vector<PhotoItem> items = OstrelPhotos::ScanLocalFolder(dir.path(), {}).Items;
  ASSERT_EQ(items.size(), 7u);

  Rig rig;
  rig.loader->BeforeLoad = [&](const std::string& path) {
    if (path == dir / "DELETED.JPG") ::unlink(path.c_str());  // deleted while its tile loads
  };
  rig.Request(items);
  ASSERT_TRUE(rig.Settle());
  EXPECT_EQ(rig.loader->LoadsInFlight(), 0);
  EXPECT_EQ(rig.loader->Pending(), 0u);
  ASSERT_EQ(rig.got.size(), 5u);
  EXPECT_EQ(rig.got[dir / "THIN.JPG"].Image.size(), QSize(100, 1));
  const QImage mark = CannotShowImage(108);
  for (const char* name : {"TRUNCATED.JPG", "CORRUPT.NEF", "WIDE.JPG", "NOISE.JPG"}) {
    EXPECT_EQ(rig.got[dir / name].Image, mark) << name;
  }
  EXPECT_EQ(rig.got.count(dir / "NOPREVIEW.NEF"), 0u);
  EXPECT_EQ(rig.got.count(dir / "DELETED.JPG"), 0u);
  // The loader still works afterwards.
  WriteFile(dir / "LATE.JPG", good);
  rig.Request({ItemOf(dir / "LATE.JPG")});
  ASSERT_TRUE(rig.Settle());
  EXPECT_EQ(rig.got.count(dir / "LATE.JPG"), 1u);
}

TEST(TileImageLoader, ACamerasFilesGetTheSameTiles) {
  TempDir card;
  OstrelTest::MakeDirs(card / "DCIM/100NIKON");
  WriteFile(card / "DCIM/100NIKON/DSC_0001.JPG", Quadrants(640, 480));
  WriteFile(card / "DCIM/100NIKON/DSC_0002.NEF", OstrelPhotoTest::MakeNefWithPreview(Quadrants(1620, 1080), 1));
  MakeVideo(card / "DCIM/100NIKON/DSC_0003.MOV", "mpeg4");
  // Detection is switched off so that a device attached to the machine cannot add to the single
  // one expected below.
  SetPortableAutoDetection(false);
  SetExplicitPortableDevices({{"Directory Browse", "disk:" + card.path()}});
  FolderCacheClear();
  const auto devices = EnumeratePortableDevices();
  ASSERT_EQ(devices.size(), 1u);
  const auto scan = ScanPortableFolder(devices[0].Path, {});
  ASSERT_EQ(scan.Items.size(), 3u);

  Rig rig;
  rig.Request(scan.Items);
  // Also waits for the three pictures themselves, because being idle does not show that the
  // video's still was delivered.
  ASSERT_TRUE(WaitFor([&] { return rig.got.size() == 3 && rig.loader->Idle(); }));
  for (const auto& item : scan.Items) {
    ASSERT_EQ(rig.got.count(item.Path), 1u) << item.Path;
    EXPECT_EQ(rig.got[item.Path].Image.width(), 108);
    EXPECT_EQ(ColourAt(rig.got[item.Path].Image, 0.2, 0.2), 'R') << item.Name;
  }
  // Every lease was given back; the card was only read.
  for (const auto& item : scan.Items) {
    // Resolving takes a lease of its own, so a count of 1 is this one alone. A count of 2 would
    // mean that a tile load had not given its lease back.
    LocalFileLease lease = ResolveLocalPath(item);
    ASSERT_TRUE(lease.Available);
    EXPECT_EQ(PortableCache::Instance().LeaseCountOf(lease.LocalPath), 1) << "a load kept its lease";
  }
  EXPECT_EQ(OstrelTest::ListNames(card / "DCIM/100NIKON").size(), 3u);
  // The device list is shared by the whole process, so it is emptied for the tests that run later.
  SetExplicitPortableDevices({});
}

namespace {

// A camera JPEG: 1200 x 800 quadrants with an all-green 160 x 106 Exif thumbnail, so a tile
// tells which of the two it came from.
std::string CameraJpeg() {
  const std::string thumbnail =
      OstrelPhotoTest::EncodeJpeg(160, 106, [](uint32_t, uint32_t) { return OstrelPhotoTest::Rgb{20, 200, 20}; });
  OstrelPhotoTest::TiffBuilder t(false);
  const uint32_t at = t.Append(thumbnail);
  const uint32_t ifd1 = t.AddDirectory({t.Short(0x0103, 6), t.Long(0x0201, at),
                                        t.Long(0x0202, static_cast<uint32_t>(thumbnail.size()))});
  t.SetFirstDirectory(t.AddDirectory({t.Short(0x0112, 1)}, ifd1));
  return OstrelPhotoTest::WithExif(Quadrants(1200, 800), t.bytes());
}

}  // namespace

// The first picture is the embedded thumbnail when it covers the tile; a tile larger than it
// (a 148 tile at a pixel ratio of 2) shows it at once, marked soft, and then its sharp picture.
TEST(TileImageLoader, EmbeddedThumbnailFirstAndSharpOnlyWhereItIsTooSmall) {
  TempDir dir;
  WriteFile(dir / "IMG_0001.JPG", CameraJpeg());
  WriteFile(dir / "IMG_0002.JPG", CameraJpeg());
  const PhotoItem small = ItemOf(dir / "IMG_0001.JPG");
  const PhotoItem large = ItemOf(dir / "IMG_0002.JPG");
  Rig rig;
  std::vector<std::string> soft;
  QObject::connect(rig.loader.get(), &TileImageLoader::TileImageReady,
                   [&](const std::string& path, uint32_t, const QImage& image) {
                     if (!image.text(QLatin1String(kSoftTileImageKey)).isEmpty()) soft.push_back(path);
                   });
  rig.Request({small}, 108);
  ASSERT_TRUE(rig.Settle());
  ASSERT_EQ(rig.got[small.Path].Count, 1);
  EXPECT_EQ(rig.got[small.Path].Image.size(), QSize(108, 71));
  EXPECT_EQ(ColourAt(rig.got[small.Path].Image, 0.2, 0.2), 'G');  // the thumbnail's
  EXPECT_EQ(rig.loader->SharpLoadsStarted(), 0);

  rig.Request({large}, 296);
  ASSERT_TRUE(rig.Settle());
  EXPECT_EQ(soft, std::vector<std::string>{large.Path});
  ASSERT_EQ(rig.got[large.Path].Count, 2);  // soft, then sharp
  EXPECT_EQ(rig.got[large.Path].Image.size(), QSize(296, 197));
  EXPECT_EQ(ColourAt(rig.got[large.Path].Image, 0.2, 0.2), 'R');  // the file's own picture
  EXPECT_TRUE(rig.got[large.Path].Image.text(QLatin1String(kSoftTileImageKey)).isEmpty());
  EXPECT_EQ(rig.loader->SharpLoadsStarted(), 1);
}

// Scrolling on drops the sharp load with everything pending; the gallery asks again for a soft
// tile still in sight, and that request goes straight to the sharp picture.
TEST(TileImageLoader, ASoftTileAskedForAgainLoadsSharp) {
  TempDir dir;
  WriteFile(dir / "IMG_0001.JPG", CameraJpeg());
  const PhotoItem item = ItemOf(dir / "IMG_0001.JPG");
  Rig rig;
  Latch latch;
  int loads = 0;
  rig.loader->BeforeLoad = [&](const std::string&) {
    if (++loads == 2) latch.Pass();  // hold the sharp load until the scroll below
  };
  rig.Request({item}, 296);
  ASSERT_TRUE(WaitFor([&] { return rig.got[item.Path].Count == 1 && latch.Waiting() == 1; }));
  latch.Open();
  ASSERT_TRUE(rig.Settle());
  const int sharpBefore = rig.loader->SharpLoadsStarted();
  EXPECT_EQ(sharpBefore, 1);
  rig.loader->DropPending();
  rig.Request({item}, 296);  // as the gallery would, were the picture still soft
  ASSERT_TRUE(rig.Settle());
  EXPECT_EQ(rig.loader->SharpLoadsStarted(), sharpBefore + 1);
  EXPECT_EQ(rig.got[item.Path].Image.size(), QSize(296, 197));
}

// A file manager's thumbnail of the file (its URI and modification time) comes first; one of
// another time is passed over.
TEST(TileImageLoader, AValidSharedCacheThumbnailComesFirst) {
  TempDir dir;
  WriteFile(dir / "IMG_0001.JPG", CameraJpeg());
  WriteFile(dir / "IMG_0002.JPG", CameraJpeg());
  const PhotoItem cached = ItemOf(dir / "IMG_0001.JPG");
  const PhotoItem stale = ItemOf(dir / "IMG_0002.JPG");
  const std::string cache = OstrelPhotos::ThumbnailCacheFolder();
  ASSERT_FALSE(cache.empty());
  const auto entry = [](const std::string& path, long mtime) {
    return OstrelPhotoTest::EncodePng(256, 170, [](uint32_t, uint32_t) { return OstrelPhotoTest::Rgb{20, 20, 230}; },
                                      2, {{"Thumb::URI", OstrelPhotos::FileUri(path)},
                                          {"Thumb::MTime", std::to_string(mtime)}});
  };
  struct stat info {};
  ASSERT_EQ(::stat(cached.Path.c_str(), &info), 0);
  WriteFile(cache + "/large/" + OstrelPhotos::ThumbnailCacheName(cached.Path), entry(cached.Path, info.st_mtime));
  WriteFile(cache + "/large/" + OstrelPhotos::ThumbnailCacheName(stale.Path), entry(stale.Path, info.st_mtime - 5));
  Rig rig;
  rig.Request({cached, stale}, 148);
  ASSERT_TRUE(rig.Settle());
  EXPECT_EQ(rig.got[cached.Path].Image.size(), QSize(148, 98));
  EXPECT_EQ(ColourAt(rig.got[cached.Path].Image, 0.5, 0.5), 'B');  // the cache's
  EXPECT_EQ(ColourAt(rig.got[stale.Path].Image, 0.2, 0.2), 'G');   // its own Exif thumbnail
}

// After an import the copies get "large" entries a file manager would use; a copy that cannot be
// shown gets none, and nothing is written once told to stop.
TEST(CopyThumbnails, CopiesGetLargeEntriesInTheSharedCache) {
  TempDir dir;
  WriteFile(dir / "IMG_0001.JPG", CameraJpeg());
  WriteFile(dir / "DSC_0001.NEF", OstrelPhotoTest::MakeNefWithPreview(Quadrants(1620, 1080)));
  WriteFile(dir / "BAD.JPG", "\xFF\xD8\xFF not a picture");
  const std::vector<std::string> copies = {dir / "IMG_0001.JPG", dir / "DSC_0001.NEF", dir / "BAD.JPG"};
  std::atomic<bool> stop{false};
  EXPECT_EQ(WriteCopyThumbnails(copies, stop), 0u);
  std::atomic<bool> go{true};
  EXPECT_EQ(WriteCopyThumbnails(copies, go), 2u);
  const std::string cache = OstrelPhotos::ThumbnailCacheFolder();
  for (const std::string& copy : {copies[0], copies[1]}) {
    struct stat info {};
    ASSERT_EQ(::stat(copy.c_str(), &info), 0);
    const std::vector<uint8_t> png = OstrelPhotos::FindCachedPhotoThumbnail(copy, info.st_mtime, 256, cache);
    ASSERT_FALSE(png.empty()) << copy;
    const auto size = OstrelPhotos::PngHeaderSize(png.data(), png.size());
    ASSERT_TRUE(size);
    EXPECT_EQ(size->width, 256u) << copy;
    const QImage image = QImage::fromData(png.data(), static_cast<int>(png.size()));
    EXPECT_EQ(ColourAt(image, 0.2, 0.2), 'R') << copy;  // the picture, not a thumbnail of 160
  }
  EXPECT_TRUE(OstrelPhotos::FindCachedPhotoThumbnail(copies[2], 0, 256, cache).empty());
}
