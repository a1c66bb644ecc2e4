#pragma once
// The large preview of the focused item: a raw file's embedded preview (through the raw preview
// cache shared with the tiles), a JPEG at full size, both decoded off the UI thread and turned
// upright; a video's cached still while the player is given the file.
//
// Each focus change clears the preview, stops a playing video and starts exactly one loader. A
// result is shown only while the focus generation it was started with is current, the same
// index is focused (as the gallery last told, SetFocusedIndex) and the window is not closing. The shown picture's pixel size is recorded
// (PreviewPixelSize), for zooming and for the diagnostic line written when a raw preview shows.
//
// Videos play with Qt Multimedia on the FFmpeg backend from the item's local copy (a lease from
// the portable cache for a camera's file), held while the player has the file and released when
// the video preview stops (every focus change, clearing, closing). An audio output is attached
// only when the system has an audio output device. Nothing is ever written to the source.
//
// Threads: UI thread only. Loads run on the controller's pool (owned by the application) and
// capture values, the shared caches and the window's counters, never the controller.
#include <QImage>
#include <QObject>
#include <QSize>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "common/ui/window_context.h"
#include "photos/raw_preview_cache.h"
#include "photos/ui/tile_image_source.h"
#include "photos/video_still_cache.h"
#include "platform/shared_counter.h"
#include "sources/local_scan.h"

class QAudioOutput;
class QMediaPlayer;
class QThreadPool;
class QTimer;

namespace OstrelImport {

class LocalFileLease;
class PreviewPane;

struct PreviewHost {
  PreviewPane* Pane = nullptr;  // must outlive the controller (both are the window's children)
  // The focus and video stamps, the closing flag, the view mode and the settings flag.
  std::shared_ptr<WindowContext> Context;
  std::shared_ptr<OstrelPhotos::RawPreviewCache> RawPreviews;
  std::shared_ptr<OstrelPhotos::VideoStillCache> VideoStills;
};

// Makes Qt Multimedia use its FFmpeg backend unless the environment chose one; call before the
// first multimedia object is made (the program calls it before creating the application).
void ChooseMediaBackend();

class PreviewController : public QObject, public FocusPreview {
  Q_OBJECT

 public:
  PreviewController(PreviewHost host, QObject* parent);
  ~PreviewController() override;

  // The gallery focused item (index in its list) in focus generation `generation`.
  void ShowFocused(const OstrelPhotos::PhotoItem& item, int index, uint32_t generation) override;
  // Removes the picture and stops a video.
  void Clear() override;
  // A picture or a video is shown (focusing the same item again need not reload).
  bool ShowsContent() const override;
  // Escape: back to the fitted view. True when the preview was zoomed.
  bool LeaveZoom() override;
  // Stops the player, releases the file and shows the picture area again; advances the video
  // generation.
  void StopVideo();
  // The gallery's focused index (connected to its focusedIndexChanged): a result made for
  // another index is dropped. Until it is first told, no result is dropped for its index.
  void SetFocusedIndex(int index) { focusedIndex_ = index; }

  QSize PreviewPixelSize() const { return pixelSize_; }
  int LoadsInFlight() const { return loads_; }
  QMediaPlayer* Player() const { return player_; }
  bool HoldsVideoFile() const { return lease_ != nullptr; }
  bool ShowsVideo() const { return videoPath_.size() > 0; }

 signals:
  // A picture reached the pane (tests and the benchmark wait for this).
  void PreviewShown(QSize pixelSize);
  // The focused item changed (false), or its picture could not be read or decoded (true): what
  // the empty preview should say.
  void PictureUnavailable(bool unavailable);

 private:
  // A picture made for the preview: its full-size pixels (for zooming) and a copy fitted to the
  // view (what is shown).
  struct Loaded {
    OstrelPhotos::SharedBytes Bytes;
    int Orientation = 1;
    QSize FullSize;
    QImage Fitted;
    QImage Full;
  };
  void StartPictureLoad(const OstrelPhotos::PhotoItem& item, int index, uint32_t generation);
  void StartVideo(const OstrelPhotos::PhotoItem& item, int index, uint32_t generation);
  void Show(const Loaded& loaded, bool raw);
  bool StillCurrent(int index, uint32_t generation) const;
  void EnsurePlayer();
  void TogglePlay();
  void RefitSoon(QSize box);

  PreviewHost host_;
  QThreadPool* pool_ = nullptr;
  QMediaPlayer* player_ = nullptr;
  QAudioOutput* audio_ = nullptr;
  QTimer* refit_ = nullptr;
  std::shared_ptr<LocalFileLease> lease_;
  std::string videoPath_;
  QSize pixelSize_;
  QSize refitBox_;
  uint32_t showStamp_ = 0;  // advanced whenever the pane's picture changes
  std::optional<int> focusedIndex_;
  int loads_ = 0;
};

}  // namespace OstrelImport
