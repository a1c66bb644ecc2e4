#include "import/import_service.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <exception>
#include <memory>
#include <new>
#include <set>

#include "platform/device_hash.h"
#include "platform/hashing.h"
#include "platform/path_rules.h"
#include "import/file_transfer.h"
#include "platform/logger.h"
#include "import/already_imported.h"
#include "records/import_catalog.h"
#include "records/import_journal.h"
#include "records/journal_stage_writer.h"

namespace OstrelImport {
namespace {

using OstrelPhotos::CopyItem;

// One level only: the root the user chose must already exist; the per-import folder is made
// here. An existing folder is fine; an existing file of that name is not a folder to copy into.
bool CreateSingleFolder(const std::string& path) {
  if (::mkdir(path.c_str(), 0777) == 0) return true;
  if (errno != EEXIST) return false;
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The check before a source may be touched reads what the storage device holds, not what the
// page cache remembers (dropping cached pages would keep dirty ones).
bool CopyHolds(const std::string& copy, uint64_t size, const std::string& hash) {
  struct stat info {};
  if (copy.empty() || hash.empty() || ::lstat(copy.c_str(), &info) != 0 || !S_ISREG(info.st_mode) ||
      static_cast<uint64_t>(info.st_size) != size) {
    return false;
  }
  return Sha256OfFileOnDevice(copy) == hash;
}

std::string SourceHash(const CopyItem& item) {
  return Sha256OfReadableSource(item.SourcePath, item.FileName, item.Size, item.ModifiedTime);
}

void SyncExistingFolder(const std::string& folder) {
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return;
  ::fsync(dir);
  ::close(dir);
}

}  // namespace

const char* ImportOutcomeName(ImportOutcome outcome) {
  switch (outcome) {
    case ImportOutcome::Success: return "Success";
    case ImportOutcome::Cancelled: return "Cancelled";
    case ImportOutcome::CompletedWithErrors: return "CompletedWithErrors";
    case ImportOutcome::CatalogRequired: return "CatalogRequired";
    case ImportOutcome::FolderCreateFailed: return "FolderCreateFailed";
    case ImportOutcome::VerificationFailed: return "VerificationFailed";
  }
  return "CompletedWithErrors";
}

ImportService::ImportService(ImportCatalog& catalog, DatabaseConnection& journal)
    : catalog_(catalog), journal_(journal) {}

// What one run carries between its phases.
struct ImportService::RunState {
  const ImportJob& Job;
  std::atomic<bool>& Cancel;
  const ProgressCallback& Progress;
  const ByteCountCallback& Bytes;
  const CheckingCallback& Checking;
  ImportReport Report;
  uint32_t N = 0;
  uint32_t Total = 0;
  bool BackupFolderMade = false;  // this run created the backup folder
  // Stage writes go to the journal in order, off the running thread; they are all applied
  // before the job is completed or Run returns.
  std::unique_ptr<JournalStageWriter> Stages;

