#pragma once
// The main window: every control of the shell, the window's state flags, its start-up and
// shutdown steps, and the handlers of the side panel, the boxes and the commands.
//
// Parts of the window that live elsewhere (gallery, scans, imports, folder browser, naming
// dialog) plug in through Hooks; an unset hook does nothing.
#include <QWidget>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/window_rules.h"
#include "photos/ui/gallery_view.h"
#include "platform/shared_counter.h"
#include "records/record_store.h"
#include "sources/local_scan.h"

class QButtonGroup;
class QCheckBox;
class QKeyEvent;
class QComboBox;
class QLabel;
class QPushButton;
class QSlider;
class QStackedWidget;
class QToolButton;

namespace OstrelImport {

class App;
class PathComboBox;
class SectionPanel;
class SectionWidget;

enum class BrowseTarget { Source, Destination, Backup };

struct WindowHooks {
  std::function<void()> PrepareGallery;             // first load, before the stores open
  std::function<void()> LoadPhotosFromSource;       // scan the current source
  std::function<void()> RefreshCommandStates;       // default: free space and Import button
  std::function<void()> ApplyKindFilter;            // a kind filter box changed
  std::function<void()> RefreshFilterAndOrder;      // after the settings reached the controls
  std::function<void()> RefreshCounts;              // item and selection counts
  std::function<void()> ClearGallery;               // the source is not usable
  std::function<uint64_t()> SelectedBytes;          // sum of the selected files' sizes
  std::function<size_t()> PhotoCount;               // items in the photo list
  // The selected files in gallery order (what the Import button takes).
  std::function<std::vector<OstrelPhotos::PhotoItem>()> SelectedItems;
  // An import starts: advance the gallery's counters and drop its pending image loads.
  std::function<void()> DiscardGalleryWork;
  std::function<void()> ImportClicked;
  std::function<void()> SelectAllClicked;
  std::function<void()> FolderNamingClicked;
  std::function<void(BrowseTarget)> BrowseClicked;
  std::function<void(bool)> GroupSimilarChanged;
  std::function<void(double)> SimilarityChanged;
  std::function<void(bool)> SortOrderChanged;
  std::function<void()> ClearImageCaches;           // on close, under the caches' lock
  std::function<bool(QKeyEvent*)> KeyPressed;       // window keys; true when handled
  // Defaults: the portable-device helpers of the sources.
  std::function<QString(const std::string&)> DisplayPath;  // text shown for a source path
  std::function<bool(const std::string&)> IsPortableFolderReachable;  // run off the UI thread
  std::function<bool(const std::string&)> IsSourceUsable;
};

class MainWindow : public QWidget {
 public:
  explicit MainWindow(App* app);
  ~MainWindow() override;

  // State flags, in their documented order.
  bool Initialized = false;
  bool PlacementRestored = false;
  bool ApplyingSettings = true;
  std::atomic<bool> Closing{false};
  bool ImportRunning = false;
  bool IsGridView = false;
  bool DestinationHasSpace = true;

  // Shared with background work by handle, never through the window: the import's cancel flag
  // and the counters that tell a stale asynchronous result from a current one. Closing sets the
  // flag and advances every counter.
  SharedFlag CancelRequested;
  SharedCounter ScanGeneration;
  SharedCounter FocusGeneration;
  SharedCounter PhotoListGeneration;
  SharedCounter ThumbnailEpoch;
  SharedCounter VideoGeneration;
  SharedCounter RegroupDebounce;

  // The import controller's ImportRunning setter. A close asked for during an import has only
  // cancelled it; once the import has stopped, the window closes.
  void SetImportRunning(bool running);

  // The catalog (with its availability) and the journal. Background jobs capture this
  // pointer, so the connections close when the last of the window and its jobs lets go.
  const std::shared_ptr<RecordStore> Store = std::make_shared<RecordStore>();
  bool CatalogAvailable() const { return Store->CatalogAvailable.load(); }

  WindowHooks Hooks;
  // Hooks every new window starts with (other parts of the window register theirs here).
  static WindowHooks& DefaultHooks();

  // Start-up and shutdown.
  void OnRootLoaded();
  void OnClosed();
  void RestoreWindowPlacement();
  void SaveWindowPlacement();
  void ApplySettingsToControls();
  void SaveCheckBoxSettings();

  // Current choices of the three boxes (exact path bytes; empty when nothing usable).
  std::string CurrentSourcePath() const;
  std::string CurrentDestinationRoot() const;
  std::string CurrentBackupRoot() const;

  // Side panel.
  void RestoreSectionOrder();
  void SaveSectionOrder();
  void SetGripTexts();
  SectionPanel* Sections() const { return sectionPanel_; }
  SectionWidget* Section(const QString& name) const;

