/*
 * Fills the preview pane for the focused item: pictures and video stills are decoded on a worker
 * pool, and a video's local file is leased there before the player gets it. ShowFocused clears the
 * pane, then starts the load for the item's kind. Results come back through future watchers, whose
 * handlers drop them once the focus or video generation has moved on; showStamp_ does the same for
 * refits of a picture already shown. The player must let go of its source before the lease on that
 * file is released.
 */
#include "photos/ui/preview_controller.h"

#include <QAudioDevice>
#include <QAudioOutput>
#include <QCoreApplication>
#include <QFile>
#include <QFutureWatcher>
#include <QMediaDevices>
#include <QMediaPlayer>
#include <QSlider>
#include <QThreadPool>
#include <QTimer>
#include <QUrl>
#include <QVideoWidget>
#include <QtConcurrent/QtConcurrentRun>
#include <exception>
#include <utility>

#include "common/ui/worker_pools.h"
#include "photos/file_reader.h"
#include "photos/image_decode.h"
#include "photos/photo_reader.h"
#include "photos/ui/display_image.h"
#include "photos/ui/preview_pane.h"
#include "platform/logger.h"
#include "sources/portable_cache.h"

namespace OstrelImport {
// A value already in the environment wins. Qt Multimedia reads the variable when it loads its
// backend, so this has to run before the first multimedia object is made.
void ChooseMediaBackend() {
  if (!qEnvironmentVariableIsSet("QT_MEDIA_BACKEND")) qputenv("QT_MEDIA_BACKEND", "ffmpeg");
}

PreviewController::PreviewController(PreviewHost host, QObject* parent) : QObject(parent), host_(std::move(host)) {
  pool_ = WorkerPool("PreviewPool", 2);
  refit_ = new QTimer(this);
  refit_->setSingleShot(true);
  refit_->setInterval(80);
  PreviewPane* pane = host_.Pane;
  pane->ZoomAllowed = [this] {
    return !host_.Context->IsGridView && !host_.Context->ApplyingSettings &&
           !ShowsVideo();
  };
  connect(pane, &PreviewPane::FittedImageWanted, this, &PreviewController::RefitSoon);
  connect(pane, &PreviewPane::PlayClicked, this, &PreviewController::TogglePlay);
  connect(pane, &PreviewPane::PositionMoved, this, [this](int ms) {
    if (player_ != nullptr) player_->setPosition(ms);
  });
  connect(refit_, &QTimer::timeout, this, [this] {
    // The box, stamp and image are taken when the timer fires, so the worker scales its own copies
    // and touches no member of the controller.
    const QSize box = refitBox_;
    const uint32_t stamp = showStamp_;
    const QImage full = host_.Pane->FullImage();
    if (full.isNull()) return;
    auto* watcher = new QFutureWatcher<QImage>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, stamp] {
      const QImage fitted = watcher->result();
      watcher->deleteLater();
      // Show and Clear both advance showStamp_, so a copy fitted from an earlier picture can't
      // land on a newer one or on a cleared pane.
      if (stamp == showStamp_ && !fitted.isNull()) host_.Pane->SetFittedImage(fitted);
    });
    watcher->setFuture(QtConcurrent::run(pool_, [full, box] { return FitInside(full, box); }));
  });
}

// Source first, lease second, as in StopVideo, but the pane is left alone. Watchers still waiting
// are children of the controller, so their handlers don't run after this.
PreviewController::~PreviewController() {
  if (player_ != nullptr) {
    player_->stop();
    player_->setSource(QUrl());
  }
  lease_.reset();
}

// Tells whether a finished load may still touch the pane. The index is compared only while
// focusedIndex_ is set: a load for item 4 is dropped when it holds 7, even if the generation still
// matches.
bool PreviewController::StillCurrent(int index, uint32_t generation) const {
  if (host_.Context->Closing.load()) return false;
  if (!host_.Context->FocusGeneration.IsCurrent(generation)) return false;
  return !focusedIndex_ || *focusedIndex_ == index;
}

void PreviewController::ShowFocused(const OstrelPhotos::PhotoItem& item, int index, uint32_t generation) {
  // Has to come before StartVideo: it advances the video generation, and StartVideo stamps its
  // jobs with the value it finds afterwards.
  Clear();
  emit PictureUnavailable(false);
  switch (item.Kind) {
    case OstrelPhotos::FileKind::Raw:
    case OstrelPhotos::FileKind::Jpeg:
      StartPictureLoad(item, index, generation);
      break;
    case OstrelPhotos::FileKind::Video:
      if (host_.Context->IsGridView) break;  // the grid shows no player
      StartVideo(item, index, generation);
      break;
    default:
      break;
  }
}

void PreviewController::Clear() {
  StopVideo();
  ++showStamp_;
  pixelSize_ = QSize();
  host_.Pane->ClearImage();
}

bool PreviewController::ShowsContent() const { return host_.Pane->HasImage() || ShowsVideo(); }

bool PreviewController::LeaveZoom() { return host_.Pane->LeaveZoom(); }

