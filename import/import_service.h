#pragma once
// The import run: copies a job's files into the destination under collision-free names, proves
// each copy by SHA-256, records each in the catalog and the journal, writes the backup copy from
// the same read of each source (kept only when the import is complete), and re-verifies every copy before a destructive post-import action is
// allowed. A backup folder that is the destination, lies inside or around it, or is the same
// folder by another path is refused (BackupCreateFailed), and a backup copy that is its main copy
// under a second name fails the verification. Blocking, touches no user interface, never throws.
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "import/import_job.h"
#include "records/database_connection.h"
#include "records/import_catalog.h"

namespace OstrelImport {

// (files done, total, current file name); called on the running thread.
using ProgressCallback = std::function<void(uint32_t, uint32_t, const std::string&)>;
// Bytes streamed so far in the whole run, main and backup copies together, counted as they
// are written (a file found already present adds nothing, a failed file what it wrote before it
// failed). Called often, on a copying thread that is not the running thread; it must be cheap.
using ByteCountCallback = std::function<void(uint64_t bytesCopied)>;
// True while the run compares a file already in the destination (or backup) under an item's
// name with its source, so no byte moves; false once that is decided. Called on a copying
// thread; it must be cheap.
using CheckingCallback = std::function<void(bool checking)>;

class ImportService {
 public:
  // Both belong to the owner (window or command line) and must outlive the run. Either may be
  // closed: without a catalog every record fails (and is counted), without a journal the run
  // simply writes none.
  ImportService(ImportCatalog& catalog, DatabaseConnection& journal);

  // cancel may be set by any thread at any time: files finished stay, the rest are skipped.
  // bytes, when given, follows the bytes as they are copied (an interface's byte progress), and
  // checking when files already present are compared; neither changes anything about the run.
  ImportReport Run(const ImportJob& job, std::atomic<bool>& cancel,
                   const ProgressCallback& progress, const ByteCountCallback& bytes = {},
                   const CheckingCallback& checking = {});

 private:
  // The phases of Run, in order.
  struct RunState;
  void OpenJournalJob(RunState& run);
  // The backup folder checked and made; false when there is no backup to make in the pass.
  bool PrepareBackupFolder(RunState& run);
  // One pass over the sources; with a backup each source is read once for both copies.
  void CopyPass(RunState& run, bool withBackup);
  // The backup's stage writes, or its copies taken back when the import is not complete.
  void SettleBackup(RunState& run);
  // Every copy read back again and matched, and every source still the file that was hashed,
  // before anything may touch a source; fills in the copies' identities.
  bool VerifyBeforeSourcesAreTouched(RunState& run);
  static FileIdentity ProveCopy(const ProvenCopy& proven, const std::string& copy);

  ImportCatalog& catalog_;
  DatabaseConnection& journal_;
};

}  // namespace OstrelImport
