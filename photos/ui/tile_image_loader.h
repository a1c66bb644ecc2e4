#pragma once
// Tile pictures for the gallery. A raw or JPEG tile's first picture is a valid thumbnail from the
// desktop's shared cache (photos/shared_thumbnails.h; local files only), else the smallest
// picture the file carries that covers the tile (an Exif thumbnail, a raw file's thumbnail or
// previews), read by its byte range; only when that picture is smaller than the tile (in device pixels) is the
// tile decoded sharp after it: raw files from their cached embedded preview, JPEG files decoded
// at tile width. The sharp load waits behind every first picture asked for, is dropped with the
// rest when scrolling resumes, and is asked for again by the gallery for a soft tile still in
// sight (tile_image_source.h). Videos come from their still. The gallery asks once scrolling has stopped,
// visible tiles first; the answer comes back on the UI thread through TileImageReady, by path
// and thumbnail epoch, and only while that epoch is still the window's.
//
// Raw and JPEG tiles wait in one first-in-first-out queue and at most kMaxTileLoads of them load
// at once; a request already queued or loading for the same path, width and epoch is not queued
// twice. Videos go through the video still cache (photos/video_still_cache.h): at most two stills
// are made at once, one per path however many tiles wait. A picture that cannot be made (no
// preview, an unreadable or damaged file, a file deleted meanwhile, a video without a still)
// gives no answer, so the tile keeps its placeholder; the in-flight counts always go back to 0.
//
// Files are read through the portable cache's leases (sources/portable_cache.h), so a camera's
// files get the same tiles; a lease is held only while its load runs. Nothing is ever written to
// the source.
//
// Threads: the loader lives on the UI thread and every member is called there. Loads run on the
// loader's own pool (owned by the application, so destroying the loader never waits on a load);
// a load captures values and the shared caches only, and its result is dropped when the loader
// is gone, the window is closing, or the epoch moved on.
#include <QImage>
#include <QObject>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "common/ui/window_context.h"
#include "photos/raw_preview_cache.h"
#include "photos/ui/tile_image_source.h"
#include "photos/video_still_cache.h"
#include "platform/shared_counter.h"
#include "sources/local_scan.h"

class QThreadPool;

namespace OstrelImport {

constexpr int kMaxTileLoads = 4;

// One tile's picture: the item (path, kind and fingerprint; the name for a device file's cache
// copy) and the width to decode at (the tile's width: 108 filmstrip and review, 148 grid).
struct TileLoadRequest {
  OstrelPhotos::PhotoItem Item;
  int Width = 0;
};

// What the loader shares with the window and the large preview.
struct TileImageLoaderHost {
  // Its thumbnail epoch and closing flag: a result is dropped once the epoch moved on or the
  // window is closing.
  std::shared_ptr<const WindowContext> Context;
  std::shared_ptr<OstrelPhotos::RawPreviewCache> RawPreviews;
  std::shared_ptr<OstrelPhotos::VideoStillCache> VideoStills;
};

class TileImageLoader : public QObject, public TileImageSource {
  Q_OBJECT

 public:
  TileImageLoader(TileImageLoaderHost host, QObject* parent);
  ~TileImageLoader() override;

  // Supersedes what is still queued: drops pending requests, then queues these (visible first)
  // for `epoch` and starts as many as may run.
  void RequestTileImages(const std::vector<TileLoadRequest>& visibleFirst, uint32_t epoch);
  // The gallery's requests (tile_image_source.h), loaded as above.
  void RequestTileImages(const std::vector<TileImageRequest>& visibleFirst, uint32_t epoch) override;
  // Forgets every request not yet started (raw, JPEG and video). Loads already running finish.
  void DropPending() override;
  // The gallery was cleared (call after advancing the thumbnail epoch): drops pending requests
  // and empties both byte caches. Running loads finish; their epoch is stale, so nothing shows.
  void Clear();

  // Introspection for tests and the benchmark.
  int LoadsInFlight() const { return inFlight_; }
  size_t Pending() const { return queue_.size(); }
  int VideoLoadsInFlight() const { return stillJobs_; }
  // Most raw or JPEG loads ever seen running at the same moment on the pool.
  int PeakRunningLoads() const { return running_->peak.load(); }
  int LoadsStarted() const { return started_; }
  int SharpLoadsStarted() const { return sharpStarted_; }
  int StillLoadsStarted() const { return stillsStarted_; }
  bool Idle() const;

  // Tests: runs on the pool thread at the start of each raw, JPEG or still load (may block).
  std::function<void(const std::string& path)> BeforeLoad;

 signals:
  // A tile picture for path, made for epoch (the epoch is still current when this is emitted).
  void TileImageReady(const std::string& path, uint32_t epoch, const QImage& image);

 private:
  struct Queued {
    TileLoadRequest Request;
    uint32_t Epoch = 0;
    bool Sharp = false;  // the file itself, not its embedded thumbnail
  };
  struct Loaded {
    QImage Image;
    bool Soft = false;  // an embedded picture smaller than the tile: a sharp one follows
  };
  using Key = std::tuple<std::string, int, uint32_t>;
  struct Running {
    std::atomic<int> now{0};
    std::atomic<int> peak{0};
  };

  void Enqueue(const TileLoadRequest& request, uint32_t epoch);
  void Pump();
  void StartLoad(Queued queued);
  void RequestStill(const TileLoadRequest& request, uint32_t epoch);
  void StartStillLoads(const std::vector<OstrelPhotos::VideoStillLoad>& loads);
  void StillLoaded(const OstrelPhotos::VideoStillLoad& load, OstrelPhotos::SharedBytes still);
  void DecodeStill(const std::string& path, OstrelPhotos::SharedBytes still, int width, uint32_t epoch);
  void Deliver(const std::string& path, uint32_t epoch, const QImage& image);

  TileImageLoaderHost host_;
  QThreadPool* pool_ = nullptr;
  std::deque<Queued> queue_;
  std::set<Key> queuedKeys_;
  std::set<Key> loadingKeys_;
  std::set<Key> softShown_;  // tiles given a soft first picture: asked again, they load sharp
  int inFlight_ = 0;
  int stillJobs_ = 0;
  int decodes_ = 0;
  int started_ = 0;
  int sharpStarted_ = 0;
  int stillsStarted_ = 0;
  std::shared_ptr<Running> running_ = std::make_shared<Running>();
};

}  // namespace OstrelImport
