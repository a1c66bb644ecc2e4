// The large preview on real files: raw previews and JPEGs at full size and upright, late results
// of an earlier focus dropped, a raw without a preview tried again when focused again, zoom by
// double-click centred on the point clicked and Escape back to fitted, and a video played from
// its local copy, whose lease ends with the video preview.
#include <QAudioDevice>
#include <QAudioOutput>
#include <QMediaDevices>
#include <QMediaPlayer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QSignalSpy>
#include <QToolButton>
#include <QVideoWidget>
#include <signal.h>
#include <unistd.h>


#include <atomic>
#include <chrono>
#include <fstream>
#include <future>
#include <memory>
#include <thread>

#include "photos/decode_pool.h"
#include "photos/ui/display_image.h"
#include "photos/ui/preview_controller.h"
#include "photos/ui/preview_pane.h"
#include "picture_test_support.h"
#include "sources/portable_cache.h"
#include "sources/portable_device.h"
#include "sources/portable_device_list.h"
#include "sources/portable_session.h"
#include "tests/photos/photo_fixtures.h"

using namespace OstrelImport;
using namespace OstrelPictureTest;
using OstrelPhotos::PhotoItem;
using OstrelTest::TempDir;
using OstrelTest::WriteFile;

namespace {

// A preview as the window builds it: a pane in a shown window, the window's counters, and the
// gallery's focus (FocusPhoto advances the generation and sets the index before showing).
struct Rig {
  SharedCounter thumbnailEpoch, focusGeneration, videoGeneration;
  std::shared_ptr<OstrelPhotos::RawPreviewCache> raws;
  std::shared_ptr<OstrelPhotos::VideoStillCache> stills =
      std::make_shared<OstrelPhotos::VideoStillCache>(thumbnailEpoch);
  QWidget window;
  PreviewPane* pane = nullptr;
  PreviewController* preview = nullptr;
  std::shared_ptr<OstrelImport::WindowContext> context = std::make_shared<OstrelImport::WindowContext>();

  explicit Rig(OstrelPhotos::RawPreviewCache::Extractor extract = OstrelPhotos::ExtractEmbeddedPreview)
      : raws(std::make_shared<OstrelPhotos::RawPreviewCache>(thumbnailEpoch, std::move(extract))) {
    window.resize(800, 600);
    pane = new PreviewPane(&window);
    pane->setGeometry(0, 0, 800, 600);
    PreviewHost host;
    host.Pane = pane;
    context->FocusGeneration = focusGeneration;
    context->VideoGeneration = videoGeneration;
    context->ApplyingSettings = false;
    host.Context = context;
    host.RawPreviews = raws;
    host.VideoStills = stills;
    preview = new PreviewController(std::move(host), &window);
    window.show();
  }
  void Focus(const PhotoItem& item, int index) {
    preview->SetFocusedIndex(index);
    preview->ShowFocused(item, index, focusGeneration.Advance());
  }
  bool Settle() { return WaitFor([this] { return preview->LoadsInFlight() == 0; }); }
};

}  // namespace

TEST(Preview, RawPreviewShowsUprightAtFullSizeAndWritesItsLine) {
  TempDir dir;
  WriteFile(dir / "DSC_0001.NEF", OstrelPhotoTest::MakeNefWithPreview(Quadrants(1620, 1080), 6));
  Rig rig;
  testing::internal::CaptureStderr();
  rig.Focus(ItemOf(dir / "DSC_0001.NEF"), 0);
  ASSERT_TRUE(rig.Settle());
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(rig.preview->PreviewPixelSize(), QSize(1080, 1620));
  EXPECT_NE(err.find("[Ostrel] FocusPhotoAsync full preview -> 1080x1620\n"), std::string::npos) << err;
  ASSERT_TRUE(rig.pane->HasImage());
  EXPECT_EQ(ColourAt(rig.pane->FullImage(), 0.8, 0.2), 'R');
  // The fitted copy fits the pane: 600 high, proportional width.
  EXPECT_EQ(rig.pane->FittedSize(), QSize(400, 600));
  EXPECT_TRUE(rig.preview->ShowsContent());
  // What reaches the screen is the picture, not the empty background.
  const QImage shot = rig.pane->grab().toImage();
  EXPECT_EQ(ColourAt(shot, 0.5, 0.2), 'R');
  EXPECT_EQ(ColourAt(shot, 0.45, 0.8), 'W');
}

