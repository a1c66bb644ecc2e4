#pragma once
// One import as the run loop sees it: the job it is given and the report it returns.
#include <cstdint>
#include <string>
#include <vector>

#include "import/copy_pass.h"
#include "import/proven_copy.h"

namespace OstrelImport {

struct ImportJob {
  std::string SourceRoot;         // folder, volume root or "mtpdir|" path; journal + post actions
  std::string DestinationFolder;  // receives the copies; created (one level) by the run
  std::string BackupFolder;       // receives the backup copies; may be empty
  std::vector<OstrelPhotos::CopyItem> Items;  // in copy order
  bool MakeBackup = false;
  bool DeleteCopiedSources = false;
  bool EjectSourceCard = false;
  bool AnyPostAction = false;  // delete, clear card or eject was asked for
  bool CatalogAvailable = false;
  bool ExcludeAlreadyImported = false;
};

enum class ImportOutcome : int32_t {
  Success = 0,
  Cancelled = 1,
  CompletedWithErrors = 2,
  CatalogRequired = 3,
  FolderCreateFailed = 4,
  VerificationFailed = 5,
};

const char* ImportOutcomeName(ImportOutcome outcome);

struct ImportReport {
  ImportOutcome Outcome = ImportOutcome::CompletedWithErrors;
  std::string JobId;           // empty when no journal job exists
  bool JournalClosed = false;  // the run already wrote the job's completion
  uint32_t Copied = 0;
  uint32_t Failed = 0;
  uint32_t Skipped = 0;
  std::vector<OstrelPhotos::CopyResult> Results;
  OstrelPhotos::CopyBatchResult Backup;
  uint32_t CatalogRecordFailures = 0;
  std::vector<std::string> CatalogRecordsMissing;  // their destination paths, in order
  // Source paths whose journal rows could not be written even after retrying; the journal then
  // lags behind for them, and the job is no success.
  std::vector<std::string> JournalRowsLost;
  bool PostActionsVerified = false;
  bool DestinationCreateFailed = false;
  bool BackupCreateFailed = false;  // also: refused for overlapping the destination
  bool BackupRefusedOverlap = false;  // the backup folder is (or overlaps) the destination
  // One record per file copied (or found already present) in the main pass, in item order; its
  // backup copy is filled in by the backup pass, and both copies' identities by the verification.
  std::vector<ProvenCopy> Proven;
};

}  // namespace OstrelImport
