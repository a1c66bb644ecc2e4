#include "app/window_parts.h"

#include <QCheckBox>
#include <QAbstractItemView>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QToolButton>

#include "app/folder_parts.h"
#include "app/main_window.h"
#include "app/path_combo_box.h"
#include "photos/ui/gallery.h"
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

}  // namespace

void ComposeWindowParts(MainWindow& window) {
  MainWindow* w = &window;
  WindowHooks& hooks = window.Hooks;
  NameControlsForAccessibility(window);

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
  galleryHost.UpdateFreeSpace = [w] {
    w->UpdateDestinationFreeSpace();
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
  scanHost.ClearGallery = [gallery] { gallery->Clear(); };
  scanHost.ScanStarting = [gallery] { gallery->ScanStarting(); };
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
  fill(hooks.ClearGallery, [gallery] { gallery->Clear(); });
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
  fill(hooks.ClearImageCaches, [gallery] { gallery->ClearImageCaches(); });

  // ---- the folder parts (last: they wrap the source scan set above) ---------------------------
  ComposeFolderParts(window);
}

}  // namespace OstrelImport
