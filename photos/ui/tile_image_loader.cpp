/*
 * Turns tile requests into pool jobs and hands the finished pictures back on the loader's own
 * thread. Raw and JPEG requests go through the queue and Pump to StartLoad, whose finish handler
 * delivers, may queue the sharp follow-up and pumps again. Videos bypass that queue: the still
 * cache names the loads to start, StillLoaded reports each back to it, and DecodeStill makes a
 * picture for each waiter. The queue, key sets and in-flight counts are touched only outside the
 * jobs, so they need no lock. Pictures leave through Deliver, which checks the epoch a last time.
 */
#include "photos/ui/tile_image_loader.h"

#include <QCoreApplication>
#include <QFutureWatcher>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <sys/resource.h>
#include <unistd.h>
#include <algorithm>
#include <exception>
#include <utility>

#include "common/ui/worker_pools.h"
#include "photos/ui/display_image.h"
#include "photos/photo_reader.h"
#include "photos/video_still.h"
#include "platform/logger.h"
#include "sources/portable_cache.h"
#include "sources/portable_path.h"

namespace OstrelImport {
namespace {

// The name a device file's cache copy takes its extension from.
std::string NameOfPath(const std::string& path) {
  if (IsPortableFilePath(path)) return PortableFileName(path);
  // "/a/b.jpg" has its last slash at index 2 and gives "b.jpg"; a path without a slash is already
  // the name.
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Tile loads yield to the UI thread (and to the large preview) when the processors are busy;
// they still run ahead of the gallery's hashing, which sits at 10.
constexpr int kTileLoadNice = 5;

// On Linux a thread id limits the change to the calling thread. The value is absolute, so
// repeating it on a reused pool thread does not add up.
void LowerThisThreadsPriority() { ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), kTileLoadNice); }

}  // namespace

TileImageLoader::TileImageLoader(TileImageLoaderHost host, QObject* parent)
    : QObject(parent), host_(std::move(host)) {
  // The application's pool, so destroying the loader never waits for a load to end.
  pool_ = WorkerPool("TilePool", kMaxTileLoads + static_cast<int>(OstrelPhotos::kMaxVideoStillLoads) + 2);
}

TileImageLoader::~TileImageLoader() = default;

// A video moves from stillJobs_ to decodes_ within one finish handler, so the loader does not look
// idle between making a still and decoding it.
bool TileImageLoader::Idle() const {
  return inFlight_ == 0 && stillJobs_ == 0 && decodes_ == 0 && queue_.empty();
}

void TileImageLoader::RequestTileImages(const std::vector<TileLoadRequest>& visibleFirst, uint32_t epoch) {
  DropPending();
  for (const TileLoadRequest& request : visibleFirst) Enqueue(request, epoch);
  Pump();
}

void TileImageLoader::RequestTileImages(const std::vector<TileImageRequest>& visibleFirst, uint32_t epoch) {
  std::vector<TileLoadRequest> requests;
  requests.reserve(visibleFirst.size());
  for (const TileImageRequest& r : visibleFirst) {
    OstrelPhotos::PhotoItem item;
    item.Path = r.Path;
    item.Name = NameOfPath(r.Path);
    item.Extension = OstrelPhotos::ExtensionOf(item.Name);
    item.Size = r.Size;
    item.ModifiedTime = r.ModifiedTime;
    item.Kind = r.Kind;
    requests.push_back({std::move(item), r.Width});
  }
  // The vector's element type selects the other overload, so this is no recursion.
  RequestTileImages(requests, epoch);
}

// softShown_ stays: a tile whose sharp load is dropped here must still load sharp when it is asked
// for again.
void TileImageLoader::DropPending() {
  queue_.clear();
  queuedKeys_.clear();
  host_.VideoStills->DropPending();
}

void TileImageLoader::Clear() {
  DropPending();
  // Its keys carry the old epoch and would match no new request. loadingKeys_ and inFlight_ stay,
  // because the handlers of running loads still have to undo them.
  softShown_.clear();
  host_.RawPreviews->Clear();
  host_.VideoStills->Clear();
}

void TileImageLoader::Enqueue(const TileLoadRequest& request, uint32_t epoch) {
  switch (request.Item.Kind) {
    case OstrelPhotos::FileKind::Raw:
    case OstrelPhotos::FileKind::Jpeg: {
      Key key{request.Item.Path, request.Width, epoch};
      // Refusing a key that is loading loses nothing: if that load ends soft, its finish handler
      // queues the sharp one itself. The same path at widths 108 and 148 makes two keys and so two
      // loads.
      if (queuedKeys_.count(key) != 0 || loadingKeys_.count(key) != 0) return;
      // A tile already showing its soft first picture now wants the sharp one.
      const bool sharp = softShown_.count(key) != 0;
      queuedKeys_.insert(std::move(key));
      queue_.push_back({request, epoch, sharp});
      return;
    }
    case OstrelPhotos::FileKind::Video:
      RequestStill(request, epoch);
      return;
    default:
      return;
  }
}

