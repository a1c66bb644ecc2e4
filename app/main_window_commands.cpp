// The main window's layout behaviours and commands: placement, settings to and from the
// controls, sections, view modes, the three path boxes, free space, shortcuts and About.
#include <QAbstractItemView>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QFileInfo>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QSlider>
#include <QStackedWidget>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidgetAction>
#include <cmath>

#include "app/app.h"
#include "app/main_window.h"
#include "app/path_combo_box.h"
#include "app/section_panel.h"
#include "common/ui/localized_strings.h"
#include "common/ui/message_dialogs.h"
#include "common/ui/worker_pools.h"
#include "import/ui/import_button_look.h"
#include "naming/folder_naming.h"
#include "platform/app_data.h"
#include "platform/logger.h"
#include "settings/app_settings.h"
#include "sources/portable_device.h"
#include "sources/portable_path.h"
#include "sources/ui/scan_controller.h"

namespace OstrelImport {
namespace {

// Carries the user's choices between the stored settings and the window's controls, and turns
// control events into stored settings, context updates and signals. ApplySettingsToControls loads
// the controls with context_->ApplyingSettings raised, so handlers that first ask IgnoringEvents()
// do not write half-loaded values back. Later, an option's handler stores the change, brings
// context_->Options in line where the option lives there, and then emits a signal for whoever acts
// on it. Removals from the path boxes and the relaunch for a new language are queued with Enqueue,
// outside the control's own event. ConnectHandlers ties it together and needs the controls,
// sectionPanel_ and viewButtons_ to exist already.
const QColor kAvailableColour(0xF0, 0xF0, 0xF0);
// Text colours of the entries in the source list: light when the folder is there or the device is
// presumed to answer, red when the check failed.
const QColor kUnavailableColour(0xE8, 0x11, 0x23);

// A modal dialog whose text scrolls; then(true) when its primary button was chosen.
void ShowScrollableTextDialog(QWidget* owner, const QString& title, const QString& text,
                              const QString& primary, const QString& close,
                              std::function<void(bool)> then) {
  // Building the dialog usually starts in a Qt event handler, and Qt does not support exceptions
  // passing through its event loop. A standard exception is therefore logged here and the dialog
  // simply does not appear.
  try {
    auto* dialog = new QDialog(owner);
    dialog->setObjectName(QStringLiteral("ScrollableTextDialog"));
    dialog->setWindowTitle(title);
    dialog->resize(560, 420);
    auto* layout = new QVBoxLayout(dialog);
    auto* scroll = new QScrollArea(dialog);
    // The label has to follow the width of the viewport for word wrap to work; long text then
    // grows downwards and scrolls.
    scroll->setWidgetResizable(true);
    auto* body = new QLabel(text, scroll);
    body->setObjectName(QStringLiteral("ScrollableText"));
    body->setWordWrap(true);
    body->setTextInteractionFlags(Qt::TextSelectableByMouse);
    body->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    body->setMargin(8);
    scroll->setWidget(body);
    layout->addWidget(scroll, 1);
    auto* buttons = new QDialogButtonBox(dialog);
    // An empty primary text leaves only the closing button, as for the licence text opened from
    // About.
    if (!primary.isEmpty()) {
      QObject::connect(buttons->addButton(primary, QDialogButtonBox::AcceptRole),
                       &QPushButton::clicked, dialog, &QDialog::accept);
    }
    QObject::connect(buttons->addButton(close, QDialogButtonBox::RejectRole),
                     &QPushButton::clicked, dialog, &QDialog::reject);
    layout->addWidget(buttons);
    const bool hasPrimary = !primary.isEmpty();
    // The callback moves into the lambda and lives as long as that does. It hears true only for an
    // accepted dialog that had a primary button; a dialog without one reports false however it
    // ended.
    OpenDialog(dialog, [hasPrimary, then = std::move(then)](bool accepted) {
      if (then) then(accepted && hasPrimary);
    });
  } catch (const std::exception& e) {
    DebugLine(std::string("ShowScrollableTextDialogAsync: ") + e.what() + "\n");
  }
}

}  // namespace

// ---- placement -------------------------------------------------------------------------------

namespace {
// Screen area without taskbars and docks. It falls back from the window's screen to the primary
// one, and with no screen at all to a rectangle of the minimum window size at the origin, so
// callers have an area to calculate with.
QRect WorkArea(const QWidget* window) {
  QScreen* screen = window->screen();
  if (!screen) screen = QGuiApplication::primaryScreen();
  if (!screen) return QRect(0, 0, kMinWindowWidth, kMinWindowHeight);
  return screen->availableGeometry();
}
}  // namespace

// Qt measures widgets in device-independent pixels already, so the scale here is 1.
void MainWindow::RestoreWindowPlacement() {
  const QRect work = WorkArea(this);
  const WindowSize minimum = MinimumWindowSize(1.0, work.width(), work.height());
  // Set before the resize below, because Qt holds resize() to the minimum size in force at that
  // moment.
  setMinimumSize(minimum.Width, minimum.Height);
  bool maximized = false;
  int width = kMinWindowWidth;
  int height = kMinWindowHeight;
  // This key doubles as the sign that a placement was ever saved: SaveWindowPlacement writes it on
  // each run, the size only on some. Without it the window opens at the minimum size, not
  // maximized.
  if (HasKey(SettingsKeys::kWindowMaximized)) {
    maximized = GetWindowMaximized();
    // A stored size below the minimum is raised to it, each dimension on its own.
    width = std::max(GetWindowWidth(), kMinWindowWidth);
    height = std::max(GetWindowHeight(), kMinWindowHeight);
  }
  const WindowSize size = RestoredWindowSize(width, height, 1.0, work.width(), work.height());
  resize(size.Width, size.Height);
  // Centres the window in the work area. With an area of 1920 x 1040 at (0, 0) and a size of 1200
  // x 800, it lands at (360, 120). Adding work.x() and work.y() keeps it on the right screen when
  // the area does not start at the origin.
  move(work.x() + (work.width() - size.Width) / 2, work.y() + (work.height() - size.Height) / 2);
  // Comes after the size and position, so that leaving the maximized state returns to the centred
  // size set above.
  if (maximized) setWindowState(windowState() | Qt::WindowMaximized);
  placementRestored_ = true;
}

void MainWindow::SaveWindowPlacement() {
  const Qt::WindowStates state = windowState();
  // A minimized window remembers whether it goes back to maximized in the same state flags.
  const bool maximized = state.testFlag(Qt::WindowMaximized);
  const bool normalShown = !(state & (Qt::WindowMaximized | Qt::WindowMinimized));
  // While maximized or minimized, size() is not the size the user chose for the normal window;
  // normalGeometry() still holds that one.
  const QSize size = normalShown ? this->size() : normalGeometry().size();
  const QRect work = WorkArea(this);
  const PlacementToSave save =
      PlacementOnClose(maximized, size.width(), size.height(), 1.0, work.width(), work.height());
  SetWindowMaximized(save.Maximized);
  // When the size is not to be stored, the width and height from an earlier save stay as they are;
  // only the maximized flag is renewed.
  if (save.StoreSize) {
    SetWindowWidth(save.Width);
    SetWindowHeight(save.Height);
  }
}

// ---- settings to and from the controls ------------------------------------------------------

QString MainWindow::DisplayPathOf(const std::string& path) const {
  return QString::fromUtf8(PortableDisplayPath(path));
}

// Rebuilds a box from its stored list and selects the stored choice. The box's signals are not
// blocked here: its selection handler keeps quiet because ApplySettingsToControls has raised
// ApplyingSettings, so a call outside that span would store selections made along the way.
void MainWindow::FillPathBox(PathComboBox* box, const std::vector<std::string>& paths,
                             const std::string& chosen, bool selectLastWhenNone,
                             const QString& removeTip) {
  box->clear();
  for (const auto& path : paths) box->AddPath(path, DisplayPathOf(path), removeTip);
  int index = box->IndexOfPath(chosen);
  // The stored choice may no longer be in the list. With three entries, index 2 is taken when
  // selectLastWhenNone is set and index 0 otherwise. An empty box keeps the negative index, which
  // means no selection.
  if (index < 0 && box->count() > 0) index = selectLastWhenNone ? box->count() - 1 : 0;
  box->setCurrentIndex(index);
}

void MainWindow::ApplySettingsToControls() {
  // Raised until every control is filled. Each setChecked, setValue and setCurrentIndex below can
  // fire a handler, and without the flag those would store values while others are still at their
  // defaults.
  context_->ApplyingSettings = true;
  // 1-2: placement, section order and open states.
  RestoreWindowPlacement();
  RestoreSectionOrder();
  for (auto* section : sectionPanel_->Sections()) {
    section->SetExpanded(GetExpanderState(section->Name().toStdString()));
  }
  // 3-4: source and destination boxes.
  FillPathBox(controls_.SourceComboBox, GetSourcePaths(), GetLastDeviceId(), false,
              T("BtnRemoveSource"));
  FillPathBox(controls_.DestinationComboBox, GetDestinationPaths(), GetImportDestinationPath(),
              true, T("BtnRemoveEntry"));
  // 5: named subfolder.
  controls_.CreateSubfolderCheckBox->setChecked(GetCreateSubfolder());
  // Dependent controls are enabled by hand throughout this method: the handlers that normally do
  // it are ignored during loading, and setChecked emits nothing when the state does not change.
  controls_.FolderNamingButton->setEnabled(controls_.CreateSubfolderCheckBox->isChecked());
  // 6: backup.
  FillPathBox(controls_.BackupComboBox, GetBackupPaths(), GetBackupPath(), true,
              T("BtnRemoveEntry"));
  controls_.BackupEnabledCheckBox->setChecked(GetBackupEnabled());
  controls_.BackupComboBox->setEnabled(controls_.BackupEnabledCheckBox->isChecked());
  controls_.BrowseBackupButton->setEnabled(controls_.BackupEnabledCheckBox->isChecked());
  // 7: post-import options, then the portable-source rule.
  controls_.DeleteAfterCopyCheckBox->setChecked(GetDeleteAfterCopy());
  controls_.ClearCardCheckBox->setChecked(GetClearCard());
  controls_.EjectCardCheckBox->setChecked(GetEjectCard());
  // Needs the source box filled, since it looks at the current source, and comes after the three
  // boxes above because a device source switches them off again.
  ApplyPostImportOptionsRule();
  // 8: the other boxes, grouping and order.
  controls_.CloseAfterTransferCheckBox->setChecked(GetCloseAfterTransfer());
  controls_.FilterRawCheckBox->setChecked(GetFilterRaw());
  controls_.FilterJpegCheckBox->setChecked(GetFilterJpeg());
  controls_.FilterVideoCheckBox->setChecked(GetFilterVideo());
  controls_.ExcludeDuplicatesCheckBox->setChecked(GetExcludeDuplicates());
  controls_.GroupSimilarCheckBox->setChecked(GetGroupSimilar());
  // The slider holds whole numbers, so the stored value is rounded to the nearest one: 82.6
  // becomes 83, where a plain cast would give 82.
  controls_.SimilaritySlider->setValue(static_cast<int>(std::lround(GetSimilarity())));
  controls_.SimilaritySlider->setEnabled(controls_.GroupSimilarCheckBox->isChecked());
  controls_.SortOrderToggle->setChecked(GetSortOldestFirst());
  // The context reads the options before settingsApplied goes out, so a slot that looks there
  // during the signal finds the stored values.
  context_->ReadStoredOptions();
  emit settingsApplied();
  // 9: view mode.
  SelectViewMode(GetViewModeIndex() == 0);
  // 10: language box.
  if (controls_.LanguageComboBox->count() >= 2) {
    // Item 0 stands for en-US and item 1 for any other stored value.
    // LanguageComboBox_SelectionChanged uses the same positions, so the order of the items must
    // not change in one place alone.
    controls_.LanguageComboBox->setCurrentIndex(GetAppLanguage() == "en-US" ? 0 : 1);
  }
  // 11: handlers live from here on.
  context_->ApplyingSettings = false;
  // Sent after the flag is lowered, so that whatever the listeners set off is no longer ignored as
  // part of loading.
  emit countsRefreshRequested();
  RefreshCommandStates();
}

// Call this whenever the current source may have changed. Suppose clearing the card is stored as
// on: choosing a device unchecks and disables the box but leaves the setting, and choosing an
// ordinary folder afterwards enables the box and checks it again from the store.
void MainWindow::ApplyPostImportOptionsRule() {
  const bool portable = IsPortableDirPath(CurrentSourcePath());
  const std::pair<QCheckBox*, bool (*)()> boxes[] = {
      {controls_.DeleteAfterCopyCheckBox, GetDeleteAfterCopy},
      {controls_.ClearCardCheckBox, GetClearCard},
      {controls_.EjectCardCheckBox, GetEjectCard}};
  for (const auto& [box, stored] : boxes) {
    // Programmatic: the check-box handler would otherwise store the half-applied state of the
    // other two boxes over the user's choice.
    QSignalBlocker block(box);
    if (portable) {
      box->setChecked(false);
      box->setEnabled(false);
      box->setToolTip(T("MtpPostActionsDisabledTooltip"));
    } else {
      box->setEnabled(true);
      box->setToolTip(QString());
      box->setChecked(stored());
    }
  }
}

// Stores the one option a check box holds. A device source forces the post-import boxes off on
// screen; the user's own choice for them stays stored.
static void StoreCheckBoxSetting(MainWindow& window, QCheckBox* box) {
  const bool on = box->isChecked();
  const bool portable = IsPortableDirPath(window.CurrentSourcePath());
  // Pairs each box with its setter; a null setter means the box is left unstored for now. A box
  // missing from the table is silently skipped, as CreateSubfolderCheckBox would be, whose own
  // handler stores it. A new option needs a row here and a place in SaveCheckBoxSettings.
  const std::pair<QCheckBox*, void (*)(bool)> options[] = {
      {window.Controls().BackupEnabledCheckBox, SetBackupEnabled},
      {window.Controls().DeleteAfterCopyCheckBox, portable ? nullptr : SetDeleteAfterCopy},
      {window.Controls().ClearCardCheckBox, portable ? nullptr : SetClearCard},
      {window.Controls().EjectCardCheckBox, portable ? nullptr : SetEjectCard},
      {window.Controls().CloseAfterTransferCheckBox, SetCloseAfterTransfer},
      {window.Controls().FilterRawCheckBox, SetFilterRaw},
      {window.Controls().FilterJpegCheckBox, SetFilterJpeg},
      {window.Controls().FilterVideoCheckBox, SetFilterVideo},
      {window.Controls().ExcludeDuplicatesCheckBox, SetExcludeDuplicates},
      {window.Controls().GroupSimilarCheckBox, SetGroupSimilar}};
  for (const auto& [option, store] : options) {
    if (option == box && store != nullptr) store(on);
  }
}

// Copies the controls as a whole, so a handler need not know which field it changed.
// IncludeSubfolders is left alone because no control here holds it; it arrives through
// IncludeSubfoldersChosen.
void MainWindow::NoteOptionsFromControls() {
  WindowContext::ViewOptions& options = context_->Options;
  options.FilterRaw = controls_.FilterRawCheckBox->isChecked();
  options.FilterJpeg = controls_.FilterJpegCheckBox->isChecked();
  options.FilterVideo = controls_.FilterVideoCheckBox->isChecked();
  options.ExcludeDuplicates = controls_.ExcludeDuplicatesCheckBox->isChecked();
  options.GroupSimilar = controls_.GroupSimilarCheckBox->isChecked();
  options.OldestFirst = controls_.SortOrderToggle->isChecked();
  options.Similarity = controls_.SimilaritySlider->value();
}

void MainWindow::IncludeSubfoldersChosen(bool on) {
  context_->Options.IncludeSubfolders = on;
  SetIncludeSubfolders(on);
}

void MainWindow::SaveCheckBoxSettings() {
  // Each store reads the file and leaves it alone when the value is unchanged.
  for (QCheckBox* box : {controls_.BackupEnabledCheckBox, controls_.DeleteAfterCopyCheckBox,
                         controls_.ClearCardCheckBox, controls_.EjectCardCheckBox,
                         controls_.CloseAfterTransferCheckBox, controls_.FilterRawCheckBox,
                         controls_.FilterJpegCheckBox, controls_.FilterVideoCheckBox,
                         controls_.ExcludeDuplicatesCheckBox, controls_.GroupSimilarCheckBox}) {
    // Unlike the click handlers this does not ask IgnoringEvents(), so it also stores while the
    // window is closing. With a device source the three post-import boxes are passed over, and
    // their forced-off state does not reach the settings.
    StoreCheckBoxSetting(*this, box);
  }
}

void MainWindow::OnOptionCheckBoxChanged(QCheckBox* sender) {
  if (IgnoringEvents()) return;
  // One click changes one option: one write of the settings file (each syncs on this thread).
  StoreCheckBoxSetting(*this, sender);
  // The context is updated before any signal below, because directly connected slots run inside
  // the emit and may read the options there.
  NoteOptionsFromControls();
  if (sender == controls_.BackupEnabledCheckBox) {
    controls_.BackupComboBox->setEnabled(sender->isChecked());
    controls_.BrowseBackupButton->setEnabled(sender->isChecked());
  } else if (sender == controls_.FilterRawCheckBox || sender == controls_.FilterJpegCheckBox ||
             sender == controls_.FilterVideoCheckBox) {
    emit kindFiltersChanged();
  } else if (sender == controls_.ExcludeDuplicatesCheckBox) {
    // A change of kind filter is only announced, whereas leaving duplicates out or in asks for a
    // new scan of the source.
    RequestSourceScan();
  }
}

void MainWindow::CreateSubfolderCheckBox_Changed() {
  if (IgnoringEvents()) return;
  SetCreateSubfolder(controls_.CreateSubfolderCheckBox->isChecked());
  controls_.FolderNamingButton->setEnabled(controls_.CreateSubfolderCheckBox->isChecked());
  RefreshCommandStates();
}

// ---- sections --------------------------------------------------------------------------------

void MainWindow::RestoreSectionOrder() { sectionPanel_->ApplyOrder(GetSectionOrder()); }

// Stored as the names in their present order, the form RestoreSectionOrder hands back to
// ApplyOrder.
void MainWindow::SaveSectionOrder() { SetSectionOrder(sectionPanel_->SectionNames()); }

void MainWindow::SetGripTexts() {
  const QString text = T("SectionGripName");
  for (auto* section : sectionPanel_->Sections()) {
    section->Grip()->setToolTip(text);
    // Screen readers announce the accessible name, so the grip gets the same wording there as in
    // its tooltip.
    section->Grip()->setAccessibleName(text);
    section->Header()->setAccessibleDescription(T("SectionMoveHint"));
  }
}

// ---- view modes, shortcuts -------------------------------------------------------------------

void MainWindow::SelectViewMode(bool grid) {
  // A copy of this lambda is queued below and runs again with context_->IsGridView as it stands
  // then, not with the original argument. A second choice made in between is therefore kept.
  auto show = [this](bool asGrid) {
    context_->IsGridView = asGrid;
    controls_.GalleryViews->setCurrentWidget(asGrid ? controls_.GridView : controls_.PreviewView);
    QSignalBlocker block(viewButtons_);
    (asGrid ? controls_.ViewModeGridItem : controls_.ViewModePreviewItem)->setChecked(true);
  };
  show(grid);
  // Index 0 is the grid and 1 the preview. During loading the value has just come from the
  // settings, so writing it back is skipped.
  if (!context_->ApplyingSettings) SetViewModeIndex(grid ? 0 : 1);
  // Once more after layout, so the selector and the view agree.
  Enqueue([this, show] { show(context_->IsGridView); });
}

void MainWindow::ViewModeSelector_SelectionChanged(bool grid) {
  if (IgnoringEvents()) return;
  SelectViewMode(grid);
}

void MainWindow::BuildShortcutsHelp() {
  // Created without a parent: the QWidgetAction takes ownership once it becomes its default
  // widget.
  auto* panel = new QWidget;
  panel->setObjectName(QStringLiteral("ShortcutsHelp"));
  auto* layout = new QVBoxLayout(panel);
  layout->setContentsMargins(14, 10, 14, 10);
  auto* heading = new QLabel(T("ShortcutsTitle"), panel);
  heading->setStyleSheet(QStringLiteral("font-weight: 600;"));
  layout->addWidget(heading);
  for (const char* key : {"ShortcutNavigate", "ShortcutNavigateGroups", "ShortcutToggleSelect",
                          "ShortcutSelectAll", "ShortcutResetZoom", "ShortcutZoom",
                          "ShortcutOpenViewer", "ShortcutRangeSelect", "ShortcutMarks"}) {
    auto* line = new QLabel(T(key), panel);
    line->setObjectName(QString::fromUtf8(key));
    layout->addWidget(line);
  }
  auto* flyout = new QMenu(controls_.ShortcutsButton);
  flyout->setObjectName(QStringLiteral("ShortcutsFlyout"));
  auto* action = new QWidgetAction(flyout);
  action->setDefaultWidget(panel);
  flyout->addAction(action);
  // setMenu() does not delete the menu it replaces, which would otherwise stay with the button as
  // its child. The deletion is deferred in case the old menu is still handling an event.
  if (QMenu* old = controls_.ShortcutsButton->menu()) old->deleteLater();
  controls_.ShortcutsButton->setMenu(flyout);
}

// ---- boxes and paths -------------------------------------------------------------------------

std::string MainWindow::CurrentSourcePath() const {
  return controls_.SourceComboBox->CurrentPath();
}
std::string MainWindow::CurrentDestinationRoot() const {
  return controls_.DestinationComboBox->CurrentPath();
}
std::string MainWindow::CurrentBackupRoot() const {
  return controls_.BackupComboBox->CurrentPath();
}

void MainWindow::DestinationComboBox_SelectionChanged() {
  if (IgnoringEvents()) return;
  SetImportDestinationPath(CurrentDestinationRoot());
  // Free space is checked before the commands are refreshed, because the Import button depends on
  // destinationHasSpace_, which this call sets.
  UpdateDestinationFreeSpace();
  RefreshCommandStates();
}

void MainWindow::BackupComboBox_SelectionChanged() {
  if (IgnoringEvents()) return;
  SetBackupPath(CurrentBackupRoot());
}

void MainWindow::SourceComboBox_SelectionChanged() {
  if (IgnoringEvents()) return;
  SetLastDeviceId(CurrentSourcePath());
  ApplyPostImportOptionsRule();
  RequestSourceScan();
}

void MainWindow::SourceComboBox_ListOpening() {
  // Only closing stops this, not the other reasons to ignore events: it merely colours entries and
  // stores nothing.
  if (context_->Closing.load()) return;
  for (int i = 0; i < controls_.SourceComboBox->count(); ++i) {
    const std::string path = controls_.SourceComboBox->PathAt(i);
    if (IsPortableDirPath(path)) {
      // A device counts as available until its check answers, which also clears a red mark left
      // from an earlier opening of the list.
      controls_.SourceComboBox->setItemData(i, kAvailableColour, Qt::ForegroundRole);
      if (!PortableFolderReachable) continue;
      // A device may take a while to answer: ask off the UI thread, re-mark when it does.
      auto reachable = PortableFolderReachable;
      QPointer<MainWindow> self(this);
      // One job per device entry at each opening. It gets its own copies of the path and the check
      // function, and carries the window only as a QPointer that is not looked into on the worker
      // thread.
      WorkerPool("DeviceCheckPool", QThread::idealThreadCount())->start([self, reachable, path] {
        const bool ok = reachable(path);
        // Posted to the application object rather than to the window, which may be gone by now.
        // The pointer and the closing flag are then tested on the UI thread, where the window is
        // also destroyed.
        QMetaObject::invokeMethod(qApp, [self, path, ok] {
          if (!self || self->context_->Closing.load()) return;
          // The row is looked up again by path, since entries may have been removed or moved while
          // the device was answering. A negative index means the entry is gone and the answer is
          // dropped.
          const int index = self->Controls().SourceComboBox->IndexOfPath(path);
          if (index >= 0) {
            self->Controls().SourceComboBox->setItemData(
                index, ok ? kAvailableColour : kUnavailableColour, Qt::ForegroundRole);
          }
        });
      });
    } else {
      const bool available = IsExistingFolder(path);
      controls_.SourceComboBox->setItemData(i, available ? kAvailableColour : kUnavailableColour,
                                            Qt::ForegroundRole);
    }
  }
}

// Choosing the entry that is already current changes no index, so SourceComboBox_SelectionChanged
// stays silent; this handler covers that case. A usable source with an empty gallery is scanned
// again, a filled gallery is left as it is, and an unusable source empties it.
void MainWindow::SourceComboBox_ListClosed() {
  if (IgnoringEvents()) return;
  const std::string source = CurrentSourcePath();
  if (IsSourceUsable(source)) {
    if (context_->PhotoCount == 0) RequestSourceScan();
  } else {
    RequestGalleryClear();
  }
}

void MainWindow::RemoveFromBox(PathComboBox* box, const std::string& path,
                               std::vector<std::string> (*getList)(),
                               void (*setList)(const std::vector<std::string>&)) {
  // Read before the removal, because QComboBox shifts its current index by itself as items go.
  // Signals are blocked below, so the callers must store the new choice and do the follow-up work
  // themselves.
  const int selected = box->currentIndex();
  int removedAt = -1;
  bool selectedRemoved = false;
  {
    QSignalBlocker block(box);  // the stores below are made once, after the removal
    // Runs from the end so that a removal does not shift the entries still to be visited. If a
    // path appears more than once, all its entries go and removedAt ends at the lowest index.
    for (int i = box->count() - 1; i >= 0; --i) {
      if (box->PathAt(i) != path) continue;
      if (i == selected) selectedRemoved = true;
      box->removeItem(i);
      removedAt = i;
    }
    std::vector<std::string> list = getList();
    std::erase(list, path);
    setList(list);
    // A path that was not in the box has still been erased from the stored list above; the
    // selection then stays untouched.
    if (removedAt < 0) return;
    // With entry 2 selected and entry 1 removed, the rule receives 2 and 1. If the selected entry
    // itself went, it receives removedAt twice, even when several entries with that path were
    // removed.
    const int effectiveSelected = selectedRemoved ? removedAt : selected;
    box->setCurrentIndex(SelectionAfterRemoval(effectiveSelected, removedAt, box->count()));
  }
}

void MainWindow::RemoveDestinationButton_Click(const std::string& path) {
  if (IgnoringEvents()) return;
  // Queued so that the box is not altered while its own removeClicked signal is still being
  // delivered. The path is captured by value, since the reference may not outlive the click.
  Enqueue([this, path] {
    RemoveFromBox(controls_.DestinationComboBox, path, GetDestinationPaths, SetDestinationPaths);
    // RemoveFromBox blocked the selection signal, so the choice that is now current, possibly an
    // empty one, is stored here.
    SetImportDestinationPath(CurrentDestinationRoot());
    RefreshCommandStates();
  });
}

void MainWindow::RemoveBackupButton_Click(const std::string& path) {
  if (IgnoringEvents()) return;
  Enqueue([this, path] {
    RemoveFromBox(controls_.BackupComboBox, path, GetBackupPaths, SetBackupPaths);
    SetBackupPath(CurrentBackupRoot());
    RefreshCommandStates();
  });
}

void MainWindow::RemoveSourceButton_Click(const std::string& path) {
  if (IgnoringEvents()) return;
  Enqueue([this, path] {
    const std::string before = CurrentSourcePath();
    RemoveFromBox(controls_.SourceComboBox, path, GetSourcePaths, SetSourcePaths);
    // Removing an entry other than the current one leaves the source as it was, and the gallery
    // needs no new scan. With A current, removing B ends here; removing A stores its successor,
    // reapplies the post-import rule and scans.
    if (CurrentSourcePath() != before) {
      SetLastDeviceId(CurrentSourcePath());
      ApplyPostImportOptionsRule();
      RequestSourceScan();
    }
  });
}

// ---- free space, commands --------------------------------------------------------------------

void MainWindow::UpdateDestinationFreeSpace() {
  std::string root = CurrentDestinationRoot();
  const bool noneChosen = root.empty();
  if (root.empty()) {
    // Asking for the Pictures folder starts a program; it runs at every selection change, so
    // the answer is kept for the window's life.
    if (!picturesFolder_) picturesFolder_ = PicturesFolder();
    root = *picturesFolder_;
  }
  const uint64_t needed = selectedBytes_;
  // The clock reading is passed in for the age of cached answers, as this method runs at every
  // selection change and not only when the destination changes.
  const FreeSpaceState state = CheckFreeSpace(freeSpace_, root, needed, NowMs());
  if (state.Known) {
    const QString unit = QStringLiteral(" ") + T("UnitGigabyte");
    // Total goes to {0} and free to {1}. The marks are replaced by name, not by position, so a
    // translation may put either first.
    QString text = ReplaceFirst(T("TxtDestinationFreeSpaceFormat"), QStringLiteral("{0}"),
                                QString::fromStdString(GigabyteNumber(state.Space.Total)) + unit);
    text = ReplaceFirst(text, QStringLiteral("{1}"),
                        QString::fromStdString(GigabyteNumber(state.Space.Free)) + unit);
    controls_.DestinationFreeSpaceText->setText(text);
  } else {
    controls_.DestinationFreeSpaceText->setText(QString());
  }
  controls_.DestinationFreeSpaceText->setVisible(state.Known);
  destinationHasSpace_ = state.HasSpace;
  // Nothing chosen and no Pictures folder to fall back on: the free space of nothing is not
  // the problem, the missing choice is.
  const bool chooseFirst = noneChosen && !state.Known &&
                           (root.empty() || !QFileInfo(QString::fromStdString(root)).isDir());
  // One label serves both messages. A missing choice takes precedence over low space for the
  // wording, and either of them makes the label visible.
  controls_.LowSpaceWarning->setText(T(chooseFirst ? "ChooseDestinationHint" : "LowSpaceWarning"));
  controls_.LowSpaceWarning->setVisible(state.ShowWarning || chooseFirst);
  // Emitted last, when destinationHasSpace_ and both labels already show the new result.
  emit destinationChecked();
}

void MainWindow::RefreshCommandStates() { emit commandsRefreshRequested(); }

void MainWindow::SelectionChanged(size_t count, uint64_t bytes) {
  selectedCount_ = count;
  // Must be stored before the free-space check, which compares against selectedBytes_. That check
  // in turn sets destinationHasSpace_, which the button refresh needs.
  selectedBytes_ = bytes;
  UpdateDestinationFreeSpace();
  importLook_->Refresh(count > 0, destinationHasSpace_, context_->ImportRunning());
}

// ---- language --------------------------------------------------------------------------------

void MainWindow::LanguageComboBox_SelectionChanged() {
  if (IgnoringEvents()) return;
  const std::string stored = GetAppLanguage();
  // The language cannot change while an import runs, because the change relaunches the
  // application. The box is put back to the stored language with its signals blocked, or this
  // handler would be entered again.
  if (context_->ImportRunning()) {
    QSignalBlocker block(controls_.LanguageComboBox);
    controls_.LanguageComboBox->setCurrentIndex(stored == "en-US" ? 0 : 1);
    return;
  }
  const std::string chosen = controls_.LanguageComboBox->currentIndex() == 0 ? "en-US" : "ru-RU";
  // Choosing the language already stored neither writes the setting nor relaunches.
  if (chosen == stored) return;
  SetAppLanguage(chosen);
  App* app = app_;
  // Queued so that the box's signal handler has returned before the relaunch begins.
  if (app) Enqueue([app] { app->RelaunchForLanguage(); });
}

// ---- About -----------------------------------------------------------------------------------

QString MainWindow::AboutDialogBody() const {
  const QString name = QStringLiteral("Ostrel");
  const QString version = QStringLiteral(OSTREL_VERSION);  // the project version, as the package has it
  QString body = ReplaceFirst(T("AboutDialogVersionFormat"), QStringLiteral("{0}"), name);
  body = ReplaceFirst(body, QStringLiteral("{1}"), version);
  for (const char* key : {"AboutDialogCopyright", "AboutDialogDisclaimer", "AboutDialogContact",
                          "AboutDialogComponents", "AboutDialogTrademarks"}) {
    body += QStringLiteral("\n\n") + T(key);
  }
  return body;
}

void MainWindow::ShowAboutDialog() {
  if (IgnoringEvents()) return;
  // The answer may come after the window has been destroyed, so the callback holds a QPointer and
  // tests it before opening the licence text.
  QPointer<MainWindow> self(this);
  ShowScrollableTextDialog(this, T("AboutDialogTitle"), AboutDialogBody(), T("AboutDialogLicenses"),
                           T("AboutDialogClose"), [self](bool licences) {
                             if (!licences || !self || self->context_->Closing.load()) return;
                             ShowScrollableTextDialog(self, T("AboutLicensesTitle"),
                                                      T("AboutLicensesBody"), QString(),
                                                      T("AboutDialogClose"), {});
                           });
}

// ---- wiring ----------------------------------------------------------------------------------

void MainWindow::ConnectHandlers() {
  for (auto* section : sectionPanel_->Sections()) {
    connect(section, &SectionWidget::expandedChanged, this, [this](SectionWidget* s, bool expanded) {
      // Restoring the open states during loading changes sections too; those changes came from the
      // settings and are not stored again.
      if (IgnoringEvents()) return;
      SetExpanderState(s->Name().toStdString(), expanded);
    });
  }
  connect(sectionPanel_, &SectionPanel::orderChanged, this, [this] {
    if (!context_->Closing.load()) SaveSectionOrder();
  });

  // GroupSimilarCheckBox and CreateSubfolderCheckBox are absent here because they have handlers of
  // their own below; listing them as well would handle each click twice.
  for (QCheckBox* box :
       {controls_.EjectCardCheckBox, controls_.DeleteAfterCopyCheckBox, controls_.ClearCardCheckBox,
        controls_.CloseAfterTransferCheckBox, controls_.BackupEnabledCheckBox,
        controls_.FilterRawCheckBox, controls_.FilterJpegCheckBox, controls_.FilterVideoCheckBox,
        controls_.ExcludeDuplicatesCheckBox}) {
    connect(box, &QCheckBox::toggled, this, [this, box] { OnOptionCheckBoxChanged(box); });
  }
  connect(controls_.GroupSimilarCheckBox, &QCheckBox::toggled, this, [this](bool on) {
    if (IgnoringEvents()) return;
    StoreCheckBoxSetting(*this, controls_.GroupSimilarCheckBox);
    NoteOptionsFromControls();
    controls_.SimilaritySlider->setEnabled(on);
    emit groupSimilarToggled(on);
  });
  // Stored once the thumb is let go (or at once for keys and clicks), not at every step of a
  // drag: each store rewrites and syncs the settings file.
  connect(controls_.SimilaritySlider, &QSlider::valueChanged, this, [this](int value) {
    if (IgnoringEvents()) return;
    if (!controls_.SimilaritySlider->isSliderDown()) SetSimilarity(value);
    // The context and the signal follow every step of a drag, while the store waits. Dragging from
    // 60 to 75 reports each value passed, and 75 alone is written on release.
    NoteOptionsFromControls();
    emit similarityMoved(value);
  });
  connect(controls_.SimilaritySlider, &QSlider::sliderReleased, this, [this] {
    // Letting the thumb go changes no value, so valueChanged does not fire then; without this the
    // result of a drag would not be stored by these handlers.
    if (!IgnoringEvents()) SetSimilarity(controls_.SimilaritySlider->value());
  });
  connect(controls_.SortOrderToggle, &QToolButton::toggled, this, [this](bool on) {
    if (IgnoringEvents()) return;
    SetSortOldestFirst(on);
    NoteOptionsFromControls();
    emit sortOrderToggled(on);
  });
  connect(controls_.CreateSubfolderCheckBox, &QCheckBox::toggled, this,
          [this] { CreateSubfolderCheckBox_Changed(); });

  connect(viewButtons_, &QButtonGroup::buttonClicked, this, [this](QAbstractButton* item) {
    // buttonClicked comes from the user's clicks and not from setChecked(), so SelectViewMode does
    // not call itself through here. Any item not named ViewModeGrid means the preview.
    ViewModeSelector_SelectionChanged(item->objectName() == QStringLiteral("ViewModeGrid"));
  });
  connect(controls_.LanguageComboBox, &QComboBox::currentIndexChanged, this,
          [this] { LanguageComboBox_SelectionChanged(); });
  connect(controls_.AboutButton, &QToolButton::clicked, this, [this] { ShowAboutDialog(); });

  connect(controls_.SourceComboBox, &QComboBox::currentIndexChanged, this,
          [this] { SourceComboBox_SelectionChanged(); });
  connect(controls_.SourceComboBox, &PathComboBox::listOpening, this,
          &MainWindow::SourceComboBox_ListOpening);
  connect(controls_.SourceComboBox, &PathComboBox::listClosed, this,
          &MainWindow::SourceComboBox_ListClosed);
  connect(controls_.SourceComboBox, &PathComboBox::removeClicked, this,
          &MainWindow::RemoveSourceButton_Click);
  connect(controls_.DestinationComboBox, &QComboBox::currentIndexChanged, this,
          [this] { DestinationComboBox_SelectionChanged(); });
  connect(controls_.DestinationComboBox, &PathComboBox::removeClicked, this,
          &MainWindow::RemoveDestinationButton_Click);
  connect(controls_.BackupComboBox, &QComboBox::currentIndexChanged, this,
          [this] { BackupComboBox_SelectionChanged(); });
  connect(controls_.BackupComboBox, &PathComboBox::removeClicked, this,
          &MainWindow::RemoveBackupButton_Click);

  // Handlers that belong to other parts of the window.
  connect(controls_.ImportButton, &QPushButton::clicked, this, [this] {
    if (!IgnoringEvents()) emit importRequested();
  });
  connect(controls_.SelectAllButton, &QPushButton::clicked, this, [this] {
    if (!IgnoringEvents()) emit selectAllRequested();
  });
  connect(controls_.FolderNamingButton, &QPushButton::clicked, this, [this] {
    if (!IgnoringEvents()) emit folderNamingRequested();
  });
  const std::pair<QPushButton*, BrowseTarget> browse[] = {
      {controls_.BrowseSourceButton, BrowseTarget::Source},
      {controls_.BrowseDestinationButton, BrowseTarget::Destination},
      {controls_.BrowseBackupButton, BrowseTarget::Backup}};
  for (const auto& [button, target] : browse) {
    // The target is copied into each lambda, because the browse array is gone by the time a button
    // is clicked.
    connect(button, &QPushButton::clicked, this, [this, target = target] {
      if (!IgnoringEvents()) emit browseRequested(target);
    });
  }
}

}  // namespace OstrelImport
