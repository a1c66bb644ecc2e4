#include "app/folder_parts.h"

#include <QPointer>
#include <optional>
#include <QSignalBlocker>

#include "app/path_combo_box.h"
#include "app/window_rules.h"
#include "naming/ui/folder_naming_dialog.h"
#include "photos/ui/gallery.h"
#include "settings/app_settings.h"
#include "settings/ui/localized_strings.h"
#include "settings/ui/message_dialogs.h"
#include "sources/portable_path.h"
#include "sources/ui/folder_browser_flow.h"
#include "sources/ui/source_watch.h"

namespace OstrelImport {
namespace {

// Source box entries listed because they were just connected (not in the stored list until the
// user chooses them), and entries whose volume or device went away.
constexpr int kJustConnectedRole = Qt::UserRole + 10;
constexpr int kGoneRole = Qt::UserRole + 11;
const QColor kUnavailableColour(0xE8, 0x11, 0x23);

QString T(const char* key) { return GetLocalizedString(key); }

QString DisplayOf(MainWindow& window, const std::string& path) {
  return window.Hooks.DisplayPath ? window.Hooks.DisplayPath(path) : QString::fromStdString(path);
}

// Selects the entry of path in box (adding it when missing) without the box's own handler.
void SelectInBox(MainWindow& window, PathComboBox* box, const std::string& path,
                 const char* removeTipKey) {
  QSignalBlocker block(box);
  int index = box->IndexOfPath(path);
  if (index < 0) {
    box->AddPath(path, DisplayOf(window, path), GetLocalizedString(removeTipKey));
    index = box->count() - 1;
  } else if (box->itemData(index, kJustConnectedRole).toBool()) {
    // Chosen now: it is an ordinary stored entry from here on.
    box->setItemData(index, QVariant(), kJustConnectedRole);
    box->setItemText(index, DisplayOf(window, path));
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
  PathComboBox* box = window.SourceComboBox;
  const int current = box->currentIndex();
  if (current < 0) return false;
  if (box->itemData(current, kGoneRole).toBool()) return false;
  const std::string path = box->PathAt(current);
  if (window.Hooks.IsSourceUsable) return window.Hooks.IsSourceUsable(path);
  return IsPortableDirPath(path) || IsExistingFolder(path);
}

void SourceAppeared(MainWindow& window, const SourceChange& source) {
  if (window.Closing.load()) return;
  PathComboBox* box = window.SourceComboBox;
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
    box->AddPath(source.Path, FormatString1(T("SourceNewlyConnectedFormat"), source.Label),
                 T("BtnRemoveSource"));
    const int added = box->count() - 1;
    box->setItemData(added, true, kJustConnectedRole);
    if (source.Held) MarkGone(box, added, source.Advice);
    box->setCurrentIndex(before);  // an empty box selects what is added to it; decided below
  }
  if (source.Held || window.IgnoringEvents() || window.ImportRunning) return;
  if (selectedCameBack) {
    const size_t count = window.Hooks.PhotoCount ? window.Hooks.PhotoCount() : 0;
    if (count == 0 && window.Hooks.LoadPhotosFromSource) window.Hooks.LoadPhotosFromSource();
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
    if (window.Hooks.LoadPhotosFromSource) window.Hooks.LoadPhotosFromSource();
  }
}

void SourceGone(MainWindow& window, const SourceChange& source) {
  if (window.Closing.load()) return;
  PathComboBox* box = window.SourceComboBox;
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
  if (selectedGone && !window.IgnoringEvents() && window.Hooks.ClearGallery) {
    window.Hooks.ClearGallery();
  }
}

// The user picked an entry in the source box.
void SourceActivated(MainWindow& window, int index) {
  PathComboBox* box = window.SourceComboBox;
  if (window.IgnoringEvents() || !box->itemData(index, kJustConnectedRole).toBool()) return;
  const std::string path = box->PathAt(index);
  if (box->itemData(index, kGoneRole).toBool()) return;  // a held camera stays unstored
  std::vector<std::string> list = GetSourcePaths();
  if (AppendUniquePath(list, path)) SetSourcePaths(list);
  SetLastDeviceId(path);
  box->setItemData(index, QVariant(), kJustConnectedRole);
  box->setItemText(index, DisplayOf(window, path));
}

void StartSourceWatch(MainWindow& window) {
  auto* watch = new SourceWatch(&window, SourceWatch::WindowOptions());
  MainWindow* w = &window;
  watch->onAppeared = [w](const SourceChange& s) { SourceAppeared(*w, s); };
  watch->onGone = [w](const SourceChange& s) { SourceGone(*w, s); };
  PathComboBox* box = window.SourceComboBox;
  QObject::connect(box, &QComboBox::activated, watch, [w](int index) { SourceActivated(*w, index); });
  // The window marks entries by whether their folder exists; a volume that went away may leave
  // its empty mount point behind, so the marks of gone entries are put back after it. A camera
  // another program held may have been let go since: look again.
  auto opening = box->onListOpening;
  box->onListOpening = [opening, box, watch] {
    if (opening) opening();
    bool anyHeld = false;
    for (int i = 0; i < box->count(); ++i) {
      if (!box->itemData(i, kGoneRole).toBool()) continue;
      box->setItemData(i, kUnavailableColour, Qt::ForegroundRole);
      anyHeld = anyHeld || watch->HeldDevice(box->PathAt(i)) != nullptr;
    }
    if (anyHeld) watch->RefreshDevices();
  };
  // Choosing a camera another program holds says so, with what to do, instead of scanning it.
  auto scan = window.Hooks.LoadPhotosFromSource;
  window.Hooks.LoadPhotosFromSource = [w, watch, scan] {
    const SourceChange* held = watch->HeldDevice(w->CurrentSourcePath());
    if (held == nullptr) {
      if (scan) scan();
      return;
    }
    if (w->Hooks.ClearGallery) w->Hooks.ClearGallery();
    ShowMessageDialog(w, held->Gvfs ? "DeviceHeldByGvfs" : "DeviceHeld", {held->Label});
  };
}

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
  if (path.empty() || window.IgnoringEvents() || window.ImportRunning) return;
  switch (target) {
    case BrowseTarget::Source: {
      std::vector<std::string> list = GetSourcePaths();
      if (AppendUniquePath(list, path)) SetSourcePaths(list);
      SetLastDeviceId(path);
      SelectInBox(window, window.SourceComboBox, path, "BtnRemoveSource");
      window.ApplyPostImportOptionsRule();
      if (window.Hooks.LoadPhotosFromSource) window.Hooks.LoadPhotosFromSource();
      break;
    }
    case BrowseTarget::Destination: {
      std::vector<std::string> list = GetDestinationPaths();
      if (AppendUniquePath(list, path)) SetDestinationPaths(list);
      SetImportDestinationPath(path);
      SelectInBox(window, window.DestinationComboBox, path, "BtnRemoveEntry");
      window.UpdateDestinationFreeSpace();
      window.RefreshCommandStates();
      break;
    }
    case BrowseTarget::Backup: {
      std::vector<std::string> list = GetBackupPaths();
      if (AppendUniquePath(list, path)) SetBackupPaths(list);
      SetBackupPath(path);
      SelectInBox(window, window.BackupComboBox, path, "BtnRemoveEntry");
      break;
    }
  }
}

void ComposeFolderParts(MainWindow& window) {
  WindowHooks& hooks = window.Hooks;
  MainWindow* w = &window;
  if (!hooks.BrowseClicked) {
    hooks.BrowseClicked = [w](BrowseTarget target) {
      if (w->IgnoringEvents() || w->ImportRunning) return;
      QPointer<MainWindow> self(w);
      BrowseForFolder(w, ModeOf(target), [self, target](const std::string& path) {
        if (self) AcceptBrowsedPath(*self, target, path);
      });
    };
  }
  if (!hooks.FolderNamingClicked) {
    hooks.FolderNamingClicked = [w] {
      if (w->IgnoringEvents()) return;
      // The dialog's examples name the focused photo; what it saves changes the import's plan.
      std::optional<OstrelPhotos::CopyItem> example;
      if (auto* gallery = w->findChild<Gallery*>()) {
        const int focused = gallery->FocusedIndex();
        const auto& items = gallery->List().Items;
        if (focused >= 0 && focused < static_cast<int>(items.size())) {
          const OstrelPhotos::PhotoItem& item = items[static_cast<size_t>(focused)];
          example = OstrelPhotos::CopyItem{item.Path, item.Name, item.Size, item.ModifiedTime};
        }
      }
      QPointer<MainWindow> self(w);
      OpenFolderNamingDialog(w, std::move(example), [self] {
        if (self) self->RefreshCommandStates();
      });
    };
  }
  StartSourceWatch(window);
}

}  // namespace OstrelImport