void TileImageLoader::Pump() {
  while (inFlight_ < kMaxTileLoads && !queue_.empty()) {
    Queued next = std::move(queue_.front());
    queue_.pop_front();
    // StartLoad puts the key into loadingKeys_ before control returns to the event loop, so a
    // later request finds it in one set or the other.
    queuedKeys_.erase({next.Request.Item.Path, next.Request.Width, next.Epoch});
    StartLoad(std::move(next));
  }
}

void TileImageLoader::StartLoad(Queued queued) {
  const OstrelPhotos::PhotoItem item = queued.Request.Item;
  const int width = queued.Request.Width;
  const uint32_t epoch = queued.Epoch;
  const bool sharp = queued.Sharp;
  Key key{item.Path, width, epoch};
  loadingKeys_.insert(key);
  ++inFlight_;
  ++started_;
  if (sharp) ++sharpStarted_;

  auto job = [item, width, epoch, sharp, epochCounter = host_.Context->ThumbnailEpoch,
              raw = host_.RawPreviews, running = running_, before = BeforeLoad]() -> Loaded {
    LowerThisThreadsPriority();
    const int now = ++running->now;
    // A failed exchange reloads peak. With now 3 and peak 2 this stores 3; if another thread
    // stored 4 first, peak becomes 4 and the loop ends.
    for (int peak = running->peak.load(); now > peak && !running->peak.compare_exchange_weak(peak, now);) {
    }
    // The early returns below leave only this inner lambda, so the running count is still lowered
    // after it.
    Loaded loaded = LoggedOrDefault<Loaded>("TileImageLoad", [&]() -> Loaded {
      if (before) before(item.Path);
      if (!epochCounter.IsCurrent(epoch)) return {};  // the gallery moved on while this waited
      LocalFileLease lease = ResolveLocalPath(item);
      if (!lease.Available) return {};
      // A sharp load skips the thumbnails, which would only give the small picture again.
      if (!sharp) {
        // A file manager's thumbnail of a local file, else the file's own embedded one.
        QImage first;
        if (!IsPortableFilePath(item.Path) && !lease.LocalPath.empty() && lease.LocalPath[0] == '/') {
          first = LoadCachedPhotoThumbnailImage(lease.LocalPath, width);
        }
        if (first.isNull()) first = LoadEmbeddedThumbnailImage(lease.LocalPath, width);
        // At width 148 a 160 × 120 picture covers the tile and ends the work; a 120 × 90 one is
        // shown soft and followed by a sharp load.
        if (!first.isNull()) {
          // Limited to the width as stored: one side is the tile's when the picture covers it.
          const bool covers = std::max(first.width(), first.height()) >= width;
          if (!covers) first.setText(QLatin1String(kSoftTileImageKey), QStringLiteral("1"));
          return {first, !covers};
        }
      }
      // Looking for a thumbnail takes time, so the epoch is checked again before the costly
      // decode.
      if (!epochCounter.IsCurrent(epoch)) return {};
      if (OstrelPhotos::PictureFromPreview(item.Extension)) {
        const OstrelPhotos::RawPreview preview =
            raw->GetRawPreview(item.Path, {item.Size, item.ModifiedTime}, lease.LocalPath);
        if (!epochCounter.IsCurrent(epoch)) return {};
        if (!preview.Bytes) {
          // A HEIF file is its own picture: having none, it is damaged or over the decode bound.
          if (OstrelPhotos::PictureReaderFor(item.Extension) == OstrelPhotos::PictureReader::Heif) {
            return {CannotShowImage(width), false};
          }
          return {};
        }
        return {DecodeJpegImage(*preview.Bytes, preview.Orientation, width, item.Path), false};
      }
      return {LoadJpegFileImage(lease.LocalPath, width), false};
    });
    --running->now;
    return loaded;
  };
  // The watcher is the loader's child and goes with it, so the handler cannot run on a destroyed
  // loader while the job runs on. The future is set after connecting, so a quick finish is not
  // missed.
  auto* watcher = new QFutureWatcher<Loaded>(this);
  connect(watcher, &QFutureWatcherBase::finished, this,
          [this, watcher, key, request = queued.Request, epoch] {
    const Loaded loaded = watcher->result();
    watcher->deleteLater();
    // The key and slot are released whatever the result; otherwise four failed loads would stop
    // Pump for good.
    loadingKeys_.erase(key);
    --inFlight_;
    Deliver(request.Item.Path, epoch, loaded.Image);
    // This also covers a failed or stale load: the next request for the key then starts with a
    // first picture again.
    if (!loaded.Soft) softShown_.erase(key);
    if (loaded.Soft && !loaded.Image.isNull() && host_.Context->ThumbnailEpoch.IsCurrent(epoch)) {
      // The sharp picture waits behind every first picture asked for so far.
      softShown_.insert(key);
      // A slot run by Deliver may already have queued this key; the insert's result keeps it from
      // being queued twice.
      if (queuedKeys_.insert(key).second) queue_.push_back({request, epoch, true});
    }
    Pump();
  });
  watcher->setFuture(QtConcurrent::run(pool_, std::move(job)));
}