void PreviewController::StartPictureLoad(const OstrelPhotos::PhotoItem& item, int index, uint32_t generation) {
  const bool raw = OstrelPhotos::PictureFromPreview(item.Extension);
  const QSize box = host_.Pane->size();
  ++loads_;
  // The job captures copies and not the controller. It checks the generation before resolving the
  // path and again after reading, so an item the focus has left costs no decode.
  auto job = [item, raw, generation, box, focus = host_.Context->FocusGeneration, cache = host_.RawPreviews]() -> Loaded {
    return LoggedOrDefault<Loaded>(raw ? "FocusPhotoAsync" : "LoadJpegImageAsync", [&]() -> Loaded {
      if (!focus.IsCurrent(generation)) return {};
      // Lives until the lambda returns, and so covers both the read of the bytes and the separate
      // read of the orientation.
      LocalFileLease lease = ResolveLocalPath(item);
      if (!lease.Available) return {};
      Loaded loaded;
      if (raw) {
        const OstrelPhotos::RawPreview preview =
            cache->GetRawPreview(item.Path, {item.Size, item.ModifiedTime}, lease.LocalPath);
        loaded.Bytes = preview.Bytes;
        loaded.Orientation = preview.Orientation;
      } else {
        std::vector<uint8_t> bytes;
        if (OstrelPhotos::ReadWholeFile(lease.LocalPath, bytes)) {
          loaded.Bytes = std::make_shared<const std::vector<uint8_t>>(std::move(bytes));
          loaded.Orientation = OstrelPhotos::JpegFileOrientation(lease.LocalPath);
        }
      }
      if (!focus.IsCurrent(generation)) return {};
      if (!loaded.Bytes) {
        // A HEIF file is its own picture: having none, it is damaged or over the decode bound.
        if (!raw || OstrelPhotos::PictureReaderFor(item.Extension) != OstrelPhotos::PictureReader::Heif) return {};
        loaded.Full = CannotShowImage(0);
        loaded.FullSize = loaded.Full.size();
        loaded.Fitted = FitInside(loaded.Full, box);
        return loaded;
      }
      // One full-size decode (a DCT-scaled one saves little: reading the entropy-coded data is
      // most of the work for a camera's picture), then the copy fitted to the view from it.
      loaded.Full = DecodeJpegImage(*loaded.Bytes, loaded.Orientation, 0, item.Path);
      if (loaded.Full.isNull()) return {};
      loaded.FullSize = loaded.Full.size();
      loaded.Fitted = FitInside(loaded.Full, box);
      return loaded;
    });
  };
  auto* watcher = new QFutureWatcher<Loaded>(this);
  connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, index, generation, raw] {
    const Loaded loaded = watcher->result();
    watcher->deleteLater();
    // Counted down ahead of the checks, so a dropped or failed load doesn't stay in the count.
    --loads_;
    // Stale, or nothing to show (the pane stays empty; focusing the item again tries again).
    if (!StillCurrent(index, generation)) return;
    // The job's early returns hand back a default Loaded, whose null Fitted is the sign of failure
    // here.
    if (loaded.Fitted.isNull()) {
      emit PictureUnavailable(true);
      return;
    }
    Show(loaded, raw);
  });
  // Set after the connection, so that a job that ends at once can't finish unheard.
  watcher->setFuture(QtConcurrent::run(pool_, std::move(job)));
}

void PreviewController::Show(const Loaded& loaded, bool raw) {
  ++showStamp_;
  pixelSize_ = loaded.FullSize;
  host_.Pane->ShowImage(loaded.Fitted, loaded.FullSize);
  // The pane gives this image back through FullImage, which is what a later refit scales from.
  if (!loaded.Full.isNull()) host_.Pane->SetFullImage(loaded.Full);
  if (raw) {
    DebugLine("[Ostrel] FocusPhotoAsync full preview -> " + std::to_string(pixelSize_.width()) + "x" +
              std::to_string(pixelSize_.height()) + "\n");
  }
  emit PreviewShown(pixelSize_);
}