TEST(Preview, JpegAtFullSizeAndALaterFocusWins) {
  TempDir dir;
  WriteFile(dir / "A.JPG", Quadrants(3000, 2000));
  WriteFile(dir / "DSC_0001.NEF", OstrelPhotoTest::MakeNefWithPreview(Quadrants(640, 480), 1));
  WriteFile(dir / "DSC_0002.NEF", OstrelPhotoTest::MakeNefWithPreview(Quadrants(320, 240), 3));
  auto latch = std::make_shared<Latch>();
  Rig rig([latch](const std::string& path) {
    if (path.find("DSC_0001") != std::string::npos) latch->Pass();
    return OstrelPhotos::ExtractEmbeddedPreview(path);
  });
  rig.Focus(ItemOf(dir / "A.JPG"), 0);
  ASSERT_TRUE(rig.Settle());
  EXPECT_EQ(rig.preview->PreviewPixelSize(), QSize(3000, 2000));
  EXPECT_EQ(rig.pane->FittedSize(), QSize(800, 533));

  // The first raw is slow; the user moves on before it is read.
  rig.Focus(ItemOf(dir / "DSC_0001.NEF"), 1);
  EXPECT_FALSE(rig.preview->ShowsContent()) << "the old picture stays while another is focused";
  ASSERT_TRUE(WaitFor([&] { return latch->Waiting() == 1; }));
  rig.Focus(ItemOf(dir / "DSC_0002.NEF"), 2);
  ASSERT_TRUE(WaitFor([&] { return rig.preview->LoadsInFlight() == 1; }));
  EXPECT_EQ(rig.preview->PreviewPixelSize(), QSize(320, 240));
  latch->Open();
  ASSERT_TRUE(rig.Settle());
  EXPECT_EQ(rig.preview->PreviewPixelSize(), QSize(320, 240));
  EXPECT_EQ(ColourAt(rig.pane->FullImage(), 0.2, 0.2), 'W') << "turned by orientation 3";

  // A result whose index is no longer the focused one is dropped too (same generation).
  rig.preview->Clear();
  rig.preview->SetFocusedIndex(5);
  rig.preview->ShowFocused(ItemOf(dir / "A.JPG"), 0, rig.focusGeneration.Current());
  ASSERT_TRUE(rig.Settle());
  EXPECT_FALSE(rig.pane->HasImage());
}

TEST(Preview, ARawWithoutAPreviewIsTriedAgainWhenFocusedAgain) {
  TempDir dir;
  const std::string path = dir / "DSC_0009.NEF";
  WriteFile(path, OstrelPhotoTest::MakeNefWithPreview(""));
  auto reads = std::make_shared<std::atomic<int>>(0);
  Rig rig([reads](const std::string& p) {
    ++*reads;
    return OstrelPhotos::ExtractEmbeddedPreview(p);
  });
  const PhotoItem item = ItemOf(path);
  rig.Focus(item, 0);
  ASSERT_TRUE(rig.Settle());
  EXPECT_FALSE(rig.pane->HasImage());
  EXPECT_FALSE(rig.preview->ShowsContent()) << "the gallery would not ask again";
  EXPECT_TRUE(rig.preview->PreviewPixelSize().isEmpty());
  rig.Focus(item, 0);
  ASSERT_TRUE(rig.Settle());
  EXPECT_EQ(reads->load(), 2);

  // The same version of the file now answers (a failure was never remembered).
  WriteFile(path, OstrelPhotoTest::MakeNefWithPreview(Quadrants(64, 48), 1, 4096 + 2));
  rig.Focus(item, 0);
  ASSERT_TRUE(rig.Settle());
  EXPECT_EQ(rig.preview->PreviewPixelSize(), QSize(64, 48));
}

