#pragma once
// What one import did, told in the main window after it ends (success included): files and
// bytes copied, the time it took, the folders written, the backup, every file left behind and
// why, what was deleted from the source or kept and why, the eject, a way to open the destination
// folder, and where the receipt of the job is kept.
//
// The panel is not a dialog: it sits in the window above the gallery, never takes the focus
// away and stays until the next import replaces it or the user closes it, so the message dialogs
// of a failed import still come as they always did.
//
// UI thread only. The facts are plain values; the panel keeps a copy.
#include <QFrame>
#include <QString>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "import/import_job.h"
#include "import/import_session.h"

class QLabel;
class QPushButton;

namespace OstrelImport {

// One file that did not reach a folder.
struct SummaryLeftFile {
  std::string FileName;
  bool Backup = false;                  // left out of the backup, not of the destination
  OstrelPhotos::CopyStatus Status = OstrelPhotos::CopyStatus::Failed;
  uint32_t Error = 0;                   // platform/errors.h number; 0 when none
};

struct ImportSummaryFacts {
  ImportOutcome Outcome = ImportOutcome::CompletedWithErrors;
  uint32_t Files = 0;           // files the import was asked to take
  uint32_t Copied = 0;          // reached the destination (identical files already there included)
  uint32_t AlreadyPresent = 0;  // of Copied: an identical file already held the name
  uint64_t CopiedBytes = 0;
  uint32_t Failed = 0;
  uint32_t Skipped = 0;
  bool BackupWanted = false;
  uint32_t BackupCopied = 0;
  uint32_t BackupFailed = 0;
  bool BackupCreateFailed = false;
  bool DestinationCreateFailed = false;
  int64_t ElapsedMs = 0;
  std::string DestinationFolder;
  std::string BackupFolder;
  std::string JobId;  // empty when the journal had no job for it
  std::vector<SummaryLeftFile> Left;

  // What followed the copies; known once the session's verdict is in (AddSessionEnd).
  bool PostKnown = false;
  bool DeleteWanted = false;  // delete the copied files, or clear the card
  bool ClearWanted = false;
  bool EjectWanted = false;
  bool DeleteRan = false;
  uint32_t Deleted = 0;       // gone from the source (also those found gone already)
  uint32_t NotDeleted = 0;    // refused or could not be deleted
  bool DeleteCancelled = false;
  bool PostFailed = false;    // a delete, clear or eject failed, was refused or broke off
  bool NotVerified = false;   // the copies could not be proven again: nothing was touched
  bool EjectRan = false;
  EjectResult Eject = kEjectNotApplicable;
  // Catalog records and journal rows that could not be written: the receipt is incomplete.
  uint32_t RecordsMissing = 0;
  // Copies that carry another name than planned because the name held other content.
  std::vector<RenamedCopy> Renamed;
};

// The facts of a finished run.
ImportSummaryFacts SummaryFactsFor(const ImportJob& job, const ImportReport& report,
                                   int64_t elapsedMs);
// The same, with the renamed copies the session's plan tells apart.
ImportSummaryFacts SummaryFactsFor(const SessionPlan& plan, const ImportReport& report,
                                   int64_t elapsedMs);

// Adds the session's verdict: what was deleted and what was kept and why, the eject, the records
// that could not be written.
void AddSessionEnd(ImportSummaryFacts& facts, const PostImportWishes& wishes,
                   const ImportReport& report, const SessionEnd& end);

// The texts the panel shows, in the interface language (free functions so they can be read
// without a panel).
QString SummaryTitle(const ImportSummaryFacts& facts);
QString SummaryFilesLine(const ImportSummaryFacts& facts);
QString SummaryBackupLine(const ImportSummaryFacts& facts);  // empty without a backup
QString SummaryLeftLine(const ImportSummaryFacts& facts);    // empty when nothing was left
QString SummaryReceiptLine(const ImportSummaryFacts& facts); // empty without a journal job
QString SummaryAfterLine(const ImportSummaryFacts& facts);   // delete and eject; empty when none
QString SummaryRecordsLine(const ImportSummaryFacts& facts); // empty when every record was written
// "old name → new name" for the first renamed copies (the rest counted), and every one of them,
// one a line, for the tool tip; both empty when nothing was renamed.
QString SummaryRenamedLine(const ImportSummaryFacts& facts);
QString SummaryRenamedList(const ImportSummaryFacts& facts);
QString LeftReason(const SummaryLeftFile& file);
QString FormatDuration(int64_t ms);

class ImportSummaryPanel : public QFrame {
  Q_OBJECT

 public:
  explicit ImportSummaryPanel(QWidget* parent);

  // Replaces what the panel says and shows it.
  void ShowFacts(const ImportSummaryFacts& facts);
  const ImportSummaryFacts& Facts() const { return facts_; }
  // The Import button found nothing to take: every selected file was imported before.
  void ShowNothingToImport();

  // Opens a folder in the desktop's file manager; replaceable (tests record the call).
  std::function<void(const std::string& folder)> OpenFolder;

  QLabel* TitleText() const { return title_; }
  QLabel* FilesText() const { return files_; }
  QLabel* FoldersText() const { return folders_; }
  QLabel* BackupText() const { return backup_; }
  QLabel* LeftText() const { return left_; }
  QLabel* RenamedText() const { return renamed_; }
  QLabel* ReceiptText() const { return receipt_; }
  QLabel* AfterText() const { return after_; }
  QLabel* RecordsText() const { return records_; }
  QPushButton* OpenFolderButton() const { return open_; }
  QPushButton* CloseButton() const { return close_; }

 private:
  ImportSummaryFacts facts_;
  QLabel* title_ = nullptr;
  QLabel* files_ = nullptr;
  QLabel* folders_ = nullptr;
  QLabel* backup_ = nullptr;
  QLabel* left_ = nullptr;
  QLabel* renamed_ = nullptr;
  QLabel* receipt_ = nullptr;
  QLabel* after_ = nullptr;
  QLabel* records_ = nullptr;
  QPushButton* open_ = nullptr;
  QPushButton* close_ = nullptr;
};

}  // namespace OstrelImport