void TileImageLoader::RequestStill(const TileLoadRequest& request, uint32_t epoch) {
  const OstrelPhotos::PhotoItem& item = request.Item;
  auto answer = host_.VideoStills->Request(item.Path, {request.Width, {item.Size, item.ModifiedTime}, epoch});
  switch (answer.State) {
    case OstrelPhotos::VideoStillCache::Answer::Ready:
      // Even a cached still is decoded on the pool, since the cache holds encoded bytes and the
      // widths differ.
      DecodeStill(item.Path, answer.Bytes, request.Width, epoch);
      break;
    case OstrelPhotos::VideoStillCache::Answer::NoStill:
      break;  // the failure mark: the tile keeps its placeholder until the gallery is cleared
    case OstrelPhotos::VideoStillCache::Answer::Waiting:
      // Start can be empty, for instance when this path's still is already being made; the waiter
      // is then served by that load's Finish.
      StartStillLoads(answer.Start);
      break;
  }
}

// A job that gives up returns null instead of skipping the handler, so StillLoaded still runs and
// the cache gets its one Finish for each load.
void TileImageLoader::StartStillLoads(const std::vector<OstrelPhotos::VideoStillLoad>& loads) {
  for (const OstrelPhotos::VideoStillLoad& load : loads) {
    ++stillJobs_;
    ++stillsStarted_;
    auto job = [load, epochCounter = host_.Context->ThumbnailEpoch, before = BeforeLoad]() -> OstrelPhotos::SharedBytes {
      LowerThisThreadsPriority();
      return LoggedOrDefault<OstrelPhotos::SharedBytes>("VideoStillLoad", [&]() -> OstrelPhotos::SharedBytes {
        if (before) before(load.Path);
        LocalFileLease lease = ResolveLocalPath(load.Path, load.Fingerprint.Size, load.Fingerprint.ModifiedTime,
                                                NameOfPath(load.Path));
        if (!lease.Available) return nullptr;
        // Fetching the file can take long, so the epoch is checked before the still is made.
        if (!epochCounter.IsCurrent(load.Epoch)) return nullptr;
        std::vector<uint8_t> still = MakeIsolatedVideoStill(lease.LocalPath, load.Path);
        if (still.empty()) return nullptr;
        return std::make_shared<const std::vector<uint8_t>>(std::move(still));
      });
    };
    auto* watcher = new QFutureWatcher<OstrelPhotos::SharedBytes>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, load] {
      OstrelPhotos::SharedBytes still = watcher->result();
      watcher->deleteLater();
      --stillJobs_;
      StillLoaded(load, std::move(still));
    });
    watcher->setFuture(QtConcurrent::run(pool_, std::move(job)));
  }
}

void TileImageLoader::StillLoaded(const OstrelPhotos::VideoStillLoad& load, OstrelPhotos::SharedBytes still) {
  auto finished = host_.VideoStills->Finish(load, std::move(still));
  if (finished.Bytes) {
    // Waiters at widths 108 and 148 get two decodes of the same shared bytes.
    for (const OstrelPhotos::VideoStillWaiter& waiter : finished.Serve) {
      DecodeStill(load.Path, finished.Bytes, waiter.DecodeWidth, waiter.Epoch);
    }
  }
  // This runs even when no still was made; otherwise the videos queued behind a failed one would
  // not start.
  StartStillLoads(finished.Start);
}

void TileImageLoader::DecodeStill(const std::string& path, OstrelPhotos::SharedBytes still, int width,
                                  uint32_t epoch) {
  if (!still) return;
  ++decodes_;
  auto* watcher = new QFutureWatcher<QImage>(this);
  connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, path, epoch] {
    const QImage image = watcher->result();
    watcher->deleteLater();
    --decodes_;
    Deliver(path, epoch, image);
  });
  // Capturing the shared pointer keeps the bytes alive if the cache is emptied during the decode.
  // The job does not look at the epoch; Deliver drops a stale picture.
  watcher->setFuture(QtConcurrent::run(pool_, [still, width, path]() {
    return LoggedOrDefault<QImage>("VideoStillDecode", [&] { return DecodeStillImage(*still, width, path); });
  }));
}

void TileImageLoader::Deliver(const std::string& path, uint32_t epoch, const QImage& image) {
  if (image.isNull()) return;
  if (host_.Context->Closing.load()) return;
  // The epoch can move between a job's last check and its handler, so it is compared again right
  // before the signal.
  if (!host_.Context->ThumbnailEpoch.IsCurrent(epoch)) return;
  emit TileImageReady(path, epoch, image);
}

}  // namespace OstrelImport