TEST(Preview, ZoomCentringRule) {
  struct Case {
    QSizeF view, picture;
    QPointF tap, focus;
  };
  const Case cases[] = {
      // A portrait picture fitted into a landscape view: s = 0.4, shown 400 x 600 from x = 200.
      {{800, 600}, {1000, 1500}, {200, 0}, {0, 0}},
      {{800, 600}, {1000, 1500}, {600, 600}, {1, 1}},
      {{800, 600}, {1000, 1500}, {400, 300}, {0.5, 0.5}},
      {{800, 600}, {1000, 1500}, {10, 10}, {0, 10.0 / 600}},   // left of the picture: clamped
      {{800, 600}, {1000, 1500}, {700, 700}, {1, 1}},          // past it: clamped
      {{0, 600}, {1000, 1500}, {10, 10}, {0.5, 0.5}},          // a size that is not positive
      {{800, 600}, {0, 1500}, {10, 10}, {0.5, 0.5}},
  };
  for (const Case& c : cases) {
    const QPointF f = ZoomFocusPoint(c.view, c.picture, c.tap);
    EXPECT_NEAR(f.x(), c.focus.x(), 1e-9) << c.tap.x() << "," << c.tap.y();
    EXPECT_NEAR(f.y(), c.focus.y(), 1e-9) << c.tap.x() << "," << c.tap.y();
  }
  EXPECT_EQ(ZoomScrollPosition({0, 0}, {1000, 1500}, {800, 600}), QPoint(0, 0));
  EXPECT_EQ(ZoomScrollPosition({1, 1}, {1000, 1500}, {800, 600}), QPoint(200, 900));
  EXPECT_EQ(ZoomScrollPosition({0.5, 0.5}, {1000, 1500}, {800, 600}), QPoint(100, 450));
  EXPECT_EQ(ZoomScrollPosition({0.5, 0.5}, {300, 200}, {800, 600}), QPoint(0, 0));
}

