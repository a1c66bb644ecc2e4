#pragma once
// The decisions of the Import button that need no window: which selected files go into the job,
// which result dialogs follow a run and in what order, and which post-import work may run.
// Plain functions of their arguments; any thread.
#include <QString>
#include <QStringList>
#include <string>
#include <vector>

#include "import/import_job.h"
#include "sources/local_scan.h"

namespace OstrelImport {

// The window's choices at the moment of the click.
struct ImportChoices {
  std::string SourcePath;       // folder, volume root or "mtpdir|" path
  std::string DestinationRoot;  // empty: the Pictures folder
  std::string BackupRoot;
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
};

// The selected items (in gallery order) that pass the kind filters and, when duplicates are
// excluded, are not already imported; as the engine's copy items.
std::vector<OstrelPhotos::CopyItem> ItemsToImport(
    const std::vector<OstrelPhotos::PhotoItem>& selected, const ImportChoices& choices);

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

// The names of the failed files of both passes (main first), joined by ", "; once the text is
// longer than maxLength characters it ends in "…" and no further name is added.
constexpr int kFailedListLength = 180;
QString FailedFileList(const ImportReport& report, int maxLength = kFailedListLength);

// One message dialog: its key stem and the values of its placeholders.
struct ResultDialog {
  const char* Stem;
  QStringList Values;
  bool operator==(const ResultDialog& other) const {
    return QString::fromUtf8(Stem) == QString::fromUtf8(other.Stem) && Values == other.Values;
  }
};

// The dialogs that report a finished run, in the order they are shown. A cancelled run and a
// fully successful one get none.
std::vector<ResultDialog> ResultDialogs(const ImportReport& report, const PostImportWishes& wishes);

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