  void Stage(const CopyItem& item, int value, const std::string& destination,
             const std::string& backup, const std::string& hash) {
    if (Stages) Stages->Write(item.SourcePath, value, destination, backup, hash);
  }
};

ImportReport ImportService::Run(const ImportJob& job, std::atomic<bool>& cancel,
                                const ProgressCallback& progress, const ByteCountCallback& bytes,
                                const CheckingCallback& checking) {
  RunState run{job, cancel, progress, bytes, checking, {}, 0, 0, false, {}};
  ImportReport& report = run.Report;
  if (job.ExcludeAlreadyImported && !job.CatalogAvailable) {
    report.Outcome = ImportOutcome::CatalogRequired;
    return report;
  }
  if (job.Items.empty() || job.DestinationFolder.empty()) return report;
  run.N = static_cast<uint32_t>(job.Items.size());
  run.Total = job.MakeBackup ? 2 * run.N : run.N;

  try {
    OpenJournalJob(run);
    if (!CreateSingleFolder(job.DestinationFolder)) {
      report.DestinationCreateFailed = true;
      report.Failed = run.N;
      report.Outcome = ImportOutcome::FolderCreateFailed;
      if (run.Stages) {
        report.JournalRowsLost = run.Stages->Close();
        run.Stages.reset();
        CompleteJob(journal_, report.JobId, cancel.load() ? JobResult::Cancelled : JobResult::Failed);
        report.JobId.clear();
      }
      return report;
    }
    const bool backupInPass = PrepareBackupFolder(run);
    CopyPass(run, backupInPass);
    // The flag is read once here so that the verdict below is consistent.
    const bool cancelled = cancel.load();
    const bool backupOk = !job.MakeBackup || (report.Backup.Copied == run.N &&
                                              report.Backup.Failed == 0 &&
                                              report.Backup.Skipped == 0);
    const bool allOk = !cancelled && report.Copied == run.N && report.Failed == 0 &&
                       report.Skipped == 0 && backupOk && !report.BackupCreateFailed;
    const bool postAction = job.AnyPostAction || job.DeleteCopiedSources || job.EjectSourceCard;
    report.PostActionsVerified = true;
    if (postAction && allOk) report.PostActionsVerified = VerifyBeforeSourcesAreTouched(run);

    if (cancelled) {
      report.Outcome = ImportOutcome::Cancelled;
    } else if (report.DestinationCreateFailed || report.BackupCreateFailed) {
      report.Outcome = ImportOutcome::FolderCreateFailed;
    } else if (allOk) {
      report.Outcome = postAction && !report.PostActionsVerified ? ImportOutcome::VerificationFailed
                                                                 : ImportOutcome::Success;
    } else {
      report.Outcome = ImportOutcome::CompletedWithErrors;
    }
  } catch (const std::exception& error) {
    LogCatch("ImportService::Run", error);
    report.Outcome = ImportOutcome::CompletedWithErrors;
    report.PostActionsVerified = false;
  } catch (...) {
    LogCatchUnknown("ImportService::Run");
    report.Outcome = ImportOutcome::CompletedWithErrors;
    report.PostActionsVerified = false;
  }

  const bool journalOn = run.Stages != nullptr;
  // Every stage write is in the journal from here on, or listed as lost.
  if (run.Stages) report.JournalRowsLost = run.Stages->Close();
  run.Stages.reset();
  // A successful job is completed by the caller after the post-import actions.
  if (journalOn && !report.JobId.empty() && report.Outcome != ImportOutcome::Success) {
    // A cancel is its own result, also when it came after the last file was copied: the
    // journal's counts then say that everything was copied, and nothing was deleted.
    CompleteJob(journal_, report.JobId,
                report.Outcome == ImportOutcome::Cancelled ? JobResult::Cancelled
                                                           : JobResult::Failed);
    report.JournalClosed = true;
  }
  return std::move(run.Report);
}

void ImportService::OpenJournalJob(RunState& run) {
  // A job whose rows cannot all be written gets none.
  if (!journal_.IsOpen()) return;
  std::vector<JournalFileRow> rows;
  rows.reserve(run.Job.Items.size());
  for (const CopyItem& item : run.Job.Items) {
    rows.push_back({item.SourcePath, item.FileName, item.Size, item.ModifiedTime});
  }
  const ImportJob& job = run.Job;
  if (auto id = CreateJob(journal_, job.SourceRoot, job.DestinationFolder, job.BackupFolder, rows)) {
    run.Report.JobId = *id;
    run.Stages = std::make_unique<JournalStageWriter>(journal_, run.Report.JobId);
  }
}

bool ImportService::PrepareBackupFolder(RunState& run) {
  ImportReport& report = run.Report;
  const ImportJob& job = run.Job;
  if (!job.MakeBackup) return false;
  // A backup into the destination (or a folder inside it, or around it, or the same folder
  // by another path) would be the same files under other names, not a second copy.
  const bool overlaps = FoldersOverlap(job.BackupFolder, job.DestinationFolder);
  if (overlaps) DebugLine("Import backup refused: the backup folder overlaps the destination\n");
  struct stat before {};
  run.BackupFolderMade = !job.BackupFolder.empty() && ::lstat(job.BackupFolder.c_str(), &before) != 0;
  if (overlaps || !CreateSingleFolder(job.BackupFolder)) {
    run.BackupFolderMade = false;
    report.BackupCreateFailed = true;
    report.BackupRefusedOverlap = overlaps;
    report.Backup.Failed = run.N;
    return false;
  }
  return true;
}

void ImportService::CopyPass(RunState& run, bool withBackup) {
  ImportReport& report = run.Report;
  // A copy is recorded only after the copy pass has proven it and made it durable.
  OstrelPhotos::CopyOptions options;
  options.AcceptIdenticalExisting = true;
  options.VerifyAfterCopy = true;
  options.ComparingExisting = run.Checking;
  // With a backup each file counts twice: once for each copy, as the copy is settled.
  const uint32_t step = withBackup ? 2 : 1;
  const auto mainProgress = [&](size_t i, size_t /*count*/, const CopyItem& item) {
    if (run.Progress) run.Progress(static_cast<uint32_t>(step * i + 1), run.Total, item.FileName);
  };
  const auto backupProgress = [&](size_t i, size_t /*count*/, const CopyItem& item) {
    if (run.Progress) run.Progress(static_cast<uint32_t>(step * i + 2), run.Total, item.FileName);
  };
  const auto mainCopied = [&](const CopyItem& item, const std::string& destination,
                              const std::string& hash) {
    ProvenCopy proven;
    proven.Item = item;
    proven.ContentSha256 = hash;
    proven.Main.Path = destination;
    report.Proven.push_back(std::move(proven));
    run.Stage(item, kStageCopied, destination, "", hash);
    bool recorded = false;
    // A record that met another writer past the busy timeout is tried once more.
    for (int attempt = 0; attempt < 2 && !recorded && catalog_.IsOpen(); ++attempt) {
      if (!hash.empty()) {
        recorded = catalog_.RecordImportedFile(ImportedFileRecord{
            hash, item.FileName, item.Size, item.ModifiedTime, destination, DatabaseTimeNow()});
      } else {
        recorded = catalog_
                       .RecordImportedFileByHashing(destination, item.FileName, item.Size,
                                                    item.ModifiedTime)
                       .has_value();
      }
    }
    if (recorded) {
      run.Stage(item, kStageCataloged, destination, "", hash);
    } else {
      ++report.CatalogRecordFailures;
      report.CatalogRecordsMissing.push_back(destination);
    }
  };
  OstrelPhotos::PassByteCount passBytes;
  if (run.Bytes) passBytes = [&run](uint64_t soFar) { run.Bytes(soFar); };
  OstrelPhotos::CopyBatchResult main;
  if (withBackup) {
    OstrelPhotos::CopyBatchPair pair = OstrelPhotos::CopyBatchWithBackup(
        run.Job.DestinationFolder, run.Job.BackupFolder, run.Job.Items, run.Cancel, mainProgress,
        mainCopied, backupProgress, {}, options, {}, passBytes);
    main = std::move(pair.Main);
    report.Backup = std::move(pair.Backup);
  } else {
    main = OstrelPhotos::CopyBatch(run.Job.DestinationFolder, run.Job.Items, run.Cancel, mainProgress,
                                   mainCopied, options, {}, passBytes);
  }
  report.Copied = main.Copied;
  report.Failed = main.Failed;
  report.Skipped = main.Skipped;
  report.Results = std::move(main.Results);
  // The pass's results carry each source's identity as it was hashed; the copied files among
  // them are the proven copies, in the same order.
  size_t next = 0;
  for (const OstrelPhotos::CopyResult& result : report.Results) {
    if (result.Status != OstrelPhotos::CopyStatus::Copied &&
        result.Status != OstrelPhotos::CopyStatus::AlreadyPresent) {
      continue;
    }
    if (next < report.Proven.size() && report.Proven[next].Item.SourcePath == result.SourcePath) {
      report.Proven[next].Source = result.SourceIdentity;
    }
    ++next;
  }
  if (withBackup) SettleBackup(run);
}

void ImportService::SettleBackup(RunState& run) {
  ImportReport& report = run.Report;
  const uint32_t n = run.N;
  // A backup is only ever of a complete import: the backup copies this run made beside a
  // partial one are taken back (copies found already there are not this run's to remove).
  if (run.Cancel.load() || report.Copied != n || report.Failed != 0 || report.Skipped != 0) {
    // A copy may sit in a subfolder of the plan: its own folder is the one to sync.
    std::set<std::string> touched;
    for (const OstrelPhotos::CopyResult& result : report.Backup.Results) {
      const std::string& path = result.DestinationPath;
      if (result.Status == OstrelPhotos::CopyStatus::Copied && !path.empty() && ::unlink(path.c_str()) == 0) {
        touched.insert(path.substr(0, path.rfind('/') + 1));
      }
    }
    for (const std::string& folder : touched) SyncExistingFolder(folder);
    if (run.BackupFolderMade) ::rmdir(run.Job.BackupFolder.c_str());  // only while empty
    report.Backup = OstrelPhotos::CopyBatchResult();
    return;
  }
  // Stage 4 is written only now that the backup stands beside a complete import. The main pass
  // copied every item, so its records are in item order one to one.
  for (size_t i = 0; i < report.Backup.Results.size() && i < report.Proven.size(); ++i) {
    const OstrelPhotos::CopyResult& result = report.Backup.Results[i];
    if (result.SourcePath != report.Proven[i].Item.SourcePath) continue;
    if (result.Status == OstrelPhotos::CopyStatus::Copied ||
        result.Status == OstrelPhotos::CopyStatus::AlreadyPresent) {
      report.Proven[i].Backup.Path = result.DestinationPath;
      run.Stage(report.Proven[i].Item, kStageBackedUp, "", result.DestinationPath,
                result.ContentSha256);
    }
  }
}

// A copy read back from its medium and matched against the source's hash; its identity as it
// was read, or unknown when it does not hold.
FileIdentity ImportService::ProveCopy(const ProvenCopy& proven, const std::string& copy) {
  const CopyItem& item = proven.Item;
  if (copy.empty() || SameFileIdentity(item.SourcePath, copy)) return {};
  const FileIdentity before = IdentityOfOpenedFile(copy);
  if (!before.Known() || !CopyHolds(copy, item.Size, proven.ContentSha256) ||
      !SourceAndCopyConsistent(item, copy)) {
    return {};
  }
  // Replaced or rewritten while it was read: what was hashed is not what stands there now.
  if (IdentityOfOpenedFile(copy) != before) return {};
  return before;
}

bool ImportService::VerifyBeforeSourcesAreTouched(RunState& run) {
  ImportReport& report = run.Report;
  const ImportJob& job = run.Job;
  if (report.Proven.size() != report.Copied) return false;
  for (ProvenCopy& proven : report.Proven) {
    const CopyItem& item = proven.Item;
    if (proven.ContentSha256.empty()) proven.ContentSha256 = SourceHash(item);
    if (proven.ContentSha256.empty()) return false;
    // The source is still the file whose bytes were hashed.
    if (!OstrelPhotos::IsPortableItemPath(item.SourcePath) &&
        (!proven.Source.Known() || IdentityOfPath(item.SourcePath) != proven.Source)) {
      return false;
    }
    proven.Main.Identity = ProveCopy(proven, proven.Main.Path);
    if (!proven.Main.Identity.Known()) return false;
    run.Stage(item, kStageVerified, proven.Main.Path, "", proven.ContentSha256);
  }
  if (!job.MakeBackup) return true;
  if (report.Backup.Copied != report.Proven.size()) return false;
  for (ProvenCopy& proven : report.Proven) {
    // A backup that is its main copy under a second name (a hard link) is no backup.
    if (proven.Backup.Path.empty() || SameFileIdentity(proven.Main.Path, proven.Backup.Path)) {
      return false;
    }
    proven.Backup.Identity = ProveCopy(proven, proven.Backup.Path);
    if (!proven.Backup.Identity.Known()) return false;
    run.Stage(proven.Item, kStageBackedUp, "", proven.Backup.Path, proven.ContentSha256);
  }
  return true;
}

}  // namespace OstrelImport
