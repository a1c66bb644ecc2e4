#include "import/import_service.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <exception>
#include <memory>
#include <new>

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

// Turns the copy pass's per-file byte reports into one running count for the whole run. The
// passes run one after the other and each reports from one copying thread, so no lock is needed.
OstrelImport::ByteProgress RunningByteCount(const ByteCountCallback& bytes, uint64_t& total,
                                            uint64_t& inFile) {
  if (!bytes) return {};
  return [&bytes, &total, &inFile](uint64_t transferred, uint64_t /*fileSize*/) {
    if (transferred < inFile) inFile = 0;  // the next file began
    total += transferred - inFile;
    inFile = transferred;
    bytes(total);
  };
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

ImportService::ImportService(DatabaseConnection& catalog, std::mutex& catalogMutex,
                             DatabaseConnection& journal)
    : catalog_(catalog), catalogMutex_(catalogMutex), journal_(journal) {}

ImportReport ImportService::Run(const ImportJob& job, std::atomic<bool>& cancel,
                                const ProgressCallback& progress, const ByteCountCallback& bytes) {
  ImportReport report;
  uint64_t bytesTotal = 0;
  uint64_t bytesInFile = 0;
  if (job.ExcludeAlreadyImported && !job.CatalogAvailable) {
    report.Outcome = ImportOutcome::CatalogRequired;
    return report;
  }
  if (job.Items.empty() || job.DestinationFolder.empty()) return report;

  const auto n = static_cast<uint32_t>(job.Items.size());
  const uint32_t total = job.MakeBackup ? 2 * n : n;
  bool journalOn = false;
  // Stage writes go to the journal in order, off this thread; they are all applied before the
  // job is completed or Run returns.
  std::unique_ptr<JournalStageWriter> stageWriter;
  auto stage = [&](const CopyItem& item, int value, const std::string& destination,
                   const std::string& backup, const std::string& hash) {
    // Journal failures never change the import.
    if (stageWriter) stageWriter->Write(item.SourcePath, value, destination, backup, hash);
  };

  try {
    // Step: open the journal job (a job whose rows cannot all be written gets none).
    {
      std::vector<JournalFileRow> rows;
      rows.reserve(job.Items.size());
      for (const CopyItem& item : job.Items) {
        rows.push_back({item.SourcePath, item.FileName, item.Size, item.ModifiedTime});
      }
      if (journal_.IsOpen()) {
        if (auto id = CreateJob(journal_, job.SourceRoot, job.DestinationFolder, job.BackupFolder, rows)) {
          report.JobId = *id;
          journalOn = true;
          stageWriter = std::make_unique<JournalStageWriter>(journal_, report.JobId);
        }
      }
    }

    if (!CreateSingleFolder(job.DestinationFolder)) {
      report.DestinationCreateFailed = true;
      report.Failed = n;
      report.Outcome = ImportOutcome::FolderCreateFailed;
      if (journalOn) {
        stageWriter.reset();
        CompleteJob(journal_, report.JobId, false);
        report.JobId.clear();
      }
      return report;
    }

    // Main pass. A copy is recorded only after the copy pass has proven it and made it durable.
    OstrelPhotos::CopyOptions options;
    options.AcceptIdenticalExisting = true;
    options.VerifyAfterCopy = true;
    const auto mainProgress = [&](size_t i, size_t /*count*/, const CopyItem& item) {
      if (progress) progress(static_cast<uint32_t>(i + 1), total, item.FileName);
    };
    const auto mainCopied = [&](const CopyItem& item, const std::string& destination,
                                const std::string& hash) {
      report.CopiedSourcePaths.push_back(item.SourcePath);
      report.CopiedDestinationPaths.push_back(destination);
      report.CopiedItems.push_back(item);
      report.CopiedHashes.push_back(hash);
      stage(item, kStageCopied, destination, "", hash);
      bool recorded = false;
      {
        std::lock_guard<std::mutex> lock(catalogMutex_);
        if (!hash.empty()) {
          recorded = RecordImportedFile(catalog_, ImportedFileRecord{hash, item.FileName, item.Size,
                                                                     item.ModifiedTime, destination,
                                                                     DatabaseTimeNow()});
        } else {
          recorded = RecordImportedFileByHashing(catalog_, destination, item.FileName, item.Size,
                                                 item.ModifiedTime)
                         .has_value();
        }
      }
      if (recorded) {
        stage(item, kStageCataloged, destination, "", hash);
      } else {
        ++report.CatalogRecordFailures;
      }
    };
    OstrelPhotos::CopyBatchResult main = OstrelPhotos::CopyBatch(
        job.DestinationFolder, job.Items, cancel, mainProgress, mainCopied, options,
        RunningByteCount(bytes, bytesTotal, bytesInFile));
    report.Copied = main.Copied;
    report.Failed = main.Failed;
    report.Skipped = main.Skipped;
    report.Results = std::move(main.Results);
    report.CopiedHashes.resize(report.CopiedSourcePaths.size());

    // Backup pass: only of a complete import, and again from the original sources.
    if (job.MakeBackup && !cancel.load() && report.Copied == n && report.Failed == 0 &&
        report.Skipped == 0) {
      // A backup into the destination (or a folder inside it, or around it, or the same folder
      // by another path) would be the same files under other names, not a second copy.
      const bool overlaps = FoldersOverlap(job.BackupFolder, job.DestinationFolder);
      if (overlaps) DebugLine("Import backup refused: the backup folder overlaps the destination\n");
      if (overlaps || !CreateSingleFolder(job.BackupFolder)) {
        report.BackupCreateFailed = true;
        report.Backup.Failed = n;
      } else {
        const auto backupProgress = [&](size_t i, size_t /*count*/, const CopyItem& item) {
          if (progress) progress(n + static_cast<uint32_t>(i) + 1, total, item.FileName);
        };
        const auto backupCopied = [&](const CopyItem& item, const std::string& destination,
                                      const std::string& hash) {
          report.BackupDestinationPaths.push_back(destination);
          report.BackupItems.push_back(item);
          stage(item, kStageBackedUp, "", destination, hash);
        };
        bytesInFile = 0;
        report.Backup = OstrelPhotos::CopyBatch(job.BackupFolder, job.Items, cancel,
                                                backupProgress, backupCopied, options,
                                                RunningByteCount(bytes, bytesTotal, bytesInFile));
      }
    }

    // The flag is read once here so that the verdict below is consistent.
    const bool cancelled = cancel.load();
    const bool backupOk = !job.MakeBackup || (report.Backup.Copied == n &&
                                              report.Backup.Failed == 0 &&
                                              report.Backup.Skipped == 0);
    const bool allOk = !cancelled && report.Copied == n && report.Failed == 0 &&
                       report.Skipped == 0 && backupOk && !report.BackupCreateFailed;
    const bool postAction = job.AnyPostAction || job.DeleteCopiedSources || job.EjectSourceCard;

    // Before anything may touch the sources, every copy is read back again and compared.
    report.PostActionsVerified = true;
    if (postAction && allOk) {
      bool ok = report.CopiedItems.size() == report.Copied &&
                report.CopiedDestinationPaths.size() == report.Copied &&
                report.CopiedHashes.size() == report.Copied;
      for (size_t i = 0; ok && i < report.CopiedItems.size(); ++i) {
        const CopyItem& item = report.CopiedItems[i];
        const std::string& copy = report.CopiedDestinationPaths[i];
        if (SameFileIdentity(item.SourcePath, copy)) { ok = false; break; }
        if (report.CopiedHashes[i].empty()) report.CopiedHashes[i] = SourceHash(item);
        const std::string& hash = report.CopiedHashes[i];
        if (hash.empty() || !CopyHolds(copy, item.Size, hash) ||
            !SourceAndCopyConsistent(item, copy)) {
          ok = false;
          break;
        }
        stage(item, kStageVerified, copy, "", hash);
      }
      if (ok && job.MakeBackup) {
        ok = report.BackupItems.size() == report.Backup.Copied &&
             report.BackupDestinationPaths.size() == report.Backup.Copied;
        for (size_t j = 0; ok && j < report.BackupItems.size(); ++j) {
          const CopyItem& item = report.BackupItems[j];
          const std::string& copy = report.BackupDestinationPaths[j];
          if (SameFileIdentity(item.SourcePath, copy)) { ok = false; break; }
          // A backup that is its main copy under a second name (a hard link) is no backup.
          if (j < report.CopiedDestinationPaths.size() &&
              SameFileIdentity(report.CopiedDestinationPaths[j], copy)) {
            ok = false;
            break;
          }
          const std::string hash =
              j < report.CopiedHashes.size() ? report.CopiedHashes[j] : SourceHash(item);
          if (copy.empty() || hash.empty() || !CopyHolds(copy, item.Size, hash) ||
              !SourceAndCopyConsistent(item, copy)) {
            ok = false;
            break;
          }
          stage(item, kStageBackedUp, "", copy, hash);
        }
      }
      report.PostActionsVerified = ok;
    }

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

  stageWriter.reset();  // every stage write is in the journal from here on
  // A successful job is completed by the caller after the post-import actions.
  if (journalOn && !report.JobId.empty() && report.Outcome != ImportOutcome::Success) {
    CompleteJob(journal_, report.JobId, false);
    report.JournalClosed = true;
  }
  return report;
}

}  // namespace OstrelImport
