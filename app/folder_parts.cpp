#include "app/folder_parts.h"

#include <QPointer>
#include <optional>
#include <QSignalBlocker>

#include "app/path_combo_box.h"
#include "app/window_rules.h"
#include "common/ui/localized_strings.h"
#include "common/ui/message_dialogs.h"
#include "naming/ui/folder_naming_dialog.h"
#include "photos/ui/gallery.h"
#include "settings/app_settings.h"
#include "sources/portable_device.h"
#include "sources/portable_path.h"
#include "sources/ui/folder_browser_flow.h"
#include "sources/ui/scan_controller.h"
#include "sources/ui/source_watch.h"

namespace OstrelImport {
namespace {

// Source box entries listed because they were just connected (not in the stored list until the
// user chooses them), and entries whose volume or device went away.
constexpr int kJustConnectedRole = Qt::UserRole + 10;
constexpr int kGoneRole = Qt::UserRole + 11;
// An unstored entry of a card or camera that was already there when the window opened: it reads
// as its label alone, not as just connected.
constexpr int kPresentAtStartRole = Qt::UserRole + 12;
constexpr int kLabelRole = Qt::UserRole + 13;  // a listed device's name
const QColor kUnavailableColour(0xE8, 0x11, 0x23);

QString DisplayOf(MainWindow&, const std::string& path) {
  return QString::fromUtf8(PortableDisplayPath(path));
}

// What a source entry reads: a mounted volume by its label (two alike told apart), anything else
// by its path; the path itself is the entry's tool tip.
QString SourceText(MainWindow& window, const std::string& path) {
  if (auto* watch = window.findChild<SourceWatch*>()) {
    if (const SourceChange* volume = watch->KnownVolume(path)) {
      return VolumeText(*volume, watch->Volumes());
    }
  }
  return DisplayOf(window, path);
}

// Selects the entry of path in box (adding it when missing) without the box's own handler.
void SelectInBox(MainWindow& window, PathComboBox* box, const std::string& path,
                 const char* removeTipKey) {
  QSignalBlocker block(box);
  int index = box->IndexOfPath(path);
  if (index < 0) {
    const QString text = box == window.Controls().SourceComboBox ? SourceText(window, path)
                                                                 : DisplayOf(window, path);
    box->AddPath(path, text, GetLocalizedString(removeTipKey));
    box->setItemData(box->count() - 1, DisplayOf(window, path), Qt::ToolTipRole);
    index = box->count() - 1;
  } else if (box->itemData(index, kJustConnectedRole).toBool()) {
    // Chosen now: it is an ordinary stored entry from here on.
    box->setItemData(index, QVariant(), kJustConnectedRole);
    box->setItemData(index, QVariant(), kPresentAtStartRole);
    box->setItemText(index, SourceText(window, path));
  }
  box->setCurrentIndex(index);
}

// The entry's path lies on the source that came or went.
bool OnSource(const std::string& path, const SourceChange& source) {
  if (source.Device) {
    if (!IsPortableDirPath(path)) return false;
    return ParsePortableDirPath(path).DeviceId == ParsePortableDirPath(source.Path).DeviceId;
  }
  if (IsPortableDirPath(path)) return false;
  return path == source.Path ||
         (path.size() > source.Path.size() && path.compare(0, source.Path.size(), source.Path) == 0 &&
          path[source.Path.size()] == '/');
}

void MarkGone(PathComboBox* box, int index, const QString& tip) {
  box->setItemData(index, true, kGoneRole);
  box->setItemData(index, kUnavailableColour, Qt::ForegroundRole);
  box->setItemData(index, tip, Qt::ToolTipRole);
}

bool SelectedSourceUsable(MainWindow& window) {
  PathComboBox* box = window.Controls().SourceComboBox;
  const int current = box->currentIndex();
  if (current < 0) return false;
  if (box->itemData(current, kGoneRole).toBool()) return false;
  return IsSourceUsable(box->PathAt(current));
}

}  // namespace

// Every source entry's text and tool tip from what the watch knows now: a card's label may
// arrive after its entry (a stored source listed at start), and two cards with one label are
// told apart only once both are known.
void RelabelSources(MainWindow& window) {
  if (window.Context()->Closing.load()) return;
  PathComboBox* box = window.Controls().SourceComboBox;
  QSignalBlocker block(box);
  for (int i = 0; i < box->count(); ++i) {
    if (box->itemData(i, kGoneRole).toBool()) continue;  // keeps what it read while there
    const std::string path = box->PathAt(i);
    QString text = SourceText(window, path);
    if (box->itemData(i, kJustConnectedRole).toBool() &&
        !box->itemData(i, kPresentAtStartRole).toBool()) {
      const QString label = box->itemData(i, kLabelRole).toString();
      // A volume's label may need its device beside it now; a device keeps its name.
      text = FormatString1(T("SourceNewlyConnectedFormat"),
                           IsPortableDirPath(path) && !label.isEmpty() ? label : text);
    }
    if (box->itemText(i) != text) box->setItemText(i, text);
    box->setItemData(i, DisplayOf(window, path), Qt::ToolTipRole);
  }
  box->RefreshToolTip();
}

// scan: the source is scanned here when it becomes (or comes back as) the selected one.
void SourceAppeared(MainWindow& window, const SourceChange& source, bool atStart, bool scan) {
  if (window.Context()->Closing.load()) return;
  PathComboBox* box = window.Controls().SourceComboBox;
  bool listed = false;
  bool selectedCameBack = false;
  for (int i = 0; i < box->count(); ++i) {
    if (!OnSource(box->PathAt(i), source)) continue;
    listed = true;
    if (source.Held) {
      MarkGone(box, i, source.Advice);
      continue;
    }
    if (box->itemData(i, kGoneRole).toBool()) {
      box->setItemData(i, QVariant(), kGoneRole);
      box->setItemData(i, QVariant(), Qt::ForegroundRole);
      box->setItemData(i, DisplayOf(window, box->PathAt(i)), Qt::ToolTipRole);
      if (i == box->currentIndex()) selectedCameBack = true;
    }
  }
  if (!listed) {
    QSignalBlocker block(box);
    const int before = box->currentIndex();
    box->AddPath(source.Path,
                 atStart ? source.Label
                         : FormatString1(T("SourceNewlyConnectedFormat"), source.Label),
                 T("BtnRemoveSource"));
    const int added = box->count() - 1;
    box->setItemData(added, true, kJustConnectedRole);
    box->setItemData(added, source.Label, kLabelRole);
    box->setItemData(added, DisplayOf(window, source.Path), Qt::ToolTipRole);
    if (atStart) box->setItemData(added, true, kPresentAtStartRole);
    if (source.Held) MarkGone(box, added, source.Advice);
    box->setCurrentIndex(before);  // an empty box selects what is added to it; decided below
  }
  if (source.Held || window.IgnoringEvents() || window.Context()->ImportRunning()) return;
  if (selectedCameBack) {
    if (scan && window.Context()->PhotoCount == 0) window.RequestSourceScan();
    return;
  }
  if (!listed && !SelectedSourceUsable(window)) {
    // Nothing usable was selected: the new card or camera becomes the source (not stored until
    // the user chooses it) and is scanned.
    {
      QSignalBlocker block(box);
      box->setCurrentIndex(box->count() - 1);
    }
    window.ApplyPostImportOptionsRule();
    if (scan) window.RequestSourceScan();
  }
}

void SourceGone(MainWindow& window, const SourceChange& source) {
  if (window.Context()->Closing.load()) return;
  PathComboBox* box = window.Controls().SourceComboBox;
  bool selectedGone = false;
  for (int i = box->count() - 1; i >= 0; --i) {
    const std::string path = box->PathAt(i);
    if (!OnSource(path, source)) continue;
    const bool selected = i == box->currentIndex();
    if (box->itemData(i, kJustConnectedRole).toBool() && !selected) {
      QSignalBlocker block(box);  // never chosen, nothing to keep
      box->removeItem(i);
      continue;
    }
    MarkGone(box, i, FormatString1(T("SourceUnavailableTooltip"), DisplayOf(window, path)));
    if (selected) selectedGone = true;
  }
  if (selectedGone && !window.IgnoringEvents()) window.RequestGalleryClear();
}

void SourceActivated(MainWindow& window, int index) {
  PathComboBox* box = window.Controls().SourceComboBox;
  if (window.IgnoringEvents() || !box->itemData(index, kJustConnectedRole).toBool()) return;
  const std::string path = box->PathAt(index);
  if (box->itemData(index, kGoneRole).toBool()) return;  // a held camera stays unstored
  std::vector<std::string> list = GetSourcePaths();
  if (AppendUniquePath(list, path)) SetSourcePaths(list);
  SetLastDeviceId(path);
  box->setItemData(index, QVariant(), kJustConnectedRole);
  box->setItemData(index, QVariant(), kPresentAtStartRole);
  box->setItemText(index, SourceText(window, path));
}

void RemarkGoneSources(PathComboBox* box, SourceWatch& watch) {
  bool anyHeld = false;
  for (int i = 0; i < box->count(); ++i) {
    if (!box->itemData(i, kGoneRole).toBool()) continue;
    box->setItemData(i, kUnavailableColour, Qt::ForegroundRole);
    anyHeld = anyHeld || watch.HeldDevice(box->PathAt(i)) != nullptr;
  }
  if (anyHeld) watch.RefreshDevices();
}

bool ExplainHeldSource(MainWindow& window, const SourceWatch& watch) {
  const SourceChange* held = watch.HeldDevice(window.CurrentSourcePath());
  if (held == nullptr) return false;
  window.RequestGalleryClear();
  ShowMessageDialog(&window, held->Gvfs ? "DeviceHeldByGvfs" : "DeviceHeld", {held->Label});
  return true;
}

namespace {

FolderBrowserMode ModeOf(BrowseTarget target) {
  switch (target) {
    case BrowseTarget::Source:
      return FolderBrowserMode::Source;
    case BrowseTarget::Destination:
      return FolderBrowserMode::Destination;
    case BrowseTarget::Backup:
      return FolderBrowserMode::Backup;
  }
  return FolderBrowserMode::Source;
}

}  // namespace

void AcceptBrowsedPath(MainWindow& window, BrowseTarget target, const std::string& path) {
  if (path.empty() || window.IgnoringEvents() || window.Context()->ImportRunning()) return;
  switch (target) {
    case BrowseTarget::Source: {
      std::vector<std::string> list = GetSourcePaths();
      if (AppendUniquePath(list, path)) SetSourcePaths(list);
      SetLastDeviceId(path);
      SelectInBox(window, window.Controls().SourceComboBox, path, "BtnRemoveSource");
      window.ApplyPostImportOptionsRule();
      window.RequestSourceScan();
      break;
    }
    case BrowseTarget::Destination: {
      std::vector<std::string> list = GetDestinationPaths();
      if (AppendUniquePath(list, path)) SetDestinationPaths(list);
      SetImportDestinationPath(path);
      SelectInBox(window, window.Controls().DestinationComboBox, path, "BtnRemoveEntry");
      window.UpdateDestinationFreeSpace();
      window.RefreshCommandStates();
      break;
    }
    case BrowseTarget::Backup: {
      std::vector<std::string> list = GetBackupPaths();
      if (AppendUniquePath(list, path)) SetBackupPaths(list);
      SetBackupPath(path);
      SelectInBox(window, window.Controls().BackupComboBox, path, "BtnRemoveEntry");
      break;
    }
  }
}

void BrowseFor(MainWindow& window, BrowseTarget target) {
  if (window.IgnoringEvents() || window.Context()->ImportRunning()) return;
  QPointer<MainWindow> self(&window);
  MainWindow* w = &window;
  BrowseForFolder(
      &window, ModeOf(target),
      [self, target](const std::string& path) {
        if (self) AcceptBrowsedPath(*self, target, path);
      },
      [w](FolderBrowserDialog& dialog) {
        // The box shows what the window keeps; the window stores what the user changes.
        dialog.ShowIncludeSubfolders(w->Context()->Options.IncludeSubfolders);
        QObject::connect(&dialog, &FolderBrowserDialog::includeSubfoldersToggled, w,
                         &MainWindow::IncludeSubfoldersChosen);
      });
}

void OpenFolderNaming(MainWindow& window) {
  if (window.IgnoringEvents()) return;
  // The dialog's examples name the focused photo; what it saves changes the import's plan.
  std::optional<OstrelPhotos::CopyItem> example;
  if (auto* gallery = window.findChild<Gallery*>()) {
    const int focused = gallery->FocusedIndex();
    const auto& items = gallery->List().Items;
    if (focused >= 0 && focused < static_cast<int>(items.size())) {
      const OstrelPhotos::PhotoItem& item = items[static_cast<size_t>(focused)];
      example = OstrelPhotos::CopyItem{item.Path, item.Name, item.Size, item.ModifiedTime};
    }
  }
  QPointer<MainWindow> self(&window);
  OpenFolderNamingDialog(&window, std::move(example), [self] {
    if (self) self->RefreshCommandStates();
  });
}

}  // namespace OstrelImport
