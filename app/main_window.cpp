#include "app/main_window.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QSplitter>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <chrono>

#include "app/app.h"
#include "app/path_combo_box.h"
#include "app/section_panel.h"
#include "platform/logger.h"
#include "sources/portable_cache.h"
#include "sources/portable_device.h"
#include "sources/portable_path.h"
#include "settings/app_settings.h"
#include "settings/ui/localized_strings.h"
#include "settings/ui/message_dialogs.h"

namespace OstrelImport {
namespace {

QString T(const char* key) { return GetLocalizedString(key); }

QCheckBox* NewCheckBox(const char* name, const char* textKey, QWidget* parent) {
  auto* box = new QCheckBox(T(textKey), parent);
  box->setObjectName(QString::fromUtf8(name));
  return box;
}

QPushButton* NewButton(const char* name, const char* textKey, QWidget* parent) {
  auto* button = new QPushButton(T(textKey), parent);
  button->setObjectName(QString::fromUtf8(name));
  return button;
}

QLabel* NewText(const char* name, QWidget* parent, const QString& text = {}) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(QString::fromUtf8(name));
  label->setWordWrap(true);
  return label;
}

// A box with its browse button on one row.
QWidget* PathRow(QWidget* box, QWidget* button, QWidget* parent) {
  auto* row = new QWidget(parent);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(box, 1);
  layout->addWidget(button);
  return row;
}

}  // namespace

WindowHooks& MainWindow::DefaultHooks() {
  static WindowHooks hooks;
  return hooks;
}

MainWindow::MainWindow(App* app) : Hooks(DefaultHooks()), app_(app) {
  setObjectName(QStringLiteral("MainWindow"));
  setAttribute(Qt::WA_DeleteOnClose, false);
  // Until the first load sets the localized title.
  setWindowTitle(QStringLiteral("Ostrel"));
  NowMs = [] {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
  };
  BuildLayout();
  RestoreWindowPlacement();
  const QString icon = FindWindowIcon();
  if (!icon.isEmpty()) setWindowIcon(QIcon(icon));
  if (!Hooks.DisplayPath) {
    Hooks.DisplayPath = [](const std::string& path) {
      return QString::fromUtf8(PortableDisplayPath(path));
    };
  }
  if (!Hooks.IsPortableFolderReachable) Hooks.IsPortableFolderReachable = IsPortableFolderReachable;
  StartPortableCacheMaintenance();  // safe when a previous window already started it
  ConnectHandlers();
}

// The stores close when the last background job holding them lets go.
MainWindow::~MainWindow() {
  // Destroying a shown window hides its boxes, and a hidden box reports its list closed: by then
  // this object is no longer a MainWindow, so the boxes' callbacks must not reach it.
  for (PathComboBox* box : {SourceComboBox, DestinationComboBox, BackupComboBox}) {
    box->onListOpening = nullptr;
    box->onListClosed = nullptr;
    box->onRemoveClicked = nullptr;
  }
}

bool MainWindow::IgnoringEvents() const {
  return ApplyingSettings || Closing.load() || (app_ && app_->Relaunching);
}

bool MainWindow::Enqueue(std::function<void()> work) {
  if (Closing.load()) return false;
  QTimer::singleShot(0, this, [this, work = std::move(work)] {
    if (!Closing.load()) work();
  });
  return true;
}

SectionWidget* MainWindow::Section(const QString& name) const {
  for (auto* s : sectionPanel_->Sections()) {
    if (s->Name() == name) return s;
  }
  return nullptr;
}

void MainWindow::BuildLayout() {
  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(0, 0, 0, 0);
  root->setSpacing(0);
  root->addWidget(BuildTopBar());

  auto* splitter = new QSplitter(Qt::Horizontal, this);
  splitter->setObjectName(QStringLiteral("MainSplitter"));
  splitter->setChildrenCollapsible(false);
  auto* scroll = new QScrollArea(splitter);
  scroll->setObjectName(QStringLiteral("SidePanelScroll"));
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  sectionPanel_ = new SectionPanel(scroll);
  scroll->setWidget(sectionPanel_);
  BuildSections();
  // Never narrower than the panel's content: the panel scrolls only vertically, so a control
  // cut off at its right edge (a long Russian label, a Browse button) could not be reached.
  scroll->setMinimumWidth(std::max(300, sectionPanel_->minimumSizeHint().width() +
                                            scroll->verticalScrollBar()->sizeHint().width() +
                                            2 * scroll->frameWidth()));
  splitter->addWidget(scroll);
  splitter->addWidget(BuildGalleryArea());
  splitter->setStretchFactor(0, 0);
  splitter->setStretchFactor(1, 1);
  splitter->setSizes({330, 700});
  root->addWidget(splitter, 1);
}

