#include "import/ui/import_decisions.h"

#include <QFile>

namespace OstrelImport {

using OstrelPhotos::CopyResult;
using OstrelPhotos::CopyStatus;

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

}  // namespace OstrelImport
