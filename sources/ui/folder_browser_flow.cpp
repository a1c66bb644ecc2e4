/*
 * Opens the folder dialog and passes the chosen path to a callback once it has closed with a
 * usable choice. BrowseForFolder returns while the dialog may still be open, so the result travels
 * in shared values and not in locals.
 */
#include "sources/ui/folder_browser_flow.h"

#include <QPointer>
#include <algorithm>
#include <exception>
#include <memory>

#include "common/ui/message_dialogs.h"
#include "platform/logger.h"

namespace OstrelImport {

FolderBrowserDialog* BrowseForFolder(QWidget* owner, FolderBrowserMode mode,
                                     std::function<void(const std::string&)> chosen,
                                     std::function<void(FolderBrowserDialog&)> prepare,
                                     BrowserRootsLoader loader) {
  const char* prefix = mode == FolderBrowserMode::Source        ? "SourceBrowserDialog: "
                       : mode == FolderBrowserMode::Destination ? "DestinationBrowserDialog: "
                                                                : "BackupBrowserDialog: ";
  try {
    auto* dialog = new FolderBrowserDialog(mode, owner, std::move(loader));
    // The caller's chance to set the dialog up before it is opened.
    if (prepare) prepare(*dialog);
    // The choice is read as the dialog finishes, before it is deleted.
    auto picked = std::make_shared<std::string>();
    // Shared by the two callbacks, so the second need not touch the dialog, which may be gone by
    // then.
    auto accepted = std::make_shared<bool>(false);
    QObject::connect(dialog, &QDialog::finished, dialog, [dialog, picked, accepted](int result) {
      *accepted = result == QDialog::Accepted && dialog->HasSelectedPath();
      if (*accepted) *picked = dialog->SelectedPath();
    });
    // Becomes null if the dialog is deleted before the return below, so the caller gets null and
    // not a dangling pointer.
    QPointer<FolderBrowserDialog> guard(dialog);
    OpenDialog(dialog, [picked, accepted, chosen = std::move(chosen)](bool) {
      if (*accepted && !picked->empty() && chosen) chosen(*picked);
    });
    return guard.data();
  } catch (const std::exception& e) {
    DebugLine(std::string(prefix) + e.what() + "\n");
  } catch (...) {
    DebugLine(std::string(prefix) + "unknown error\n");
  }
  return nullptr;
}

// Compares exact text: "/a" and "/a/" count as different paths.
bool AppendUniquePath(std::vector<std::string>& list, const std::string& path) {
  if (std::find(list.begin(), list.end(), path) != list.end()) return false;
  list.push_back(path);
  return true;
}

}  // namespace OstrelImport
