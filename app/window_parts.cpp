#include "app/window_parts.h"

#include <QApplication>
#include <QCheckBox>
#include <QAbstractItemView>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QSplitter>
#include <QToolButton>
#include <QVBoxLayout>
#include <memory>

#include "app/folder_drop.h"
#include "app/folder_parts.h"
#include "app/main_window.h"
#include "app/panel_splitter.h"
#include "app/path_combo_box.h"
#include "import/import_targets.h"
#include "import/ui/import_controller.h"
#include "import/ui/import_plan_view.h"
#include "import/ui/import_summary.h"
#include "photos/ui/display_image.h"
#include "photos/ui/gallery.h"
#include "photos/ui/gallery_model.h"
#include "photos/ui/preview_controller.h"
#include "photos/ui/preview_pane.h"
#include "photos/ui/tile_image_loader.h"
#include "settings/ui/localized_strings.h"
#include "sources/ui/scan_controller.h"

namespace OstrelImport {
namespace {

QString T(const char* key) { return GetLocalizedString(key); }

// Screen readers and GUI tests find controls by name: every control gets one in the chosen
// language (its visible text where it has one).
void NameControlsForAccessibility(MainWindow& w) {
  const std::pair<QWidget*, const char*> named[] = {
      {w.SourceComboBox, "LblSource"},
      {w.DestinationComboBox, "LblDestination"},
      {w.BackupComboBox, "LblBackupFolder"},
      {w.LanguageComboBox, "LblLanguage"},
      {w.SimilaritySlider, "LblSimilarity"},
      {w.ShortcutsButton, "BtnShortcuts"},
      {w.GridView, "GalleryGridName"},
      {w.Filmstrip, "GalleryFilmstripName"},
      {w.GroupReviewStrip, "GalleryGroupReviewName"},
      {w.MainPreviewImage, "GalleryPreviewName"},
  };
  for (const auto& [widget, key] : named) {
    if (widget) widget->setAccessibleName(T(key));
  }
  // The side panel scrolls by keyboard too, so it is a Tab stop, and one with a name.
  if (auto* side = w.findChild<QWidget*>(QStringLiteral("SidePanelScroll"))) {
    side->setAccessibleName(T("SidePanelName"));
  }
  if (auto* splitter = w.findChild<QSplitter*>(QStringLiteral("MainSplitter"))) {
    MakeSplitterKeyboardUsable(splitter, T("MainSplitterName"), T("MainSplitterHandleName"));
  }
  // A box's drop-down list carries the box's name.
  for (QComboBox* box : {static_cast<QComboBox*>(w.SourceComboBox),
                         static_cast<QComboBox*>(w.DestinationComboBox),
                         static_cast<QComboBox*>(w.BackupComboBox), w.LanguageComboBox}) {
    if (box && box->view()) box->view()->setAccessibleName(box->accessibleName());
  }
  // Text labels (counts, the panel's values) are read by their text, which a name would hide;
  // the panel's labels are already tied to their values (the form layout makes them buddies),
  // and each value also carries its field's name as its description.
  const std::pair<const char*, const char*> fields[] = {
      {"FileNameText", "LblFileName"},   {"FileDateText", "LblDate"},
      {"FileKindText", "LblKind"},       {"FileSizeText", "LblSize"},
      {"ExposureText", "LblExposure"},   {"ApertureText", "LblAperture"},
      {"IsoText", "LblIso"},             {"FocalLengthText", "LblFocalLength"},
      {"MakeText", "LblMake"},           {"ModelText", "LblModel"},
      {"SerialText", "LblSerial"}};
  if (w.FileInfoPanel) {
    for (const auto& [name, label] : fields) {
      if (auto* field = w.FileInfoPanel->findChild<QLabel*>(QString::fromUtf8(name))) {
        field->setAccessibleDescription(T(label));
      }
    }
  }
}

// The import controller's view of the window. The functions read the window's hooks when they
// are called, so parts composed later (the gallery) are seen; the controller is the window's
// child, so the window outlives every call.
// The last scan's sidecars, kept for the Import button (UI thread only): they are no tiles.
using SidecarList = std::shared_ptr<std::vector<OstrelPhotos::Sidecar>>;

ImportWindowAccess ImportAccessFor(MainWindow& window, const SidecarList& sidecars) {
  MainWindow* w = &window;
  ImportWindowAccess access;
  access.Window = w;
  access.Store = w->Store;
  access.CancelRequested = w->CancelRequested;
  access.IgnoringClicks = [w] { return w->IgnoringEvents(); };
  access.Closing = [w] { return w->Closing.load(); };
  access.SetImportRunning = [w](bool running) { w->ImportRunning = running; };
  access.SelectedItems = [w] {
    return w->Hooks.SelectedItems ? w->Hooks.SelectedItems()
                                  : std::vector<OstrelPhotos::PhotoItem>{};
  };
  access.Sidecars = [sidecars] { return *sidecars; };
  access.Choices = [w] {
    ImportChoices c;
    c.SourcePath = w->CurrentSourcePath();
    c.DestinationRoot = w->CurrentDestinationRoot();
    c.BackupRoot = w->CurrentBackupRoot();
    c.CreateSubfolder = w->CreateSubfolderCheckBox->isChecked();
    c.BackupWanted = w->BackupEnabledCheckBox->isChecked();
    c.DeleteAfterCopy = w->DeleteAfterCopyCheckBox->isChecked();
    c.ClearCard = w->ClearCardCheckBox->isChecked();
    c.EjectCard = w->EjectCardCheckBox->isChecked();
    c.CloseAfterTransfer = w->CloseAfterTransferCheckBox->isChecked();
    c.FilterRaw = w->FilterRawCheckBox->isChecked();
    c.FilterJpeg = w->FilterJpegCheckBox->isChecked();
    c.FilterVideo = w->FilterVideoCheckBox->isChecked();
    c.ExcludeDuplicates = w->ExcludeDuplicatesCheckBox->isChecked();
    c.Targets = StoredTargetChoices();  // date folders and renaming as last saved
    // Date folders are a way of making the subfolder: without it, files go into the root.
    if (!c.CreateSubfolder) c.Targets.Folders.Enabled = false;
    return c;
  };
  access.DiscardGalleryWork = [w] {
    if (w->Hooks.DiscardGalleryWork) w->Hooks.DiscardGalleryWork();
  };
  access.RefreshCommandStates = [w] { w->RefreshCommandStates(); };
  access.ClearGallery = [w] {
    if (w->Hooks.ClearGallery) w->Hooks.ClearGallery();
  };
  access.RescanSource = [w] {
    if (w->Hooks.LoadPhotosFromSource) w->Hooks.LoadPhotosFromSource();
  };
  access.CloseWindow = [w] { w->close(); };
  // The window or one of its dialogs (the progress dialog) has the focus.
  access.WindowActive = [w] {
    for (QWidget* active = QApplication::activeWindow(); active; active = active->parentWidget()) {
      if (active == w) return true;
    }
    return false;
  };
  return access;
}

}  // namespace

void ComposeWindowParts(MainWindow& window) {
  MainWindow* w = &window;
  WindowHooks& hooks = window.Hooks;
  NameControlsForAccessibility(window);

  // ---- where the selection will go, under the Import-to section's controls ---------------------
  // The last scan's sidecars (filled by the scan, emptied with the gallery) go with their photos.
  auto sidecars = std::make_shared<std::vector<OstrelPhotos::Sidecar>>();
  const ImportWindowAccess importAccess = ImportAccessFor(window, sidecars);
  ImportPlanHost planHost;
  planHost.Choices = importAccess.Choices;
  planHost.SelectedItems = importAccess.SelectedItems;
  planHost.Sidecars = importAccess.Sidecars;
  planHost.CatalogAvailable = [w] { return w->CatalogAvailable(); };
  planHost.Closing = [w] { return w->Closing.load(); };
  auto* planView = new ImportPlanView(std::move(planHost), w->FolderNamingButton->parentWidget());
  if (auto* section = qobject_cast<QVBoxLayout*>(w->FolderNamingButton->parentWidget()->layout())) {
    section->addWidget(planView);
  }

  // ---- the gallery ----------------------------------------------------------------------------
  GalleryHost galleryHost;
  galleryHost.Window = w;
  galleryHost.Grid = w->GridView;
  galleryHost.Filmstrip = w->Filmstrip;
  galleryHost.Review = w->GroupReviewStrip;
  galleryHost.ItemCountText = w->ItemCountText;
  galleryHost.SelectedCountText = w->SelectedCountText;
  galleryHost.SelectAllButton = w->SelectAllButton;
  galleryHost.ImportButton = w->ImportButton;
  galleryHost.FileInfoPanel = w->FileInfoPanel;
  galleryHost.ExposureSummaryText = w->ExposureSummaryText;
  galleryHost.SimilaritySlider = w->SimilaritySlider;
  galleryHost.SimilarityValueText = w->SimilarityValueText;
  galleryHost.IsGridView = [w] { return w->IsGridView; };
  galleryHost.IgnoringEvents = [w] { return w->IgnoringEvents(); };
  galleryHost.Closing = [w] { return w->Closing.load(); };
  galleryHost.ImportRunning = [w] { return w->ImportRunning; };
  // Called whenever the selection, the destination or an option changed: the plan follows.
  galleryHost.UpdateFreeSpace = [w, planView] {
    w->UpdateDestinationFreeSpace();
    if (!w->ImportRunning) planView->Refresh();
    return w->DestinationHasSpace;
  };
  galleryHost.SelectViewMode = [w](bool grid) { w->SelectViewMode(grid); };
  galleryHost.ScanGeneration = w->ScanGeneration;
  galleryHost.FocusGeneration = w->FocusGeneration;
  galleryHost.PhotoListGeneration = w->PhotoListGeneration;
  galleryHost.ThumbnailEpoch = w->ThumbnailEpoch;
  galleryHost.RegroupDebounce = w->RegroupDebounce;
  auto* gallery = new Gallery(std::move(galleryHost), w);
  gallery->setObjectName(QStringLiteral("Gallery"));

  // ---- the gallery's pictures: tile images and the large preview ------------------------------
  // The two byte caches are shared by the tiles and the preview, and by their running loads.
  // Other cameras' raw files and HEIF pictures are parsed and decoded in the decoder pool.
  auto rawPreviews = std::make_shared<OstrelPhotos::RawPreviewCache>(w->ThumbnailEpoch, ExtractIsolatedPreview);
  auto videoStills = std::make_shared<OstrelPhotos::VideoStillCache>(w->ThumbnailEpoch);
  auto* tiles = new TileImageLoader(
      TileImageLoaderHost{w->ThumbnailEpoch, [w] { return w->Closing.load(); }, rawPreviews, videoStills}, w);
  tiles->setObjectName(QStringLiteral("TileImageLoader"));
  QObject::connect(tiles, &TileImageLoader::TileImageReady, gallery,
                   [gallery](const std::string& path, uint32_t epoch, const QImage& image) {
                     gallery->SetTileImage(path, epoch, image);
                   });
  gallery->SetTileImageSource(tiles);
  // The pane lies over the preview label: while it shows nothing, the label's text shows.
  auto* pane = new PreviewPane(w->MainPreviewImage);
  auto* paneLayout = new QVBoxLayout(w->MainPreviewImage);
  paneLayout->setContentsMargins(0, 0, 0, 0);
  paneLayout->addWidget(pane);
  PreviewHost previewHost;
  previewHost.Pane = pane;
  previewHost.FocusGeneration = w->FocusGeneration;
  previewHost.VideoGeneration = w->VideoGeneration;
  previewHost.FocusedIndex = [gallery] { return gallery->FocusedIndex(); };
  previewHost.Closing = [w] { return w->Closing.load(); };
  previewHost.IsGridView = [w] { return w->IsGridView; };
  previewHost.ApplyingSettings = [w] { return w->ApplyingSettings; };
  previewHost.RawPreviews = rawPreviews;
  previewHost.VideoStills = videoStills;
  auto* preview = new PreviewController(std::move(previewHost), w);
  preview->setObjectName(QStringLiteral("PreviewController"));
  gallery->SetFocusPreview(preview);
  // What the empty preview says: choose a source, choose a photo, or that this one cannot be
  // shown.
  auto previewText = [w, gallery](bool unavailable) {
    const char* key = gallery->PhotoCount() == 0 ? "GalleryEmpty"
                      : unavailable              ? "PreviewCannotShow"
                                                 : "PreviewNothingFocused";
    w->MainPreviewImage->setText(T(key));
  };
  QObject::connect(preview, &PreviewController::PictureUnavailable, w, previewText);
  QObject::connect(gallery->FilmstripModel(), &QAbstractItemModel::modelReset, w,
                   [previewText] { previewText(false); });
  QObject::connect(gallery->FilmstripModel(), &QAbstractItemModel::rowsInserted, w,
                   [previewText] { previewText(false); });
  QObject::connect(gallery->FilmstripModel(), &QAbstractItemModel::rowsRemoved, w,
                   [previewText] { previewText(false); });
  // Clearing the gallery (it advances the thumbnail epoch first) empties both caches too.
  auto clearGallery = [gallery, tiles, sidecars] {
    gallery->Clear();
    tiles->Clear();
    sidecars->clear();
  };

  // ---- the scan controller --------------------------------------------------------------------
  ScanHost scanHost;
  scanHost.DialogOwner = w;
  scanHost.Store = w->Store;
  scanHost.ScanGeneration = w->ScanGeneration;
  scanHost.CurrentSourcePath = [w] { return w->CurrentSourcePath(); };
  scanHost.Closing = [w] { return w->Closing.load(); };
  scanHost.ImportRunning = [w] { return w->ImportRunning; };
  scanHost.ExcludeDuplicatesChecked = [w] {
    return w->ExcludeDuplicatesCheckBox->checkState() == Qt::Checked;
  };
  scanHost.RefreshSourceCommands = [w] { w->SourceComboBox_ListOpening(); };
  scanHost.ClearGallery = clearGallery;
  scanHost.ScanStarting = [gallery] { gallery->ScanStarting(); };
  scanHost.ApplySidecars = [sidecars](std::vector<OstrelPhotos::Sidecar>&& found) { *sidecars = std::move(found); };
  scanHost.ApplyPhotos = [gallery](std::vector<OstrelPhotos::PhotoItem>&& items) {
    gallery->ApplyScanResult(std::move(items));
  };
  scanHost.EnsureSurfacePopulated = [gallery] { gallery->EnsureVisibleGallerySurfacePopulated(); };
  scanHost.PhotoCount = [gallery] { return gallery->PhotoCount(); };
  auto* scans = new ScanController(std::move(scanHost), w);
  scans->setObjectName(QStringLiteral("ScanController"));

  // ---- hooks (a test's own stand-in is kept) --------------------------------------------------
  auto fill = [](auto& hook, auto value) {
    if (!hook) hook = std::move(value);
  };
  fill(hooks.LoadPhotosFromSource, [scans] { scans->LoadPhotosFromSourceAsync(); });
  fill(hooks.IsSourceUsable, [](const std::string& path) { return IsSourceUsable(path); });
  fill(hooks.ClearGallery, clearGallery);
  fill(hooks.RefreshCommandStates, [gallery] { gallery->RefreshCommandStates(); });
  fill(hooks.ApplyKindFilter, [gallery] { gallery->ApplyKindFiltersFromCache(); });
  fill(hooks.RefreshFilterAndOrder, [gallery] { gallery->RefreshFilterAndOrder(); });
  fill(hooks.RefreshCounts, [gallery] { gallery->RefreshCounts(); });
  fill(hooks.SelectedBytes, [gallery] { return gallery->SelectedBytes(); });
  fill(hooks.PhotoCount, [gallery] { return gallery->PhotoCount(); });
  fill(hooks.SelectedItems, [gallery] { return gallery->SelectedItems(); });
  fill(hooks.DiscardGalleryWork, [gallery] { gallery->DiscardWork(); });
  fill(hooks.SelectAllClicked, [gallery] { gallery->SelectAllClicked(); });
  fill(hooks.GroupSimilarChanged, [gallery](bool on) { gallery->GroupSimilarChanged(on); });
  fill(hooks.SimilarityChanged, [gallery](double value) { gallery->SimilarityChanged(value); });
  fill(hooks.SortOrderChanged, [gallery](bool) { gallery->SortOrderChanged(); });
  fill(hooks.KeyPressed, [gallery](QKeyEvent* event) { return gallery->KeyPressed(event); });
  fill(hooks.ClearImageCaches, [gallery, tiles, preview] {
    gallery->ClearImageCaches();
    tiles->Clear();
    preview->Clear();
  });

  // ---- the Import button ----------------------------------------------------------------------
  if (!hooks.ImportClicked) {
    auto* import = new ImportController(importAccess, w);
    hooks.ImportClicked = [import] { import->ImportButton_Click(); };
    // What an import did is told in the window, under the top bar, until the next one.
    auto* summary = new ImportSummaryPanel(w);
    if (auto* root = qobject_cast<QVBoxLayout*>(w->layout())) root->insertWidget(1, summary);
    QObject::connect(import, &ImportController::ImportSummarized, summary,
                     &ImportSummaryPanel::ShowFacts);
    QObject::connect(import, &ImportController::NothingToImport, summary,
                     &ImportSummaryPanel::ShowNothingToImport);
  }

  // ---- the folder parts (last: they wrap the source scan set above) ---------------------------
  ComposeFolderParts(window);
  AcceptFolderDrops(window);
}

}  // namespace OstrelImport
