/*
 * Gathers what an import did into one plain set of facts, words those facts as localized lines and
 * shows the lines in a panel. SummaryFactsFor fills the facts from the job, its report and the
 * elapsed time, and AddSessionEnd then adds to the same facts what followed the copies. The text
 * functions work from the facts alone, and one whose line does not apply returns an empty string.
 * ShowFacts relies on that: an empty string hides the label.
 */
#include "import/ui/import_summary.h"

#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include "common/ui/localized_strings.h"
#include "import/ui/open_folder.h"
#include "import/ui/transfer_rate.h"
#include "platform/errors.h"

namespace OstrelImport {
namespace {

using OstrelPhotos::CopyResult;
using OstrelPhotos::CopyStatus;

// Paths travel as raw bytes in std::string; QFile::decodeName turns them into text by Qt's own
// file name rules. The result is for display, while opening a folder uses the original bytes.
QString PathText(const std::string& path) {
  return QFile::decodeName(QByteArray::fromStdString(path));
}

// The panel names at most this many files; the rest are counted.
constexpr size_t kLeftNamesShown = 6;

// Appends the failed and skipped results in their given order and passes over the rest. The backup
// flag marks which pass an entry came from, so a file left out of both passes gets two entries.
void AddLeft(const std::vector<CopyResult>& results, bool backup, ImportSummaryFacts& facts) {
  for (const CopyResult& result : results) {
    if (result.Status != CopyStatus::Failed && result.Status != CopyStatus::Skipped) continue;
    facts.Left.push_back({result.FileName, backup, result.Status, result.Win32Error});
  }
}

}  // namespace

// Takes the counts of copied, failed and skipped files from the report and works out only the
// bytes and the already present files from the single results. What AddSessionEnd fills keeps its
// defaults here, and Renamed stays empty because telling renamed copies apart needs the session's
// plan.
ImportSummaryFacts SummaryFactsFor(const ImportJob& job, const ImportReport& report,
                                   int64_t elapsedMs) {
  ImportSummaryFacts facts;
  facts.Outcome = report.Outcome;
  facts.Files = static_cast<uint32_t>(job.Items.size());
  facts.Copied = report.Copied;
  facts.Failed = report.Failed;
  facts.Skipped = report.Skipped;
  for (const CopyResult& result : report.Results) {
    // Identical files found at the destination add their size too, so the bytes match Copied,
    // which includes those files.
    if (result.Status == CopyStatus::Copied || result.Status == CopyStatus::AlreadyPresent) {
      facts.CopiedBytes += result.Size;
    }
    if (result.Status == CopyStatus::AlreadyPresent) ++facts.AlreadyPresent;
  }
  facts.BackupWanted = job.MakeBackup;
  facts.BackupCopied = report.Backup.Copied;
  facts.BackupFailed = report.Backup.Failed;
  facts.BackupCreateFailed = report.BackupCreateFailed;
  facts.DestinationCreateFailed = report.DestinationCreateFailed;
  facts.ElapsedMs = elapsedMs;
  facts.DestinationFolder = job.DestinationFolder;
  facts.BackupFolder = job.BackupFolder;
  facts.JobId = report.JobId;
  // The destination's files go in before the backup's. SummaryLeftLine names just the first
  // entries, so this order decides which ones are named when there are many.
  AddLeft(report.Results, false, facts);
  AddLeft(report.Backup.Results, true, facts);
  return facts;
}

// Call it on facts that SummaryFactsFor has already filled: it sets only the fields about the time
// after the copies. Until it runs, PostKnown is false and SummaryAfterLine stays empty.
void AddSessionEnd(ImportSummaryFacts& facts, const PostImportWishes& wishes,
                   const ImportReport& report, const SessionEnd& end) {
  facts.PostKnown = true;
  // Clearing the card counts as a wish to delete as well; ClearWanted then only picks the wording
  // of the result.
  facts.DeleteWanted = wishes.Delete || wishes.Clear;
  facts.ClearWanted = wishes.Clear;
  facts.EjectWanted = wishes.Eject;
  // end.Post is read only when PostRan is set. Otherwise the counts become 0 and the eject becomes
  // kEjectNotApplicable, so no result is told for a step that did not run.
  facts.DeleteRan = end.PostRan && end.Post.DeleteRan;
  facts.Deleted = facts.DeleteRan ? end.Post.Deletion.Deleted : 0;
  facts.NotDeleted = facts.DeleteRan ? end.Post.Deletion.NotDeleted : 0;
  facts.DeleteCancelled = end.Cancelled;
  facts.PostFailed = end.PostFailed;
  facts.NotVerified = end.NotVerified;
  facts.EjectRan = end.PostRan && end.Post.EjectRan;
  facts.Eject = facts.EjectRan ? end.Post.Eject : kEjectNotApplicable;
  // The session's list holds the run's lost journal rows as well as its own.
  facts.RecordsMissing =
      report.CatalogRecordFailures + static_cast<uint32_t>(end.JournalRowsLost.size());
}

// Builds on the overload above and adds the renamed copies, which are found by comparing the plan
// with the report.
ImportSummaryFacts SummaryFactsFor(const SessionPlan& plan, const ImportReport& report,
                                   int64_t elapsedMs) {
  ImportSummaryFacts facts = SummaryFactsFor(plan.Job, report, elapsedMs);
  facts.Renamed = RenamedCopies(plan, report);
  return facts;
}

// Rounds to the nearest second before choosing the unit, so 1499 ms gives 1 second and 59600 ms
// gives 60, told as 1 minute 0 seconds. From an hour on the seconds are dropped: 3725000 ms is
// 3725 seconds, told as 1 hour 2 minutes. Zero and negative times give 0 seconds.
QString FormatDuration(int64_t ms) {
  const int64_t seconds = ms <= 0 ? 0 : (ms + 500) / 1000;
  if (seconds < 60) return FormatString1(T("SummaryDurationSeconds"), QString::number(seconds));
  if (seconds < 3600) {
    return FormatString3(T("SummaryDurationMinutes"), QString::number(seconds / 60),
                         QString::number(seconds % 60), QString());
  }
  return FormatString3(T("SummaryDurationHours"), QString::number(seconds / 3600),
                       QString::number((seconds % 3600) / 60), QString());
}

// The outcome covers the copies alone, so a success is checked against the later steps before it
// is called done. An outcome without a case of its own gets the title for problems.
QString SummaryTitle(const ImportSummaryFacts& facts) {
  switch (facts.Outcome) {
    case ImportOutcome::Success:
      // Every file arrived, but what was asked for after it did not all happen.
      if (facts.PostFailed || facts.NotVerified || facts.DeleteCancelled ||
          facts.RecordsMissing > 0) {
        return T("SummaryTitleProblems");
      }
      return T("SummaryTitleDone");
    case ImportOutcome::Cancelled: return T("SummaryTitleCancelled");
    case ImportOutcome::CatalogRequired:
    case ImportOutcome::FolderCreateFailed: return T("SummaryTitleNotStarted");
    default: return T("SummaryTitleProblems");
  }
}

// The already present files are named separately but are part of Copied: with 10 files, 10 copied
// and 3 already present, the line says 10 of 10 and then 3. The time is always the last part.
QString SummaryFilesLine(const ImportSummaryFacts& facts) {
  QString line = FormatString3(T("SummaryFilesFormat"), QString::number(facts.Copied),
                               QString::number(facts.Files), FormatByteCount(facts.CopiedBytes));
  if (facts.AlreadyPresent > 0) {
    line += QStringLiteral("; ") +
            FormatString1(T("SummaryAlreadyPresentFormat"), QString::number(facts.AlreadyPresent));
  }
  line += QStringLiteral(" · ") + FormatString1(T("SummaryTimeFormat"),
                                                FormatDuration(facts.ElapsedMs));
  return line;
}

// The checks go from the most specific cause to the plain count. A backup folder that could not be
// created is told first, because the counts would say nothing of the cause.
QString SummaryBackupLine(const ImportSummaryFacts& facts) {
  if (!facts.BackupWanted) return QString();
  if (facts.BackupCreateFailed) return T("SummaryBackupFolderFailed");
  if (facts.BackupCopied == 0 && facts.BackupFailed == 0 && facts.Copied < facts.Files) {
    return T("SummaryBackupNotMade");  // the backup pass runs only after a complete import
  }
  return FormatString3(T("SummaryBackupFormat"), QString::number(facts.BackupCopied),
                       QString::number(facts.Files), PathText(facts.BackupFolder));
}

// Status is looked at before the error number, since a skipped file is either missing or not
// reached, whatever other number it carries. For a failed file an unlisted number is shown as it
// is, so the user still has something to look up.
QString LeftReason(const SummaryLeftFile& file) {
  if (file.Status == CopyStatus::Skipped) {
    // A skipped file with no error was never reached: the import was cancelled before it.
    return file.Error == kErrorNotFound ? T("SummaryReasonMissing") : T("SummaryReasonNotReached");
  }
  switch (file.Error) {
    case kErrorNotFound:
    case kErrorPathNotFound: return T("SummaryReasonMissing");
    case kErrorDataError: return T("SummaryReasonMismatch");
    case kErrorDiskFull: return T("SummaryReasonDiskFull");
    case kErrorAccessDenied: return T("SummaryReasonAccess");
    case kErrorWriteProtect: return T("SummaryReasonReadOnly");
    case kErrorOperationAborted:
    case kErrorCancelled: return T("SummaryReasonNotReached");
    default: return FormatString1(T("SummaryReasonError"), QString::number(file.Error));
  }
}

// With no single file to name, a destination folder that could not be created is still reported;
// otherwise the line is empty.
QString SummaryLeftLine(const ImportSummaryFacts& facts) {
  if (facts.Left.empty()) {
    if (facts.DestinationCreateFailed) return T("SummaryDestinationFailed");
    return QString();
  }
  QStringList parts;
  for (size_t i = 0; i < facts.Left.size() && i < kLeftNamesShown; ++i) {
    const SummaryLeftFile& file = facts.Left[i];
    QString part = PathText(file.FileName);
    if (file.Backup) part += QLatin1Char(' ') + T("SummaryBackupSuffix");
    parts << part + QStringLiteral(" — ") + LeftReason(file);
  }
  // The number given first is the full count, not the count of names shown. With 8 entries the
  // line says 8, names 6 and ends with 2 more.
  QString line = FormatString3(T("SummaryLeftFormat"), QString::number(facts.Left.size()),
                               parts.join(QStringLiteral("; ")), QString());
  if (facts.Left.size() > kLeftNamesShown) {
    line += QLatin1Char(' ') +
            FormatString1(T("SummaryLeftMore"), QString::number(facts.Left.size() - kLeftNamesShown));
  }
  return line;
}

namespace {

// Without a slash find_last_of gives npos, and npos + 1 wraps to 0, so the whole string is kept.
// "/a/b.jpg" gives "b.jpg".
QString NameOf(const std::string& path) {
  return PathText(path.substr(path.find_last_of('/') + 1));
}

QString RenamedPair(const RenamedCopy& copy) {
  return NameOf(copy.SourcePath) + QStringLiteral(" → ") + NameOf(copy.DestinationPath);
}

}  // namespace

// Keeps the same limit and the same counting as SummaryLeftLine, and gives names without folders
// to keep the line short.
QString SummaryRenamedLine(const ImportSummaryFacts& facts) {
  if (facts.Renamed.empty()) return QString();
  QStringList parts;
  for (size_t i = 0; i < facts.Renamed.size() && i < kLeftNamesShown; ++i) {
    parts << RenamedPair(facts.Renamed[i]);
  }
  QString line = FormatString3(T("SummaryRenamedFormat"), QString::number(facts.Renamed.size()),
                               parts.join(QStringLiteral("; ")), QString());
  if (facts.Renamed.size() > kLeftNamesShown) {
    line += QLatin1Char(' ') + FormatString1(T("SummaryRenamedMore"),
                                             QString::number(facts.Renamed.size() - kLeftNamesShown));
  }
  return line;
}

// Has no limit and keeps the full paths, so copies with equal names in different folders can be
// told apart.
QString SummaryRenamedList(const ImportSummaryFacts& facts) {
  QStringList lines;
  for (const RenamedCopy& copy : facts.Renamed) {
    lines << PathText(copy.SourcePath) + QStringLiteral(" → ") + PathText(copy.DestinationPath);
  }
  return lines.join(QLatin1Char('\n'));
}

QString SummaryReceiptLine(const ImportSummaryFacts& facts) {
  if (facts.JobId.empty()) return QString();
  // The job id is put into the command first, and the finished command goes into the localized
  // format as one value. The command is therefore the same in every language.
  return FormatString1(T("SummaryReceiptFormat"),
                       QStringLiteral("ostrel-cli jobs %1 --manifest")
                           .arg(QString::fromStdString(facts.JobId)));
}

// Puts the delete part before the eject part. Each wish gets a text even when its step did not
// run, so the user learns that the source was left as it was or that the card was not ejected.
QString SummaryAfterLine(const ImportSummaryFacts& facts) {
  if (!facts.PostKnown) return QString();
  QStringList parts;
  if (facts.DeleteWanted) {
    // NotVerified is tested before DeleteRan because it gives the more exact reason why nothing
    // was deleted.
    if (facts.NotVerified) {
      parts << T("SummaryDeleteNotVerified");
    } else if (!facts.DeleteRan) {
      parts << T("SummaryDeleteNotRun");  // only a complete, verified import deletes
    } else {
      parts << FormatString1(T(facts.ClearWanted ? "SummaryClearedFormat" : "SummaryDeletedFormat"),
                             QString::number(facts.Deleted));
      // The files kept are told beside the deleted ones, and DeleteCancelled decides whether they
      // were kept by a stop or for another reason. 40 deleted and 2 kept gives two sentences.
      if (facts.NotDeleted > 0) {
        parts << FormatString1(
            T(facts.DeleteCancelled ? "SummaryDeleteStoppedFormat" : "SummaryDeleteKeptFormat"),
            QString::number(facts.NotDeleted));
      }
    }
  }
  if (facts.EjectWanted) {
    if (!facts.EjectRan) {
      parts << T(facts.NotVerified ? "SummaryEjectNotVerified" : "SummaryEjectNotRun");
    } else if (facts.Eject == kEjected) {
      parts << T("SummaryEjected");
    } else if (facts.Eject == kEjectFailed) {
      // What is left after ejected and failed is told as not applicable, so a new EjectResult
      // value would get that text too.
      parts << T("SummaryEjectFailed");
    } else {
      parts << T("SummaryEjectNotApplicable");
    }
  }
  return parts.join(QLatin1Char(' '));
}

QString SummaryRecordsLine(const ImportSummaryFacts& facts) {
  if (facts.RecordsMissing == 0) return QString();
  return FormatString1(T("SummaryRecordsMissingFormat"), QString::number(facts.RecordsMissing));
}

// Creates every label and button once as a child of the panel, which then owns them; later calls
// only change texts and visibility.
ImportSummaryPanel::ImportSummaryPanel(QWidget* parent) : QFrame(parent) {
  setObjectName(QStringLiteral("ImportSummaryPanel"));
  setFrameShape(QFrame::StyledPanel);
  // The selectors match by object name, so renaming the panel or the title label also means
  // changing this style.
  setStyleSheet(QStringLiteral(
      "QFrame#ImportSummaryPanel { background: #1F2A36; border: 1px solid #2F4A66; }"
      "QLabel#ImportSummaryTitle { font-weight: 600; }"));
  OpenFolder = [](const std::string& folder) { OpenFolderInFileManager(folder); };

  auto makeText = [this](const char* name) {
    auto* label = new QLabel(this);
    label->setObjectName(QString::fromUtf8(name));
    label->setTextFormat(Qt::PlainText);  // file names and folders are never markup
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);  // the receipt can be copied
    return label;
  };
  title_ = makeText("ImportSummaryTitle");
  files_ = makeText("ImportSummaryFiles");
  folders_ = makeText("ImportSummaryFolders");
  backup_ = makeText("ImportSummaryBackup");
  left_ = makeText("ImportSummaryLeft");
  renamed_ = makeText("ImportSummaryRenamed");
  receipt_ = makeText("ImportSummaryReceipt");
  after_ = makeText("ImportSummaryAfter");
  records_ = makeText("ImportSummaryRecords");

