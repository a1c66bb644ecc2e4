#pragma once
// The main window's controls, by their names (each widget's object name is the same, but for
// the two view-mode buttons: "ViewModeGrid" and "ViewModePreview"). The window builds them and
// owns them through Qt's parent tree; this struct only points at them, so a copy is as good as
// the original while the window lives, and none is valid after it is gone.
//
// The composition (window_parts.cpp, folder_parts.cpp) and the tests reach them through
// MainWindow::Controls(); no part of the window holds them (a part is given the few it shows
// in, such as the gallery's GalleryWidgets). UI thread only.
class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QSlider;
class QStackedWidget;
class QToolButton;
class QWidget;

namespace OstrelImport {

class FileInformationPanel;
class GalleryView;
class PathComboBox;

struct MainWindowControls {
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
  FileInformationPanel* FileInfoPanel = nullptr;
  QLabel* ExposureSummaryText = nullptr;
};

}  // namespace OstrelImport
