// The progress dialog's rules (bar, total, resize, closing while running and once finished),
// the speed and time-left arithmetic and texts, and the controller's decisions that need no
// window, as tables.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QCloseEvent>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "common/ui/localized_strings.h"
#include "import/import_service.h"
#include "import/ui/import_decisions.h"
#include "import/ui/import_progress_dialog.h"
#include "import/ui/transfer_rate.h"
#include "records/record_store.h"
#include "settings/app_settings.h"
#include "tests/support/test_support.h"
#include "tests/support/window_test_support.h"

using namespace OstrelImport;
using OstrelPhotos::CopyResult;
using OstrelPhotos::CopyStatus;

namespace {

// Each test gets its own fixture object, so the flag starts unset and the dialog starts with no
// progress; steps inside one test do share both, and later checks there depend on what earlier
// ones left behind.
class ShownDialog : public ::testing::Test {
 public:
  void SetUp() override {
    dialog_.SetCancelFlag(flag_);
    dialog_.resize(500, 160);
    // open() returns at once, where exec() would block the test. The wait that follows matters
    // because the tests read widget widths, which mean little until the window has been shown and
    // laid out.
    dialog_.open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog_));
  }
  double FillFraction() const {
    // The cast keeps the division from truncating to 0 or 1. The track must already have a width
    // above zero, which is why SetUp waits for the window first.
    return static_cast<double>(dialog_.Fill()->width()) / dialog_.Track()->width();
  }
  // Declared before dialog_, so it is destroyed after it and outlives the dialog it was handed to.
  SharedFlag flag_;
  ImportProgressDialog dialog_{nullptr};
};

}  // namespace

TEST_F(ShownDialog, TheBarIsTheFractionOfFilesDoneAndNeverMore) {
  struct Case {
    uint32_t Done, Total;
    const char* Name;
    double Fraction;
  } cases[] = {{0, 10, "", 0.0}, {5, 10, "DSC_0005.NEF", 0.5}, {12, 10, "DSC_0012.NEF", 1.0},
               {3, 0, "X.JPG", 1.0}};
  // The rows run on one dialog in order. 12 of 10 is held at a full bar, and 3 of 0 is treated as
  // 3 of 1 and held there too; that last row is also what leaves the total at 1 for the check
  // after the loop.
  for (const Case& c : cases) {
    dialog_.SetProgress(c.Done, c.Total, QString::fromUtf8(c.Name));
    // The tolerance absorbs the rounding of the fill to whole pixels.
    EXPECT_NEAR(FillFraction(), c.Fraction, 0.01) << c.Done << "/" << c.Total;
    EXPECT_EQ(dialog_.FileNameText()->text(), QString::fromUtf8(c.Name));
  }
  EXPECT_EQ(dialog_.Total(), 1u) << "a total of 0 is kept as 1";
  dialog_.SetProgress(5, 10, QString());
  EXPECT_EQ(dialog_.CountText()->text(),
            FormatString3(GetLocalizedString("ImportProgressFilesFormat"), "5", "10", QString()));
  // The track carries the visible count as its accessible name, so a screen reader gets the same
  // words and both must change together.
  EXPECT_EQ(dialog_.Track()->accessibleName(), dialog_.CountText()->text());
}

TEST_F(ShownDialog, ResizingKeepsTheFillAtTheSameFraction) {
  dialog_.SetProgress(1, 4, QStringLiteral("A.NEF"));
  const int before = dialog_.Track()->width();
  dialog_.resize(900, 160);
  // Lets pending resize and layout events run before the widths are read again.
  QCoreApplication::processEvents();
  // Without this guard the test could pass on a track that never changed width, and so would prove
  // nothing about resizing.
  ASSERT_NE(dialog_.Track()->width(), before);
  EXPECT_NEAR(FillFraction(), 0.25, 0.01);
}

TEST_F(ShownDialog, EscapeAndTheWindowManagersCloseCancelInsteadOfClosingWhileRunning) {
  QTest::keyClick(&dialog_, Qt::Key_Escape);
  EXPECT_TRUE(dialog_.isVisible());
  EXPECT_TRUE(flag_.IsSet());
  EXPECT_FALSE(dialog_.CancelButton()->isEnabled());

  // Clears what Escape set, so that the close event has to set the flag by itself. The button is
  // still disabled from the first cancel, so this also shows that a close cancels again after an
  // earlier cancel.
  flag_.Set(false);
  QCloseEvent close;
  QCoreApplication::sendEvent(&dialog_, &close);
  // A QCloseEvent starts out accepted, so a false here means the dialog refused it explicitly.
  EXPECT_FALSE(close.isAccepted());
  EXPECT_TRUE(dialog_.isVisible());
  EXPECT_TRUE(flag_.IsSet());
}