QWidget* MainWindow::BuildTopBar() {
  auto* bar = new QWidget(this);
  bar->setObjectName(QStringLiteral("TopBar"));
  bar->setAutoFillBackground(true);
  auto* row = new QHBoxLayout(bar);
  row->setContentsMargins(10, 6, 10, 6);

  SelectAllButton = NewButton("SelectAllButton", "BtnSelectAllLabel", bar);
  ImportButton = NewButton("ImportButton", "BtnImport", bar);
  ItemCountText = NewText("ItemCountText", bar);
  ItemCountText->setWordWrap(false);
  SelectedCountText = NewText("SelectedCountText", bar);
  SelectedCountText->setWordWrap(false);
  SelectedCountText->setVisible(false);

  ViewModeSelector = new QWidget(bar);
  ViewModeSelector->setObjectName(QStringLiteral("ViewModeSelector"));
  auto* selectorRow = new QHBoxLayout(ViewModeSelector);
  selectorRow->setContentsMargins(0, 0, 0, 0);
  selectorRow->setSpacing(0);
  viewButtons_ = new QButtonGroup(ViewModeSelector);
  viewButtons_->setExclusive(true);
  auto makeItem = [&](const char* id, const char* textKey) {
    auto* item = new QToolButton(ViewModeSelector);
    item->setObjectName(QString::fromUtf8(id));
    item->setText(T(textKey));
    item->setAccessibleName(item->text());
    item->setCheckable(true);
    viewButtons_->addButton(item);
    selectorRow->addWidget(item);
    return item;
  };
  ViewModeGridItem = makeItem("ViewModeGrid", "ViewModeGridLabel");
  ViewModePreviewItem = makeItem("ViewModePreview", "ViewModePreviewLabel");

  SortOrderToggle = new QToolButton(bar);
  SortOrderToggle->setObjectName(QStringLiteral("SortOrderToggle"));
  SortOrderToggle->setText(T("SortOldestFirst"));
  SortOrderToggle->setCheckable(true);

  ShortcutsButton = new QToolButton(bar);
  ShortcutsButton->setObjectName(QStringLiteral("ShortcutsButton"));
  ShortcutsButton->setText(QStringLiteral("⌨"));
  ShortcutsButton->setToolTip(T("BtnShortcuts"));
  ShortcutsButton->setPopupMode(QToolButton::InstantPopup);

  AboutButton = new QToolButton(bar);
  AboutButton->setObjectName(QStringLiteral("AboutButton"));
  AboutButton->setText(T("BtnAbout"));

  LanguageComboBox = new QComboBox(bar);
  LanguageComboBox->setObjectName(QStringLiteral("LanguageComboBox"));
  LanguageComboBox->setToolTip(T("LblLanguage"));
  // Each language is named in itself; index 0 English, index 1 Russian.
  LanguageComboBox->addItem(QStringLiteral("English"));
  LanguageComboBox->addItem(QStringLiteral("Русский"));

  row->addWidget(SelectAllButton);
  row->addWidget(ItemCountText);
  row->addWidget(SelectedCountText);
  row->addStretch(1);
  row->addWidget(ViewModeSelector);
  row->addWidget(SortOrderToggle);
  row->addSpacing(12);
  row->addWidget(ShortcutsButton);
  row->addWidget(AboutButton);
  row->addWidget(LanguageComboBox);
  row->addSpacing(12);
  row->addWidget(ImportButton);
  return bar;
}

QWidget* MainWindow::BuildGalleryArea() {
  GalleryViews = new QStackedWidget(this);
  GalleryViews->setObjectName(QStringLiteral("GalleryViews"));

  GridView = new GalleryView(GalleryView::Kind::Grid, QStringLiteral("GridView"), GalleryViews);

  PreviewView = new QWidget(GalleryViews);
  PreviewView->setObjectName(QStringLiteral("PreviewView"));
  auto* previewLayout = new QVBoxLayout(PreviewView);
  previewLayout->setContentsMargins(6, 6, 6, 6);
  MainPreviewImage = NewText("MainPreviewImage", PreviewView, T("GalleryEmpty"));
  MainPreviewImage->setAlignment(Qt::AlignCenter);
  MainPreviewImage->setMinimumSize(200, 150);
  MainPreviewImage->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  MainPreviewImage->setStyleSheet(QStringLiteral("background: #181818; color: #8A8A8A;"));
  Filmstrip =
      new GalleryView(GalleryView::Kind::Filmstrip, QStringLiteral("Filmstrip"), PreviewView);
  previewLayout->addWidget(MainPreviewImage, 1);
  previewLayout->addWidget(Filmstrip);

  GalleryViews->addWidget(GridView);
  GalleryViews->addWidget(PreviewView);
  GalleryViews->setCurrentWidget(PreviewView);
  return GalleryViews;
}

