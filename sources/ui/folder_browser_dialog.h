#pragma once
// The folder browser: a modal dialog in which the user picks the import source (a folder, a
// mounted volume or a camera's folder), a destination folder or a backup folder. Its tree starts
// from the home folder and the mounted volumes (and, for the source, the connected cameras and
// phones) and loads folders as they are opened. For a destination or backup the user can create
// a folder in the selected one and name it in place; for the source, the include-subfolders box
// shows the stored choice (ShowIncludeSubfolders) and reports each change at once through
// includeSubfoldersToggled; the caller stores it. A path field above the tree takes a typed
// folder ("~" for the home folder): Enter (or Select) chooses it when it is an existing folder,
// and says so in the error line when it is not; the field follows the tree's selection.
//
// UI thread only. Roots, listings, folder creation and renames run on the folder-listing pool
// (see folder_tree_model.h); their jobs capture values, never the dialog, and a result that comes
// back after the dialog is gone is dropped.
#include <QDialog>
#include <functional>
#include <string>
#include <vector>

#include "sources/drive_roots.h"
#include "sources/portable_device.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTreeView;

namespace OstrelImport {

class FolderTreeModel;

enum class FolderBrowserMode { Source, Destination, Backup };

// What the roots job found.
struct BrowserRoots {
  std::vector<DriveRoot> Drives;                 // home first, then volumes, in order
  std::vector<PortableFolderEntry> Devices;      // sorted by name
  std::vector<PortableDeviceProblem> Problems;   // devices that could not be opened
  bool GvfsRunning = false;                      // the desktop's camera backend runs
};
// Runs on a worker thread. The default lists the live system (devices only when asked).
using BrowserRootsLoader = std::function<BrowserRoots(bool withDevices)>;
BrowserRoots LoadLiveBrowserRoots(bool withDevices);

// What to tell the user about a device another program holds (localized, with what to do).
QString HeldDeviceAdvice(const QString& deviceName, bool gvfsRunning);

class FolderBrowserDialog : public QDialog {
  Q_OBJECT

 public:
  explicit FolderBrowserDialog(FolderBrowserMode mode, QWidget* parent = nullptr,
                               BrowserRootsLoader loader = LoadLiveBrowserRoots);
  ~FolderBrowserDialog() override;

  FolderBrowserMode Mode() const { return mode_; }
  // The chosen path, valid when HasSelectedPath() (after the dialog closed with Select).
  bool HasSelectedPath() const { return hasSelected_; }
  const std::string& SelectedPath() const { return selected_; }

  // State for tests and accessibility checks.
  bool RootsLoaded() const { return rootsLoaded_; }
  bool Busy() const { return busy_; }  // a create or rename is running
  bool Renaming() const { return !renamePath_.empty(); }
  FolderTreeModel* Model() const { return model_; }

  // Controls, by their names.
  QLineEdit* PathTextBox = nullptr;
  QTreeView* FoldersTree = nullptr;
  QPushButton* SelectButton = nullptr;
  QPushButton* CancelButton = nullptr;
  QPushButton* NewFolderButton = nullptr;
  QWidget* RenamePanel = nullptr;
  QLineEdit* RenameTextBox = nullptr;
  QPushButton* RenameApplyButton = nullptr;
  QLabel* ErrorLine = nullptr;
  QCheckBox* IncludeSubfoldersCheckBox = nullptr;

  // Puts the stored include-subfolders choice in its box (not reported back).
  void ShowIncludeSubfolders(bool on);

  // The commands behind the buttons and keys.
  void SelectPath(const std::string& path);  // selects the node of that path, if loaded
  void NewFolder();
  void CommitRename();
  void CancelRename();
  // Chooses the folder typed in the path field (checked off the UI thread): the dialog closes
  // with it when it is an existing folder; otherwise the error line says there is none.
  void ChooseTypedPath();

 signals:
  // The user turned the include-subfolders box on or off (source mode only).
  void includeSubfoldersToggled(bool on);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void LoadRoots(BrowserRootsLoader loader);
  void ApplyRoots(const BrowserRoots& roots);
  void ItemInvoked(const QModelIndex& index);
  void RefreshSelectedFromTree();
  void UpdateButtons();
  void ShowError(const char* key);
  void OpenRenamePanel(const std::string& path);
  void CloseRenamePanel();
  void RevealCreated(const std::string& parent, const std::string& created);
  void OnListed(const std::string& path);
  void ShowSelectedInPathField();
  bool PathTyped() const;

  FolderBrowserMode mode_;
  FolderTreeModel* model_ = nullptr;
  bool rootsLoaded_ = false;
  bool hasSelected_ = false;
  std::string selected_;
  bool busy_ = false;
  std::string renamePath_;    // the folder in the rename panel; empty when none
  std::string renameParent_;
  std::string revealParent_;  // a created folder waits for its parent's listing
  std::string revealPath_;
  QString shownPath_;  // what the field said for the selection; anything else was typed
  int pathCheck_ = 0;        // the newest typed-path check; older answers are dropped
};

}  // namespace OstrelImport
