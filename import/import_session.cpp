#include "import/import_session.h"

#include <chrono>
#include <cstdint>
#include <exception>
#include <map>
#include <thread>
#include <unordered_map>

#include "naming/file_naming_settings.h"
#include "naming/import_target.h"
#include "platform/app_data.h"
#include "platform/logger.h"
#include "platform/path_rules.h"
#include "records/import_catalog.h"
#include "records/import_journal.h"
#include "sources/portable_path.h"

namespace OstrelImport {
namespace {

// A journal write that failed (a reader held a lock past the busy timeout, a full disk for a
// moment) is tried again a few times before the row counts as lost.
constexpr int kJournalWriteAttempts = 4;
constexpr int kJournalRetryDelayMs = 50;

template <typename Write>
bool Retried(Write write) {
  for (int attempt = 1; attempt <= kJournalWriteAttempts; ++attempt) {
    if (write()) return true;
    if (attempt < kJournalWriteAttempts) {
      std::this_thread::sleep_for(std::chrono::milliseconds(kJournalRetryDelayMs * attempt));
    }
  }
  return false;
}

// One folder under two spellings, by path text or by identity (a bind mount, a symbolic link).
bool SameFolder(const std::string& a, const std::string& b) {
  if (a.empty() || b.empty()) return false;
  const std::string ra = ResolveComparablePath(a, true);
  const std::string rb = ResolveComparablePath(b, true);
  return (!ra.empty() && ra == rb) || SameFileIdentity(a, b);
}

SessionTestHooks& TestHooks() {
  static SessionTestHooks hooks;
  return hooks;
}

}  // namespace

void SetSessionTestHooks(SessionTestHooks hooks) { TestHooks() = std::move(hooks); }

const char* PlanRefusalName(PlanRefusal refusal) {
  switch (refusal) {
    case PlanRefusal::None: return "None";
    case PlanRefusal::NothingToImport: return "NothingToImport";
    case PlanRefusal::CatalogRequired: return "CatalogRequired";
    case PlanRefusal::NoDestination: return "NoDestination";
    case PlanRefusal::BackupPathRequired: return "BackupPathRequired";
    case PlanRefusal::SourceIsDestination: return "SourceIsDestination";
    case PlanRefusal::SourceIsBackup: return "SourceIsBackup";
    case PlanRefusal::BackupOverlapsDestination: return "BackupOverlapsDestination";
  }
  return "None";
}

namespace {

// The plan is made for the photos alone (a sidecar takes no sequence number or date of its own);
// each sidecar then gets its photo's folder and a name made from its photo's planned name, so
// the plan stays one target per item. The copy pass names it again from the photo's final name.
ImportPlan PlanWithSidecars(const std::string& destination, const std::vector<OstrelPhotos::CopyItem>& items,
                            const TargetChoices& choices, const std::atomic<bool>* cancel) {
  std::vector<OstrelPhotos::CopyItem> photos;
  std::vector<size_t> photoAt(items.size(), SIZE_MAX);
  std::unordered_map<std::string, size_t> lastPhoto;
  for (size_t i = 0; i < items.size(); ++i) {
    if (!items[i].TravelsWith.empty()) continue;
    photoAt[i] = photos.size();
    lastPhoto[items[i].SourcePath] = photos.size();
    photos.push_back(items[i]);
  }
  if (photos.size() == items.size()) return PlanTargets(destination, items, choices, cancel);
  ImportPlan own = PlanTargets(destination, photos, choices, cancel);
  ImportPlan plan = own;
  plan.Targets.clear();
  for (size_t i = 0; i < items.size(); ++i) {
    if (photoAt[i] != SIZE_MAX) {
      plan.Targets.push_back(photoAt[i] < own.Targets.size() ? own.Targets[photoAt[i]] : PlannedTarget{});
      continue;
    }
    PlannedTarget target;
    target.Name = items[i].FileName;
    if (auto it = lastPhoto.find(items[i].TravelsWith); it != lastPhoto.end() && it->second < own.Targets.size()) {
      const PlannedTarget& photo = own.Targets[it->second];
      target.Folder = photo.Folder;
      target.Name = OstrelPhotos::SidecarCopyName(photos[it->second].FileName, photo.Name, items[i].FileName);
      target.Clash = photo.Clash;
    }
    plan.Targets.push_back(std::move(target));
  }
  return plan;
}

}  // namespace

SessionPlan PlanImportSession(const ImportChoices& choices,
                              std::vector<OstrelPhotos::CopyItem> items, bool catalogAvailable) {
  SessionPlan plan = PrepareImportSession(choices, std::move(items), catalogAvailable);
  PlanSessionTargets(plan);
  return plan;
}

void PlanSessionTargets(SessionPlan& plan, const std::atomic<bool>* cancel) {
  if (plan.Refusal != PlanRefusal::None) return;
  // Always planned: even files that keep their names keep a RAW+JPEG pair's names together
  // when one of them is taken.
  plan.Targets = PlanWithSidecars(plan.Job.DestinationFolder, plan.Job.Items, plan.Choices.Targets, cancel);
  ApplyPlan(plan.Targets, plan.Job.Items);
}

SessionPlan PrepareImportSession(const ImportChoices& choices,
                                 std::vector<OstrelPhotos::CopyItem> items, bool catalogAvailable) {
  SessionPlan plan;
  plan.Choices = choices;
  // The folders are named first (it reads only the settings) so that every refusal can tell them.
  const std::string backupRoot = choices.BackupWanted ? choices.BackupRoot : std::string();
  ImportJob& job = plan.Job;
  if (choices.Targets.Folders.Enabled) {
    // The date folders take the place of the one folder per import, under each root.
    job.DestinationFolder = ResolveTargetFolder(choices.DestinationRoot, false, std::string());
    if (!backupRoot.empty()) job.BackupFolder = ResolveTargetFolder(backupRoot, false, std::string(), TargetRoot::Backup);
    plan.DateFolders = true;
    ImportFolderName series = BuildImportFolderName();
    if (!choices.Targets.Folders.Folder.OmitTrailingNumber) plan.FolderName = std::move(series);
  } else if (!choices.FolderName.empty()) {
    job.DestinationFolder = JoinPath(choices.DestinationRoot, choices.FolderName);
    if (!backupRoot.empty()) job.BackupFolder = JoinPath(backupRoot, choices.FolderName);
  } else {
    NamedImportTarget target =
        ResolveNamedImportTarget(choices.DestinationRoot, backupRoot, choices.CreateSubfolder);
    job.DestinationFolder = std::move(target.DestinationFolder);
    job.BackupFolder = std::move(target.BackupFolder);
    // Without the subfolder no folder of the series is used, whatever the root is called.
    if (choices.CreateSubfolder) plan.FolderName = std::move(target.FolderName);
  }
  plan.Refusal = PlanRefusal::NothingToImport;
  if (items.empty()) return plan;
  plan.Refusal = PlanRefusal::CatalogRequired;
  if (choices.ExcludeDuplicates && !catalogAvailable) return plan;
  plan.Refusal = PlanRefusal::NoDestination;
  if (job.DestinationFolder.empty()) return plan;
  plan.Refusal = PlanRefusal::BackupPathRequired;
  if (choices.BackupWanted && job.BackupFolder.empty()) return plan;

  // Copies made into the source itself would be the card's own files under new names; a
  // destination below the source (a folder on the card) stays allowed.
  if (!IsPortableDirPath(choices.SourcePath)) {
    plan.Refusal = PlanRefusal::SourceIsDestination;
    if (SameFolder(choices.SourcePath, job.DestinationFolder)) return plan;
    plan.Refusal = PlanRefusal::SourceIsBackup;
    if (choices.BackupWanted && SameFolder(choices.SourcePath, job.BackupFolder)) return plan;
  }
  plan.Refusal = PlanRefusal::BackupOverlapsDestination;
  if (choices.BackupWanted && FoldersOverlap(job.BackupFolder, job.DestinationFolder)) return plan;
  plan.Refusal = PlanRefusal::None;
  plan.Wishes = WishesFor(choices);
  job.SourceRoot = choices.SourcePath;
  job.Items = std::move(items);
  job.MakeBackup = choices.BackupWanted;
  if (!job.MakeBackup) job.BackupFolder.clear();
  job.DeleteCopiedSources = plan.Wishes.Delete;
  job.EjectSourceCard = plan.Wishes.Eject;
  job.AnyPostAction = plan.Wishes.Any();
  job.CatalogAvailable = catalogAvailable;
  job.ExcludeAlreadyImported = choices.ExcludeDuplicates;
  return plan;
}

std::vector<RenamedCopy> RenamedCopies(const SessionPlan& plan, const ImportReport& report) {
  std::vector<RenamedCopy> renamed;
  std::map<std::string, size_t> indexOf;
  for (size_t i = 0; i < plan.Job.Items.size(); ++i) indexOf.emplace(plan.Job.Items[i].SourcePath, i);
  for (const auto& r : report.Results) {
    if (r.DestinationPath.empty()) continue;
    const auto it = indexOf.find(r.SourcePath);
    if (it == indexOf.end()) continue;
    const OstrelPhotos::CopyItem& item = plan.Job.Items[it->second];
    const bool clash = it->second < plan.Targets.Targets.size() && plan.Targets.Targets[it->second].Clash;
    const std::string given = r.DestinationPath.substr(r.DestinationPath.find_last_of('/') + 1);
    if (clash || given != OstrelPhotos::CopyNameOf(item)) renamed.push_back({r.SourcePath, r.DestinationPath});
  }
  return renamed;
}

ImportSession::ImportSession(ImportCatalog& catalog, DatabaseConnection& journal)
    : catalog_(catalog), journal_(journal) {}

ImportReport ImportSession::Run(const SessionPlan& plan, std::atomic<bool>& cancel,
                                const ProgressCallback& progress, const ByteCountCallback& bytes,
                                const CheckingCallback& checking) {
  ImportService service(catalog_, journal_);
  const auto& afterFile = TestHooks().AfterFile;
  if (!afterFile) return service.Run(plan.Job, cancel, progress, bytes, checking);
  return service.Run(
      plan.Job, cancel,
      [&](uint32_t done, uint32_t total, const std::string& name) {
        if (progress) progress(done, total, name);
        afterFile(done, total);
      },
      bytes, checking);
}

bool ImportSession::AdvanceSeries(const SessionPlan& plan, const ImportReport& report) {
  const bool success = report.Outcome == ImportOutcome::Success;
  if (success) AdvanceStoredSequence(plan.Targets.StoredSequenceUsed);
  if (plan.DateFolders) {
    if (!success || plan.FolderName.Name.empty()) return false;
    AdvanceNamingSeries(plan.FolderName.SeriesDate, plan.FolderName.SeriesBase, plan.FolderName.Number);
    return true;
  }
  return AdvanceSeriesAfterImport(plan.FolderName, plan.Job.DestinationFolder, success);
}

bool ImportSession::WriteStageChecked(const std::string& jobId, const std::string& sourcePath,
                                      int stage) {
  return Retried([&] { return UpdateFileStage(journal_, jobId, sourcePath, stage, "", "", ""); });
}

SessionEnd ImportSession::Finish(const SessionPlan& plan, const ImportReport& report,
                                 const FinishOptions& options) {
  SessionEnd end;
  const bool success = report.Outcome == ImportOutcome::Success;
  end.Work = PlanPostImport(report, plan.Wishes, plan.Choices.CloseAfterTransfer);
  end.NotVerified = plan.Wishes.Any() && !report.PostActionsVerified &&
                    (success || report.Outcome == ImportOutcome::VerificationFailed);
  if (!options.PostActionsAllowed) end.Work = PostImportPlan{};

  const bool journalOn = journal_.IsOpen() && !report.JobId.empty();
  if (end.Work.AnyWork()) {
    PostImportRequest request;
    if (end.Work.DeleteOrClear) {
      request.ClearCard = plan.Wishes.Clear;
      request.DeleteCopied = !plan.Wishes.Clear;
    }
    request.Eject = end.Work.Eject;
    request.SourceRoot = plan.Job.SourceRoot;
    request.DestinationFolder = plan.Job.DestinationFolder;
    request.BackupFolder = plan.Job.BackupFolder;
    request.Proven = report.Proven;
    for (const auto& item : plan.Job.Items) request.Planned.push_back(item.SourcePath);
    request.BackupRequired = plan.Job.MakeBackup;
    request.RecordedCopy = [this](const std::string& sha256) {
      return catalog_.RecordedPathOfContent(sha256);
    };
    request.Cancel = options.Cancel;
    if (TestHooks().BeforePostActions) TestHooks().BeforePostActions(request);
    try {
      end.Post = options.PostActions ? options.PostActions(request) : RunPostImportActions(request);
      end.PostRan = true;
      end.PostFailed = end.Post.Failed;
      end.Cancelled = end.Post.Cancelled;
    } catch (const std::exception& e) {
      LogCatch("ImportSession::Finish/postActions", e);
      end.PostFailed = true;  // an action that broke off is not a success
    } catch (...) {
      LogCatchUnknown("ImportSession::Finish/postActions");
      end.PostFailed = true;
    }
    // Every file now gone from the source is marked; a mark that cannot be written is listed.
    if (journalOn) {
      for (const DeleteEntry& entry : end.Post.Deletion.Entries) {
        if (entry.State == DeleteState::NotDeleted) continue;
        if (!WriteStageChecked(report.JobId, entry.Path, kStageSourceDeleted)) {
          end.JournalRowsLost.push_back(entry.Path);
        }
      }
    }
  }
  end.JournalRowsLost.insert(end.JournalRowsLost.begin(), report.JournalRowsLost.begin(),
                             report.JournalRowsLost.end());
  // A job whose records are not all written does not say it succeeded.
  end.JobSucceeded = success && !end.PostFailed && !end.Cancelled && !end.NotVerified &&
                     end.JournalRowsLost.empty() && report.CatalogRecordFailures == 0;
  end.Result = end.JobSucceeded ? JobResult::Success
                                : (end.Cancelled || report.Outcome == ImportOutcome::Cancelled)
                                      ? JobResult::Cancelled
                                      : JobResult::Failed;
  if (report.JournalClosed) {
    end.JournalCompleted = true;
    end.JobSucceeded = false;
  } else if (journalOn) {
    end.JournalCompleted =
        Retried([&] { return CompleteJob(journal_, report.JobId, end.Result); });
  }
  return end;
}

}  // namespace OstrelImport
