#include "import/ui/import_decisions.h"

#include <QFile>
#include <cstdio>

#include "sources/portable_path.h"

namespace OstrelImport {

using OstrelPhotos::CopyItem;
using OstrelPhotos::CopyResult;
using OstrelPhotos::CopyStatus;
using OstrelPhotos::FileKind;
using OstrelPhotos::PhotoItem;

std::vector<CopyItem> ItemsToImport(const std::vector<PhotoItem>& selected,
                                    const ImportChoices& choices) {
  std::vector<CopyItem> items;
  items.reserve(selected.size());
  for (const PhotoItem& item : selected) {
    const bool kindWanted = (item.Kind == FileKind::Raw && choices.FilterRaw) ||
                            (item.Kind == FileKind::Jpeg && choices.FilterJpeg) ||
                            (item.Kind == FileKind::Video && choices.FilterVideo);
    if (!kindWanted) continue;
    if (choices.ExcludeDuplicates && item.AlreadyImported) continue;
    items.push_back(CopyItem{item.Path, item.Name, item.Size, item.ModifiedTime});
  }
  return items;
}

bool EverySelectedImportedBefore(const std::vector<PhotoItem>& selected,
                                 const ImportChoices& choices) {
  if (!choices.ExcludeDuplicates) return false;
  bool any = false;
  for (const PhotoItem& item : selected) {
    const bool kindWanted = (item.Kind == FileKind::Raw && choices.FilterRaw) ||
                            (item.Kind == FileKind::Jpeg && choices.FilterJpeg) ||
                            (item.Kind == FileKind::Video && choices.FilterVideo);
    if (!kindWanted) continue;
    if (!item.AlreadyImported) return false;
    any = true;
  }
  return any;
}

PostImportWishes WishesFor(const ImportChoices& choices) {
  if (IsPortableDirPath(choices.SourcePath)) return {};
  return {choices.DeleteAfterCopy, choices.ClearCard, choices.EjectCard};
}

QString FailedFileList(const ImportReport& report, int maxLength) {
  QString list;
  for (const std::vector<CopyResult>* results : {&report.Results, &report.Backup.Results}) {
    for (const CopyResult& result : *results) {
      if (result.Status != CopyStatus::Failed) continue;
      if (!list.isEmpty()) list += QStringLiteral(", ");
      list += QFile::decodeName(QByteArray::fromStdString(result.FileName));
      if (list.size() > maxLength) {
        list += QStringLiteral("…");
        return list;
      }
    }
  }
  return list;
}

std::vector<ResultDialog> ResultDialogs(const ImportReport& report,
                                        const PostImportWishes& wishes) {
  std::vector<ResultDialog> dialogs;
  const ImportOutcome outcome = report.Outcome;
  if (outcome == ImportOutcome::CatalogRequired) {
    dialogs.push_back({"CatalogRequiredForDuplicates", {}});
  } else if (outcome != ImportOutcome::Success && outcome != ImportOutcome::VerificationFailed &&
             outcome != ImportOutcome::Cancelled) {
    if (outcome == ImportOutcome::FolderCreateFailed || report.DestinationCreateFailed ||
        report.BackupCreateFailed) {
      dialogs.push_back({"ImportFolderCreateFailed", {}});
    } else {
      const QString list = FailedFileList(report);
      if (!list.isEmpty() && report.Failed + report.Backup.Failed > 0) {
        dialogs.push_back({"ImportCopyFailedDetail", {list}});
      } else {
        dialogs.push_back({"ImportSummary",
                           {QString::number(report.Copied),
                            QString::number(report.Failed + report.Backup.Failed),
                            QString::number(report.Skipped + report.Backup.Skipped)}});
      }
    }
  }
  if (report.CatalogRecordFailures > 0) {
    dialogs.push_back({"CatalogRecordFailed", {QString::number(report.CatalogRecordFailures)}});
  }
  if (wishes.Any() &&
      (outcome == ImportOutcome::Success || outcome == ImportOutcome::VerificationFailed) &&
      !report.PostActionsVerified) {
    dialogs.push_back({"ImportVerifyFailed", {}});
  }
  return dialogs;
}

PostImportPlan PlanPostImport(const ImportReport& report, const PostImportWishes& wishes,
                              bool closeAfterTransfer) {
  const bool success = report.Outcome == ImportOutcome::Success;
  const bool verified = report.PostActionsVerified;
  const bool deleteAsked = wishes.Delete || wishes.Clear;
  PostImportPlan plan;
  plan.DeleteOrClear = deleteAsked && success && verified;
  plan.Eject = wishes.Eject && success && verified && (!deleteAsked || plan.DeleteOrClear);
  plan.CloseAfterwards = closeAfterTransfer && success && !(deleteAsked && !plan.DeleteOrClear) &&
                         !(wishes.Eject && !plan.Eject);
  return plan;
}

std::string ImportFinishedLine(const ImportReport& report) {
  char buffer[256];
  std::snprintf(buffer, sizeof buffer,
                "Import finished: outcome=%d copied=%u failed=%u skipped=%u backupCopied=%u "
                "job=%s\n",
                static_cast<int>(report.Outcome), report.Copied, report.Failed, report.Skipped,
                report.Backup.Copied, report.JobId.c_str());
  return buffer;
}

}  // namespace OstrelImport
