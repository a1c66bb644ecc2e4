#pragma once
// Shows a folder in the user's file manager, for "Open folder" after an import (the summary's
// button and the notification's action).
//
// The file manager is asked over the session bus first (org.freedesktop.FileManager1
// ShowFolders, served or started by the desktop), which opens the folder in the user's own file
// manager; when none answers, xdg-open is started with the folder's file URI (as an argument,
// never through a shell). The folder travels as a percent-encoded URI, so a name that is not
// UTF-8 arrives intact. Never blocks the UI thread. UI thread only.
#include <functional>
#include <string>

namespace OstrelImport {

// False when the folder does not exist; otherwise the request is on its way (the answer comes
// later, and a missing file manager falls back to xdg-open then).
bool OpenFolderInFileManager(const std::string& folder);

// The program started when no file manager answers over the bus (tests point it elsewhere).
std::string& FolderOpenerProgram();

}  // namespace OstrelImport