  // View, commands.
  void SelectViewMode(bool grid);
  void BuildShortcutsHelp();
  void UpdateDestinationFreeSpace();
  void RefreshCommandStates();
  QString AboutDialogBody() const;
  void ShowAboutDialog();
  // Applies the portable-source rule to the three post-import boxes.
  void ApplyPostImportOptionsRule();

  // Handlers (each ignores events while settings are applied, the window closes or the
  // application relaunches).
  void OnOptionCheckBoxChanged(QCheckBox* sender);
  void CreateSubfolderCheckBox_Changed();
  void DestinationComboBox_SelectionChanged();
  void BackupComboBox_SelectionChanged();
  void SourceComboBox_SelectionChanged();
  void SourceComboBox_ListOpening();
  void SourceComboBox_ListClosed();
  void RemoveDestinationButton_Click(const std::string& path);
  void RemoveBackupButton_Click(const std::string& path);
  void RemoveSourceButton_Click(const std::string& path);
  void LanguageComboBox_SelectionChanged();
  void ViewModeSelector_SelectionChanged(bool grid);

  bool IgnoringEvents() const;
  // Queues work on this window's event loop; refused (false) once the window is closing.
  bool Enqueue(std::function<void()> work);

  // Milliseconds for the free-space cache (steady clock by default; tests may replace it).
  std::function<uint64_t()> NowMs;
  FreeSpaceCache& FreeSpace() { return freeSpace_; }

  // Controls, by their names.
  QPushButton* SelectAllButton = nullptr;
  QPushButton* ImportButton = nullptr;
  QComboBox* LanguageComboBox = nullptr;
  QToolButton* ShortcutsButton = nullptr;
  QToolButton* AboutButton = nullptr;
  QWidget* ViewModeSelector = nullptr;
  QToolButton* ViewModeGridItem = nullptr;
  QToolButton* ViewModePreviewItem = nullptr;
  QToolButton* SortOrderToggle = nullptr;
  QStackedWidget* GalleryViews = nullptr;
  GalleryView* GridView = nullptr;
  QWidget* PreviewView = nullptr;
  QLabel* MainPreviewImage = nullptr;
  GalleryView* Filmstrip = nullptr;
  QLabel* ItemCountText = nullptr;
  QLabel* SelectedCountText = nullptr;
  PathComboBox* SourceComboBox = nullptr;
  QPushButton* BrowseSourceButton = nullptr;
  PathComboBox* DestinationComboBox = nullptr;
  QPushButton* BrowseDestinationButton = nullptr;
  QLabel* DestinationFreeSpaceText = nullptr;
  QLabel* LowSpaceWarning = nullptr;
  QCheckBox* CreateSubfolderCheckBox = nullptr;
  QPushButton* FolderNamingButton = nullptr;
  PathComboBox* BackupComboBox = nullptr;
  QPushButton* BrowseBackupButton = nullptr;
  QCheckBox* BackupEnabledCheckBox = nullptr;
  QCheckBox* DeleteAfterCopyCheckBox = nullptr;
  QCheckBox* ClearCardCheckBox = nullptr;
  QCheckBox* EjectCardCheckBox = nullptr;
  QCheckBox* CloseAfterTransferCheckBox = nullptr;
  QCheckBox* FilterRawCheckBox = nullptr;
  QCheckBox* FilterJpegCheckBox = nullptr;
  QCheckBox* FilterVideoCheckBox = nullptr;
  QCheckBox* ExcludeDuplicatesCheckBox = nullptr;
  QCheckBox* GroupSimilarCheckBox = nullptr;
  QSlider* SimilaritySlider = nullptr;
  QLabel* SimilarityValueText = nullptr;
  GalleryView* GroupReviewStrip = nullptr;
  QWidget* FileInfoPanel = nullptr;
  QLabel* ExposureSummaryText = nullptr;

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void BuildLayout();
  QWidget* BuildTopBar();
  QWidget* BuildGalleryArea();
  void BuildSections();
  void ConnectHandlers();
  void FillPathBox(PathComboBox* box, const std::vector<std::string>& paths,
                   const std::string& chosen, bool selectLastWhenNone, const QString& removeTip);
  void RemoveFromBox(PathComboBox* box, const std::string& path,
                     std::vector<std::string> (*getList)(),
                     void (*setList)(const std::vector<std::string>&));
  QString DisplayPathOf(const std::string& path) const;

  App* app_;
  SectionPanel* sectionPanel_ = nullptr;
  QButtonGroup* viewButtons_ = nullptr;
  FreeSpaceCache freeSpace_;
  std::optional<std::string> picturesFolder_;
  bool loadedQueued_ = false;
  bool closedHandled_ = false;
  bool closeWhenImportStops_ = false;
};

}  // namespace OstrelImport
