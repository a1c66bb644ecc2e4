#pragma once
// What one import was asked to do: the choices of the window or the command line, the files
// they select, the post-import wishes they allow, and the post-import work a finished run
// permits. Plain functions of their arguments; any thread.
#include <string>
#include <vector>

#include "import/import_job.h"
#include "import/import_targets.h"
#include "sources/local_scan.h"

namespace OstrelImport {

// The choices of one import, as the window has them at the moment of the click or as the command
// line's options give them.
struct ImportChoices {
  std::string SourcePath;       // folder, volume root or "mtpdir|" path
  std::string DestinationRoot;  // empty: the Pictures folder
  std::string BackupRoot;
  // A folder of this name under each root instead of the stored naming template (the command
  // line's --folder-name); empty: CreateSubfolder decides.
  std::string FolderName;
  bool CreateSubfolder = false;
  bool BackupWanted = false;
  bool DeleteAfterCopy = false;
  bool ClearCard = false;
  bool EjectCard = false;
  bool CloseAfterTransfer = false;
  bool FilterRaw = true;
  bool FilterJpeg = true;
  bool FilterVideo = false;
  bool ExcludeDuplicates = false;
  // Per-file targets: folders by capture date (which replace the one folder per import) and file
  // renaming. Inactive by default: every file keeps its name in the one folder.
  TargetChoices Targets;
};

// The selected items (in gallery order) that pass the kind filters and, when duplicates are
// excluded, are not already imported; as the engine's copy items.
std::vector<OstrelPhotos::CopyItem> ItemsToImport(
    const std::vector<OstrelPhotos::PhotoItem>& selected, const ImportChoices& choices);

// The same with the scan's sidecars: each sidecar of a chosen item follows the first chosen item
// it belongs to (TravelsWith), listing its other owners (AlsoBelongsTo). A sidecar none of whose
// owners is chosen is left out: it stays where it is.
std::vector<OstrelPhotos::CopyItem> ItemsToImport(
    const std::vector<OstrelPhotos::PhotoItem>& selected, const ImportChoices& choices,
    const std::vector<OstrelPhotos::Sidecar>& sidecars);

// True when duplicates are excluded and every selected item of a wanted kind (at least one) was
// imported before: the click has nothing to take, and the user should hear why.
bool EverySelectedImportedBefore(const std::vector<OstrelPhotos::PhotoItem>& selected,
                                 const ImportChoices& choices);

// Delete, clear and eject as the job may use them: all off for a device source.
struct PostImportWishes {
  bool Delete = false;
  bool Clear = false;
  bool Eject = false;
  bool Any() const { return Delete || Clear || Eject; }
};
PostImportWishes WishesFor(const ImportChoices& choices);

// What follows the dialogs.
struct PostImportPlan {
  bool DeleteOrClear = false;   // the delete (or clear) runs
  bool Eject = false;           // the eject runs (after a delete or clear that succeeded)
  bool CloseAfterwards = false; // the window closes once the work succeeded
  bool AnyWork() const { return DeleteOrClear || Eject; }
};
PostImportPlan PlanPostImport(const ImportReport& report, const PostImportWishes& wishes,
                              bool closeAfterTransfer);

// "Import finished: outcome=... copied=... failed=... skipped=... backupCopied=... job=...\n"
std::string ImportFinishedLine(const ImportReport& report);

}  // namespace OstrelImport
