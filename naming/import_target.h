#pragma once
// The named destination of an import, exactly as the window builds it when the subfolder option
// is on, and the series advance that follows a successful run. Shared by the window and
// ostrel-cli so both name folders and advance numbers the same way.
#include <string>

#include "naming/folder_naming.h"

namespace OstrelImport {

struct NamedImportTarget {
  ImportFolderName FolderName;  // from BuildImportFolderName (Name empty: no template saved)
  std::string DestinationFolder;  // empty: nowhere to import to
  std::string BackupFolder;       // empty when no backup root was given
};

// BuildImportFolderName once, then ResolveTargetFolder for the destination root and (when not
// empty) the backup root with that name. An unusable or missing name falls back to the default
// job name of today.
NamedImportTarget ResolveNamedImportTarget(const std::string& destinationRoot,
                                           const std::string& backupRoot,
                                           bool createSubfolder = true);

// After a run: advances the series only when the run succeeded, the name is not empty and the
// destination folder actually used ends with "/" followed by that name (so not when the
// fallback name was used). Returns whether AdvanceNamingSeries was called.
bool AdvanceSeriesAfterImport(const ImportFolderName& folderName,
                              const std::string& destinationFolderUsed, bool runSucceeded);

}  // namespace OstrelImport
