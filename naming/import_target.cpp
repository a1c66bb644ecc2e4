/*
 * Builds the folder paths for a run and, once the run is over, decides whether the number series
 * may move on. ResolveNamedImportTarget has to come first, because its FolderName carries the
 * series date, base and number that AdvanceSeriesAfterImport passes on.
 */
#include "naming/import_target.h"

namespace OstrelImport {

NamedImportTarget ResolveNamedImportTarget(const std::string& destinationRoot,
                                           const std::string& backupRoot, bool createSubfolder) {
  NamedImportTarget target;
  target.FolderName = BuildImportFolderName();
  target.DestinationFolder = ResolveTargetFolder(destinationRoot, createSubfolder,
                                                 target.FolderName.Name, TargetRoot::Destination);
  if (!backupRoot.empty()) {
    target.BackupFolder = ResolveTargetFolder(backupRoot, createSubfolder, target.FolderName.Name,
                                              TargetRoot::Backup);
  }
  return target;
}

bool AdvanceSeriesAfterImport(const ImportFolderName& folderName,
                              const std::string& destinationFolderUsed, bool runSucceeded) {
  if (!runSucceeded || folderName.Name.empty()) return false;
  // The leading slash makes the whole last path component match: with Name "Trip", "/p/Trip"
  // passes but "/p/MyTrip" does not.
  const std::string tail = "/" + folderName.Name;
  if (destinationFolderUsed.size() < tail.size() ||
      destinationFolderUsed.compare(destinationFolderUsed.size() - tail.size(), tail.size(),
                                    tail) != 0) {
    return false;  // the fallback name or no subfolder was used: this series did not run
  }
  AdvanceNamingSeries(folderName.SeriesDate, folderName.SeriesBase, folderName.Number);
  return true;
}

}  // namespace OstrelImport
