#pragma once
// The gallery: the files of the current source as tiles in a filmstrip (beside the large
// preview) or a wrapping grid, filtered by kind and ordered by time; the selection the Import
// button takes; the focused file and the file-information panel; and similar-shot grouping with
// its group review strip.
//
// The window owns the widgets; the gallery is handed them (GalleryWidgets) and drives them. It
// owns the full list of the last scan and the gallery list with its selection, focus, hashes and
// groups (GalleryList, gallery_list.h), one GalleryModel per view. Its jobs live in their own
// files: lists, selection, focus and pictures in gallery.cpp, clicks and keys in
// gallery_keys.cpp, hashing, grouping and the review strip in SimilarGrouping
// (similar_grouping.h), the panel in file_info_panel.h; the Import button's look follows
// selectionChanged (import_button_look.h).
//
// It reads the window's context (flags, stamps) and tells the window through its signals.
//
// Selection belongs to paths: it survives kind filters, sort changes and rescans of the same
// source while the path stays in the list. Focus and the Shift anchor are carried over by path.
//
// Background work (the file-information reading, visual hashing) runs on named pools and
// captures values and shared counters only, never the gallery or the window; its result is
// dropped on the UI thread when the focus generation or the photo-list generation moved on, or
// the gallery is gone.
//
// UI thread only, except where a comment says otherwise.
#include <QObject>
#include <QPointer>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "common/ui/window_context.h"
#include "photos/ui/file_info_panel.h"
#include "photos/ui/gallery_model.h"
#include "photos/ui/gallery_view.h"
#include "photos/ui/similar_grouping.h"
#include "photos/ui/tile_image_source.h"
#include "platform/shared_counter.h"
#include "sources/local_scan.h"
#include "sources/photo_marks.h"

class QCheckBox;
class QKeyEvent;
class QLabel;
class QPushButton;
class QSlider;
class QThreadPool;
class QTimer;
class QWidget;

namespace OstrelImport {

// The widgets the gallery drives. Every pointer must stay valid while the gallery lives (the
// gallery is a child of the window, so the window's widgets outlive it); any may be null.
struct GalleryWidgets {
  GalleryView* Grid = nullptr;
  GalleryView* Filmstrip = nullptr;
  GalleryView* Review = nullptr;  // the group review strip
  QLabel* ItemCountText = nullptr;
  QLabel* SelectedCountText = nullptr;
  QPushButton* SelectAllButton = nullptr;
  FileInformationPanel* FileInfoPanel = nullptr;
  QSlider* SimilaritySlider = nullptr;
  QLabel* SimilarityValueText = nullptr;  // "80%" beside the slider (may be null)
};

// The tiles to ask images for around a view's visible rows: first..last widened by 4 on each
// side; when the view reports no range (last < max(0, first)), the first 24 tiles stand in.
// {-1, -1} for an empty view.
std::pair<int, int> RequestedTileRange(int first, int last, int count);

class Gallery : public QObject {
  Q_OBJECT

 public:
  Gallery(GalleryWidgets widgets, std::shared_ptr<WindowContext> context, QObject* parent);
  ~Gallery() override;

  // ---- the list ------------------------------------------------------------------------------
  // Empties both lists, selection, groups, hashes, focus, anchor, the panel and the pictures;
  // advances the scan generation, the photo-list generation and the thumbnail epoch.
  void Clear();
  // A scan's result: becomes the full list and is shown through the kind filters.
  void ApplyScanResult(std::vector<OstrelPhotos::PhotoItem> items);
  // Rebuilds the gallery list from the full list with the current filters and order.
  void ApplyKindFiltersFromCache();
  // After a view became visible: fills it when it has no tiles, then asks for images.
  void EnsureVisibleGallerySurfacePopulated();
  // Sort switch: re-applies the list in the new order.
  void SortOrderChanged();
  // A new scan starts: pictures of the old one are stale.
  void ScanStarting();
  // The settings reached the controls: filters, order, grouping and the similarity label.
  void RefreshFilterAndOrder();

  const GalleryList& List() const { return list_; }
  const std::vector<OstrelPhotos::PhotoItem>& FullList() const { return full_; }
  size_t PhotoCount() const { return full_.size(); }

  // ---- selection and commands ----------------------------------------------------------------
  void SetSelected(int index, bool on);
  void SetRange(int a, int b, bool on);
  void SelectAll();       // Ctrl+A
  void SelectAllClicked();  // the button: none when any is selected, else all
  // The files the selection brings into an import (a pair per the pair option), gallery order.
  std::vector<OstrelPhotos::PhotoItem> SelectedItems() const;
  uint64_t SelectedBytes() const;
  size_t SelectedCount() const { return list_.SelectedCount; }
  // ---- marks and shoots ----------------------------------------------------------------------
  // P, X, U: the focused tile's mark; with AdvanceAfterMark the next tile takes the focus.
  void MarkFocused(OstrelPhotos::PhotoMark mark);
  // Adds the picks to the selection.
  void SelectPicks();
  // 0 all, 1 picks only, 2 no rejects (OstrelPhotos::MarkFilter).
  void SetMarkFilter(int filter);
  // Minutes between shoots; 0 turns shoots off.
  void SetShootGap(int minutes);
  // Selects or clears a shoot's tiles; ShootSelected: every tile of it is selected.
  void SetShootSelected(int shoot, bool on);
  bool ShootSelected(int shoot) const;
  // Only the most recent shoot selected (by the gap, or by an hour while shoots are off).
  void SelectNewestShoot();
  static constexpr int kDefaultShootGapMinutes = 60;
  // The grid writes file names under its tiles.
  void SetShowFileNames(bool on);