  open_ = new QPushButton(T("SummaryOpenFolder"), this);
  open_->setObjectName(QStringLiteral("ImportSummaryOpenFolder"));
  close_ = new QPushButton(T("SummaryClose"), this);
  close_->setObjectName(QStringLiteral("ImportSummaryClose"));
  // Reads OpenFolder and facts_ at the time of the click, so a replaced function and the latest
  // import's folder are used. The test for an empty function is needed because calling one throws.
  connect(open_, &QPushButton::clicked, this, [this] {
    if (OpenFolder && !facts_.DestinationFolder.empty()) OpenFolder(facts_.DestinationFolder);
  });
  // Closing only hides the panel. The facts stay readable through Facts(), and the next import
  // shows the same panel again.
  connect(close_, &QPushButton::clicked, this, [this] { hide(); });

  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(12, 8, 12, 8);
  auto* column = new QVBoxLayout;
  column->setSpacing(2);
  // This list sets the order on screen, which is not the order of creation: the receipt comes
  // last.
  for (QLabel* label : {title_, files_, folders_, backup_, left_, renamed_, after_, records_, receipt_}) {
    column->addWidget(label);
  }
  row->addLayout(column, 1);
  auto* buttons = new QVBoxLayout;
  buttons->addWidget(open_);
  buttons->addWidget(close_);
  // The stretch takes the spare height, so the buttons stay at the top beside a tall column of
  // text.
  buttons->addStretch(1);
  row->addLayout(buttons);
  // Stays hidden until ShowFacts or ShowNothingToImport has something to say.
  hide();
}

