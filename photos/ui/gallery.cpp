/*
 * Turns a scan's files into what the gallery views show: the full list goes through the kind
 * filters, pair collapsing and the mark filter, and the rest replaces list_, from which three
 * models feed the grid, the filmstrip and the review strip. Changes of selection, marks and focus
 * go into list_ first and are then pushed out by the Refresh methods. Metadata, durations and
 * capture times are read on worker pools from copied items and return through QFutureWatcher on
 * the UI thread. Tile pictures are requested by visible row and come back through SetTileImage,
 * which refuses those of an old epoch.
 */
#include "photos/ui/gallery.h"

#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QFutureWatcher>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QThreadPool>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <cmath>
#include <sys/resource.h>
#include <unordered_map>

#include "common/ui/localized_strings.h"
#include "common/ui/worker_pools.h"
#include "import/capture_moment.h"
#include "photos/capture_time.h"
#include "photos/photo_metadata.h"
#include "photos/photo_reader.h"
#include "photos/ui/display_image.h"
#include "photos/ui/display_text.h"
#include "photos/video_metadata.h"
#include "platform/logger.h"
#include "sources/portable_cache.h"
#include "sources/portable_device.h"
#include "sources/portable_path.h"

namespace OstrelImport {

using OstrelPhotos::FileKind;
using OstrelPhotos::PhotoItem;

namespace {

constexpr int kScrollSettleMs = 120;  // scrolling counts as stopped after this quiet time
constexpr int kVisibleMargin = 4;
constexpr int kUnknownRangeLast = 23;

// ISO media files, whose running time sits in a movie header a few small reads find.
bool IsMovieHeaderExtension(const std::string& extension) {
  // The comparison is exact: the extension has to come in lower case and with its dot.
  return extension == ".mp4" || extension == ".mov" || extension == ".m4v" || extension == ".3gp";
}

bool PassesKindFilters(const PhotoItem& item, bool raw, bool jpeg, bool video) {
  switch (item.Kind) {
    case FileKind::Raw: return raw;
    case FileKind::Jpeg: return jpeg;
    case FileKind::Video: return video;
    // A file of another kind passes under no combination of filters; it stays in full_ but gets no
    // tile of its own.
    default: return false;
  }
}

// What the metadata job hands back to the UI thread. Ok stays false when the file could not be
// made available or a read threw, and the panel is then left as it is.
struct MetadataResult {
  bool Ok = false;
  OstrelPhotos::PhotoMetadata Metadata;
  int VideoRotation = -1;  // a video's, in degrees; -1 unknown or not a video
};

}  // namespace

// With 22 tiles and rows 10..20 visible the result is 6..21, the end cut at the last tile. With
// 100 tiles and a reported range of -1..-1, last becomes 23 and the result is 0..27. Both ends are
// inclusive.
std::pair<int, int> RequestedTileRange(int first, int last, int count) {
  if (count <= 0) return {-1, -1};
  const int from = std::max(0, first);
  if (last < from) last = std::min(count - 1, kUnknownRangeLast);
  return {std::max(0, from - kVisibleMargin), std::min(count - 1, last + kVisibleMargin)};
}

// ---- construction --------------------------------------------------------------------------

Gallery::Gallery(GalleryWidgets widgets, std::shared_ptr<WindowContext> context, QObject* parent)
    : QObject(parent), host_(widgets), context_(std::move(context)) {
  // The application's pool, so destroying the gallery never waits for a running job.
  pool_ = WorkerPool("FileInfoPool", 2);
  // The three models work on the same list_ and images_, so a change made there shows up after a
  // refresh or Rebuild of the models, with nothing to hand over.
  gridModel_ = new GalleryModel(list_, images_, GalleryModel::Tiles::Items, this);
  filmModel_ = new GalleryModel(list_, images_, GalleryModel::Tiles::Filmstrip, this);
  reviewModel_ = new GalleryModel(list_, images_, GalleryModel::Tiles::Review, this);
  scrollStopTimer_ = new QTimer(this);
  // Starting a running timer begins its wait anew, so a steady scroll keeps putting the load off
  // until 120 ms pass without movement.
  scrollStopTimer_->setSingleShot(true);
  scrollStopTimer_->setInterval(kScrollSettleMs);
  connect(scrollStopTimer_, &QTimer::timeout, this, [this] {
    if (!context_->IgnoringEvents()) RequestVisibleThumbnailLoads();
  });
  gridModel_->SetShootHeaders(true);
  AttachView(host_.Grid, gridModel_);
  if (host_.Grid) {
    // ShootSelected is true only when every tile of the shoot is selected, so a click on the
    // header of a shoot with 3 of 5 tiles selected selects all 5, and the next click clears them.
    connect(host_.Grid, &GalleryView::shootHeaderToggled, this,
            [this](int shoot) { SetShootSelected(shoot, !ShootSelected(shoot)); });
  }
  AttachView(host_.Filmstrip, filmModel_);
  AttachView(host_.Review, reviewModel_);
  if (host_.Grid) host_.Grid->SetEmptyText(T("GalleryEmpty"));
  if (host_.Review) host_.Review->hide();
  grouping_ = new SimilarGrouping({&list_, filmModel_, reviewModel_, host_.Review,
                                   host_.SimilaritySlider, host_.SimilarityValueText},
                                  context_, this);
  // Grouping changes the shared list and models but leaves repainting, scrolling and picture
  // requests to the gallery, which it asks through these three signals.
  connect(grouping_, &SimilarGrouping::visualsChanged, this, [this] { RefreshVisuals(); });
  connect(grouping_, &SimilarGrouping::focusScrollWanted, this, [this] { ScrollToFocused(); });
  connect(grouping_, &SimilarGrouping::loadsWanted, this, [this] { ScheduleVisibleLoads(); });
  grouping_->Remember(context_->Options.GroupSimilar);
  list_.MarkImported = context_->Options.ExcludeDuplicates;
  gridModel_->SetShowNames(context_->Options.ShowFileNames);
}

Gallery::~Gallery() = default;

void Gallery::AttachView(GalleryView* view, GalleryModel* model) {
  if (!view) return;
  view->setModel(model);
  // The filter goes on both objects because Qt sends key events to the view itself and mouse
  // events to its viewport.
  view->installEventFilter(this);
  view->viewport()->installEventFilter(this);
  for (QScrollBar* bar : {view->horizontalScrollBar(), view->verticalScrollBar()}) {
    connect(bar, &QScrollBar::valueChanged, this, [this] {
      // Scrolling again: what is still pending was for tiles going out of sight.
      if (!scrollStopTimer_->isActive() && tileSource_) tileSource_->DropPending();
      // A running timer also marks the scroll as under way: later movements find it active, so
      // pending loads are dropped once at the start of a scroll and not at each change of the bar.
      scrollStopTimer_->start();
    });
  }
}

// The result can be null, since any widget handed to the gallery may be; callers check before
// using it.
GalleryView* Gallery::CurrentView() const {
  return context_->IsGridView ? host_.Grid : host_.Filmstrip;
}

GalleryView* Gallery::ViewOfViewport(QObject* viewport) const {
  for (GalleryView* view : {host_.Grid, host_.Filmstrip, host_.Review}) {
    if (view && view->viewport() == viewport) return view;
  }
  return nullptr;
}

// ---- applying lists ------------------------------------------------------------------------

void Gallery::Clear() {
  // The stamps move on so that work still under way can be told apart when it returns:
  // SetTileImage compares the epoch, and the duration callback compares the photo-list generation.
  context_->ScanGeneration.Advance();
  context_->PhotoListGeneration.Advance();
  context_->ThumbnailEpoch.Advance();
  full_.clear();
  context_->PhotoCount = 0;
  list_.Clear();
  emit focusedIndexChanged(list_.Focused);
  grouping_->ListReplaced();
  images_.Clear();
  if (tileSource_) tileSource_->DropPending();
  if (preview_) preview_->Clear();
  gridModel_->Rebuild();
  filmModel_->Rebuild();
  HideGroupReview();
  if (host_.FileInfoPanel) host_.FileInfoPanel->Clear();
  RefreshCounts();
  RefreshCommandStates();
}

// Only the epoch moves here. The old list stays on show until ApplyScanResult replaces it, while
// pictures requested before this point are refused by SetTileImage.
void Gallery::ScanStarting() { context_->ThumbnailEpoch.Advance(); }

void Gallery::ApplyScanResult(std::vector<PhotoItem> items) {
  full_ = std::move(items);
  context_->PhotoCount = full_.size();
  // A rescan keeps the selection of the paths still there.
  list_.ForgetSelectedPathsNotIn(full_);
  list_.MarkImported = context_->Options.ExcludeDuplicates;
  ApplyKindFiltersFromCache();
}

// Works on copies taken from full_, which stays whole, so switching a filter back on needs no new
// scan.
void Gallery::ApplyKindFiltersFromCache() {
  try {
    const bool raw = context_->Options.FilterRaw;
    const bool jpeg = context_->Options.FilterJpeg;
    const bool video = context_->Options.FilterVideo;
    std::vector<PhotoItem> shown;
    shown.reserve(full_.size());
    for (const auto& item : full_) {
      // The kind filter runs before pairs are collapsed, so with raws filtered out a raw and JPEG
      // pair reaches CollapsePairs as its JPEG alone.
      if (PassesKindFilters(item, raw, jpeg, video)) shown.push_back(item);
    }
    // A pair is one tile; the marks filter looks at the tile.
    shown = list_.CollapsePairs(std::move(shown));
    const auto filter = static_cast<OstrelPhotos::MarkFilter>(context_->Options.MarkFilter);
    std::erase_if(shown, [&](const PhotoItem& item) {
      return !OstrelPhotos::PassesMarkFilter(list_.Marks.Get(item), filter);
    });
    ApplyList(std::move(shown));
  } catch (const std::exception& e) {
    LogCatch("ApplyKindFiltersFromCache", e);
  } catch (...) {
    LogCatchUnknown("ApplyKindFiltersFromCache");
  }
}

void Gallery::SortOrderChanged() {
  // The gallery list re-applied in the new order; regrouping follows from StartVisualHashing.
  std::vector<PhotoItem> current = list_.Items;
  // No filter runs here: the same items go in again, and only the order option that ApplyList
  // reads can have changed.
  ApplyList(std::move(current));
}

void Gallery::RefreshFilterAndOrder() {
  gridModel_->SetShowNames(context_->Options.ShowFileNames);
  grouping_->Remember(context_->Options.GroupSimilar);
  list_.MarkImported = context_->Options.ExcludeDuplicates;
  if (host_.SimilaritySlider) grouping_->ShowSimilarity(host_.SimilaritySlider->value());
  // This has to come last, because the rebuild works with the options copied into the list and the
  // grouping above.
  ApplyKindFiltersFromCache();
}

void Gallery::ApplyList(std::vector<PhotoItem> items) {
  // 1-4. Display order; hashes, selection, focus and anchor carried over; the pictures of items
  // whose content changed dropped; groups and the review gone until regrouped.
  const GalleryList::Replaced replaced = list_.Replace(std::move(items), context_->Options.OldestFirst);
  for (const std::string& path : replaced.ContentChanged) images_.Remove(path);
  // Sent even when the same photo keeps the focus, because its index may be another one in the new
  // list.
  emit focusedIndexChanged(list_.Focused);
  // Duration reads started for the previous list stop matching from here on; their callback still
  // frees the pending paths but stores nothing.
  context_->PhotoListGeneration.Advance();
  grouping_->ListReplaced();
  // The split comes before the grid model is rebuilt below, since the grid shows a header for each
  // shoot. Times not read yet arrive later and split the list again through ResplitShoots.
  list_.SplitShoots(ShootGapTicks());
  LoadCaptureTimesAsync();

  // 5. Counts.
  RefreshCounts();

  // 6. Focus and anchor found again.
  if (replaced.FocusLost) {
    if (preview_) preview_->Clear();
    if (host_.FileInfoPanel) host_.FileInfoPanel->Reset();
  }

  // 7-8. Views, visible pictures, visuals and commands, then hashing or regrouping.
  try {
    gridModel_->Rebuild();
    filmModel_->Rebuild();
    HideGroupReview();
    // A new list is not a scroll: its first screen is asked for as soon as it is laid out.
    RequestVisibleLoadsSoon();
  } catch (const std::exception& e) {
    LogCatch("ApplyPhotosToUi/PopulateSurface", e);
  }
  RefreshVisuals();
  RefreshCommandStates();
  StartVisualHashing();
  emit shootsChanged();
}

void Gallery::EnsureVisibleGallerySurfacePopulated() {
  try {
    GalleryModel* model = CurrentView() == host_.Grid ? gridModel_ : filmModel_;
    // No rows is the right state for an empty list, so a rebuild happens only when the list has
    // items that the model does not show yet.
    if (model->rowCount() == 0 && list_.Count() > 0) model->Rebuild();
    ScheduleVisibleLoads();
  } catch (const std::exception& e) {
    LogCatch("EnsureVisibleGallerySurfacePopulated", e);
  }
}

// ---- selection -----------------------------------------------------------------------------

void Gallery::SetSelected(int index, bool on) {
  // When the list reports no change, the call ends without a repaint and without a
  // selectionChanged signal.
  if (!list_.SetSelected(index, on)) return;
  RefreshVisuals();
  RefreshCounts();
  RefreshCommandStates();
}

void Gallery::SetRange(int a, int b, bool on) {
  if (!list_.SetRange(a, b, on)) return;
  RefreshVisuals();
  RefreshCounts();
  RefreshCommandStates();
}

void Gallery::SelectAll() {
  // Without this check an empty list would ask for the range 0..-1.
  if (list_.Count() == 0) return;
  SetRange(0, list_.Count() - 1, true);
}

void Gallery::SelectAllClicked() {
  if (list_.Count() == 0) return;
  if (list_.SelectedCount > 0) {
    list_.ClearSelection();
    RefreshVisuals();
    RefreshCounts();
    RefreshCommandStates();
  } else {
    SelectAll();
  }
}

// One selected tile can bring in more than one file, so the size of this result may differ from
// list_.SelectedCount. The count text and selectionChanged go by files, the select-all label by
// tiles.
std::vector<PhotoItem> Gallery::SelectedItems() const {
  return list_.SelectedFiles(static_cast<OstrelPhotos::PairImport>(context_->Options.PairImport));
}

uint64_t Gallery::SelectedBytes() const {
  uint64_t total = 0;
  for (const PhotoItem& item : SelectedItems()) total += item.Size;
  return total;
}

uint64_t Gallery::ShootGapTicks() const {
  // A negative setting is raised to 0, which means no shoots. The cast comes before the
  // multiplication, so the product is computed in 64 bits: a gap of 60 minutes gives 3600 times
  // kTicksPerSecond.
  return static_cast<uint64_t>(std::max(0, context_->Options.ShootGapMinutes)) * 60 *
         OstrelPhotos::kTicksPerSecond;
}

// ---- marks and shoots ----------------------------------------------------------------------

void Gallery::MarkFocused(OstrelPhotos::PhotoMark mark) {
  if (context_->IgnoringEvents()) return;
  const int focused = list_.Focused;
  if (focused < 0 || focused >= list_.Count()) return;
  // A copy, because the filter run below replaces list_.Items and a reference into it would
  // dangle.
  const PhotoItem item = list_.Items[static_cast<size_t>(focused)];
  const bool changed = list_.Marks.Set(item, mark);
  const int next = focused + 1 < list_.Count() ? focused + 1 : -1;
  // The next tile is remembered by path because indices shift when the list is filtered again: if
  // the tile at index 4 is hidden by its new mark, its neighbour moves from 5 to 4, and the path
  // still finds it.
  const std::string nextPath = next >= 0 ? list_.Items[static_cast<size_t>(next)].Path : std::string();
  if (changed && context_->Options.MarkFilter != 0) {
    // The filter may hide the tile just marked; the list is rebuilt around the marks.
    ApplyKindFiltersFromCache();
  } else {
    RefreshVisuals();
  }
  emit marksChanged();
  if (context_->Options.AdvanceAfterMark) {
    const int at = list_.IndexOf(nextPath.empty() ? item.Path : nextPath);
    if (at >= 0) MoveFocus(at);
  } else if (list_.Focused < 0 && list_.Count() > 0) {
    // The marked tile went out of the filter: the one after it takes the focus.
    const int at = list_.IndexOf(nextPath);
    // When the marked tile was the last one there is no successor, and the tile that is now last
    // takes the focus.
    MoveFocus(at >= 0 ? at : list_.Count() - 1);
  }
}

void Gallery::SetShowFileNames(bool on) {
  context_->Options.ShowFileNames = on;
  gridModel_->SetShowNames(on);
  gridModel_->RefreshVisuals();
}

void Gallery::SelectPicks() {
  if (context_->IgnoringEvents()) return;
  if (!list_.SelectPicks()) return;
  RefreshVisuals();
  RefreshCounts();
  RefreshCommandStates();
}

void Gallery::SetMarkFilter(int filter) {
  if (context_->Options.MarkFilter == filter) return;
  context_->Options.MarkFilter = filter;
  ApplyKindFiltersFromCache();
}

void Gallery::SetShootGap(int minutes) {
  context_->Options.ShootGapMinutes = minutes;
  // Forced, so the grid is rebuilt even when the new gap gives the same split. The load that
  // follows matters when shoots were off before, because no capture times are read while the gap
  // is 0.
  ResplitShoots(true);
  LoadCaptureTimesAsync();
}

// Does as little as the new split needs: nothing when every shoot matches, a repaint when only the
// earliest or latest times moved, and a Rebuild when a start or a count moved. With force it goes
// straight to the Rebuild.
void Gallery::ResplitShoots(bool force) {
  const std::vector<OstrelPhotos::Shoot> before = list_.Shoots;
  list_.SplitShoots(ShootGapTicks());
  const auto same = [](const OstrelPhotos::Shoot& a, const OstrelPhotos::Shoot& b) {
    return a.Start == b.Start && a.Count == b.Count && a.Earliest == b.Earliest && a.Latest == b.Latest;
  };
  // This form of std::equal compares the lengths too, so a shoot added or lost at the end counts
  // as a change.
  if (!force && std::equal(before.begin(), before.end(), list_.Shoots.begin(), list_.Shoots.end(), same)) return;
  const auto sameRows = [](const OstrelPhotos::Shoot& a, const OstrelPhotos::Shoot& b) {
    return a.Start == b.Start && a.Count == b.Count;
  };
  if (!force && std::equal(before.begin(), before.end(), list_.Shoots.begin(), list_.Shoots.end(), sameRows)) {
    // Only the spans moved: the headers' texts change, the rows stay where they are.
    RefreshVisuals();
    emit shootsChanged();
    return;
  }
  // Times arriving while the grid is being looked at must not throw it back to the top.
  QScrollBar* bar = host_.Grid ? host_.Grid->verticalScrollBar() : nullptr;
  const int at = bar ? bar->value() : 0;
  gridModel_->Rebuild();
  if (bar && at > 0 && host_.Grid->isVisible()) {
    // A scroll bar clamps its value to the current range, so the rebuilt rows must be laid out
    // before the old position is set again.
    host_.Grid->doItemsLayout();
    bar->setValue(at);
  }
  RefreshVisuals();
  RequestVisibleLoadsSoon();
  emit shootsChanged();
}

void Gallery::LoadCaptureTimesAsync() {
  // Only shoots need the times; without them the files stay unopened.
  if (ShootGapTicks() == 0 || context_->Closing.load()) return;
  std::vector<PhotoItem> wanted;
  auto want = [&](const PhotoItem& item) {
    if (IsPortableFilePath(item.Path) || list_.CaptureTimeKnown(item)) return;
    // The insert doubles as the duplicate check: a path whose read is still under way gives false
    // and is not queued twice. The finished handler takes the path out again.
    if (capturePending_.insert(item.Path).second) wanted.push_back(item);
  };
  for (const PhotoItem& item : list_.Items) {
    want(item);
    // A pair's time may come from its raw alone.
    if (const auto it = list_.Companions.find(item.Path); it != list_.Companions.end()) {
      for (const PhotoItem& member : it->second) {
        if (member.Kind != FileKind::Unknown) want(member);
      }
    }
  }
  // Batches keep the first shoots coming while a large card is still being read.
  constexpr size_t kBatch = 256;
  using Found = std::vector<std::pair<PhotoItem, std::optional<uint64_t>>>;
  // With 600 files wanted, the batches hold 256, 256 and 88 items; the std::min keeps the last one
  // inside the vector.
  for (size_t from = 0; from < wanted.size(); from += kBatch) {
    std::vector<PhotoItem> batch(wanted.begin() + static_cast<std::ptrdiff_t>(from),
                                 wanted.begin() + static_cast<std::ptrdiff_t>(std::min(wanted.size(), from + kBatch)));
    auto* watcher = new QFutureWatcher<Found>(this);
    // Connected before setFuture, so that a job that ends at once is still noticed. The list
    // generation is not compared here: a time is stored with its file's size and modified time, so
    // it stays usable after the list has changed.
    connect(watcher, &QFutureWatcher<Found>::finished, this, [this, watcher] {
      watcher->deleteLater();
      const Found found = watcher->result();
      for (const auto& [item, ticks] : found) {
        capturePending_.erase(item.Path);
        // Kept by fingerprint: a later list with the same file needs no second read.
        list_.CaptureTimes[item.Path] = GalleryList::CaptureTime{item.Size, item.ModifiedTime, ticks};
      }
      if (context_->Closing.load()) return;
      ResplitShoots(false);
    });
    // The job holds its own reference to the context and never touches the gallery, so it can
    // finish after the gallery is gone.
    const std::shared_ptr<WindowContext> context = context_;
    // A pool of its own: a card's worth of reads must not queue ahead of the focused file's facts.
    watcher->setFuture(QtConcurrent::run(WorkerPool("CaptureTimePool", 1), [batch = std::move(batch), context] {
      Found found;
      found.reserve(batch.size());
      for (const PhotoItem& item : batch) {
        std::optional<uint64_t> ticks;
        // Once the window is closing, the remaining items pass through without being opened and
        // the job ends soon.
        if (!context->Closing.load()) {
          try {
            ticks = ReadCaptureTicks(item.Path);
          } catch (...) {
            LogCatchUnknown("LoadCaptureTimesAsync");
          }
        }
        // An item is returned even when its read threw or found no time. The handler needs each
        // path to clear it from capturePending_, and the empty result is stored like a found time.
        found.emplace_back(item, ticks);
      }
      return found;
    }));
  }
}

void Gallery::SetShootSelected(int shoot, bool on) {
  if (context_->IgnoringEvents()) return;
  if (shoot < 0 || shoot >= static_cast<int>(list_.Shoots.size())) return;
  const OstrelPhotos::Shoot& s = list_.Shoots[static_cast<size_t>(shoot)];
  const int first = static_cast<int>(s.Start);
  // SetRange takes both ends as inclusive: a shoot with Start 10 and Count 5 covers 10..14.
  SetRange(first, first + static_cast<int>(s.Count) - 1, on);
}

bool Gallery::ShootSelected(int shoot) const {
  if (shoot < 0 || shoot >= static_cast<int>(list_.Shoots.size())) return false;
  const OstrelPhotos::Shoot& s = list_.Shoots[static_cast<size_t>(shoot)];
  for (size_t i = s.Start; i < s.Start + s.Count; ++i) {
    if (!list_.IsSelected(static_cast<int>(i))) return false;
  }
  // A shoot without tiles would pass the loop above, so it is reported as not selected.
  return s.Count > 0;
}

void Gallery::SelectNewestShoot() {
  if (context_->IgnoringEvents() || list_.Count() == 0) return;
  // Without shoots the newest shoot is the whole list split by the default gap.
  std::vector<OstrelPhotos::Shoot> shoots = list_.Shoots;
  if (shoots.empty()) {
    std::vector<uint64_t> times;
    for (int i = 0; i < list_.Count(); ++i) times.push_back(list_.ShootTimeOf(i));
    // The times are pushed in list order, so the Start and Count of the resulting shoots are list
    // indices and can go straight into SetRange. list_.Shoots itself stays empty.
    shoots = OstrelPhotos::SplitIntoShoots(times, kDefaultShootGapMinutes * 60 * OstrelPhotos::kTicksPerSecond);
  }
  const int newest = OstrelPhotos::NewestShoot(shoots);
  if (newest < 0) return;
  const OstrelPhotos::Shoot& s = shoots[static_cast<size_t>(newest)];
  // The list is changed directly and not through the gallery's SetRange, so the counts and
  // selectionChanged go out once, after both the clearing and the new range are in place.
  list_.ClearSelection();
  list_.SetRange(static_cast<int>(s.Start), static_cast<int>(s.Start + s.Count) - 1, true);
  MoveFocus(static_cast<int>(s.Start));
  RefreshVisuals();
  RefreshCounts();
  RefreshCommandStates();
}

void Gallery::RefreshCounts() {
  if (host_.ItemCountText) {
    host_.ItemCountText->setText(
        FormatString1(T("ImageCountFormat"), QString::number(list_.FileCount())));
  }
  if (host_.SelectedCountText) {
    if (list_.SelectedCount > 0) {
      host_.SelectedCountText->setText(
          FormatString1(T("SelectedCountFormat"), QString::number(SelectedItems().size())));
      host_.SelectedCountText->setVisible(true);
    } else {
      host_.SelectedCountText->clear();
      host_.SelectedCountText->setVisible(false);
    }
  }
}

void Gallery::RefreshSelectAllLabel(bool anySelected) {
  if (!host_.SelectAllButton) return;
  QString label = T(anySelected ? "BtnDeselectAll" : "BtnSelectAllLabel");
  // An empty text from T would leave the button blank, so a built-in label stands in.
  if (label.isEmpty()) {
    label = anySelected ? QStringLiteral("Отменить выбор") : QStringLiteral("Выбрать все");
  }
  host_.SelectAllButton->setText(label);
}

void Gallery::RefreshCommandStates() {
  // Both figures of the signal come from this one expansion of the selection, so the count and the
  // bytes describe the same files.
  const std::vector<PhotoItem> files = SelectedItems();
  uint64_t bytes = 0;
  for (const PhotoItem& item : files) bytes += item.Size;
  emit selectionChanged(files.size(), bytes);
  RefreshSelectAllLabel(list_.SelectedCount > 0);
}

void Gallery::DiscardWork() {
  // The two steps cover different requests: the new epoch makes SetTileImage refuse pictures
  // already being made, and DropPending lets go of those still waiting.
  context_->ThumbnailEpoch.Advance();
  if (tileSource_) tileSource_->DropPending();
}

void Gallery::ClearImageCaches() {
  images_.Clear();
  if (tileSource_) tileSource_->DropPending();
  grouping_->Stop();
}

// ---- visuals and focus ---------------------------------------------------------------------

void Gallery::RefreshVisuals() {
  for (GalleryModel* model : {gridModel_, filmModel_, reviewModel_}) model->RefreshVisuals();
  // The focused tile is each view's current item, which is what assistive technology follows.
  const std::pair<GalleryView*, GalleryModel*> views[] = {
      {host_.Grid, gridModel_}, {host_.Filmstrip, filmModel_}, {host_.Review, reviewModel_}};
  for (const auto& [view, model] : views) {
    if (!view || !view->selectionModel()) continue;
    const int row = model->RowOfItem(list_.Focused);
    const QModelIndex current = row >= 0 ? model->index(row) : QModelIndex();
    if (view->selectionModel()->currentIndex() != current) {
      // NoUpdate moves only Qt's current index. The gallery's selection lives in list_, and the
      // view's selection model must not start one of its own.
      view->selectionModel()->setCurrentIndex(current, QItemSelectionModel::NoUpdate);
    }
  }
}

void Gallery::FocusPhoto(int index) {
  // Focusing the photo already on show only repaints. The preview is not cleared and loaded again,
  // and no new metadata read starts.
  if (index >= 0 && index == list_.Focused && preview_ && preview_->ShowsContent()) {
    RefreshVisuals();
    return;
  }
  if (index < 0 || index >= list_.Count()) {
    if (preview_) preview_->Clear();
    return;
  }
  list_.Focused = index;
  emit focusedIndexChanged(index);
  // Each change of focus takes a new number, which the preview and the metadata read carry along.
  // A slow answer for an earlier photo can then be recognized, even when the focus has since come
  // back to the same index.
  const uint32_t generation = context_->FocusGeneration.Advance();
  const PhotoItem& item = list_.Items[static_cast<size_t>(index)];
  // A pair shows its raw's facts; the preview shows the picture member.
  if (host_.FileInfoPanel) {
    const auto pair = list_.PairBadges.find(item.Path);
    host_.FileInfoPanel->ShowFile(list_.MetadataItem(index), pair == list_.PairBadges.end()
                                                                 ? QString()
                                                                 : QString::fromStdString(pair->second));
  }
  if (preview_) {
    preview_->Clear();
    preview_->ShowFocused(item, index, generation);
  }
  LoadPhotoMetadataAsync(index, generation);
  RefreshVisuals();
}

void Gallery::LoadPhotoMetadataAsync(int index, uint32_t generation) {
  if (index < 0 || index >= list_.Count()) return;
  const PhotoItem item = list_.MetadataItem(index);
  auto* watcher = new QFutureWatcher<MetadataResult>(this);
  connect(watcher, &QFutureWatcher<MetadataResult>::finished, this, [this, watcher, index, generation] {
    watcher->deleteLater();
    const MetadataResult result = watcher->result();
    // The index is compared as well as the stamp, because a rebuilt list can change list_.Focused
    // without FocusPhoto advancing the generation.
    if (context_->Closing.load() || !context_->FocusGeneration.IsCurrent(generation) ||
        list_.Focused != index || !result.Ok) {
      return;
    }
    if (host_.FileInfoPanel) {
      host_.FileInfoPanel->ShowMetadata(result.Metadata);
      if (result.VideoRotation >= 0) host_.FileInfoPanel->ShowVideoRotation(result.VideoRotation);
    }
  });
  watcher->setFuture(QtConcurrent::run(pool_, [item] {
    MetadataResult result;
    try {
      // A device file is brought into the local cache and leased while it is read.
      const LocalFileLease lease = ResolveLocalPath(item);
      if (!lease.Available) return result;
      result.Metadata = OstrelPhotos::FormatPhotoMetadata(ReadIsolatedExifValues(lease.LocalPath));
      if (item.Kind == OstrelPhotos::FileKind::Video) result.VideoRotation = ReadIsolatedVideoRotation(lease.LocalPath);
      // Set last, so an exception in either read leaves Ok false and no half-filled result reaches
      // the panel.
      result.Ok = true;
    } catch (const std::exception& e) {
      LogCatch("LoadPhotoMetadataAsync", e);
    } catch (...) {
      LogCatchUnknown("LoadPhotoMetadataAsync");
    }
    return result;
  }));
}

void Gallery::ScrollToFocused() {
  if (list_.Focused < 0) return;
  const bool grid = context_->IsGridView;
  GalleryView* view = grid ? host_.Grid : host_.Filmstrip;
  GalleryModel* model = grid ? gridModel_ : filmModel_;
  // An item may have no row in a model; the row is then negative and that view stays where it is.
  const int row = model->RowOfItem(list_.Focused);
  if (view && row >= 0) view->scrollTo(model->index(row), QAbstractItemView::EnsureVisible);
  if (host_.Review && host_.Review->isVisible()) {
    const int reviewRow = reviewModel_->RowOfItem(list_.Focused);
    if (reviewRow >= 0) host_.Review->scrollTo(reviewModel_->index(reviewRow));
  }
}

void Gallery::GiveKeyboardFocus() {
  if (GalleryView* view = CurrentView()) view->setFocus(Qt::OtherFocusReason);
}

void Gallery::MoveFocus(int index) {
  FocusPhoto(index);
  ScrollToFocused();
}

// ---- pictures ------------------------------------------------------------------------------

void Gallery::ScheduleVisibleLoads() {
  // After the views have laid out their tiles.
  scrollStopTimer_->start();
}

void Gallery::RequestVisibleLoadsSoon() {
  // Once the event loop has laid the views out; one request however often this is called.
  if (visibleLoadsSoon_) return;
  visibleLoadsSoon_ = true;
  QTimer::singleShot(0, this, [this] {
    // Cleared before the early return below, or a hidden view would block all later requests.
    visibleLoadsSoon_ = false;
    // Only a shown view knows its visible rows; a hidden one asks once it is shown and laid out.
    GalleryView* view = CurrentView();
    if (view == nullptr || !view->isVisible() || context_->IgnoringEvents()) return;
    view->doItemsLayout();
    // A layout's settle timer may still ask again later; tiles already loading are not loaded twice.
    RequestVisibleThumbnailLoads();
  });
}

void Gallery::RequestVisibleThumbnailLoads() {
  try {
    if (context_->Closing.load() || list_.Count() == 0 ||
        context_->ImportRunning()) {
      return;
    }
    std::vector<TileImageRequest> visible, around;
    // Shared by both calls of collect: a photo seen in the filmstrip and in the review strip is
    // requested once, at the tile size of the current view, which is collected first.
    std::unordered_set<int> asked;
    auto collect = [&](GalleryView* view, GalleryModel* model) {
      if (!view) return;
      const int count = model->rowCount();
      const auto [first, last] = view->VisibleRows();
      const auto [from, to] = RequestedTileRange(first, last, count);
      if (from < 0) return;
      const QSize tile = view->TileSize();
      // Pictures are made for the screen's pixels, so that they are sharp at any scale.
      const qreal dpr = std::max<qreal>(1.0, view->devicePixelRatioF());
      // Rounded up so that a picture is never smaller than its tile: 150 units at a scale of 1.25
      // make 187.5 and are requested as 188 pixels.
      const int width = static_cast<int>(std::ceil(tile.width() * dpr));
      const int height = static_cast<int>(std::ceil(tile.height() * dpr));
      for (int row = from; row <= to; ++row) {
        const int item = model->ItemOfRow(row);
        // A negative number is a row that stands for no item. The insert also records items whose
        // picture is already there, since that check comes only afterwards.
        if (item < 0 || !asked.insert(item).second) continue;
        const PhotoItem& photo = list_.Items[static_cast<size_t>(item)];
        // Its picture is already shown (a soft first picture is asked for again, sharp).
        const QImage* shown = images_.Find(photo.Path);
        if (shown != nullptr && shown->text(QLatin1String(kSoftTileImageKey)).isEmpty()) continue;
        TileImageRequest request{photo.Path, photo.Kind, photo.Size, photo.ModifiedTime, width, height};
        // With rows 10..20 in sight, the margin rows 6..9 and 21..24 go into the second list. When
        // the view reports no range and first is negative, all rows go there.
        const bool inSight = first >= 0 && row >= first && row <= last;
        (inSight ? visible : around).push_back(std::move(request));
      }
    };
    GalleryView* current = CurrentView();
    collect(current, current == host_.Grid ? gridModel_ : filmModel_);
    if (host_.Review && host_.Review->isVisible() && reviewModel_->rowCount() > 0) {
      collect(host_.Review, reviewModel_);
    }
    // Margin tiles are appended behind those in sight, so the image source is handed the tiles
    // being looked at first.
    visible.insert(visible.end(), std::make_move_iterator(around.begin()),
                   std::make_move_iterator(around.end()));
    // The set holds every item in range, not only those still without a picture, so a video whose
    // picture is already shown still gets its running time.
    LoadVideoDurationsAsync(asked);
    const uint32_t epoch = context_->ThumbnailEpoch.Current();
    if (OnTileRequests) OnTileRequests(visible, epoch);
    if (tileSource_ && !visible.empty()) tileSource_->RequestTileImages(visible, epoch);
  } catch (const std::exception& e) {
    LogCatch("RequestVisibleThumbnailLoads", e);
  }
}

void Gallery::LoadVideoDurationsAsync(const std::unordered_set<int>& items) {
  std::vector<PhotoItem> wanted;
  for (int index : items) {
    const PhotoItem& item = list_.Items[static_cast<size_t>(index)];
    // A device video's time comes from its movie header, read in pieces; other containers
    // would have to be copied whole first: their badge goes without a time.
    if (item.Kind != OstrelPhotos::FileKind::Video) continue;
    if (IsPortableFilePath(item.Path) && !IsMovieHeaderExtension(item.Extension)) continue;
    // A stored 0 counts as known, so a video that gave no time is not read again; a negative value
    // means not read yet. The path is marked as pending only if the first test fails.
    if (list_.DurationOf(item) >= 0 || !durationsPending_.insert(item.Path).second) continue;
    wanted.push_back(item);
  }
  if (wanted.empty()) return;
  using Durations = std::vector<std::pair<PhotoItem, int64_t>>;
  auto* watcher = new QFutureWatcher<Durations>(this);
  const uint32_t generation = context_->PhotoListGeneration.Current();
  connect(watcher, &QFutureWatcher<Durations>::finished, this, [this, watcher, generation] {
    watcher->deleteLater();
    const Durations found = watcher->result();
    // Pending paths are freed before the stamp is checked. If the return below came first, a video
    // dropped with an old list could not be read for a later one.
    for (const auto& [item, ms] : found) durationsPending_.erase(item.Path);
    if (context_->Closing.load() || !context_->PhotoListGeneration.IsCurrent(generation)) return;
    for (const auto& [item, ms] : found) {
      list_.VideoDurations[item.Path] = GalleryList::Duration{item.Size, item.ModifiedTime, ms};
      const int index = list_.IndexOf(item.Path);
      if (index >= 0) {
        for (GalleryModel* model : {gridModel_, filmModel_, reviewModel_}) model->RefreshBadge(index);
      }
    }
  });
  watcher->setFuture(QtConcurrent::run(pool_, [wanted] {
    Durations found;
    for (const PhotoItem& item : wanted) {
      int64_t ms = 0;
      try {
        if (IsPortableFilePath(item.Path)) {
          const std::string path = item.Path;
          ms = OstrelPhotos::MovieDurationMsFromReads(item.Size, [&path](uint64_t at, size_t size, uint8_t* out) {
                 std::string bytes;
                 // A short read counts as a failure, so the header parser is never given a buffer
                 // that is only partly filled.
                 if (!ReadPortableFileRange(path, at, size, bytes) || bytes.size() != size) return false;
                 std::copy(bytes.begin(), bytes.end(), out);
                 return true;
               }).value_or(0);
        } else {
          ms = OstrelPhotos::ReadVideoMetadata(item.Path).DurationMs;
        }
      } catch (...) {
        // Caught for each file, so one that cannot be read keeps its 0 and the rest of the batch
        // goes on.
        LogCatchUnknown("LoadVideoDurationsAsync");
      }
      found.emplace_back(item, ms);  // 0: known to have none
    }
    return found;
  }));
}

bool Gallery::SetTileImage(const std::string& path, uint32_t epoch, const QImage& image) {
  if (!context_->ThumbnailEpoch.IsCurrent(epoch) || image.isNull()) return false;
  const int index = list_.IndexOf(path);
  if (index < 0) return false;
  // The picture is stored before the models are told, because a repaint looks it up in images_.
  // All three are told, as the same photo can have a tile in more than one view.
  images_.Put(path, image);
  for (GalleryModel* model : {gridModel_, filmModel_, reviewModel_}) model->RefreshItem(index);
  return true;
}

}  // namespace OstrelImport