void MainWindow::BuildSections() {
  auto addSection = [this](const char* name, const char* titleKey, QWidget* content) {
    auto* section =
        new SectionWidget(QString::fromUtf8(name), T(titleKey), content, sectionPanel_);
    sectionPanel_->AddSection(section);
  };
  auto column = [this](QWidget*& page) {
    page = new QWidget(sectionPanel_);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(22, 4, 8, 8);
    layout->setSpacing(6);
    return layout;
  };

  QWidget* page = nullptr;
  auto* from = column(page);
  SourceComboBox = new PathComboBox(QStringLiteral("SourceComboBox"), page);
  BrowseSourceButton = NewButton("BrowseSourceButton", "BtnBrowse", page);
  from->addWidget(NewText("SourceLabel", page, T("LblSource")));
  from->addWidget(PathRow(SourceComboBox, BrowseSourceButton, page));
  addSection("ExpanderImportFrom", "SectionImportFrom", page);

  auto* to = column(page);
  DestinationComboBox = new PathComboBox(QStringLiteral("DestinationComboBox"), page);
  BrowseDestinationButton = NewButton("BrowseDestinationButton", "BtnBrowse", page);
  DestinationFreeSpaceText = NewText("DestinationFreeSpaceText", page);
  LowSpaceWarning = NewText("LowSpaceWarning", page, T("LowSpaceWarning"));
  LowSpaceWarning->setVisible(false);
  CreateSubfolderCheckBox = NewCheckBox("CreateSubfolderCheckBox", "ChkCreateSubfolder", page);
  FolderNamingButton = NewButton("FolderNamingButton", "BtnFolderNaming", page);
  FolderNamingButton->setEnabled(false);
  to->addWidget(NewText("DestinationLabel", page, T("LblDestination")));
  to->addWidget(PathRow(DestinationComboBox, BrowseDestinationButton, page));
  to->addWidget(DestinationFreeSpaceText);
  to->addWidget(LowSpaceWarning);
  to->addWidget(CreateSubfolderCheckBox);
  to->addWidget(FolderNamingButton, 0, Qt::AlignLeft);
  addSection("ExpanderImportTo", "SectionImportTo", page);

  auto* group = column(page);
  GroupSimilarCheckBox = NewCheckBox("GroupSimilarCheckBox", "ChkGroupSimilar", page);
  SimilaritySlider = new QSlider(Qt::Horizontal, page);
  SimilaritySlider->setObjectName(QStringLiteral("SimilaritySlider"));
  SimilaritySlider->setRange(0, 100);
  SimilaritySlider->setEnabled(false);
  GroupReviewStrip =
      new GalleryView(GalleryView::Kind::Review, QStringLiteral("GroupReviewStrip"), page);
  GroupReviewStrip->setVisible(false);
  SimilarityValueText = NewText("SimilarityValueText", page);
  SimilarityValueText->setWordWrap(false);
  group->addWidget(GroupSimilarCheckBox);
  group->addWidget(NewText("SimilarityLabel", page, T("LblSimilarity")));
  auto* sliderRow = new QHBoxLayout;
  sliderRow->addWidget(SimilaritySlider, 1);
  sliderRow->addWidget(SimilarityValueText);
  group->addLayout(sliderRow);
  group->addWidget(GroupReviewStrip);
  addSection("ExpanderGroupReview", "SectionGroupReview", page);

  auto* filters = column(page);
  FilterRawCheckBox = NewCheckBox("FilterRawCheckBox", "ChkFilterRaw", page);
  FilterJpegCheckBox = NewCheckBox("FilterJpegCheckBox", "ChkFilterJpeg", page);
  FilterVideoCheckBox = NewCheckBox("FilterVideoCheckBox", "ChkFilterVideo", page);
  // The labels name the best-known formats; the tips list every one each filter covers.
  FilterRawCheckBox->setToolTip(T("ChkFilterRawTip"));
  FilterJpegCheckBox->setToolTip(T("ChkFilterJpegTip"));
  FilterVideoCheckBox->setToolTip(T("ChkFilterVideoTip"));
  ExcludeDuplicatesCheckBox =
      NewCheckBox("ExcludeDuplicatesCheckBox", "ChkExcludeDuplicates", page);
  for (auto* box : {FilterRawCheckBox, FilterJpegCheckBox, FilterVideoCheckBox,
                    ExcludeDuplicatesCheckBox}) {
    filters->addWidget(box);
  }
  addSection("ExpanderFilters", "SectionFilters", page);

  auto* backup = column(page);
  BackupEnabledCheckBox = NewCheckBox("BackupEnabledCheckBox", "ChkBackupEnabled", page);
  BackupComboBox = new PathComboBox(QStringLiteral("BackupComboBox"), page);
  BrowseBackupButton = NewButton("BrowseBackupButton", "BtnBrowse", page);
  BackupComboBox->setEnabled(false);
  BrowseBackupButton->setEnabled(false);
  backup->addWidget(BackupEnabledCheckBox);
  backup->addWidget(NewText("BackupLabel", page, T("LblBackupFolder")));
  backup->addWidget(PathRow(BackupComboBox, BrowseBackupButton, page));
  addSection("ExpanderBackup", "SectionBackup", page);

  FileInfoPanel = new QWidget(sectionPanel_);
  FileInfoPanel->setObjectName(QStringLiteral("FileInfoPanel"));
  auto* info = new QFormLayout(FileInfoPanel);
  info->setContentsMargins(22, 4, 8, 8);
  const std::pair<const char*, const char*> fields[] = {
      {"FileNameText", "LblFileName"},   {"FileDateText", "LblDate"},
      {"FileKindText", "LblKind"},       {"FileSizeText", "LblSize"},
      {"ExposureText", "LblExposure"},   {"ApertureText", "LblAperture"},
      {"IsoText", "LblIso"},             {"FocalLengthText", "LblFocalLength"},
      {"MakeText", "LblMake"},           {"ModelText", "LblModel"},
      {"SerialText", "LblSerial"}};
  for (const auto& [name, label] : fields) {
    info->addRow(T(label), NewText(name, FileInfoPanel, QStringLiteral("—")));
  }
  ExposureSummaryText = NewText("ExposureSummaryText", FileInfoPanel);
  info->addRow(ExposureSummaryText);
  addSection("ExpanderFileInfo", "SectionFileInfo", FileInfoPanel);

  auto* after = column(page);
  DeleteAfterCopyCheckBox = NewCheckBox("DeleteAfterCopyCheckBox", "ChkDeleteAfterCopy", page);
  ClearCardCheckBox = NewCheckBox("ClearCardCheckBox", "ChkClearCard", page);
  EjectCardCheckBox = NewCheckBox("EjectCardCheckBox", "ChkEjectCard", page);
  CloseAfterTransferCheckBox =
      NewCheckBox("CloseAfterTransferCheckBox", "ChkCloseAfterTransfer", page);
  for (auto* box : {DeleteAfterCopyCheckBox, ClearCardCheckBox, EjectCardCheckBox,
                    CloseAfterTransferCheckBox}) {
    after->addWidget(box);
  }
  addSection("ExpanderAfterImport", "SectionAfterImport", page);
}