TEST(Preview, DoubleClickZoomsAtTheCornerAndEscapeReturns) {
  TempDir dir;
  WriteFile(dir / "PORTRAIT.JPG", Quadrants(1000, 1500));
  Rig rig;
  rig.Focus(ItemOf(dir / "PORTRAIT.JPG"), 0);
  ASSERT_TRUE(rig.Settle());
  ASSERT_EQ(rig.preview->PreviewPixelSize(), QSize(1000, 1500));

  // The top-left corner of the fitted picture (shown 400 x 600 from x = 200).
  QTest::mouseDClick(rig.pane, Qt::LeftButton, Qt::NoModifier, QPoint(201, 1));
  ASSERT_TRUE(rig.pane->IsZoomed());
  QScrollArea* area = rig.pane->ZoomArea();
  ASSERT_TRUE(WaitFor([&] { return area->isVisible() && area->verticalScrollBar()->maximum() > 0; }));
  QCoreApplication::processEvents();
  EXPECT_EQ(area->horizontalScrollBar()->value(), 0);
  EXPECT_EQ(area->verticalScrollBar()->value(), 0);
  // One picture pixel per view pixel: the visible corner is the picture's own top-left.
  const QImage shot = area->viewport()->grab().toImage();
  EXPECT_EQ(shot.width(), area->viewport()->width());
  EXPECT_EQ(ColourAt(shot, 0.1, 0.1), 'R');
  EXPECT_EQ(area->widget()->size(), QSize(1000, 1500));

  // Escape returns to the fitted view.
  QTest::keyClick(area->viewport(), Qt::Key_Escape);
  EXPECT_FALSE(rig.pane->IsZoomed());
  EXPECT_FALSE(rig.preview->LeaveZoom()) << "nothing left to leave";

  // The bottom-right corner; a double-click in the zoomed view returns to fitted.
  QTest::mouseDClick(rig.pane, Qt::LeftButton, Qt::NoModifier, QPoint(599, 599));
  ASSERT_TRUE(rig.pane->IsZoomed());
  ASSERT_TRUE(WaitFor([&] { return area->verticalScrollBar()->value() > 0; }));
  EXPECT_EQ(area->horizontalScrollBar()->value(), area->horizontalScrollBar()->maximum());
  EXPECT_EQ(area->verticalScrollBar()->value(), area->verticalScrollBar()->maximum());
  EXPECT_EQ(ColourAt(area->viewport()->grab().toImage(), 0.9, 0.9), 'W');
  QTest::mouseDClick(area->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
  EXPECT_FALSE(rig.pane->IsZoomed());

  // Not in the grid view, and a new focus leaves the zoomed view.
  rig.context->IsGridView = true;
  QTest::mouseDClick(rig.pane, Qt::LeftButton, Qt::NoModifier, QPoint(400, 300));
  EXPECT_FALSE(rig.pane->IsZoomed());
  rig.context->IsGridView = false;
  QTest::mouseDClick(rig.pane, Qt::LeftButton, Qt::NoModifier, QPoint(400, 300));
  EXPECT_TRUE(rig.pane->IsZoomed());
  rig.Focus(ItemOf(dir / "PORTRAIT.JPG"), 0);
  EXPECT_FALSE(rig.pane->IsZoomed());
  ASSERT_TRUE(rig.Settle());
}

TEST(Preview, AVideoPlaysFromItsLocalCopyAndTheLeaseEndsWithTheVideoPreview) {
  TempDir card;
  OstrelTest::MakeDirs(card / "DCIM/100NIKON");
  MakeVideo(card / "DCIM/100NIKON/DSC_0005.MP4");
  WriteFile(card / "DCIM/100NIKON/DSC_0006.JPG", Quadrants(64, 48));
  SetPortableAutoDetection(false);
  SetExplicitPortableDevices({{"Directory Browse", "disk:" + card.path()}});
  FolderCacheClear();
  const auto devices = EnumeratePortableDevices();
  ASSERT_EQ(devices.size(), 1u);
  const auto scan = ScanPortableFolder(devices[0].Path, {});
  ASSERT_EQ(scan.Items.size(), 2u);
  const PhotoItem video = scan.Items[0].Kind == OstrelPhotos::FileKind::Video ? scan.Items[0] : scan.Items[1];
  const PhotoItem photo = scan.Items[0].Kind == OstrelPhotos::FileKind::Video ? scan.Items[1] : scan.Items[0];

  Rig rig;
  // The tiles already made the still: it shows while the player gets the file.
  {
    auto r = rig.stills->Request(video.Path, {108, {video.Size, video.ModifiedTime}, rig.thumbnailEpoch.Current()});
    ASSERT_EQ(r.Start.size(), 1u);
    const std::string still = Quadrants(320, 180);
    rig.stills->Finish(r.Start[0], std::make_shared<const std::vector<uint8_t>>(still.begin(), still.end()));
  }
  rig.Focus(video, 0);
  ASSERT_TRUE(rig.Settle());
  EXPECT_TRUE(rig.pane->HasImage());
  EXPECT_TRUE(rig.preview->ShowsVideo());
  ASSERT_TRUE(rig.preview->HoldsVideoFile());
  QMediaPlayer* player = rig.preview->Player();
  ASSERT_NE(player, nullptr);
  const std::string local = player->source().toLocalFile().toStdString();
  EXPECT_EQ(local.find(card.path()), std::string::npos) << "played straight from the card";
  EXPECT_EQ(PortableCache::Instance().LeaseCountOf(local), 1);

  // Play: the player runs (no audio device here must not stop it).
  rig.pane->PlayButton()->click();
  EXPECT_TRUE(WaitFor([&] {
    return player->playbackState() == QMediaPlayer::PlayingState && player->position() > 0;
  }, 10000)) << "state " << player->playbackState() << " error " << player->errorString().toStdString();
  EXPECT_EQ(player->audioOutput() != nullptr, !QMediaDevices::audioOutputs().isEmpty());

  // Zoom is not for videos.
  QTest::mouseDClick(rig.pane, Qt::LeftButton, Qt::NoModifier, QPoint(400, 300));
  EXPECT_FALSE(rig.pane->IsZoomed());

  // Focus moves on: the player lets go and the lease ends.
  const uint32_t videoGeneration = rig.videoGeneration.Current();
  rig.Focus(photo, 1);
  EXPECT_GT(rig.videoGeneration.Current(), videoGeneration);
  EXPECT_FALSE(rig.preview->HoldsVideoFile());
  EXPECT_TRUE(player->source().isEmpty());
  EXPECT_EQ(PortableCache::Instance().LeaseCountOf(local), 0);
  ASSERT_TRUE(rig.Settle());
  EXPECT_EQ(rig.preview->PreviewPixelSize(), QSize(64, 48));

  // In the grid view a video only clears the preview.
  rig.context->IsGridView = true;
  rig.Focus(video, 0);
  ASSERT_TRUE(rig.Settle());
  EXPECT_FALSE(rig.preview->ShowsContent());
  EXPECT_FALSE(rig.preview->HoldsVideoFile());
  SetExplicitPortableDevices({});
}

// The player's demuxers run in the window's process, so a video goes to it only once a sandboxed
// decoder has opened it; one that cost a decoder its life never does.
TEST(Preview, AVideoReachesThePlayerOnlyAfterASandboxedDecoderOpenedIt) {
  TempDir dir;
  MakeVideo(dir / "GOOD.MP4");
  MakeVideo(dir / "LOST.MP4");
  const PhotoItem good = ItemOf(dir / "GOOD.MP4");
  const PhotoItem lost = ItemOf(dir / "LOST.MP4");

  // No still made yet: the worker opens it first, then the player gets it.
  Rig rig;
  rig.Focus(good, 0);
  ASSERT_TRUE(rig.Settle());
  ASSERT_TRUE(rig.preview->HoldsVideoFile());
  EXPECT_EQ(rig.preview->Player()->source().toLocalFile().toStdString(), good.Path);

  // A decoder lost under this file's name (killed mid-decode here) marks it for the session.
  OstrelPhotos::DecodePool& pool = SharedDecodePool();
  WriteFile(dir / "big.jpg", OstrelPhotoTest::EncodeProgressiveJpeg(6000, 4000, [](uint32_t x, uint32_t y) {
              return OstrelPhotoTest::Rgb{static_cast<uint8_t>(x), static_cast<uint8_t>(y), 90};
            }, 95));
  OstrelPhotos::DecodeRequest big;
  big.Want = OstrelPhotos::DecodeWant::Picture;
  big.Source = OstrelPhotos::DecodeSource::JpegFile;
  big.Path = dir / "big.jpg";
  auto pending = std::async(std::launch::async, [&] { return pool.Decode(big, lost.Path); });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  const auto residentMiB = [](pid_t pid) {
    std::ifstream statm("/proc/" + std::to_string(pid) + "/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    return resident * sysconf(_SC_PAGESIZE) / (1 << 20);
  };
  pid_t decoding = -1;
  while (decoding < 0 && std::chrono::steady_clock::now() < deadline) {
    for (pid_t pid : pool.WorkerPids()) {
      if (residentMiB(pid) >= 64) decoding = pid;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_GT(decoding, 0);
  kill(decoding, SIGKILL);
  EXPECT_EQ(pending.get().Result, OstrelPhotos::DecodeResult::CannotShow);
  ASSERT_TRUE(pool.Marked(lost.Path));

  QSignalSpy unavailable(rig.preview, &PreviewController::PictureUnavailable);
  rig.Focus(lost, 1);
  ASSERT_TRUE(rig.Settle());
  EXPECT_FALSE(rig.preview->HoldsVideoFile());
  EXPECT_TRUE(rig.preview->Player()->source().isEmpty());
  ASSERT_FALSE(unavailable.isEmpty());
  EXPECT_TRUE(unavailable.last().at(0).toBool());
}
