#pragma once
// The main window: every control of the shell, the window's state flags, its start-up and
// shutdown steps, and the handlers of the side panel, the boxes and the commands.
//
// Parts of the window that live elsewhere (gallery, scans, imports, folder browser, naming
// dialog, source watch) never see the window: it tells them what the user asked for through its
// signals, and they answer through theirs; app/window_parts.cpp alone connects the two (and
// app/folder_parts.cpp the folder browser each Browse button opens). What several parts read
// lives in the window's context (Context()), which the window owns and shares with them.
//
// Its members are defined in two files: main_window.cpp builds the layout and runs start-up and
// shutdown; main_window_commands.cpp holds placement, settings to and from the controls, the
// boxes, the commands and the wiring of the window's own controls.
//
// Its public face is its queries, its slots and its signals; its widgets live in one plain
// struct (MainWindowControls) it owns and hands out through Controls() to the composition and
// the tests, never to a part.
//
// Threads and ownership: UI thread only; every member is called there. The application owns the
// window (App::Window); the window owns its controls and its parts (Qt children, destroyed with
// it) and its context (shared with the parts and their jobs, so it outlives whichever of them
// goes last). Background work holds the context's handles, never the window; work queued back
// to it is refused once it is closing (Enqueue).
#include <QWidget>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/main_window_controls.h"
#include "app/window_rules.h"
#include "common/ui/window_context.h"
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
class FileInformationPanel;
class ImportButtonLook;
class PathComboBox;
class SectionPanel;
class SectionWidget;

enum class BrowseTarget { Source, Destination, Backup };

class MainWindow : public QWidget {
  Q_OBJECT

 public:
  explicit MainWindow(App* app);
  ~MainWindow() override;

  // ---- queries ---------------------------------------------------------------------------------
  // Its controls, for the composition and the tests (see main_window_controls.h).
  const MainWindowControls& Controls() const { return controls_; }
  // The record store, the cancel flag, the stamps and the shared flags.
  const std::shared_ptr<WindowContext>& Context() const { return context_; }
  bool IgnoringEvents() const { return context_->IgnoringEvents(); }
  // The first load ran (settings in the controls, the first scan asked for).
  bool Initialized() const { return initialized_; }
  // The chosen destination has room for the selection (the Import button follows it).
  bool DestinationHasSpace() const { return destinationHasSpace_; }
  // Current choices of the three boxes (exact path bytes; empty when nothing usable).
  std::string CurrentSourcePath() const;
  std::string CurrentDestinationRoot() const;
  std::string CurrentBackupRoot() const;
  // The side panel and its sections by name.
  SectionPanel* Sections() const { return sectionPanel_; }
  SectionWidget* Section(const QString& name) const;
  ImportButtonLook* ImportLook() const { return importLook_; }
  QString AboutDialogBody() const;

  // ---- slots: what the composition and its parts ask of the window -----------------------------
  // The stored settings into the controls (the first load does it; a test may do it again).
  void ApplySettingsToControls();
  void SelectViewMode(bool grid);
  void UpdateDestinationFreeSpace();
  void RefreshCommandStates();
  void ShowAboutDialog();
  // Applies the portable-source rule to the three post-import boxes.
  void ApplyPostImportOptionsRule();
  // Subfolders were turned on or off (in the folder browser, or by choosing a volume's root):
  // the context follows and the setting is stored.
  void IncludeSubfoldersChosen(bool on);
  // Asks the parts to scan the current source, or to empty the gallery.
  void RequestSourceScan() { emit sourceScanRequested(); }
  void RequestGalleryClear() { emit galleryClearRequested(); }
  // The gallery's selection: the free-space line and the Import button follow it.
  void SelectionChanged(size_t count, uint64_t bytes);

  // Handlers of the window's own controls (each ignores events while settings are applied, the
  // window closes or the application relaunches).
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

  // ---- tests ---------------------------------------------------------------------------------
  // Milliseconds for the free-space cache (steady clock by default; tests may replace it).
  std::function<uint64_t()> NowMs;
  // Whether a device folder answers; runs off the UI thread (tests may replace it).
  std::function<bool(const std::string&)> PortableFolderReachable;
  FreeSpaceCache& FreeSpace() { return freeSpace_; }

 signals:
  void sourceScanRequested();
  void galleryClearRequested();
  // The Import button and the free-space line should be brought up to date.
  void commandsRefreshRequested();
  // The destination's free space was checked again (the selection, the destination or an option
  // changed): what depends on where the selection goes follows.
  void destinationChecked();
  void kindFiltersChanged();
  // The stored settings reached the controls (filters, order, grouping).
  void settingsApplied();
  void countsRefreshRequested();
  void importRequested();
  void selectAllRequested();
  void folderNamingRequested();
  void browseRequested(OstrelImport::BrowseTarget target);
  void groupSimilarToggled(bool on);
  void similarityMoved(double value);
  void sortOrderToggled(bool oldestFirst);
  // The window closes: pictures and pending loads are dropped (the stamps have moved on).
  void closing();
  // A key the window received; a part that handles it accepts the event.
  void keyPressed(QKeyEvent* event);

 protected:
  // A close asked for during an import only cancels it; the window closes once the import has
  // stopped (the context tells when).
  void ImportRunningChanged(bool running);
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  // Start-up and shutdown.
  void OnRootLoaded();
  void OnClosed();
  void RestoreWindowPlacement();
  void SaveWindowPlacement();
  void SaveCheckBoxSettings();
  void RestoreSectionOrder();
  void SaveSectionOrder();
  void SetGripTexts();
  void BuildShortcutsHelp();
  // Queues work on this window's event loop; refused (false) once the window is closing.
  bool Enqueue(std::function<void()> work);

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
  // The user changed an option: the context follows the controls (their settings are stored
  // by the handler).
  void NoteOptionsFromControls();

  App* app_;
  MainWindowControls controls_;
  bool initialized_ = false;
  bool placementRestored_ = false;
  bool destinationHasSpace_ = true;
  std::shared_ptr<WindowContext> context_ = std::make_shared<WindowContext>();
  ImportButtonLook* importLook_ = nullptr;
  uint64_t selectedBytes_ = 0;
  size_t selectedCount_ = 0;
  SectionPanel* sectionPanel_ = nullptr;
  QButtonGroup* viewButtons_ = nullptr;
  FreeSpaceCache freeSpace_;
  std::optional<std::string> picturesFolder_;
  bool loadedQueued_ = false;
  bool closedHandled_ = false;
  bool closeWhenImportStops_ = false;
};

}  // namespace OstrelImport