TEST_F(ShownDialog, TheCancelButtonSetsTheFlagAndTheDialogStays) {
  QTest::mouseClick(dialog_.CancelButton(), Qt::LeftButton);
  EXPECT_TRUE(flag_.IsSet());
  EXPECT_FALSE(dialog_.CancelButton()->isEnabled());
  EXPECT_TRUE(dialog_.isVisible());
}

TEST_F(ShownDialog, OnceFinishedItClosesWithoutCancelling) {
  // This call alone switches Escape from asking for a cancel to closing; the flag has to stay
  // unset, or a finished run would look cancelled.
  dialog_.SetFinished();
  QTest::keyClick(&dialog_, Qt::Key_Escape);
  EXPECT_FALSE(dialog_.isVisible());
  EXPECT_FALSE(flag_.IsSet());
}

TEST_F(ShownDialog, TheByteLineShowsCopiedOfSelectedSpeedAndTimeLeft) {
  OstrelTest::FreshProfile profile;
  SetAppLanguage("en-US");
  ApplyLanguage();
  // 3 * 1048576 / 2 is 1,572,864 bytes, shown as 1.5 MB because the units step by 1024. With no
  // speed given, the rate line says it is still measuring.
  dialog_.SetBytes(3 * 1048576ull / 2, 2 * 1073741824ull, std::nullopt, std::nullopt);
  EXPECT_EQ(dialog_.BytesText()->text(), QStringLiteral("1.5 MB of 2.00 GB copied"));
  EXPECT_EQ(dialog_.RateText()->text(), QStringLiteral("Measuring the speed…"));
  dialog_.SetBytes(1073741824ull, 2 * 1073741824ull, 45.5 * 1048576, 23);
  EXPECT_EQ(dialog_.RateText()->text(), QStringLiteral("45.5 MB/s · About 23 s left"));

  SetAppLanguage("ru-RU");
  ApplyLanguage();
  // The time is 11,041 seconds, or 3 h 4 min 1 s, and is shown as 3 h 5 min: a started minute
  // counts as a whole one. 900 bytes per second is under 1024, so it stays in bytes, and the
  // Russian texts use a decimal comma.
  dialog_.SetBytes(3 * 1048576ull / 2, 2 * 1073741824ull, 900.0, 3 * 3600 + 60 * 4 + 1);
  EXPECT_EQ(dialog_.BytesText()->text(), QStringLiteral("Скопировано 1,5 МБ из 2,00 ГБ"));
  EXPECT_EQ(dialog_.RateText()->text(), QStringLiteral("900 Б/с · Осталось около 3 ч 5 мин"));
}