  // Reports the selection (selectionChanged) and sets the select-all label.
  void RefreshCommandStates();
  // Item-count and selected-count texts.
  void RefreshCounts();
  // Import starting: advance the epoch and drop pending picture loads.
  void DiscardWork();
  // Window closing: drop pictures and pending loads, stop hashing.
  void ClearImageCaches();

  // ---- tiles, focus, keys --------------------------------------------------------------------
  // The check box of the tile showing item `index` was clicked.
  void CheckBoxClicked(int index, bool nowChecked, bool shift);
  void TileClicked(GalleryView* view, int row, bool shift);
  void TileDoubleClicked(GalleryView* view, int row);
  // The gallery's key handling; true when the key was handled.
  bool KeyPressed(QKeyEvent* event);
  // A key the window received: accepted when the gallery handled it.
  void WindowKeyPressed(QKeyEvent* event);
  void FocusPhoto(int index);
  int FocusedIndex() const { return list_.Focused; }
  // Asks the image source for the tiles in and near the visible range of the current view (and
  // of the group review strip when it shows tiles).
  void RequestVisibleThumbnailLoads();

  // ---- pictures ------------------------------------------------------------------------------
  void SetTileImageSource(TileImageSource* source) { tileSource_ = source; }
  void SetFocusPreview(FocusPreview* preview) { preview_ = preview; }
  // A picture for the item at path, made for `epoch`. False (dropped) when the epoch is stale
  // or the path is not in the gallery list.
  bool SetTileImage(const std::string& path, uint32_t epoch, const QImage& image);

  // ---- grouping ------------------------------------------------------------------------------
  // Hashes are settled when every raw and JPEG photo has a hash or is known to give none. A
  // photo a run could not hash is marked (carried over by path and fingerprint like a hash,
  // forgotten when its content changes or a scan brings a new list), so grouping goes ahead
  // with it standing alone instead of starting run after run for it.
  void GroupSimilarChanged(bool on) { grouping_->SetOn(on); }
  void SimilarityChanged(double value) { grouping_->SimilarityChanged(value); }
  void StartVisualHashing() { grouping_->StartHashing(); }
  void RebuildGroups() { grouping_->Rebuild(); }
  bool HashingRunning() const { return grouping_->HashingRunning(); }
  // How many hashing runs have started (a photo that can never be hashed must not restart them).
  int HashingRuns() const { return grouping_->HashingRuns(); }
  void OpenGroupReview(int group) { grouping_->OpenReview(group); }
  void HideGroupReview() { grouping_->HideReview(); }

  GalleryModel* GridModel() const { return gridModel_; }
  GalleryModel* FilmstripModel() const { return filmModel_; }
  GalleryModel* ReviewModel() const { return reviewModel_; }
  GalleryView* CurrentView() const;

  // Tests: every tile-image request the gallery made, in order.
  std::function<void(const std::vector<TileImageRequest>&, uint32_t)> OnTileRequests;

 signals:
  // The selection changed or the commands were asked to refresh: how many items and bytes are
  // selected (what the free-space line and the Import button follow).
  void selectionChanged(size_t count, quint64 bytes);
  // A double click on a filmstrip or grid tile asks for the other view.
  void viewModeRequested(bool grid);
  // The focused index may have changed (focus moved, the list was rebuilt or cleared; -1: none).
  void focusedIndexChanged(int index);
  void marksChanged();
  // The shoots were split again (a new list or another gap).
  void shootsChanged();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void ApplyList(std::vector<OstrelPhotos::PhotoItem> items);
  uint64_t ShootGapTicks() const;
  // The tile under the view's current index (or the first) takes the focus.
  void FocusCurrentOrFirst();
  int RangeStart() const;
  static std::optional<OstrelPhotos::PhotoMark> MarkOfKey(int key);
  void RefreshVisuals();
  void RefreshSelectAllLabel(bool anySelected);
  void SetFocusedIndexOnly(int index);
  void ScrollToFocused();
  void GiveKeyboardFocus();
  void MoveFocus(int index);
  void LoadPhotoMetadataAsync(int index, uint32_t generation);
  void ScheduleVisibleLoads();
  // Reads the running times of the local videos among items not known yet, off the UI thread.
  void LoadVideoDurationsAsync(const std::unordered_set<int>& items);
  // Reads the capture moments of the items not known yet, off the UI thread, in batches; the
  // shoots are split again as each batch arrives.
  void LoadCaptureTimesAsync();
  // Splits the shoots again; the grid's shoot headers follow when the shoots changed.
  void ResplitShoots(bool force);
  // The visible tiles' pictures asked for at the next turn of the event loop (a new list).
  void RequestVisibleLoadsSoon();
  void AttachView(GalleryView* view, GalleryModel* model);
  GalleryView* ViewOfViewport(QObject* viewport) const;

  GalleryWidgets host_;
  std::shared_ptr<WindowContext> context_;
  std::vector<OstrelPhotos::PhotoItem> full_;
  GalleryList list_;
  TileImageStore images_;
  GalleryModel* gridModel_ = nullptr;
  GalleryModel* filmModel_ = nullptr;
  GalleryModel* reviewModel_ = nullptr;
  TileImageSource* tileSource_ = nullptr;
  FocusPreview* preview_ = nullptr;
  QThreadPool* pool_ = nullptr;
  SimilarGrouping* grouping_ = nullptr;
  QTimer* scrollStopTimer_ = nullptr;
  bool visibleLoadsSoon_ = false;
  int pressedRow_ = -1;
  QPointer<GalleryView> pressedView_;
  bool pressedOnCheckBox_ = false;
  std::unordered_set<std::string> durationsPending_;
  std::unordered_set<std::string> capturePending_;
};

}  // namespace OstrelImport