// Sets every line again on each call, so nothing of an earlier import stays visible.
void ImportSummaryPanel::ShowFacts(const ImportSummaryFacts& facts) {
  facts_ = facts;
  // A hidden label takes no room in the layout, so lines that do not apply leave no gap.
  const auto setLine = [](QLabel* label, const QString& text) {
    label->setText(text);
    label->setVisible(!text.isEmpty());
  };
  setLine(title_, SummaryTitle(facts));
  setLine(files_, SummaryFilesLine(facts));
  setLine(folders_, facts.DestinationFolder.empty()
                        ? QString()
                        : FormatString1(T("SummaryDestinationFormat"),
                                        PathText(facts.DestinationFolder)));
  setLine(backup_, SummaryBackupLine(facts));
  setLine(left_, SummaryLeftLine(facts));
  setLine(renamed_, SummaryRenamedLine(facts));
  // The line names the first few; the whole list (with folders) is one hover or read away.
  renamed_->setToolTip(SummaryRenamedList(facts));
  renamed_->setAccessibleDescription(SummaryRenamedList(facts));
  setLine(after_, SummaryAfterLine(facts));
  setLine(records_, SummaryRecordsLine(facts));
  setLine(receipt_, SummaryReceiptLine(facts));
  open_->setVisible(!facts.DestinationFolder.empty());
  // Read back from the label, so it has to follow the line that sets the title.
  setAccessibleName(title_->text());
  show();
}

void ImportSummaryPanel::ShowNothingToImport() {
  // Resets the facts so that Facts() and the folder button no longer refer to the import shown
  // before.
  facts_ = ImportSummaryFacts{};
  title_->setText(T("SummaryNothingTitle"));
  files_->setText(T("SummaryNothingMessage"));
  title_->show();
  files_->show();
  // Only hides these labels; their texts stay until the next ShowFacts sets them.
  for (QLabel* label : {folders_, backup_, left_, renamed_, after_, records_, receipt_}) label->hide();
  open_->hide();
  setAccessibleName(title_->text());
  show();
}

}  // namespace OstrelImport
