/*
 * Builds the main window's controls and runs its life from first show to close. The constructor
 * makes the whole widget tree and keeps the controls in controls_; the first show then queues
 * OnRootLoaded, which opens the store, applies the settings and asks for the first scan. Closing
 * goes through OnClosed, which runs once, raises the context's Closing flag and cancels work. If
 * an import is still running, closeEvent refuses and ImportRunningChanged closes the window later.
 * The context is shared by these steps, and App's Relaunching flag makes a window that is being
 * replaced skip the waiting and the final shutdown steps.
 */
#include "app/main_window.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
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
#include "common/ui/localized_strings.h"
#include "common/ui/message_dialogs.h"
#include "import/ui/import_button_look.h"
#include "photos/ui/file_info_panel.h"
#include "platform/logger.h"
#include "settings/app_settings.h"
#include "sources/portable_cache.h"
#include "sources/portable_device.h"
#include "sources/portable_path.h"

namespace OstrelImport {
namespace {

// The object name is more than a label: the application style sheet selects some widgets by it, so
// it stays the same in every language while the text comes from textKey.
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

// Wraps by default to suit the narrow side panel; short texts that share a row with other controls
// turn wrapping off after the call.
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

MainWindow::MainWindow(App* app) : app_(app) {
  // The context gets the address of App's flag, not its value, so it sees a relaunch that begins
  // later. App must therefore outlive the window, which it does by owning it.
  if (app_) context_->Relaunching = &app_->Relaunching;
  connect(context_.get(), &WindowContext::importRunningChanged, this,
          &MainWindow::ImportRunningChanged);
  context_->ReadStoredOptions();  // the parts are made before the settings reach the controls
  setObjectName(QStringLiteral("MainWindow"));
  // App holds the window in a unique_ptr; if Qt also deleted it on close, it would be destroyed
  // twice.
  setAttribute(Qt::WA_DeleteOnClose, false);
  // Until the first load sets the localized title.
  setWindowTitle(QStringLiteral("Ostrel"));
  // A steady clock, so the difference between two readings stays right when the system time is
  // changed. The values count from an arbitrary start and are no date.
  NowMs = [] {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
  };
  BuildLayout();
  RestoreWindowPlacement();
  const QString icon = FindWindowIcon();
  if (!icon.isEmpty()) setWindowIcon(QIcon(icon));
  PortableFolderReachable = IsPortableFolderReachable;
  StartPortableCacheMaintenance();  // safe when a previous window already started it
  // Comes last, when the controls exist and whatever building and restoring them emitted has
  // already passed.
  ConnectHandlers();
}

// The stores close when the last background job holding them lets go.
MainWindow::~MainWindow() {
  // Destroying a shown window hides its boxes, and a hidden box reports its list closed: by then
  // this object is no longer a MainWindow, so nothing the window's children send may reach it.
  for (QObject* child : findChildren<QObject*>()) QObject::disconnect(child, nullptr, this, nullptr);
}

// Runs work on a later turn of the event loop. True means only that it was queued: the timer is
// bound to this window and dies with it, and Closing is checked again when the turn comes, because
// the window may have begun to close in between. Work queued before a close is then dropped
// without notice.
bool MainWindow::Enqueue(std::function<void()> work) {
  if (context_->Closing.load()) return false;
  QTimer::singleShot(0, this, [this, work = std::move(work)] {
    if (!context_->Closing.load()) work();
  });
  return true;
}

// Looks a section up by the fixed name given in BuildSections, such as "ExpanderFilters", not by
// its translated title. Callers must expect null for an unknown name.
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
  // Neither pane can be dragged down to nothing, which would leave the user without a visible way
  // to its controls.
  splitter->setChildrenCollapsible(false);
  auto* scroll = new QScrollArea(splitter);
  scroll->setObjectName(QStringLiteral("SidePanelScroll"));
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  sectionPanel_ = new SectionPanel(scroll);
  scroll->setWidget(sectionPanel_);
  // The sections must exist before the minimum width is taken from their size hint. With a hint of
  // 340, a scroll bar of 14 and no frame the minimum is 354; with a hint of 250 the sum is 264 and
  // the floor of 300 applies.
  BuildSections();
  // Never narrower than the panel's content: the panel scrolls only vertically, so a control
  // cut off at its right edge (a long Russian label, a Browse button) could not be reached.
  scroll->setMinimumWidth(std::max(300, sectionPanel_->minimumSizeHint().width() +
                                            scroll->verticalScrollBar()->sizeHint().width() +
                                            2 * scroll->frameWidth()));
  splitter->addWidget(scroll);
  splitter->addWidget(BuildGalleryArea());
  // With stretch 0 and 1, width gained by enlarging the window goes to the gallery while the side
  // panel keeps its own. The sizes below are starting proportions, which the splitter fits to the
  // real width.
  splitter->setStretchFactor(0, 0);
  splitter->setStretchFactor(1, 1);
  splitter->setSizes({330, 700});
  root->addWidget(splitter, 1);
}

// Creates every control of the bar first and places them at the end, so the order on screen is
// that of the addWidget calls. The stretch after the counts pushes the rest to the right edge.
QWidget* MainWindow::BuildTopBar() {
  auto* bar = new QWidget(this);
  bar->setObjectName(QStringLiteral("TopBar"));
  bar->setAutoFillBackground(true);
  auto* row = new QHBoxLayout(bar);
  row->setContentsMargins(10, 6, 10, 6);

  controls_.SelectAllButton = NewButton("SelectAllButton", "BtnSelectAllLabel", bar);
  controls_.ImportButton = NewButton("ImportButton", "BtnImport", bar);
  importLook_ = new ImportButtonLook(controls_.ImportButton);
  controls_.ItemCountText = NewText("ItemCountText", bar);
  controls_.ItemCountText->setWordWrap(false);
  controls_.SelectedCountText = NewText("SelectedCountText", bar);
  controls_.SelectedCountText->setWordWrap(false);
  // Hidden until there is a selection to report; a hidden widget takes no room in the row.
  controls_.SelectedCountText->setVisible(false);

  controls_.ViewModeSelector = new QWidget(bar);
  controls_.ViewModeSelector->setObjectName(QStringLiteral("ViewModeSelector"));
  auto* selectorRow = new QHBoxLayout(controls_.ViewModeSelector);
  selectorRow->setContentsMargins(0, 0, 0, 0);
  selectorRow->setSpacing(0);
  viewButtons_ = new QButtonGroup(controls_.ViewModeSelector);
  // Checking one view button unchecks the other. Neither is checked here, although the gallery
  // stack starts on the preview page, so the button state has to be set separately.
  viewButtons_->setExclusive(true);
  // Adds each button to both the exclusive group and the row. The group handles only the checking,
  // the row only the placing, so a new view mode needs both.
  auto makeItem = [&](const char* id, const char* textKey) {
    auto* item = new QToolButton(controls_.ViewModeSelector);
    item->setObjectName(QString::fromUtf8(id));
    item->setText(T(textKey));
    item->setAccessibleName(item->text());
    item->setCheckable(true);
    viewButtons_->addButton(item);
    selectorRow->addWidget(item);
    return item;
  };
  controls_.ViewModeGridItem = makeItem("ViewModeGrid", "ViewModeGridLabel");
  controls_.ViewModePreviewItem = makeItem("ViewModePreview", "ViewModePreviewLabel");

  controls_.SortOrderToggle = new QToolButton(bar);
  controls_.SortOrderToggle->setObjectName(QStringLiteral("SortOrderToggle"));
  controls_.SortOrderToggle->setText(T("SortOldestFirst"));
  controls_.SortOrderToggle->setCheckable(true);

  controls_.ShortcutsButton = new QToolButton(bar);
  controls_.ShortcutsButton->setObjectName(QStringLiteral("ShortcutsButton"));
  controls_.ShortcutsButton->setText(QStringLiteral("⌨"));
  controls_.ShortcutsButton->setToolTip(T("BtnShortcuts"));
  // A click opens the button's menu at once instead of sending a plain click first.
  controls_.ShortcutsButton->setPopupMode(QToolButton::InstantPopup);

  controls_.AboutButton = new QToolButton(bar);
  controls_.AboutButton->setObjectName(QStringLiteral("AboutButton"));
  controls_.AboutButton->setText(T("BtnAbout"));

  controls_.LanguageComboBox = new QComboBox(bar);
  controls_.LanguageComboBox->setObjectName(QStringLiteral("LanguageComboBox"));
  controls_.LanguageComboBox->setToolTip(T("LblLanguage"));
  // Each language is named in itself; index 0 English, index 1 Russian.
  controls_.LanguageComboBox->addItem(QStringLiteral("English"));
  controls_.LanguageComboBox->addItem(QStringLiteral("Русский"));

  row->addWidget(controls_.SelectAllButton);
  row->addWidget(controls_.ItemCountText);
  row->addWidget(controls_.SelectedCountText);
  row->addStretch(1);
  row->addWidget(controls_.ViewModeSelector);
  row->addWidget(controls_.SortOrderToggle);
  row->addSpacing(12);
  row->addWidget(controls_.ShortcutsButton);
  row->addWidget(controls_.AboutButton);
  row->addWidget(controls_.LanguageComboBox);
  row->addSpacing(12);
  row->addWidget(controls_.ImportButton);
  return bar;
}

// Stacks the two ways of viewing the photos, of which one shows at a time: the grid alone, or a
// large picture above a filmstrip. Grid and filmstrip are the same class built with a different
// Kind.
QWidget* MainWindow::BuildGalleryArea() {
  controls_.GalleryViews = new QStackedWidget(this);
  controls_.GalleryViews->setObjectName(QStringLiteral("GalleryViews"));

  controls_.GridView =
      new GalleryView(GalleryView::Kind::Grid, QStringLiteral("GridView"), controls_.GalleryViews);

  controls_.PreviewView = new QWidget(controls_.GalleryViews);
  controls_.PreviewView->setObjectName(QStringLiteral("PreviewView"));
  auto* previewLayout = new QVBoxLayout(controls_.PreviewView);
  previewLayout->setContentsMargins(6, 6, 6, 6);
  controls_.MainPreviewImage =
      NewText("MainPreviewImage", controls_.PreviewView, T("GalleryEmpty"));
  controls_.MainPreviewImage->setAlignment(Qt::AlignCenter);
  controls_.MainPreviewImage->setMinimumSize(200, 150);
  // Together with the stretch of 1 below, this gives the picture all the height the filmstrip
  // leaves; the minimum size keeps it from being squeezed away in a small window.
  controls_.MainPreviewImage->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  controls_.MainPreviewImage->setStyleSheet(QStringLiteral("background: #181818; color: #8A8A8A;"));
  controls_.Filmstrip = new GalleryView(GalleryView::Kind::Filmstrip, QStringLiteral("Filmstrip"),
                                        controls_.PreviewView);
  previewLayout->addWidget(controls_.MainPreviewImage, 1);
  previewLayout->addWidget(controls_.Filmstrip);

  controls_.GalleryViews->addWidget(controls_.GridView);
  controls_.GalleryViews->addWidget(controls_.PreviewView);
  controls_.GalleryViews->setCurrentWidget(controls_.PreviewView);
  return controls_.GalleryViews;
}

// Fills the side panel section by section, in the order the sections are first listed. The page
// variable is reused: each column() call points it at a new widget, so a section's controls must
// be made and addSection called before the next column() call.
void MainWindow::BuildSections() {
  // name is the key that Section() searches for and must stay unique, since the search stops at
  // the first match; only the title is translated.
  auto addSection = [this](const char* name, const char* titleKey, QWidget* content) {
    auto* section =
        new SectionWidget(QString::fromUtf8(name), T(titleKey), content, sectionPanel_);
    sectionPanel_->AddSection(section);
  };
  // Returns the layout and hands the new page back through the reference, because callers need
  // both: the page as parent for the controls, the layout to place them.
  auto column = [this](QWidget*& page) {
    page = new QWidget(sectionPanel_);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(22, 4, 8, 8);
    layout->setSpacing(6);
    return layout;
  };

  QWidget* page = nullptr;
  auto* from = column(page);
  controls_.SourceComboBox = new PathComboBox(QStringLiteral("SourceComboBox"), page);
  controls_.BrowseSourceButton = NewButton("BrowseSourceButton", "BtnBrowse", page);
  from->addWidget(NewText("SourceLabel", page, T("LblSource")));
  from->addWidget(PathRow(controls_.SourceComboBox, controls_.BrowseSourceButton, page));
  addSection("ExpanderImportFrom", "SectionImportFrom", page);

  auto* to = column(page);
  controls_.DestinationComboBox = new PathComboBox(QStringLiteral("DestinationComboBox"), page);
  controls_.BrowseDestinationButton = NewButton("BrowseDestinationButton", "BtnBrowse", page);
  controls_.DestinationFreeSpaceText = NewText("DestinationFreeSpaceText", page);
  controls_.LowSpaceWarning = NewText("LowSpaceWarning", page, T("LowSpaceWarning"));
  // The warning has its text from the start and is only shown or hidden later.
  controls_.LowSpaceWarning->setVisible(false);
  controls_.CreateSubfolderCheckBox =
      NewCheckBox("CreateSubfolderCheckBox", "ChkCreateSubfolder", page);
  controls_.FolderNamingButton = NewButton("FolderNamingButton", "BtnFolderNaming", page);
  // Starts disabled, as do the similarity slider and the backup folder controls below: each waits
  // for the check box of its own section.
  controls_.FolderNamingButton->setEnabled(false);
  to->addWidget(NewText("DestinationLabel", page, T("LblDestination")));
  to->addWidget(PathRow(controls_.DestinationComboBox, controls_.BrowseDestinationButton, page));
  to->addWidget(controls_.DestinationFreeSpaceText);
  to->addWidget(controls_.LowSpaceWarning);
  to->addWidget(controls_.CreateSubfolderCheckBox);
  to->addWidget(controls_.FolderNamingButton, 0, Qt::AlignLeft);
  addSection("ExpanderImportTo", "SectionImportTo", page);

  auto* group = column(page);
  controls_.GroupSimilarCheckBox = NewCheckBox("GroupSimilarCheckBox", "ChkGroupSimilar", page);
  controls_.SimilaritySlider = new QSlider(Qt::Horizontal, page);
  controls_.SimilaritySlider->setObjectName(QStringLiteral("SimilaritySlider"));
  controls_.SimilaritySlider->setRange(0, 100);
  controls_.SimilaritySlider->setEnabled(false);
  controls_.GroupReviewStrip =
      new GalleryView(GalleryView::Kind::Review, QStringLiteral("GroupReviewStrip"), page);
  // Takes no space in the section until there is a group to show.
  controls_.GroupReviewStrip->setVisible(false);
  controls_.SimilarityValueText = NewText("SimilarityValueText", page);
  controls_.SimilarityValueText->setWordWrap(false);
  group->addWidget(controls_.GroupSimilarCheckBox);
  group->addWidget(NewText("SimilarityLabel", page, T("LblSimilarity")));
  auto* sliderRow = new QHBoxLayout;
  sliderRow->addWidget(controls_.SimilaritySlider, 1);
  sliderRow->addWidget(controls_.SimilarityValueText);
  group->addLayout(sliderRow);
  group->addWidget(controls_.GroupReviewStrip);
  addSection("ExpanderGroupReview", "SectionGroupReview", page);

  auto* filters = column(page);
  controls_.FilterRawCheckBox = NewCheckBox("FilterRawCheckBox", "ChkFilterRaw", page);
  controls_.FilterJpegCheckBox = NewCheckBox("FilterJpegCheckBox", "ChkFilterJpeg", page);
  controls_.FilterVideoCheckBox = NewCheckBox("FilterVideoCheckBox", "ChkFilterVideo", page);
  // The labels name the best-known formats; the tips list every one each filter covers.
  controls_.FilterRawCheckBox->setToolTip(T("ChkFilterRawTip"));
  controls_.FilterJpegCheckBox->setToolTip(T("ChkFilterJpegTip"));
  controls_.FilterVideoCheckBox->setToolTip(T("ChkFilterVideoTip"));
  controls_.ExcludeDuplicatesCheckBox =
      NewCheckBox("ExcludeDuplicatesCheckBox", "ChkExcludeDuplicates", page);
  for (auto* box : {controls_.FilterRawCheckBox, controls_.FilterJpegCheckBox,
                    controls_.FilterVideoCheckBox, controls_.ExcludeDuplicatesCheckBox}) {
    filters->addWidget(box);
  }
  addSection("ExpanderFilters", "SectionFilters", page);

  auto* backup = column(page);
  controls_.BackupEnabledCheckBox = NewCheckBox("BackupEnabledCheckBox", "ChkBackupEnabled", page);
  controls_.BackupComboBox = new PathComboBox(QStringLiteral("BackupComboBox"), page);
  controls_.BrowseBackupButton = NewButton("BrowseBackupButton", "BtnBrowse", page);
  controls_.BackupComboBox->setEnabled(false);
  controls_.BrowseBackupButton->setEnabled(false);
  backup->addWidget(controls_.BackupEnabledCheckBox);
  backup->addWidget(NewText("BackupLabel", page, T("LblBackupFolder")));
  backup->addWidget(PathRow(controls_.BackupComboBox, controls_.BrowseBackupButton, page));
  addSection("ExpanderBackup", "SectionBackup", page);

  // The panel is its own page, so it goes to addSection directly, without column() and its
  // margins.
  controls_.FileInfoPanel = new FileInformationPanel(sectionPanel_);
  // A second pointer to a label inside the panel, kept so it can be reached like the other
  // controls. The panel made it, so it must not be placed or deleted here.
  controls_.ExposureSummaryText = controls_.FileInfoPanel->ExposureSummaryText();
  addSection("ExpanderFileInfo", "SectionFileInfo", controls_.FileInfoPanel);

  auto* after = column(page);
  controls_.DeleteAfterCopyCheckBox =
      NewCheckBox("DeleteAfterCopyCheckBox", "ChkDeleteAfterCopy", page);
  controls_.ClearCardCheckBox = NewCheckBox("ClearCardCheckBox", "ChkClearCard", page);
  controls_.EjectCardCheckBox = NewCheckBox("EjectCardCheckBox", "ChkEjectCard", page);
  controls_.CloseAfterTransferCheckBox =
      NewCheckBox("CloseAfterTransferCheckBox", "ChkCloseAfterTransfer", page);
  for (auto* box : {controls_.DeleteAfterCopyCheckBox, controls_.ClearCardCheckBox,
                    controls_.EjectCardCheckBox, controls_.CloseAfterTransferCheckBox}) {
    after->addWidget(box);
  }
  addSection("ExpanderAfterImport", "SectionAfterImport", page);
}

void MainWindow::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // The first show stands for the root element's first load: run once, after layout.
  if (!loadedQueued_) {
    // Set when the load is queued, not when it runs, so hiding and showing the window again before
    // that turn does not queue a second one.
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
  if (!IgnoringEvents()) {
    // Key events arrive accepted, so the mark is cleared first; if it is set after the signal, a
    // slot has used the key. This works only with slots called directly, as the event does not
    // live past this call. An unused key goes on to QWidget, as does every key while events are
    // being ignored.
    event->ignore();
    emit keyPressed(event);
    if (event->isAccepted()) return;
  }
  QWidget::keyPressEvent(event);
}

// May run twice for one close. The first pass does the shutdown in OnClosed and, with an import
// running, refuses; the second comes from ImportRunningChanged, finds OnClosed already done and
// the import stopped, and accepts. A window being replaced for a new language does not wait.
void MainWindow::closeEvent(QCloseEvent* event) {
  OnClosed();
  // A close during an import cancels it (OnClosed set the flag) and waits for it to stop, so
  // that the window does not vanish over copies and deletes still under way.
  if (context_->ImportRunning() && !(context_->Relaunching && *context_->Relaunching)) {
    closeWhenImportStops_ = true;
    event->ignore();
    return;
  }
  event->accept();
}

void MainWindow::ImportRunningChanged(bool running) {
  // Does nothing for an import that ends normally: only a close that was refused earlier sets the
  // flag.
  if (!running && closeWhenImportStops_) {
    closeWhenImportStops_ = false;
    // After the controller's own step has returned: it ends its click first.
    QTimer::singleShot(0, this, [this] { close(); });
  }
}

void MainWindow::OnRootLoaded() {
  // A second guard beside loadedQueued_, so the load happens once even if this is called by
  // another route.
  if (initialized_) return;
  initialized_ = true;
  // Another try for when the constructor's attempt did not set placementRestored_.
  if (!placementRestored_) RestoreWindowPlacement();
  const QString title = GetLocalizedString("WindowTitle");
  // An empty text leaves the title set in the constructor.
  if (!title.isEmpty()) setWindowTitle(title);

  // Opened before its availability is asked for and before the settings and the scan. A failure is
  // reported but does not stop the start.
  context_->Store->Open();
  if (!context_->CatalogAvailable()) {
    // Shown without waiting: the window goes on starting behind it.
    ShowMessageDialog(this, "CatalogOpenFailed");
  }

  try {
    ApplySettingsToControls();
  } catch (const std::exception& e) {
    LogCatch("OnRootLoaded/applySettings", e);
    // The exception may have left ApplySettingsToControls before it cleared this flag. Left set,
    // the window would go on as if settings were still being applied. The start then continues
    // with the controls as they are.
    context_->ApplyingSettings = false;
  } catch (...) {
    LogCatchUnknown("OnRootLoaded/applySettings");
    context_->ApplyingSettings = false;
  }
  BuildShortcutsHelp();
  SetGripTexts();
  // Last, so the scan starts with the settings already in the controls.
  RequestSourceScan();
}

void MainWindow::OnClosed() {
  if (closedHandled_) return;
  // Set before anything else, so a close that comes in through one of the steps below returns at
  // once.
  closedHandled_ = true;
  // Raised before the cancel and the signal: from here Enqueue refuses work and drops what it had
  // queued, and slots of closing() already see the window as closing.
  context_->Closing.exchange(true);
  context_->CancelRequested.Set();
  context_->AdvanceAll();
  emit closing();
  // When the window is rebuilt in this process, its successor is already up and relies on the
  // cache maintenance, so stopping it here would stop it for the new window too. If a new process
  // takes over instead, App's destructor stops it.
  if (app_ && app_->Relaunching) return;
  StopPortableCacheMaintenance();
  // Done while closeEvent has not yet let the window go, so the placement is still that of the
  // window on screen.
  SaveWindowPlacement();
}

}  // namespace OstrelImport
