#pragma once
// The three ways the main window opens the folder browser: for the source, the destination and
// the backup list. The caller stores the choice; this only runs the dialog.
//
// UI thread only. The dialog opens with open(); chosen(path) runs later from the event loop,
// only when the user picked a path with Select. A failure while the dialog is built or shown is
// written to standard error as "SourceBrowserDialog: ", "DestinationBrowserDialog: " or
// "BackupBrowserDialog: " followed by the message, and the flow ends without a choice.
#include <functional>
#include <string>

#include "sources/ui/folder_browser_dialog.h"

namespace OstrelImport {

// Returns the open dialog (owned by owner, deleted when it closes), or null after a failure.
// prepare (may be empty) runs on the built dialog before it opens: the caller shows its stored
// choices and connects the dialog's signals there.
FolderBrowserDialog* BrowseForFolder(QWidget* owner, FolderBrowserMode mode,
                                     std::function<void(const std::string& path)> chosen,
                                     std::function<void(FolderBrowserDialog&)> prepare = {},
                                     BrowserRootsLoader loader = LoadLiveBrowserRoots);

// Appends path to a list unless an entry equals it exactly; true when it was appended.
bool AppendUniquePath(std::vector<std::string>& list, const std::string& path);

}  // namespace OstrelImport
