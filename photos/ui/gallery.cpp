#include "photos/ui/gallery.h"

#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QFutureWatcher>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSlider>
#include <QTextEdit>
#include <QThreadPool>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <cmath>
#include <sys/resource.h>
#include <unistd.h>
#include <unordered_map>

#include "photos/photo_metadata.h"
#include "photos/photo_reader.h"
#include "photos/ui/display_image.h"
#include "photos/ui/display_text.h"
#include "platform/logger.h"
#include "settings/app_settings.h"
#include "settings/ui/localized_strings.h"
#include "sources/portable_cache.h"

namespace OstrelImport {

using OstrelPhotos::FileKind;
using OstrelPhotos::PhotoItem;

namespace {

constexpr int kScrollSettleMs = 120;  // scrolling counts as stopped after this quiet time
constexpr int kRegroupDebounceMs = 150;
constexpr int kVisibleMargin = 4;
constexpr int kUnknownRangeLast = 23;
constexpr int kHashingNice = 10;

QString T(const char* key) { return GetLocalizedString(key); }

bool PassesKindFilters(const PhotoItem& item, bool raw, bool jpeg, bool video) {
  switch (item.Kind) {
    case FileKind::Raw: return raw;
    case FileKind::Jpeg: return jpeg;
    case FileKind::Video: return video;
    default: return false;
  }
}

bool IsHashable(const PhotoItem& item) {
  return item.Kind == FileKind::Raw || item.Kind == FileKind::Jpeg;
}

// Keys go to a text box or another input control first: the gallery leaves them alone there.
bool FocusIsInInputControl() {
  QWidget* focus = QApplication::focusWidget();
  return qobject_cast<QLineEdit*>(focus) || qobject_cast<QTextEdit*>(focus) ||
         qobject_cast<QPlainTextEdit*>(focus) || qobject_cast<QAbstractSpinBox*>(focus) ||
         qobject_cast<QComboBox*>(focus) || qobject_cast<QAbstractSlider*>(focus);
}

struct MetadataResult {
  bool Ok = false;
  OstrelPhotos::PhotoMetadata Metadata;
};

struct HashRunResult {
  uint32_t Generation = 0;
  std::vector<std::string> Paths;
  std::vector<uint64_t> Sizes, Times;
  std::vector<std::optional<OstrelPhotos::VisualHash>> Hashes;
};

}  // namespace

ImportButtonState ImportButtonStateFor(bool anySelected, bool hasSpace, bool importRunning) {
  if (anySelected && !hasSpace) return ImportButtonState::NoRoom;
  if (anySelected && !importRunning) return ImportButtonState::Importable;
  return ImportButtonState::Idle;
}

ButtonColours ImportButtonColours(ImportButtonState state) {
  switch (state) {
    case ImportButtonState::Importable: return {QColor(0xFF, 0xD1, 0x00), QColor(0x11, 0x11, 0x11)};
    case ImportButtonState::NoRoom: return {QColor(0xE8, 0x11, 0x23), QColor(0xFF, 0xFF, 0xFF)};
    case ImportButtonState::Idle: break;
  }
  return {QColor(0x40, 0x40, 0x40), QColor(0x8C, 0x8C, 0x8C)};
}

std::pair<int, int> RequestedTileRange(int first, int last, int count) {
  if (count <= 0) return {-1, -1};
  const int from = std::max(0, first);
  if (last < from) last = std::min(count - 1, kUnknownRangeLast);
  return {std::max(0, from - kVisibleMargin), std::min(count - 1, last + kVisibleMargin)};
}

// ---- construction --------------------------------------------------------------------------

Gallery::Gallery(GalleryHost host, QObject* parent) : QObject(parent), host_(std::move(host)) {
  // Owned by the application, so destroying the gallery never waits for a running job.
  pool_ = new QThreadPool(QCoreApplication::instance());
  pool_->setMaxThreadCount(2);
  hashPool_ = new QThreadPool(QCoreApplication::instance());
  hashPool_->setMaxThreadCount(1);
  gridModel_ = new GalleryModel(list_, images_, GalleryModel::Tiles::Items, this);
  filmModel_ = new GalleryModel(list_, images_, GalleryModel::Tiles::Filmstrip, this);
  reviewModel_ = new GalleryModel(list_, images_, GalleryModel::Tiles::Review, this);
  scrollStopTimer_ = new QTimer(this);
  scrollStopTimer_->setSingleShot(true);
  scrollStopTimer_->setInterval(kScrollSettleMs);
  connect(scrollStopTimer_, &QTimer::timeout, this, [this] {
    if (!host_.IgnoringEvents || !host_.IgnoringEvents()) RequestVisibleThumbnailLoads();
  });
  AttachView(host_.Grid, gridModel_);
  AttachView(host_.Filmstrip, filmModel_);
  AttachView(host_.Review, reviewModel_);
  if (host_.Grid) host_.Grid->SetEmptyText(T("GalleryEmpty"));
  if (host_.Review) host_.Review->hide();
  groupSimilar_ = GetGroupSimilar();
  list_.MarkImported = GetExcludeDuplicates();
}

Gallery::~Gallery() {
  hashCancel_.Set();
  pool_->setExpiryTimeout(0);
  hashPool_->setExpiryTimeout(0);
}

void Gallery::AttachView(GalleryView* view, GalleryModel* model) {
  if (!view) return;
  view->setModel(model);
  view->installEventFilter(this);
  view->viewport()->installEventFilter(this);
  for (QScrollBar* bar : {view->horizontalScrollBar(), view->verticalScrollBar()}) {
    connect(bar, &QScrollBar::valueChanged, this, [this] {
      // Scrolling again: what is still pending was for tiles going out of sight.
      if (!scrollStopTimer_->isActive() && tileSource_) tileSource_->DropPending();
      scrollStopTimer_->start();
    });
  }
}

GalleryView* Gallery::CurrentView() const {
  return host_.IsGridView && host_.IsGridView() ? host_.Grid : host_.Filmstrip;
}

GalleryView* Gallery::ViewOfViewport(QObject* viewport) const {
  for (GalleryView* view : {host_.Grid, host_.Filmstrip, host_.Review}) {
    if (view && view->viewport() == viewport) return view;
  }
  return nullptr;
}

QLabel* Gallery::PanelField(const char* name) const {
  if (!host_.FileInfoPanel) return nullptr;
  return host_.FileInfoPanel->findChild<QLabel*>(QString::fromUtf8(name));
}

bool Gallery::GroupSimilarOn() const { return groupSimilar_; }

// ---- applying lists ------------------------------------------------------------------------

void Gallery::Clear() {
  host_.ScanGeneration.Advance();
  host_.PhotoListGeneration.Advance();
  host_.ThumbnailEpoch.Advance();
  hashCancel_.Set();
  hashingRunning_ = false;
  hashesSettled_ = false;
  full_.clear();
  const bool markImported = list_.MarkImported;
  list_ = GalleryList{};
  list_.MarkImported = markImported;
  indexOfPath_.clear();
  images_.Clear();
  reviewOpen_ = false;
  if (tileSource_) tileSource_->DropPending();
  if (preview_) preview_->Clear();
  gridModel_->Rebuild();
  filmModel_->Rebuild();
  HideGroupReview();
  // The panel's texts are emptied.
  for (const char* name : {"FileNameText", "FileDateText", "FileKindText", "FileSizeText",
                           "ExposureText", "ApertureText", "IsoText", "FocalLengthText",
                           "MakeText", "ModelText", "SerialText"}) {
    if (QLabel* field = PanelField(name)) field->clear();
  }
  if (host_.ExposureSummaryText) host_.ExposureSummaryText->clear();
  RefreshCounts();
  RefreshCommandStates();
}

void Gallery::ScanStarting() { host_.ThumbnailEpoch.Advance(); }

void Gallery::ApplyScanResult(std::vector<PhotoItem> items) {
  full_ = std::move(items);
  // A rescan keeps the selection of the paths still there; paths gone from the source are
  // forgotten, so they do not come back selected if a file of that name appears later.
  if (!list_.SelectedPaths.empty()) {
    std::unordered_set<std::string> present;
    present.reserve(full_.size());
    for (const auto& item : full_) present.insert(item.Path);
    std::erase_if(list_.SelectedPaths, [&](const std::string& p) { return !present.contains(p); });
  }
  list_.MarkImported = GetExcludeDuplicates();
  ApplyKindFiltersFromCache();
}

void Gallery::ApplyKindFiltersFromCache() {
  try {
    const bool raw = GetFilterRaw();
    const bool jpeg = GetFilterJpeg();
    const bool video = GetFilterVideo();
    std::vector<PhotoItem> shown;
    shown.reserve(full_.size());
    for (const auto& item : full_) {
      if (PassesKindFilters(item, raw, jpeg, video)) shown.push_back(item);
    }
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
  ApplyList(std::move(current));
}

void Gallery::RefreshFilterAndOrder() {
  groupSimilar_ = GetGroupSimilar();
  list_.MarkImported = GetExcludeDuplicates();
  if (host_.SimilaritySlider) SimilarityLabel(host_.SimilaritySlider->value());
  ApplyKindFiltersFromCache();
}

void Gallery::ApplyList(std::vector<PhotoItem> items) {
  // 1. Display order (a scan's list usually arrives sorted from its worker already).
  const bool oldestFirst = GetSortOldestFirst();
  auto before = [oldestFirst](const PhotoItem& a, const PhotoItem& b) {
    return OstrelPhotos::ComparePhotoItems(a, b, oldestFirst);
  };
  if (!std::is_sorted(items.begin(), items.end(), before)) {
    std::stable_sort(items.begin(), items.end(), before);
  }
  // 2. Focus and anchor by path.
  const std::string focusedPath =
      list_.Focused >= 0 && list_.Focused < list_.Count() ? list_.Items[list_.Focused].Path : "";
  const std::string anchorPath =
      list_.Anchor >= 0 && list_.Anchor < list_.Count() ? list_.Items[list_.Anchor].Path : "";

  // 3. Carry hashes (and hashing failures) over by path and fingerprint; drop the pictures of
  // items whose content changed; selection from the selected paths.
  const size_t n = items.size();
  std::vector<std::optional<OstrelPhotos::VisualHash>> hashes(n);
  std::vector<uint8_t> failed(n, 0);
  std::vector<uint8_t> selected(n, 0);
  size_t selectedCount = 0;
  std::unordered_map<std::string, int> index;
  index.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    const PhotoItem& item = items[i];
    index.emplace(item.Path, static_cast<int>(i));
    const auto old = indexOfPath_.empty() ? indexOfPath_.end() : indexOfPath_.find(item.Path);
    if (old != indexOfPath_.end()) {
      const size_t o = static_cast<size_t>(old->second);
      const PhotoItem& before = list_.Items[o];
      if (before.Size == item.Size && before.ModifiedTime == item.ModifiedTime) {
        hashes[i] = list_.Hashes[o];
        failed[i] = list_.HashFailed[o];
      } else {
        images_.Remove(item.Path);
      }
    }
    if (!list_.SelectedPaths.empty() && list_.SelectedPaths.contains(item.Path)) {
      selected[i] = 1;
      ++selectedCount;
    }
  }

  // 4. Replace the list; groups and the review are gone until regrouped.
  list_.Items = std::move(items);
  list_.Selected = std::move(selected);
  list_.SelectedCount = selectedCount;
  list_.Hashes = std::move(hashes);
  list_.HashFailed = std::move(failed);
  list_.Groups.clear();
  list_.GroupOf.assign(n, -1);
  list_.GroupingActive = false;
  list_.ReviewGroup = -1;
  reviewOpen_ = false;
  indexOfPath_ = std::move(index);
  host_.PhotoListGeneration.Advance();
  hashCancel_.Set();  // a run for the old list stops at its next file
  hashingRunning_ = false;
  hashesSettled_ = ComputeSettled();

  // 5. Counts.
  RefreshCounts();

  // 6. Focus and anchor found again.
  auto find = [this](const std::string& path) {
    if (path.empty()) return -1;
    const auto it = indexOfPath_.find(path);
    return it == indexOfPath_.end() ? -1 : it->second;
  };
  const int focused = find(focusedPath);
  list_.Anchor = find(anchorPath);
  if (focused < 0 && list_.Focused >= 0) {
    if (preview_) preview_->Clear();
    ResetPanel();
  }
  list_.Focused = focused;

  // 7-8. Views, visible pictures, visuals and commands, then hashing or regrouping.
  try {
    gridModel_->Rebuild();
    filmModel_->Rebuild();
    HideGroupReview();
    ScheduleVisibleLoads();
  } catch (const std::exception& e) {
    LogCatch("ApplyPhotosToUi/PopulateSurface", e);
  }
  RefreshVisuals();
  RefreshCommandStates();
  StartVisualHashing();
}

void Gallery::EnsureVisibleGallerySurfacePopulated() {
  try {
    GalleryModel* model = CurrentView() == host_.Grid ? gridModel_ : filmModel_;
    if (model->rowCount() == 0 && list_.Count() > 0) model->Rebuild();
    ScheduleVisibleLoads();
  } catch (const std::exception& e) {
    LogCatch("EnsureVisibleGallerySurfacePopulated", e);
  }
}

// ---- selection -----------------------------------------------------------------------------

void Gallery::SetSelected(int index, bool on) {
  if (index < 0 || index >= list_.Count()) return;
  if (list_.IsSelected(index) == on) return;
  list_.Selected[static_cast<size_t>(index)] = on ? 1 : 0;
  const std::string& path = list_.Items[static_cast<size_t>(index)].Path;
  if (on) {
    list_.SelectedPaths.insert(path);
    ++list_.SelectedCount;
  } else {
    list_.SelectedPaths.erase(path);
    --list_.SelectedCount;
  }
  RefreshVisuals();
  RefreshCounts();
  RefreshCommandStates();
}

void Gallery::SetRange(int a, int b, bool on) {
  const int count = list_.Count();
  const int from = std::max(0, std::min(a, b));
  const int to = std::min(std::max(a, b), count - 1);
  bool changed = false;
  for (int i = from; i <= to; ++i) {
    if (list_.IsSelected(i) == on) continue;
    changed = true;
    list_.Selected[static_cast<size_t>(i)] = on ? 1 : 0;
    const std::string& path = list_.Items[static_cast<size_t>(i)].Path;
    if (on) {
      list_.SelectedPaths.insert(path);
      ++list_.SelectedCount;
    } else {
      list_.SelectedPaths.erase(path);
      --list_.SelectedCount;
    }
  }
  if (!changed) return;
  RefreshVisuals();
  RefreshCounts();
  RefreshCommandStates();
}

void Gallery::SelectAll() {
  if (list_.Count() == 0) return;
  SetRange(0, list_.Count() - 1, true);
}

void Gallery::SelectAllClicked() {
  if (list_.Count() == 0) return;
  if (list_.SelectedCount > 0) {
    // Deselecting all forgets every selected path, also of items the filters hide now.
    std::fill(list_.Selected.begin(), list_.Selected.end(), 0);
    list_.SelectedPaths.clear();
    list_.SelectedCount = 0;
    RefreshVisuals();
    RefreshCounts();
    RefreshCommandStates();
  } else {
    SelectAll();
  }
}

std::vector<PhotoItem> Gallery::SelectedItems() const {
  std::vector<PhotoItem> out;
  out.reserve(list_.SelectedCount);
  for (int i = 0; i < list_.Count(); ++i) {
    if (list_.IsSelected(i)) out.push_back(list_.Items[static_cast<size_t>(i)]);
  }
  return out;
}

uint64_t Gallery::SelectedBytes() const {
  uint64_t total = 0;
  for (int i = 0; i < list_.Count(); ++i) {
    if (list_.IsSelected(i)) total += list_.Items[static_cast<size_t>(i)].Size;
  }
  return total;
}

void Gallery::RefreshCounts() {
  if (host_.ItemCountText) {
    host_.ItemCountText->setText(
        FormatString1(T("ImageCountFormat"), QString::number(list_.Count())));
  }
  if (host_.SelectedCountText) {
    if (list_.SelectedCount > 0) {
      host_.SelectedCountText->setText(
          FormatString1(T("SelectedCountFormat"), QString::number(list_.SelectedCount)));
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
  if (label.isEmpty()) {
    label = anySelected ? QStringLiteral("Отменить выбор") : QStringLiteral("Выбрать все");
  }
  host_.SelectAllButton->setText(label);
}

void Gallery::RefreshCommandStates() {
  const bool hasSpace = host_.UpdateFreeSpace ? host_.UpdateFreeSpace() : true;
  const bool anySelected = list_.SelectedCount > 0;
  const bool importRunning = host_.ImportRunning && host_.ImportRunning();
  const ImportButtonState state = ImportButtonStateFor(anySelected, hasSpace, importRunning);
  const bool restyle = state != commandState_ || !commandStyled_;
  commandState_ = state;
  if (host_.ImportButton) {
    QPushButton* button = host_.ImportButton;
    button->setEnabled(anySelected && hasSpace && !importRunning);
  }
  // A style sheet is parsed and applied anew each time it is set: only when the look changes.
  if (host_.ImportButton && restyle) {
    commandStyled_ = true;
    QPushButton* button = host_.ImportButton;
    const ButtonColours look = ImportButtonColours(commandState_);
    // The disabled look of the importable state is the idle one; the other two states look
    // the same enabled or not (a button with no room stays red while disabled).
    const ButtonColours disabled = commandState_ == ImportButtonState::Importable
                                       ? ImportButtonColours(ImportButtonState::Idle)
                                       : look;
    static const char* kStates[] = {"importable", "noRoom", "idle"};
    button->setProperty("commandState",
                        QString::fromLatin1(kStates[static_cast<int>(commandState_)]));
    button->setStyleSheet(
        QStringLiteral("QPushButton { background: %1; color: %2; font-weight: 600;"
                       " padding: 5px 18px; border-radius: 3px; border: none; }"
                       "QPushButton:disabled { background: %3; color: %4; }")
            .arg(look.Background.name(), look.Foreground.name(), disabled.Background.name(),
                 disabled.Foreground.name()));
  }
  RefreshSelectAllLabel(anySelected);
}

void Gallery::DiscardWork() {
  host_.ThumbnailEpoch.Advance();
  if (tileSource_) tileSource_->DropPending();
}

void Gallery::ClearImageCaches() {
  images_.Clear();
  if (tileSource_) tileSource_->DropPending();
  hashCancel_.Set();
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
      view->selectionModel()->setCurrentIndex(current, QItemSelectionModel::NoUpdate);
    }
  }
}

void Gallery::ResetPanel() {
  for (const char* name : {"FileNameText", "FileDateText", "FileKindText", "FileSizeText",
                           "ExposureText", "ApertureText", "IsoText", "FocalLengthText",
                           "MakeText", "ModelText", "SerialText"}) {
    if (QLabel* field = PanelField(name)) field->setText(QString(QChar(0x2014)));
  }
  if (host_.ExposureSummaryText) host_.ExposureSummaryText->clear();
}

void Gallery::FocusPhoto(int index) {
  if (index >= 0 && index == list_.Focused && preview_ && preview_->ShowsContent()) {
    RefreshVisuals();
    return;
  }
  if (index < 0 || index >= list_.Count()) {
    if (preview_) preview_->Clear();
    return;
  }
  list_.Focused = index;
  const uint32_t generation = host_.FocusGeneration.Advance();
  const PhotoItem& item = list_.Items[static_cast<size_t>(index)];
  ResetPanel();
  if (QLabel* f = PanelField("FileNameText")) f->setText(DisplayFileName(item.Name));
  if (QLabel* f = PanelField("FileDateText")) f->setText(FormatPanelDate(item.ModifiedTime));
  if (QLabel* f = PanelField("FileKindText")) {
    f->setText(QString::fromStdString(OstrelPhotos::KindBadge(item)));
  }
  if (QLabel* f = PanelField("FileSizeText")) f->setText(FormatFileSize(item.Size));
  if (preview_) {
    preview_->Clear();
    preview_->ShowFocused(item, index, generation);
  }
  LoadPhotoMetadataAsync(index, generation);
  RefreshVisuals();
}

void Gallery::LoadPhotoMetadataAsync(int index, uint32_t generation) {
  if (index < 0 || index >= list_.Count()) return;
  const PhotoItem item = list_.Items[static_cast<size_t>(index)];
  auto* watcher = new QFutureWatcher<MetadataResult>(this);
  connect(watcher, &QFutureWatcher<MetadataResult>::finished, this, [this, watcher, index, generation] {
    watcher->deleteLater();
    const MetadataResult result = watcher->result();
    if ((host_.Closing && host_.Closing()) || !host_.FocusGeneration.IsCurrent(generation) ||
        list_.Focused != index || !result.Ok) {
      return;
    }
    const auto& m = result.Metadata;
    const std::pair<const char*, const std::string*> fields[] = {
        {"ExposureText", &m.exposure}, {"ApertureText", &m.aperture},
        {"IsoText", &m.iso},           {"FocalLengthText", &m.focalLength},
        {"MakeText", &m.make},         {"ModelText", &m.model},
        {"SerialText", &m.serial}};
    for (const auto& [name, value] : fields) {
      if (QLabel* field = PanelField(name)) field->setText(PanelValue(*value));
    }
    if (host_.ExposureSummaryText) {
      host_.ExposureSummaryText->setText(ExposureSummary(m.exposure, m.aperture, m.iso));
    }
  });
  watcher->setFuture(QtConcurrent::run(pool_, [item] {
    MetadataResult result;
    try {
      // A device file is brought into the local cache and leased while it is read.
      const LocalFileLease lease = ResolveLocalPath(item);
      if (!lease.Available) return result;
      result.Metadata = OstrelPhotos::FormatPhotoMetadata(ReadIsolatedExifValues(lease.LocalPath));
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
  const bool grid = host_.IsGridView && host_.IsGridView();
  GalleryView* view = grid ? host_.Grid : host_.Filmstrip;
  GalleryModel* model = grid ? gridModel_ : filmModel_;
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

// ---- clicks and keys -----------------------------------------------------------------------

void Gallery::CheckBoxClicked(int index, bool nowChecked, bool shift) {
  if (host_.IgnoringEvents && host_.IgnoringEvents()) return;
  if (index < 0 || index >= list_.Count()) return;
  FocusPhoto(index);
  if (shift && list_.Anchor >= 0 && list_.Anchor < list_.Count()) {
    SetRange(list_.Anchor, index, nowChecked);
  } else {
    SetSelected(index, nowChecked);
    list_.Anchor = index;
  }
  GiveKeyboardFocus();
}

void Gallery::TileClicked(GalleryView* view, int row, bool shift) {
  if (host_.IgnoringEvents && host_.IgnoringEvents()) return;
  auto* model = static_cast<GalleryModel*>(view->model());
  const int item = model->ItemOfRow(row);
  if (item < 0) return;
  if (model->ShowsGroupTiles()) {
    const auto& group = list_.Groups[static_cast<size_t>(row)];
    const int start = static_cast<int>(group.start);
    const int end = start + static_cast<int>(group.count);
    if (list_.Focused < start || list_.Focused >= end) FocusPhoto(start);
    if (group.count < 2) {
      reviewOpen_ = false;
      HideGroupReview();
    } else {
      reviewOpen_ = true;
      OpenGroupReview(row);
    }
    ScrollToFocused();
  } else if (view == host_.Grid && shift && list_.Anchor >= 0 && list_.Anchor < list_.Count()) {
    FocusPhoto(item);
    SetRange(list_.Anchor, item, true);
  } else {
    FocusPhoto(item);
  }
  GiveKeyboardFocus();
}

void Gallery::TileDoubleClicked(GalleryView* view, int row) {
  if (host_.IgnoringEvents && host_.IgnoringEvents()) return;
  if (view != host_.Grid) return;
  const int item = gridModel_->ItemOfRow(row);
  if (item < 0) return;
  FocusPhoto(item);
  if (host_.SelectViewMode) host_.SelectViewMode(false);
  ScrollToFocused();
  GiveKeyboardFocus();
}

bool Gallery::KeyPressed(QKeyEvent* event) {
  if (host_.IgnoringEvents && host_.IgnoringEvents()) return false;
  if (FocusIsInInputControl()) return false;
  const int key = event->key();
  if (key == Qt::Key_A && (event->modifiers() & Qt::ControlModifier)) {
    if (list_.Count() == 0) return false;
    SelectAll();
    return true;
  }
  if (list_.Count() == 0 || list_.Focused < 0 || list_.Focused >= list_.Count()) return false;
  const bool grid = host_.IsGridView && host_.IsGridView();
  const int focused = list_.Focused;
  switch (key) {
    case Qt::Key_Escape:
      return !grid && preview_ && preview_->LeaveZoom();
    case Qt::Key_Space:
      SetSelected(focused, !list_.IsSelected(focused));
      list_.Anchor = focused;
      return true;
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
      break;
    default:
      return false;
  }
  if (list_.GroupingActive && !grid) {
    const int g = list_.GroupOf[static_cast<size_t>(focused)];
    if (g < 0) return true;
    if (key == Qt::Key_Up || key == Qt::Key_Down) {
      const int target = g + (key == Qt::Key_Down ? 1 : -1);
      if (target < 0 || target >= static_cast<int>(list_.Groups.size())) return true;
      MoveFocus(static_cast<int>(list_.Groups[static_cast<size_t>(target)].start));
      if (reviewOpen_) OpenGroupReview(target);  // hides itself for a single photo
      return true;
    }
    const auto& group = list_.Groups[static_cast<size_t>(g)];
    const int start = static_cast<int>(group.start);
    const int end = start + static_cast<int>(group.count) - 1;
    const int target = focused + (key == Qt::Key_Right ? 1 : -1);
    if (target < start || target > end) return true;
    MoveFocus(target);
    if (group.count > 1) {
      reviewOpen_ = true;
      OpenGroupReview(g);
    }
    return true;
  }
  const int target = focused + ((key == Qt::Key_Right || key == Qt::Key_Down) ? 1 : -1);
  if (target >= 0 && target < list_.Count()) MoveFocus(target);
  return true;
}

bool Gallery::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::KeyPress: {
      auto* view = qobject_cast<GalleryView*>(watched);
      if (view && KeyPressed(static_cast<QKeyEvent*>(event))) return true;
      break;
    }
    case QEvent::Show:
    case QEvent::Resize:
      if (qobject_cast<GalleryView*>(watched)) ScheduleVisibleLoads();
      break;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick: {
      GalleryView* view = ViewOfViewport(watched);
      if (!view) break;
      auto* mouse = static_cast<QMouseEvent*>(event);
      if (mouse->button() != Qt::LeftButton) return true;
      const QPoint pos = mouse->position().toPoint();
      const int row = view->RowAt(pos);
      const bool onCheckBox =
          row >= 0 && TileDelegate::CheckBoxHitRect(view->TileRect(row)).contains(pos);
      const bool shift = mouse->modifiers() & Qt::ShiftModifier;
      auto* model = static_cast<GalleryModel*>(view->model());
      if (event->type() == QEvent::MouseButtonPress) {
        pressedView_ = view;
        pressedRow_ = row;
        pressedOnCheckBox_ = onCheckBox;
        if (row < 0) GiveKeyboardFocus();
      } else if (event->type() == QEvent::MouseButtonRelease) {
        const bool same = pressedView_ == view && pressedRow_ == row && row >= 0;
        const bool checkBox = pressedOnCheckBox_ && onCheckBox;
        pressedRow_ = -1;
        pressedView_ = nullptr;
        if (!same) return true;
        const int item = model->ItemOfRow(row);
        if (checkBox) {
          CheckBoxClicked(item, !list_.IsSelected(item), shift);
        } else {
          TileClicked(view, row, shift);
        }
      } else {
        // The second press of a double click: on the check box it toggles again.
        pressedRow_ = -1;
        pressedView_ = nullptr;
        if (row < 0) return true;
        const int item = model->ItemOfRow(row);
        if (onCheckBox) {
          CheckBoxClicked(item, !list_.IsSelected(item), shift);
        } else {
          TileDoubleClicked(view, row);
        }
      }
      return true;
    }
    default:
      break;
  }
  return QObject::eventFilter(watched, event);
}

// ---- pictures ------------------------------------------------------------------------------

void Gallery::ScheduleVisibleLoads() {
  // After the views have laid out their tiles.
  scrollStopTimer_->start();
}

void Gallery::RequestVisibleThumbnailLoads() {
  try {
    if ((host_.Closing && host_.Closing()) || list_.Count() == 0 ||
        (host_.ImportRunning && host_.ImportRunning())) {
      return;
    }
    std::vector<TileImageRequest> visible, around;
    std::unordered_set<int> asked;
    auto collect = [&](GalleryView* view, GalleryModel* model) {
      if (!view) return;
      const int count = model->rowCount();
      const auto [first, last] = view->VisibleRows();
      const auto [from, to] = RequestedTileRange(first, last, count);
      if (from < 0) return;
      const QSize tile = view->TileSize();
      for (int row = from; row <= to; ++row) {
        const int item = model->ItemOfRow(row);
        if (item < 0 || !asked.insert(item).second) continue;
        const PhotoItem& photo = list_.Items[static_cast<size_t>(item)];
        if (images_.Find(photo.Path)) continue;  // its picture is already shown
        TileImageRequest request{photo.Path, photo.Kind, photo.Size, photo.ModifiedTime,
                                 tile.width(), tile.height()};
        const bool inSight = first >= 0 && row >= first && row <= last;
        (inSight ? visible : around).push_back(std::move(request));
      }
    };
    GalleryView* current = CurrentView();
    collect(current, current == host_.Grid ? gridModel_ : filmModel_);
    if (host_.Review && host_.Review->isVisible() && reviewModel_->rowCount() > 0) {
      collect(host_.Review, reviewModel_);
    }
    visible.insert(visible.end(), std::make_move_iterator(around.begin()),
                   std::make_move_iterator(around.end()));
    const uint32_t epoch = host_.ThumbnailEpoch.Current();
    if (OnTileRequests) OnTileRequests(visible, epoch);
    if (tileSource_ && !visible.empty()) tileSource_->RequestTileImages(visible, epoch);
  } catch (const std::exception& e) {
    LogCatch("RequestVisibleThumbnailLoads", e);
  }
}

bool Gallery::SetTileImage(const std::string& path, uint32_t epoch, const QImage& image) {
  if (!host_.ThumbnailEpoch.IsCurrent(epoch) || image.isNull()) return false;
  const auto it = indexOfPath_.find(path);
  if (it == indexOfPath_.end()) return false;
  images_.Put(path, image);
  for (GalleryModel* model : {gridModel_, filmModel_, reviewModel_}) model->RefreshItem(it->second);
  return true;
}

// ---- grouping ------------------------------------------------------------------------------

bool Gallery::ComputeSettled() const {
  if (list_.Items.empty()) return false;
  for (size_t i = 0; i < list_.Items.size(); ++i) {
    if (IsHashable(list_.Items[i]) && !list_.Hashes[i] && !list_.HashFailed[i]) return false;
  }
  return true;
}

void Gallery::SimilarityLabel(int value) {
  if (!host_.SimilarityValueText) return;
  host_.SimilarityValueText->setText(QString::number(std::clamp(value, 0, 100)) +
                                     QLatin1Char('%'));
}

void Gallery::GroupSimilarChanged(bool on) {
  groupSimilar_ = on;
  if (on) {
    StartVisualHashing();
    return;
  }
  list_.Groups.clear();
  list_.GroupOf.assign(list_.Items.size(), -1);
  list_.GroupingActive = false;
  reviewOpen_ = false;
  HideGroupReview();
  filmModel_->Rebuild();
  RefreshVisuals();
  ScheduleVisibleLoads();
}

void Gallery::SimilarityChanged(double value) {
  SimilarityLabel(static_cast<int>(std::lround(value)));
  if (!groupSimilar_ || !hashesSettled_) return;
  const uint32_t stamp = host_.RegroupDebounce.Advance();
  QTimer::singleShot(kRegroupDebounceMs, this, [this, stamp] {
    try {
      if ((host_.Closing && host_.Closing()) || !host_.RegroupDebounce.IsCurrent(stamp) ||
          !groupSimilar_ || !hashesSettled_) {
        return;
      }
      RebuildGroups();
    } catch (const std::exception& e) {
      LogCatch("DebouncedGroupedFilmstripRefreshAsync", e);
    }
  });
}

void Gallery::StartVisualHashing() {
  if (!groupSimilar_ || list_.Items.empty()) return;
  if (hashesSettled_) {
    RebuildGroups();
    return;
  }
  if (hashingRunning_) return;
  // Only what is not known yet: carried-over hashes and known failures are not redone.
  std::vector<PhotoItem> work;
  for (size_t i = 0; i < list_.Items.size(); ++i) {
    if (IsHashable(list_.Items[i]) && !list_.Hashes[i] && !list_.HashFailed[i]) {
      work.push_back(list_.Items[i]);
    }
  }
  if (work.empty()) return;
  hashingRunning_ = true;
  ++hashingRuns_;
  hashCancel_ = SharedFlag();
  const SharedFlag cancel = hashCancel_;
  const uint32_t generation = host_.PhotoListGeneration.Current();
  auto* watcher = new QFutureWatcher<HashRunResult>(this);
  connect(watcher, &QFutureWatcher<HashRunResult>::finished, this, [this, watcher] {
    watcher->deleteLater();
    HashRunResult result = watcher->result();
    try {
      if ((host_.Closing && host_.Closing()) ||
          !host_.PhotoListGeneration.IsCurrent(result.Generation)) {
        return;  // a newer list (or none) is shown; hashingRunning_ was reset with it
      }
      ApplyHashes(result.Generation, result.Paths, result.Sizes, result.Times, result.Hashes);
    } catch (const std::exception& e) {
      LogCatch("ComputeVisualHashesAsync/ApplyGroups", e);
    }
  });
  watcher->setFuture(QtConcurrent::run(hashPool_, [work = std::move(work), cancel, generation] {
    // Hashing is background work: its threads (the hashers inherit this) yield to the window.
    setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), kHashingNice);
    HashRunResult result;
    result.Generation = generation;
    const size_t n = work.size();
    result.Paths.reserve(n);
    result.Sizes.reserve(n);
    result.Times.reserve(n);
    // Device files are read through leased local copies, held until their hash is made.
    std::vector<LocalFileLease> leases;
    std::vector<OstrelPhotos::HashInput> inputs;
    std::vector<size_t> inputOf(n, SIZE_MAX);
    std::vector<std::optional<OstrelPhotos::VisualHash>> pooled(n);
    for (size_t i = 0; i < n && !cancel.IsSet(); ++i) {
      const PhotoItem& item = work[i];
      result.Paths.push_back(item.Path);
      result.Sizes.push_back(item.Size);
      result.Times.push_back(item.ModifiedTime);
      try {
        LocalFileLease lease = ResolveLocalPath(item);
        if (!lease.Available) continue;
        // Other cameras' raw files and HEIF pictures are parsed and decoded in the decoder pool.
        if (PictureParsedInThePool(lease.LocalPath)) {
          pooled[i] = IsolatedVisualHash(lease.LocalPath, item.Path);
          continue;
        }
        inputOf[i] = inputs.size();
        inputs.push_back({lease.LocalPath, OstrelPhotos::PictureFromPreview(item.Extension), false});
        leases.push_back(std::move(lease));
      } catch (const std::exception& e) {
        LogCatch("ComputeVisualHashesAsync/item", e);
      }
    }
    // One worker less than the cores, so the window and the scanner keep one.
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const unsigned workers = cores > 1 ? cores - 1 : 1;
    std::vector<std::optional<OstrelPhotos::VisualHash>> hashed;
    try {
      hashed = OstrelPhotos::ComputeFileVisualHashes(inputs, workers, &cancel.Atomic());
    } catch (const std::exception& e) {
      LogCatch("ComputeVisualHashesAsync/item", e);
    }
    result.Hashes.resize(result.Paths.size());
    for (size_t i = 0; i < result.Paths.size(); ++i) {
      if (inputOf[i] != SIZE_MAX && inputOf[i] < hashed.size()) result.Hashes[i] = hashed[inputOf[i]];
      if (pooled[i]) result.Hashes[i] = pooled[i];
    }
    return result;
  }));
}

void Gallery::ApplyHashes(uint32_t, const std::vector<std::string>& paths,
                          const std::vector<uint64_t>& sizes, const std::vector<uint64_t>& times,
                          const std::vector<std::optional<OstrelPhotos::VisualHash>>& hashes) {
  // What a run tried and could not hash is remembered (by path and fingerprint, until the list
  // is rebuilt without it), so a file that never decodes does not start run after run.
  for (size_t k = 0; k < paths.size(); ++k) {
    const auto it = indexOfPath_.find(paths[k]);
    if (it == indexOfPath_.end()) continue;
    const size_t i = static_cast<size_t>(it->second);
    const PhotoItem& item = list_.Items[i];
    if (item.Size != sizes[k] || item.ModifiedTime != times[k]) continue;
    if (hashes[k]) {
      list_.Hashes[i] = hashes[k];
      list_.HashFailed[i] = 0;
    } else {
      list_.HashFailed[i] = 1;
    }
  }
  hashingRunning_ = false;
  hashesSettled_ = ComputeSettled();
  if (!groupSimilar_) return;
  if (hashesSettled_) {
    RebuildGroups();
  } else {
    StartVisualHashing();
  }
}

void Gallery::RebuildGroups() {
  const double similarity = host_.SimilaritySlider ? host_.SimilaritySlider->value() : GetSimilarity();
  const int threshold = OstrelPhotos::SimilarityThreshold(similarity);
  std::vector<OstrelPhotos::PhotoGroup> groups =
      list_.Items.empty() ? std::vector<OstrelPhotos::PhotoGroup>{}
                          : OstrelPhotos::BuildSimilarityGroups(list_.Hashes, threshold);
  const bool unchanged = groups == list_.Groups;
  list_.Groups = std::move(groups);
  list_.GroupOf.assign(list_.Items.size(), -1);
  for (size_t g = 0; g < list_.Groups.size(); ++g) {
    const auto& group = list_.Groups[g];
    for (uint32_t k = 0; k < group.count; ++k) {
      list_.GroupOf[group.start + k] = static_cast<int32_t>(g);
    }
  }
  const bool wasActive = list_.GroupingActive;
  list_.GroupingActive = groupSimilar_ && hashesSettled_ && !list_.Groups.empty();
  // The filmstrip: one group tile per group while grouping is active, else one per photo.
  const bool filmMatches = filmModel_->ShowsGroupTiles() == list_.GroupingActive &&
                           (!list_.GroupingActive ||
                            filmModel_->rowCount() == static_cast<int>(list_.Groups.size()));
  if (!unchanged || !filmMatches || wasActive != list_.GroupingActive) filmModel_->Rebuild();

  // The group review follows the focused photo's group while it is open.
  if (reviewOpen_ && list_.GroupingActive) {
    const int g = list_.Focused >= 0 ? list_.GroupOf[static_cast<size_t>(list_.Focused)] : -1;
    if (g < 0 || list_.Groups[static_cast<size_t>(g)].count < 2) {
      reviewOpen_ = false;
      HideGroupReview();
    } else {
      list_.ReviewGroup = -1;  // refill
      OpenGroupReview(g);
    }
  } else {
    HideGroupReview();
  }
  RefreshVisuals();
  if (!(host_.IsGridView && host_.IsGridView())) ScrollToFocused();
  ScheduleVisibleLoads();
}

void Gallery::OpenGroupReview(int g) {
  if (!host_.Review) return;
  if (g < 0 || g >= static_cast<int>(list_.Groups.size()) ||
      list_.Groups[static_cast<size_t>(g)].count < 2) {
    HideGroupReview();
    return;
  }
  const int members = static_cast<int>(list_.Groups[static_cast<size_t>(g)].count);
  if (g == list_.ReviewGroup && reviewModel_->rowCount() == members) {
    RefreshVisuals();
    ScrollToFocused();
    return;
  }
  list_.ReviewGroup = g;
  reviewModel_->Rebuild();
  host_.Review->show();
  RefreshVisuals();
  const int row = reviewModel_->RowOfItem(list_.Focused);
  if (row >= 0) host_.Review->scrollTo(reviewModel_->index(row));
  ScheduleVisibleLoads();
}

void Gallery::HideGroupReview() {
  list_.ReviewGroup = -1;
  if (reviewModel_->rowCount() > 0) reviewModel_->Rebuild();
  if (host_.Review) host_.Review->hide();
}

}  // namespace OstrelImport
