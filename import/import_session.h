#pragma once
// One import from its choices to its verdict, the same for the window and the command line, so
// that both decide, copy, delete and record alike:
//   PlanImportSession  preconditions, the destination and backup folders, the job; it is
//                      PrepareImportSession (settings only) then PlanSessionTargets (reads the
//                      head of every file), which a window runs off its UI thread;
//   Run                the copy run (ImportService::Run);
//   AdvanceSeries      the naming series after a successful run into the named folder;
//   Finish             the post-import request (the proven copies, the catalog's recorded copies
//                      for a clear, the cancel flag), the post-import actions, journal stage 5 for
//                      every source gone, the job's completion, and the verdict.
// A front end only gathers the choices and the items, shows progress, and tells the outcome;
// between Run and Finish it may wait as long as it likes (a dialog, a lock): every source is
// proven again right before its delete.
//
// Threads: PrepareImportSession, PlanImportSession and AdvanceSeries read and write the settings,
// so they run where the settings are used (the window's UI thread). PlanSessionTargets touches no
// settings and may run on any thread, on a plan no other thread uses meanwhile. Run and Finish may run on any one thread at a time
// (the journal connection is theirs while they run). Nothing here throws.
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "import/import_choices.h"
#include "import/import_job.h"
#include "import/import_service.h"
#include "import/post_import_actions.h"
#include "naming/folder_naming.h"
#include "records/database_connection.h"
#include "records/import_catalog.h"
#include "records/import_journal.h"

namespace OstrelImport {

// Why an import does not start; nothing is copied and no journal job is opened.
enum class PlanRefusal : int32_t {
  None = 0,
  NothingToImport,            // no item passes the filters
  CatalogRequired,            // duplicates are excluded but the catalog is not open
  NoDestination,              // no destination folder can be resolved
  BackupPathRequired,         // a backup is wanted but no backup folder can be resolved
  SourceIsDestination,        // the copies would land on the source itself
  SourceIsBackup,
  BackupOverlapsDestination,  // the backup would be the same files under other names
};

const char* PlanRefusalName(PlanRefusal refusal);

struct SessionPlan {
  PlanRefusal Refusal = PlanRefusal::None;
  ImportChoices Choices;
  PostImportWishes Wishes;
  // The series the destination folder was named from; empty name: no series to advance.
  ImportFolderName FolderName;
  ImportJob Job;
  // With date folders the destination is the root itself and each file's folder is in Targets;
  // the series number (when used) is in every date folder's name and advances once.
  bool DateFolders = false;
  // Where every item goes (index-aligned with Job.Items, whose targets it has set); empty when
  // the choices asked for no per-file targets.
  ImportPlan Targets;
};

// items: what the front end selected, already filtered (ItemsToImport for the window).
SessionPlan PlanImportSession(const ImportChoices& choices,
                              std::vector<OstrelPhotos::CopyItem> items, bool catalogAvailable);

// Everything of PlanImportSession but the per-file targets: the refusal, the folders and the job
// with its items as selected (no target set yet). Reads the settings, never a file.
SessionPlan PrepareImportSession(const ImportChoices& choices,
                                 std::vector<OstrelPhotos::CopyItem> items, bool catalogAvailable);
// The per-file targets of a prepared plan that was not refused: reads each file's head, fills
// plan.Targets and sets every item's target. A cancel that is set stops the reading (the files
// not read are dated by their file time), so a cancelled plan must not be run.
void PlanSessionTargets(SessionPlan& plan, const std::atomic<bool>* cancel = nullptr);

// A copy that carries another name than its planned first choice, because that name was taken
// by other content when planned (a clash) or when copied.
struct RenamedCopy {
  std::string SourcePath;
  std::string DestinationPath;
};
// Every such copy of a run, in the report's order.
std::vector<RenamedCopy> RenamedCopies(const SessionPlan& plan, const ImportReport& report);

using PostActionsFunction = std::function<PostImportSummary(const PostImportRequest& request)>;

struct FinishOptions {
  // False once the window is closing: only the journal is completed, nothing is deleted.
  bool PostActionsAllowed = true;
  const std::atomic<bool>* Cancel = nullptr;  // stops the deletes between files; may be null
  PostActionsFunction PostActions;             // empty: RunPostImportActions with the real eject
};

struct SessionEnd {
  PostImportPlan Work;        // what the run allowed
  bool PostRan = false;       // the post-import actions ran (Post is meaningful)
  PostImportSummary Post;
  bool PostFailed = false;    // a delete, clear or eject failed, was refused or broke off
  bool Cancelled = false;     // the cancel flag stopped the deletes
  // Delete, clear or eject was asked for after a successful copy, but the copies could not be
  // proven again: nothing was deleted or ejected.
  bool NotVerified = false;
  // Stage-5 rows of deleted sources that could not be written even after retrying; the job is
  // then no success.
  std::vector<std::string> JournalRowsLost;
  bool JournalCompleted = false;  // the job's completion was written (here or by Run)
  bool JobSucceeded = false;      // what the journal says about the job
  JobResult Result = JobResult::Failed;  // the same, with a cancel told apart
};

// Places where a test program looks into every session of its process, whichever front end
// runs it (the command line's in particular, which has no seams of its own). Only code can set
// them, so nothing outside a test binary triggers them; both empty in the programs.
struct SessionTestHooks {
  // After each file of a run started by ImportSession::Run, on the running thread: (files
  // done, total of both passes).
  std::function<void(uint32_t done, uint32_t total)> AfterFile;
  // Between the run's verification and the first delete, clear or eject.
  std::function<void(const PostImportRequest& request)> BeforePostActions;
};
void SetSessionTestHooks(SessionTestHooks hooks);

class ImportSession {
 public:
  // Both must outlive every call; either may be closed.
  ImportSession(ImportCatalog& catalog, DatabaseConnection& journal);

  ImportReport Run(const SessionPlan& plan, std::atomic<bool>& cancel,
                   const ProgressCallback& progress, const ByteCountCallback& bytes = {},
                   const CheckingCallback& checking = {});

  // After a successful run: the folder series (once per import), and the stored sequence of
  // renamed files by as many as this import used.
  static bool AdvanceSeries(const SessionPlan& plan, const ImportReport& report);

  SessionEnd Finish(const SessionPlan& plan, const ImportReport& report,
                    const FinishOptions& options);

 private:
  bool WriteStageChecked(const std::string& jobId, const std::string& sourcePath, int stage);

  ImportCatalog& catalog_;
  DatabaseConnection& journal_;
};

}  // namespace OstrelImport