TEST(TransferRate, SpeedIsSmoothedOverTheLastSecondsAndUnknownAtFirst) {
  // The window is in milliseconds, as are the times passed to Add; the second argument of Add is
  // the running total of bytes, not the amount since the last call.
  TransferRate rate(5000);
  rate.Add(0, 0);
  rate.Add(500, 50'000'000);
  EXPECT_FALSE(rate.BytesPerSecond()) << "half a second is too little to tell";
  EXPECT_FALSE(rate.SecondsLeft(1'000'000'000));
  // 100 MB/s for five seconds, then a stall of two: the speed falls, but not to zero.
  for (int64_t t = 1000; t <= 5000; t += 1000) rate.Add(t, static_cast<uint64_t>(t) * 100'000);
  ASSERT_TRUE(rate.BytesPerSecond());
  EXPECT_NEAR(*rate.BytesPerSecond(), 100e6, 1e6);
  // SecondsLeft takes the size of the whole job and subtracts what is done: (1,000 MB - 500 MB) at
  // 100 MB/s is 5 seconds, not 10.
  EXPECT_EQ(rate.SecondsLeft(1'000'000'000), 5);
  rate.Add(6000, 500'000'000);
  rate.Add(7000, 500'000'000);
  ASSERT_TRUE(rate.BytesPerSecond());
  // At 7000 ms the window reaches back to 2000 ms, when 200 MB were done: 500 - 200 = 300 MB over
  // 5 s, or 60 MB/s.
  EXPECT_NEAR(*rate.BytesPerSecond(), 300e6 / 5, 1e6);  // 300 MB over the last five seconds
  // A count that goes down starts over.
  rate.Add(8000, 10);
  // The fall from 500,000,000 to 10 drops the older samples, and the single one left cannot give a
  // speed.
  EXPECT_FALSE(rate.BytesPerSecond());
}

TEST(ImportDecisions, ItemsFollowTheKindFiltersAndTheDuplicateRuleInGalleryOrder) {
  auto item = [](const char* name, OstrelPhotos::FileKind kind, bool imported) {
    OstrelPhotos::PhotoItem p;
    p.Name = name;
    p.Path = std::string("/card/") + name;
    p.Kind = kind;
    p.AlreadyImported = imported;
    p.Size = 1;
    return p;
  };
  using K = OstrelPhotos::FileKind;
  // The names are deliberately out of alphabetical order, so a result that was sorted instead of
  // kept in selection order would fail.
  const std::vector<OstrelPhotos::PhotoItem> selected = {
      item("C.NEF", K::Raw, false), item("B.JPG", K::Jpeg, true), item("V.MP4", K::Video, false),
      item("U.XYZ", K::Unknown, false), item("A.NEF", K::Raw, true)};
  ImportChoices choices;  // raw and JPEG on, video off
  // Captures choices by reference, so each call filters with the settings as they stand at that
  // moment.
  auto names = [&] {
    std::vector<std::string> out;
    for (const auto& c : ItemsToImport(selected, choices)) out.push_back(c.FileName);
    return out;
  };
  // B.JPG and A.NEF are marked as imported yet stay in, because that mark counts only when
  // ExcludeDuplicates is on. The unknown kind is left out.
  EXPECT_EQ(names(), (std::vector<std::string>{"C.NEF", "B.JPG", "A.NEF"}));
  choices.ExcludeDuplicates = true;
  choices.FilterVideo = true;
  EXPECT_EQ(names(), (std::vector<std::string>{"C.NEF", "V.MP4"}));
  choices.FilterRaw = choices.FilterJpeg = choices.FilterVideo = false;
  EXPECT_TRUE(names().empty());
}

TEST(ImportDecisions, ADeviceSourceNeverAsksForDeleteClearOrEject) {
  ImportChoices c;
  c.DeleteAfterCopy = c.ClearCard = c.EjectCard = true;
  c.SourcePath = "/media/card";
  EXPECT_TRUE(WishesFor(c).Delete && WishesFor(c).Clear && WishesFor(c).Eject);
  // The three choices are still set from above; only the path changes, so the device form of the
  // source alone is what drops the wishes.
  c.SourcePath = "mtpdir|Nikon@usb:001,004||Nikon";
  EXPECT_FALSE(WishesFor(c).Any());
}

TEST(ImportDecisions, TheFailedListJoinsBothPassesAndStopsOnceLongerThan180) {
  ImportReport report;
  auto failed = [](const std::string& name) {
    CopyResult r;
    r.FileName = name;
    r.Status = CopyStatus::Failed;
    return r;
  };
  CopyResult copied;
  copied.FileName = "OK.NEF";
  copied.Status = CopyStatus::Copied;
  report.Results = {failed("A.NEF"), copied, failed("B.NEF")};
  report.Backup.Results = {failed("A.NEF")};
  // Main pass first, then backup. A.NEF failed in both and is listed twice, since names are not
  // merged, while the copied file is left out.
  EXPECT_EQ(FailedFileList(report), QStringLiteral("A.NEF, B.NEF, A.NEF"));
  // Names of 10 characters: k of them make 12k - 2. The list stops at the name that first
  // passes 180: 15 names are 178, the 16th makes 190.
  report.Results.clear();
  report.Backup.Results.clear();
  // 18 names would make 214 characters, so the list must be cut before the end. Numbering from 100
  // keeps each name at exactly 10 characters.
  for (int i = 0; i < 18; ++i) report.Results.push_back(failed("ABCDEF_" + std::to_string(100 + i)));
  const QString list = FailedFileList(report);
  // The name that crosses the limit is kept whole, giving 190 characters, plus one for the
  // ellipsis.
  EXPECT_EQ(list.size(), 190 + 1);
  EXPECT_TRUE(list.endsWith(QStringLiteral("ABCDEF_115…")));
  // A text exactly at the limit is not longer than it.
  EXPECT_TRUE(FailedFileList(report, 178).endsWith(QStringLiteral("ABCDEF_115…")));
  // 15 names make 178, which is already over 177, so the list ends with the 15th, numbered 114.
  // With a limit of 178 the same text is not over it, and one more name is added.
  EXPECT_TRUE(FailedFileList(report, 177).endsWith(QStringLiteral("ABCDEF_114…")));
}

TEST(ImportDecisions, ResultDialogsComeInTheirOrder) {
  using O = ImportOutcome;
  auto report = [](O outcome) {
    ImportReport r;
    r.Outcome = outcome;
    // Set for each outcome by default, so a row that needs an unverified run has to clear it
    // itself.
    r.PostActionsVerified = true;
    return r;
  };
  const PostImportWishes none;
  // The fields are, in order, delete, clear and eject.
  const PostImportWishes del{true, false, false};
  CopyResult failedFile;
  failedFile.FileName = "A.NEF";
  failedFile.Status = CopyStatus::Failed;

  struct Case {
    const char* Why;
    ImportReport Report;
    PostImportWishes Wishes;
    std::vector<std::string> Stems;
  };
  std::vector<Case> cases;
  cases.push_back({"success", report(O::Success), del, {}});
  cases.push_back({"cancelled", report(O::Cancelled), del, {}});
  cases.push_back({"catalog required", report(O::CatalogRequired), none,
                   {"CatalogRequiredForDuplicates"}});
  {
    ImportReport r = report(O::CompletedWithErrors);
    r.BackupCreateFailed = true;  // shown as a folder failure even without that outcome
    cases.push_back({"backup folder", r, none, {"ImportFolderCreateFailed"}});
  }
  {
    ImportReport r = report(O::CompletedWithErrors);
    r.Failed = 1;
    r.Results = {failedFile};
    r.CatalogRecordFailures = 2;
    cases.push_back({"failed file, then records", r, none,
                     {"ImportCopyFailedDetail", "CatalogRecordsMissing"}});
  }
  {
    ImportReport r = report(O::CompletedWithErrors);
    r.Skipped = 2;
    cases.push_back({"only skipped", r, none, {"ImportSummary"}});
  }
  {
    ImportReport r = report(O::VerificationFailed);
    // The same report is used twice: a failed verification is told only when a delete was asked
    // for, since without one nothing depended on it.
    r.PostActionsVerified = false;
    cases.push_back({"verification, asked", r, del, {"ImportVerifyFailed"}});
    cases.push_back({"verification, not asked", r, none, {}});
  }
  {
    ImportReport r = report(O::Success);
    // Missing catalog records are reported even when the copying itself succeeded.
    r.CatalogRecordFailures = 1;
    cases.push_back({"records after success", r, none, {"CatalogRecordsMissing"}});
  }
  {
    // A card pulled during the backup pass: the main pass is whole, the backup is not.
    ImportReport r = report(O::CompletedWithErrors);
    r.Copied = 3;
    r.Results.assign(3, CopyResult{});
    r.Backup.Copied = 1;
    r.Backup.Failed = 2;
    r.Backup.Results = {CopyResult{}, failedFile, failedFile};
    cases.push_back({"backup pulled mid-pass", r, none,
                     {"ImportCopyFailedDetail", "ImportBackupIncomplete"}});
    // Only the outcome changes from the row before; a cancelled run shows no dialogs, even with
    // failed backup files in the report.
    r.Outcome = O::Cancelled;
    cases.push_back({"backup cancelled mid-pass", r, none, {}});
  }
  {
    ImportReport r = report(O::FolderCreateFailed);
    r.BackupCreateFailed = true;
    // Both backup flags are set, and the overlap message replaces the general folder failure
    // instead of being added to it.
    r.BackupRefusedOverlap = true;
    cases.push_back({"backup refused for overlap", r, none, {"ImportFoldersOverlap"}});
  }
  for (const Case& c : cases) {
    std::vector<std::string> stems;
    for (const auto& d : ResultDialogs(c.Report, c.Wishes)) stems.push_back(d.Stem);
    EXPECT_EQ(stems, c.Stems) << c.Why;
  }
  ImportReport summary = report(O::CompletedWithErrors);
  summary.Copied = 4;
  summary.Skipped = 1;
  summary.Backup.Skipped = 2;
  summary.Backup.Failed = 0;
  const auto dialogs = ResultDialogs(summary, none);
  ASSERT_EQ(dialogs.size(), 1u);
  // The last value adds the skipped files of both passes, 1 + 2 = 3, while the first is the main
  // pass's 4 copied files.
  EXPECT_EQ(dialogs[0].Values, (QStringList{"4", "0", "3"}));
}

TEST(ImportDecisions, PostImportWorkRunsOnlyAfterAVerifiedSuccess) {
  using O = ImportOutcome;
  struct Case {
    const char* Why;
    O Outcome;
    bool Verified;
    PostImportWishes Wishes;
    bool CloseAsked;
    // The expected plan. A run that is unverified or had errors also stays open despite
    // CloseAsked, so the close depends on the result as well as on the wish.
    bool DeleteOrClear, Eject, Close;
  } cases[] = {
      {"delete and eject", O::Success, true, {true, false, true}, true, true, true, true},
      {"clear only", O::Success, true, {false, true, false}, false, true, false, false},
      {"eject only", O::Success, true, {false, false, true}, true, false, true, true},
      {"not verified", O::VerificationFailed, false, {true, false, true}, true, false, false, false},
      {"success, not verified", O::Success, false, {true, false, false}, true, false, false, false},
      {"errors", O::CompletedWithErrors, true, {}, true, false, false, false},
      {"plain success closes", O::Success, true, {}, true, false, false, true},
  };
  for (const Case& c : cases) {
    ImportReport r;
    r.Outcome = c.Outcome;
    r.PostActionsVerified = c.Verified;
    const PostImportPlan plan = PlanPostImport(r, c.Wishes, c.CloseAsked);
    EXPECT_EQ(plan.DeleteOrClear, c.DeleteOrClear) << c.Why;
    EXPECT_EQ(plan.Eject, c.Eject) << c.Why;
    EXPECT_EQ(plan.CloseAfterwards, c.Close) << c.Why;
  }
}

// The run's byte count follows every byte of both passes, as the copies are written.
TEST(ImportRunBytes, TheCountCoversBothPassesAndEndsAtTheirSum) {
  OstrelTest::FreshProfile profile;
  OstrelTest::TempDir dir;
  ImportJob job;
  uint64_t sum = 0;
  for (int i = 0; i < 4; ++i) {
    const std::string name = "F" + std::to_string(i) + ".NEF";
    // The sizes differ by 17 bytes from file to file, so a count that missed a file's tail or
    // mixed two files up would not reach the exact sum.
    const std::string bytes = OstrelTest::RandomBytes(3 * 1024 * 1024 + 17 * i, i);
    OstrelTest::WriteFile(dir / ("card/" + name), bytes);
    job.Items.push_back({dir / ("card/" + name), name, bytes.size(), 0});
    sum += bytes.size();
  }
  job.SourceRoot = dir / "card";
  job.DestinationFolder = dir / "photos";
  job.BackupFolder = dir / "backup";
  job.MakeBackup = true;
  RecordStore store;
  std::atomic<bool> cancel{false};
  std::vector<uint64_t> seen;
  ImportService service(store.Catalog, store.Journal);
  const ImportReport report =
      service.Run(job, cancel, {}, [&seen](uint64_t bytes) { seen.push_back(bytes); });
  ASSERT_EQ(report.Outcome, ImportOutcome::Success);
  ASSERT_FALSE(seen.empty());
  // Repeated values are allowed here; only a count that goes backwards fails.
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
  // Each file is written once to the destination and once to the backup, hence twice the sum: 2 *
  // 12,583,014 = 25,166,028 bytes.
  EXPECT_EQ(seen.back(), 2 * sum);
}

// With the files' sizes known, the bar and the byte line count bytes done (a file found already
// in place counts whole), the count line tells the backup pass apart, and while the run says it
// compares files already present, the speed line says so instead of "0 B/s".
TEST_F(ShownDialog, WithAPlanTheBarCountsBytesAndTheTextCountsFilesPerPass) {
  // The second argument says that a backup pass follows, so three files make 6 steps and their
  // 1000 bytes count twice.
  dialog_.SetPlan({100, 300, 600}, true);  // 2000 bytes over both passes
  dialog_.SetProgress(0, 6, QString());
  dialog_.SetBytes(0, 2000, std::nullopt, std::nullopt);
  EXPECT_FALSE(dialog_.Checking()) << "nothing is known in the first second";
  dialog_.SetProgress(1, 6, QStringLiteral("A.NEF"));  // A was already there: no byte copied
  dialog_.SetBytes(0, 2000, 0.0, std::nullopt);
  EXPECT_FALSE(dialog_.Checking()) << "still bytes alone are no comparison";
  dialog_.SetChecking(true);
  dialog_.SetBytes(0, 2000, 0.0, std::nullopt);
  // A is counted at its full 100 bytes although the copied byte count is still 0.
  EXPECT_NEAR(dialog_.Fraction(), 100.0 / 2000, 1e-9);
  EXPECT_TRUE(dialog_.Checking());
  EXPECT_EQ(dialog_.RateText()->text(), GetLocalizedString("ImportProgressChecking"));
  EXPECT_EQ(dialog_.BytesText()->text(),
            FormatString3(GetLocalizedString("ImportProgressBytesDoneFormat"),
                          FormatByteCount(100), FormatByteCount(2000), QString()));

  dialog_.SetChecking(false);
  dialog_.SetBytes(1000, 2000, 50.0, std::nullopt);  // B is being copied: at most its own size
  EXPECT_FALSE(dialog_.Checking());
  EXPECT_NE(dialog_.RateText()->text(), GetLocalizedString("ImportProgressChecking"));
  // A counts 100 and B, now being copied, is capped at its 300, so the bar stands at 400 of 2000
  // even though 1000 bytes were reported.
  EXPECT_NEAR(dialog_.Fraction(), 400.0 / 2000, 1e-9);
  EXPECT_NEAR(FillFraction(), 0.2, 0.01);
  EXPECT_EQ(dialog_.CountText()->text(),
            FormatString3(GetLocalizedString("ImportProgressFilesFormat"), "1", "3", QString()));

  dialog_.SetProgress(3, 6, QStringLiteral("C.NEF"));
  // Step 3 of 6 is still shown as the end of the main pass; step 4 is the first to count as file 1
  // of the backup.
  EXPECT_EQ(dialog_.CountText()->text(),
            FormatString3(GetLocalizedString("ImportProgressFilesFormat"), "3", "3", QString()));
  dialog_.SetProgress(4, 6, QStringLiteral("A.NEF"));
  EXPECT_EQ(dialog_.CountText()->text(),
            FormatString3(GetLocalizedString("ImportProgressBackupFilesFormat"), "1", "3",
                          QString()));
  dialog_.SetBytes(1500, 2000, 50.0, std::nullopt);
  // The whole main pass gives 1000, A of the backup 100, and B in progress at most 300: 1400 of
  // 2000, or 0.7.
  EXPECT_NEAR(dialog_.Fraction(), (1000.0 + 100 + 300) / 2000, 1e-9);  // B of the backup: whole
  dialog_.SetProgress(6, 6, QString());
  // With all 6 steps done the bar is full, although the last byte count given was 1500.
  EXPECT_NEAR(dialog_.Fraction(), 1.0, 1e-9);
}

TEST_F(ShownDialog, TheBarIsAProgressBarWithAValueForAssistiveTechnology) {
  dialog_.SetPlan({500, 500}, false);
  dialog_.SetProgress(1, 2, QStringLiteral("A.NEF"));
  QAccessibleInterface* bar = QAccessible::queryAccessibleInterface(dialog_.Track());
  // Stops the test here, because the lines below dereference the pointer.
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(bar->role(), QAccessible::ProgressBar);
  ASSERT_NE(bar->valueInterface(), nullptr);
  // The value is a percentage of bytes: 500 of 1000 is 50.
  EXPECT_EQ(bar->valueInterface()->currentValue().toInt(), 50);
  EXPECT_EQ(bar->valueInterface()->maximumValue().toInt(), 100);
  EXPECT_EQ(bar->text(QAccessible::Name), dialog_.CountText()->text());
  dialog_.SetProgress(2, 2, QString());
  // The interface fetched earlier is read again without a new query, so it has to report the
  // current value and not a copy from when it was obtained.
  EXPECT_EQ(bar->valueInterface()->currentValue().toInt(), 100);
}