void MainWindow::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // The first show stands for the root element's first load: run once, after layout.
  if (!loadedQueued_) {
    loadedQueued_ = true;
    QTimer::singleShot(0, this, [this] { OnRootLoaded(); });
  }
}

void MainWindow::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // Losing the window loses the pointer: a section drag in progress ends where it is.
  if (event->type() == QEvent::ActivationChange && !isActiveWindow()) sectionPanel_->EndDrag();
}

void MainWindow::keyPressEvent(QKeyEvent* event) {
  if (!IgnoringEvents() && Hooks.KeyPressed && Hooks.KeyPressed(event)) {
    event->accept();
    return;
  }
  QWidget::keyPressEvent(event);
}

void MainWindow::closeEvent(QCloseEvent* event) {
  OnClosed();
  event->accept();
}

void MainWindow::OnRootLoaded() {
  if (Initialized) return;
  Initialized = true;
  if (!PlacementRestored) RestoreWindowPlacement();
  const QString title = GetLocalizedString("WindowTitle");
  if (!title.isEmpty()) setWindowTitle(title);
  if (Hooks.PrepareGallery) Hooks.PrepareGallery();

  Store->Open();
  if (!CatalogAvailable()) {
    // Shown without waiting: the window goes on starting behind it.
    ShowMessageDialog(this, "CatalogOpenFailed");
  }

  try {
    ApplySettingsToControls();
  } catch (const std::exception& e) {
    LogCatch("OnRootLoaded/applySettings", e);
    ApplyingSettings = false;
  } catch (...) {
    LogCatchUnknown("OnRootLoaded/applySettings");
    ApplyingSettings = false;
  }
  BuildShortcutsHelp();
  SetGripTexts();
  if (Hooks.LoadPhotosFromSource) Hooks.LoadPhotosFromSource();
}

void MainWindow::OnClosed() {
  if (closedHandled_) return;
  closedHandled_ = true;
  Closing.exchange(true);
  CancelRequested.Set();
  for (const SharedCounter* counter : {&ScanGeneration, &FocusGeneration, &PhotoListGeneration,
                                       &ThumbnailEpoch, &VideoGeneration, &RegroupDebounce}) {
    counter->Advance();
  }
  if (Hooks.ClearImageCaches) Hooks.ClearImageCaches();
  if (app_ && app_->Relaunching) return;
  StopPortableCacheMaintenance();
  SaveWindowPlacement();
}

}  // namespace OstrelImport