void PreviewController::StartVideo(const OstrelPhotos::PhotoItem& item, int index, uint32_t generation) {
  videoPath_ = item.Path;
  // Catches what the focus generation can't: if Clear runs while the focus stays, the stamp moves
  // from, say, 5 to 6, and results stamped 5 are dropped.
  const uint32_t videoStamp = host_.Context->VideoGeneration.Current();
  const QSize box = host_.Pane->size();

  // The still (when the tiles already made one) stands in until the video plays.
  const OstrelPhotos::SharedBytes still = host_.VideoStills->Cached(item.Path, {item.Size, item.ModifiedTime});
  if (still) {
    // The still and the lease are separate jobs, each counted in loads_: a video with a cached
    // still adds 2, one without adds 1.
    ++loads_;
    auto* watcher = new QFutureWatcher<Loaded>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, index, generation, videoStamp] {
      const Loaded loaded = watcher->result();
      watcher->deleteLater();
      --loads_;
      if (!StillCurrent(index, generation) || !host_.Context->VideoGeneration.IsCurrent(videoStamp)) return;
      if (!loaded.Fitted.isNull()) Show(loaded, false);
    });
    watcher->setFuture(QtConcurrent::run(pool_, [still, box, path = item.Path] {
      return LoggedOrDefault<Loaded>("VideoPreviewStill", [&] {
        Loaded loaded;
        loaded.Full = DecodeStillImage(*still, 0, path);
        loaded.FullSize = loaded.Full.size();
        loaded.Fitted = FitInside(loaded.Full, box);
        return loaded;
      });
    }));
  }

  // The player gets the local copy (a camera's file is copied into the portable cache first).
  ++loads_;
  // A watcher's result is a copy, so the lease sits behind a shared pointer: the copies share one
  // lease, which ends with the last of them. A null Lease means the job brought back nothing.
  struct VideoLease {
    std::shared_ptr<LocalFileLease> Lease;
    bool Playable = false;
  };
  auto* watcher = new QFutureWatcher<VideoLease>(this);
  connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, index, generation, videoStamp] {
    VideoLease video = watcher->result();
    watcher->deleteLater();
    --loads_;
    if (!video.Lease || !video.Lease->Available || !StillCurrent(index, generation) ||
        !host_.Context->VideoGeneration.IsCurrent(videoStamp)) {
      return;  // a late lease is released here
    }
    if (!video.Playable) {
      emit PictureUnavailable(true);
      return;  // never given to the player
    }
    EnsurePlayer();
    lease_ = std::move(video.Lease);
    // decodeName turns the path's bytes into text by the file system's encoding, and fromLocalFile
    // keeps characters such as # or % from being read as URL syntax. Setting the source doesn't
    // start playback; TogglePlay does.
    player_->setSource(QUrl::fromLocalFile(QFile::decodeName(QByteArray::fromStdString(lease_->LocalPath))));
    host_.Pane->ShowVideoControls(true);
  });
  watcher->setFuture(QtConcurrent::run(pool_, [item, stillMade = still != nullptr] {
    return LoggedOrDefault<VideoLease>("VideoPreviewLease", [&] {
      VideoLease video;
      video.Lease = std::make_shared<LocalFileLease>(ResolveLocalPath(item));
      // The file is examined only if the lease is available, and on the worker, so the window
      // doesn't wait for it.
      video.Playable = video.Lease->Available && VideoMayBePlayed(video.Lease->LocalPath, item.Path, stillMade);
      return video;
    });
  }));
}

// Makes the player for the first playable video and keeps it for later ones, which only change its
// source. Until then player_ is null, hence the null checks elsewhere.
void PreviewController::EnsurePlayer() {
  if (player_ != nullptr) return;
  player_ = new QMediaPlayer(this);
  player_->setVideoOutput(host_.Pane->VideoSurface());
  // Attaching an audio output on a system without an audio device crashes the backend.
  if (!QMediaDevices::audioOutputs().isEmpty()) {
    audio_ = new QAudioOutput(QMediaDevices::defaultAudioOutput(), this);
    player_->setAudioOutput(audio_);
  }
  connect(player_, &QMediaPlayer::playbackStateChanged, this, [this](QMediaPlayer::PlaybackState state) {
    host_.Pane->SetPlaying(state == QMediaPlayer::PlayingState);
  });
  connect(player_, &QMediaPlayer::durationChanged, this, [this](qint64 ms) {
    // The slider takes an int while the player reports 64-bit milliseconds; the cap, about 24.8
    // days, keeps a larger value from turning into a wrong or negative one.
    host_.Pane->PositionSlider()->setRange(0, static_cast<int>(std::min<qint64>(ms, INT32_MAX)));
  });
  connect(player_, &QMediaPlayer::positionChanged, this, [this](qint64 ms) {
    // While the user drags the handle, playback doesn't pull it back.
    if (!host_.Pane->PositionSlider()->isSliderDown()) {
      host_.Pane->PositionSlider()->setValue(static_cast<int>(std::min<qint64>(ms, INT32_MAX)));
    }
  });
}

void PreviewController::TogglePlay() {
  // The player outlives its videos, so a null lease_ is what tells that no video is loaded now.
  if (player_ == nullptr || lease_ == nullptr) return;
  if (player_->playbackState() == QMediaPlayer::PlayingState) {
    player_->pause();
    return;
  }
  host_.Pane->ShowVideoSurface(true);
  player_->play();
}

void PreviewController::StopVideo() {
  // Runs for pictures too, by way of Clear, and makes any still or lease job under way stale even
  // when there is no player yet.
  host_.Context->VideoGeneration.Advance();
  if (player_ != nullptr) {
    player_->stop();
    player_->setSource(QUrl());  // the player lets go of the file before its lease ends
  }
  lease_.reset();
  videoPath_.clear();
  host_.Pane->ShowVideoSurface(false);
  host_.Pane->ShowVideoControls(false);
  host_.Pane->SetPlaying(false);
}

// Each call restarts the single-shot timer and replaces the box, so a burst of resizes ends in one
// scaling, to the last size, 80 ms after the final call.
void PreviewController::RefitSoon(QSize box) {
  refitBox_ = box;
  refit_->start();
}

}  // namespace OstrelImport
