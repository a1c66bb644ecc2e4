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
#include <QPointer>
#include <QVBoxLayout>
#include <memory>
#include <vector>

#include "app/folder_drop.h"
#include "app/folder_parts.h"
#include "app/main_window.h"
#include "app/panel_splitter.h"
#include "app/path_combo_box.h"
#include "common/ui/localized_strings.h"
#include "import/import_targets.h"
#include "import/ui/import_controller.h"
#include "import/ui/import_plan_view.h"
#include "import/ui/import_plan_view.h"
#include "import/ui/import_summary.h"
#include "app/section_panel.h"
#include "photos/ui/choosing_panel.h"
#include "photos/ui/display_image.h"
#include "photos/ui/gallery.h"
#include "photos/ui/gallery_model.h"
#include "photos/ui/preview_controller.h"
#include "photos/ui/preview_pane.h"
#include "photos/ui/tile_image_loader.h"
#include "common/ui/combo_box_access.h"
#include "sources/ui/scan_controller.h"
#include "sources/ui/source_watch.h"

namespace OstrelImport {
namespace {

// Screen readers and GUI tests find controls by name: every control gets one in the chosen
// language (its visible text where it has one).
void NameControlsForAccessibility(MainWindow& w) {
  const MainWindowControls& c = w.Controls();
  // The boxes say what they are for, with their choice as the value: two boxes showing one
  // folder must not sound alike.
  const std::pair<QComboBox*, const char*> boxes[] = {
      {c.SourceComboBox, "LblSource"},
      {c.DestinationComboBox, "LblDestination"},
      {c.BackupComboBox, "LblBackupFolder"},
      {c.LanguageComboBox, "LblLanguage"},
  };
  for (const auto& [box, key] : boxes) {
    if (box) NameComboBoxByRole(box, T(key));
  }
  const std::pair<QWidget*, const char*> named[] = {
      {c.SimilaritySlider, "LblSimilarity"},
      {c.ShortcutsButton, "BtnShortcuts"},
      {c.GridView, "GalleryGridName"},
      {c.Filmstrip, "GalleryFilmstripName"},
      {c.GroupReviewStrip, "GalleryGroupReviewName"},
      {c.MainPreviewImage, "GalleryPreviewName"},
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
  // Text labels (counts, the panel's values) are read by their text, which a name would hide;
  // the file-information panel describes its own values.
}

// Tab follows the top bar from left to right (the Import button is made early but sits at the
// right end), then the import summary under it, then the side panel.
void ChainTopBarTabOrder(MainWindow& w, ImportSummaryPanel* summary) {
  const MainWindowControls& c = w.Controls();
  std::vector<QWidget*> order = {c.SelectAllButton,  c.ViewModeGridItem, c.ViewModePreviewItem,
                                 c.SortOrderToggle,  c.ShortcutsButton,  c.AboutButton,
                                 c.LanguageComboBox, c.ImportButton};
  if (summary) {
    order.push_back(summary->OpenFolderButton());
    order.push_back(summary->CloseButton());
  }
  for (size_t i = 1; i < order.size(); ++i) {
    if (order[i - 1] && order[i]) QWidget::setTabOrder(order[i - 1], order[i]);
  }
}

}  // namespace

ImportChoices ImportChoicesOf(const MainWindow& w) {
  const MainWindowControls& boxes = w.Controls();
  ImportChoices c;
  c.SourcePath = w.CurrentSourcePath();
  c.DestinationRoot = w.CurrentDestinationRoot();
  c.BackupRoot = w.CurrentBackupRoot();
  c.CreateSubfolder = boxes.CreateSubfolderCheckBox->isChecked();
  c.BackupWanted = boxes.BackupEnabledCheckBox->isChecked();
  c.DeleteAfterCopy = boxes.DeleteAfterCopyCheckBox->isChecked();
  c.ClearCard = boxes.ClearCardCheckBox->isChecked();
  c.EjectCard = boxes.EjectCardCheckBox->isChecked();
  c.CloseAfterTransfer = boxes.CloseAfterTransferCheckBox->isChecked();
  c.FilterRaw = boxes.FilterRawCheckBox->isChecked();
  c.FilterJpeg = boxes.FilterJpegCheckBox->isChecked();
  c.FilterVideo = boxes.FilterVideoCheckBox->isChecked();
  c.ExcludeDuplicates = boxes.ExcludeDuplicatesCheckBox->isChecked();
  c.Targets = StoredTargetChoices();  // date folders and renaming as last saved
  // Date folders are a way of making the subfolder: without it, files go into the root.
  if (!c.CreateSubfolder) c.Targets.Folders.Enabled = false;
  return c;
}

WindowParts ComposeWindowParts(MainWindow& window) {
  MainWindow* w = &window;
  const MainWindowControls& controls = window.Controls();
  const std::shared_ptr<WindowContext> context = window.Context();
  NameControlsForAccessibility(window);
  WindowParts parts;

  // ---- the gallery ----------------------------------------------------------------------------
  GalleryWidgets widgets;
  widgets.Grid = controls.GridView;
  widgets.Filmstrip = controls.Filmstrip;
  widgets.Review = controls.GroupReviewStrip;
  widgets.ItemCountText = controls.ItemCountText;
  widgets.SelectedCountText = controls.SelectedCountText;
  widgets.SelectAllButton = controls.SelectAllButton;
  widgets.FileInfoPanel = controls.FileInfoPanel;
  widgets.SimilaritySlider = controls.SimilaritySlider;
  widgets.SimilarityValueText = controls.SimilarityValueText;
  auto* gallery = new Gallery(widgets, context, w);
  gallery->setObjectName(QStringLiteral("Gallery"));
  parts.Photos = gallery;

  // ---- choosing: pairs, marks, names, shoots (a section of the side panel) -------------------
  auto* choosing = new ChoosingPanel(gallery, context, w->Sections());
  w->Sections()->AddSection(new SectionWidget(QStringLiteral("ExpanderChoosing"),
                                              T("SectionChoosing"), choosing, w->Sections()));

  // ---- the gallery's pictures: tile images and the large preview ------------------------------
  // The two byte caches are shared by the tiles and the preview, and by their running loads.
  // Other cameras' raw files and HEIF pictures are parsed and decoded in the decoder pool.
  auto rawPreviews =
      std::make_shared<OstrelPhotos::RawPreviewCache>(context->ThumbnailEpoch, ExtractIsolatedPreview);
  auto videoStills = std::make_shared<OstrelPhotos::VideoStillCache>(context->ThumbnailEpoch);
  auto* tiles = new TileImageLoader(TileImageLoaderHost{context, rawPreviews, videoStills}, w);
  tiles->setObjectName(QStringLiteral("TileImageLoader"));
  parts.Tiles = tiles;
  QObject::connect(tiles, &TileImageLoader::TileImageReady, gallery, &Gallery::SetTileImage);
  gallery->SetTileImageSource(tiles);
  // The pane lies over the preview label: while it shows nothing, the label's text shows.
  auto* pane = new PreviewPane(controls.MainPreviewImage);
  // It takes the focus on a click (zoom, video keys), so it needs a name of its own.
  pane->setAccessibleName(T("GalleryPreviewName"));
  auto* paneLayout = new QVBoxLayout(controls.MainPreviewImage);
  paneLayout->setContentsMargins(0, 0, 0, 0);
  // Pick, reject and clear for the focused photo, over its preview.
  paneLayout->addWidget(NewMarkButtons(gallery, w->Controls().MainPreviewImage));
  paneLayout->addWidget(pane, 1);
  PreviewHost previewHost;
  previewHost.Pane = pane;
  previewHost.Context = context;
  previewHost.RawPreviews = rawPreviews;
  previewHost.VideoStills = videoStills;
  auto* preview = new PreviewController(std::move(previewHost), w);
  preview->setObjectName(QStringLiteral("PreviewController"));
  parts.Preview = preview;
  gallery->SetFocusPreview(preview);
  QObject::connect(gallery, &Gallery::focusedIndexChanged, preview,
                   &PreviewController::SetFocusedIndex);
  // What the empty preview says: choose a source, choose a photo, or that this one cannot be
  // shown.
  auto previewText = [label = controls.MainPreviewImage, gallery](bool unavailable) {
    const char* key = gallery->PhotoCount() == 0 ? "GalleryEmpty"
                      : unavailable              ? "PreviewCannotShow"
                                                 : "PreviewNothingFocused";
    label->setText(T(key));
  };
  QObject::connect(preview, &PreviewController::PictureUnavailable, w, previewText);
  QObject::connect(gallery->FilmstripModel(), &QAbstractItemModel::modelReset, w,
                   [previewText] { previewText(false); });
  QObject::connect(gallery->FilmstripModel(), &QAbstractItemModel::rowsInserted, w,
                   [previewText] { previewText(false); });
  QObject::connect(gallery->FilmstripModel(), &QAbstractItemModel::rowsRemoved, w,
                   [previewText] { previewText(false); });

  // ---- the scan controller and the source watch ----------------------------------------------
  // The last scan's sidecars, kept for the Import button (UI thread only): they are no tiles.
  auto sidecars = std::make_shared<std::vector<OstrelPhotos::Sidecar>>();
  auto* scans = new ScanController(context, w, w);
  scans->setObjectName(QStringLiteral("ScanController"));
  parts.Scans = scans;
  auto* watch = new SourceWatch(w, SourceWatch::WindowOptions());
  parts.Watch = watch;

  // ---- the Import button ----------------------------------------------------------------------
  auto* import = new ImportController(context, w, w);
  parts.Import = import;

  // ---- where the selection will go, under the Import-to section's controls ---------------------
  auto* planView = new ImportPlanView(context, w->Controls().FolderNamingButton->parentWidget());
  if (auto* section = qobject_cast<QVBoxLayout*>(w->Controls().FolderNamingButton->parentWidget()->layout())) {
    section->addWidget(planView);
  }
  QObject::connect(w, &MainWindow::destinationChecked, planView,
                   [w, context, gallery, sidecars, planView] {
    if (!context->ImportRunning()) planView->Refresh({ImportChoicesOf(*w), gallery->SelectedItems(), *sidecars});
  });

  // ---- what the window asks of its parts ------------------------------------------------------
  // The box is filled from the settings once the window has loaded, which empties it first:
  // cards and cameras the first listing finds before that wait for the loaded window's first scan.
  auto waiting = std::make_shared<std::vector<SourceChange>>();
  QCheckBox* duplicates = controls.ExcludeDuplicatesCheckBox;
  QObject::connect(w, &MainWindow::sourceScanRequested, scans,
                   [w, watch, scans, waiting, duplicates] {
                     if (!w->Context()->ApplyingSettings) {
                       const std::vector<SourceChange> present = std::move(*waiting);
                       waiting->clear();
                       for (const SourceChange& s : present) SourceAppeared(*w, s, true, false);
                       RelabelSources(*w);  // the stored entries were filled in as paths
                     }
                     if (ExplainHeldSource(*w, *watch)) return;
                     scans->LoadPhotosFromSourceAsync(w->CurrentSourcePath(),
                                                      duplicates->checkState() == Qt::Checked);
                   });
  // Clearing the gallery (it advances the thumbnail epoch first) empties both caches too.
  QObject::connect(w, &MainWindow::galleryClearRequested, gallery, [gallery, tiles, sidecars] {
    gallery->Clear();
    tiles->Clear();
    sidecars->clear();
  });
  QObject::connect(w, &MainWindow::commandsRefreshRequested, gallery,
                   &Gallery::RefreshCommandStates);
  QObject::connect(w, &MainWindow::kindFiltersChanged, gallery,
                   &Gallery::ApplyKindFiltersFromCache);
  QObject::connect(w, &MainWindow::settingsApplied, gallery, &Gallery::RefreshFilterAndOrder);
  QObject::connect(w, &MainWindow::countsRefreshRequested, gallery, &Gallery::RefreshCounts);
  QObject::connect(w, &MainWindow::selectAllRequested, gallery, &Gallery::SelectAllClicked);
  QObject::connect(w, &MainWindow::groupSimilarToggled, gallery, &Gallery::GroupSimilarChanged);
  QObject::connect(w, &MainWindow::similarityMoved, gallery, &Gallery::SimilarityChanged);
  QObject::connect(w, &MainWindow::sortOrderToggled, gallery, &Gallery::SortOrderChanged);
  QObject::connect(w, &MainWindow::keyPressed, gallery, &Gallery::WindowKeyPressed);
  QObject::connect(w, &MainWindow::closing, gallery, [gallery, tiles, preview] {
    gallery->ClearImageCaches();
    tiles->Clear();
    preview->Clear();
  });
  QObject::connect(w, &MainWindow::importRequested, import, [w, gallery, import, sidecars] {
    import->ImportButton_Click(gallery->SelectedItems(), *sidecars, ImportChoicesOf(*w));
  });
  QObject::connect(w, &MainWindow::browseRequested, w,
                   [w](BrowseTarget target) { BrowseFor(*w, target); });
  QObject::connect(w, &MainWindow::folderNamingRequested, w, [w] { OpenFolderNaming(*w); });

  // ---- what the parts tell the window ---------------------------------------------------------
  QObject::connect(gallery, &Gallery::selectionChanged, w, &MainWindow::SelectionChanged);
  QObject::connect(gallery, &Gallery::viewModeRequested, w, &MainWindow::SelectViewMode);
  QObject::connect(scans, &ScanController::sourceMarksStale, w,
                   &MainWindow::SourceComboBox_ListOpening);
  QObject::connect(scans, &ScanController::galleryClearNeeded, w, &MainWindow::RequestGalleryClear);
  QObject::connect(scans, &ScanController::scanStarting, gallery, &Gallery::ScanStarting);
  QObject::connect(scans, &ScanController::subfoldersTurnedOn, w,
                   [w] { w->IncludeSubfoldersChosen(true); });
  QObject::connect(scans, &ScanController::sidecarsReady, gallery,
                   [sidecars](const std::vector<OstrelPhotos::Sidecar>& found) { *sidecars = found; });
  QObject::connect(scans, &ScanController::photosReady, gallery, &Gallery::ApplyScanResult);
  QObject::connect(scans, &ScanController::photosShown, gallery,
                   &Gallery::EnsureVisibleGallerySurfacePopulated);
  QObject::connect(import, &ImportController::importStarting, gallery, &Gallery::DiscardWork);
  QObject::connect(import, &ImportController::commandsStale, w, &MainWindow::RefreshCommandStates);
  QObject::connect(import, &ImportController::galleryClearNeeded, w,
                   &MainWindow::RequestGalleryClear);
  QObject::connect(import, &ImportController::rescanWanted, w, &MainWindow::RequestSourceScan);
  QObject::connect(import, &ImportController::windowCloseWanted, w, &QWidget::close);
  QObject::connect(watch, &SourceWatch::appeared, w,
                   [w](const SourceChange& source) { SourceAppeared(*w, source, false, true); });
  QObject::connect(watch, &SourceWatch::presentAtStart, w, [w, waiting](const SourceChange& source) {
    if (w->Context()->ApplyingSettings) {
      waiting->push_back(source);
      return;
    }
    SourceAppeared(*w, source, true, true);
  });
  QObject::connect(watch, &SourceWatch::listed, w, [w] { RelabelSources(*w); });
  QObject::connect(watch, &SourceWatch::gone, w,
                   [w](const SourceChange& source) { SourceGone(*w, source); });
  PathComboBox* box = controls.SourceComboBox;
  QObject::connect(box, &QComboBox::activated, watch, [w](int index) { SourceActivated(*w, index); });
  // After the window's own marks (connected when the window was built).
  QObject::connect(box, &PathComboBox::listOpening, watch,
                   [box, watch] { RemarkGoneSources(box, *watch); });
  // What an import did is told in the window, under the top bar, until the next one.
  auto* summary = new ImportSummaryPanel(w);
  if (auto* root = qobject_cast<QVBoxLayout*>(w->layout())) root->insertWidget(1, summary);
  QObject::connect(import, &ImportController::ImportSummarized, summary,
                   &ImportSummaryPanel::ShowFacts);
  QObject::connect(import, &ImportController::NothingToImport, summary,
                   &ImportSummaryPanel::ShowNothingToImport);
  ChainTopBarTabOrder(window, summary);
  AcceptFolderDrops(window);
  return parts;
}

}  // namespace OstrelImport
