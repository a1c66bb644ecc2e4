/*
 * Turns the report of a finished import into the message dialogs to show, each a key stem with its
 * placeholder texts. ResultDialogs first picks at most one dialog for the outcome, then appends
 * separate ones for the backup, the catalog records and the verification. The two list functions
 * build the shortened name lists that some of these dialogs carry. Nothing is kept between calls.
 */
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
      // Checked after a whole name is added, so a name is never cut. With maxLength 180, a list of
      // 175 characters plus ", " and a 10-character name reaches 187, gets "…" and ends there.
      if (list.size() > maxLength) {
        list += QStringLiteral("…");
        return list;
      }
    }
  }
  return list;
}

QString FileNameList(const std::vector<std::string>& paths, int maxLength) {
  QString list;
  for (const std::string& path : paths) {
    if (!list.isEmpty()) list += QStringLiteral(", ");
    // "/a/b/c.jpg" gives "c.jpg"; a path without a slash is used whole.
    const size_t slash = path.rfind('/');
    list += QFile::decodeName(
        QByteArray::fromStdString(slash == std::string::npos ? path : path.substr(slash + 1)));
    if (list.size() > maxLength) {
      list += QStringLiteral("…");
      return list;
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
    // The overlap is told only if the destination itself could be made; otherwise the folder
    // failure below is the one reported.
    if (report.BackupRefusedOverlap && !report.DestinationCreateFailed) {
      dialogs.push_back({"ImportFoldersOverlap", {}});
    } else if (outcome == ImportOutcome::FolderCreateFailed || report.DestinationCreateFailed ||
               report.BackupCreateFailed) {
      dialogs.push_back({"ImportFolderCreateFailed", {}});
    } else {
      const QString list = FailedFileList(report);
      // Without names to list, or with both failure counts at zero, the dialog falls back to plain
      // counts.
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
  // A backup pass that ran but did not copy every file (a card pulled during it, a full backup
  // drive): the main copies are complete, the second copies are not.
  const size_t files = report.Results.size();
  // An empty backup result list adds no dialog here. With 52 main results and 50 backup copies the
  // values are "50" and "52".
  if (outcome != ImportOutcome::Cancelled && !report.Backup.Results.empty() &&
      report.Backup.Copied < files) {
    dialogs.push_back({"ImportBackupIncomplete",
                       {QString::number(report.Backup.Copied), QString::number(files)}});
  }
  // Does not look at the outcome, so it can follow any of the dialogs above or stand alone.
  if (report.CatalogRecordFailures > 0) {
    dialogs.push_back({"CatalogRecordsMissing", {QString::number(report.CatalogRecordFailures),
                                                 FileNameList(report.CatalogRecordsMissing)}});
  }
  if (wishes.Any() &&
      (outcome == ImportOutcome::Success || outcome == ImportOutcome::VerificationFailed) &&
      !report.PostActionsVerified) {
    dialogs.push_back({"ImportVerifyFailed", {}});
  }
  return dialogs;
}

}  // namespace OstrelImport
