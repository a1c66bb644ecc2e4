// The import session end to end on real folders and real record files: a wait between the run's
// verification and the deletes (a dialog, a held lock) during which copies vanish or a source is
// rewritten must never cost a photo, and a clear deletes only what still stands elsewhere.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "import/import_session.h"
#include "platform/hashing.h"
#include "records/import_catalog.h"
#include "records/import_journal.h"
#include "tests/support/test_support.h"

namespace {

using namespace OstrelImport;
using OstrelPhotos::CopyItem;
using OstrelTest::PathExists;
using OstrelTest::TempDir;
using OstrelTest::WriteFile;

std::vector<std::string> Query(const std::string& dbPath, const std::string& sql) {
  sqlite3* db = nullptr;
  sqlite3_open_v2(dbPath.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_stmt* stmt = nullptr;
  std::vector<std::string> rows;
  sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr);
  while (stmt != nullptr && sqlite3_step(stmt) == SQLITE_ROW) {
    const auto* text = sqlite3_column_text(stmt, 0);
    rows.emplace_back(text == nullptr ? "<null>" : reinterpret_cast<const char*>(text));
  }
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  return rows;
}

struct SessionFixture {
  TempDir tmp;
  std::string card = tmp / "card";
  std::string catalogPath = tmp / "data/import-catalog.db";
  std::string journalPath = tmp / "data/import-journal.db";
  ImportCatalog catalog;
  DatabaseConnection journal;
  std::vector<std::string> names = {"DSC_0001.NEF", "DSC_0002.NEF", "DSC_0003.JPG", "DSC_0004.JPG"};

  SessionFixture() {
    OstrelTest::MakeDirs(tmp / "data");
    OstrelTest::MakeDirs(tmp / "Pictures");
    OstrelTest::MakeDirs(tmp / "Backup");
    catalog.OpenAt(catalogPath);
    OpenJournalAt(journal, journalPath);
    for (size_t i = 0; i < names.size(); ++i) {
      WriteFile(Source(i), OstrelTest::RandomBytes(20000 + i, static_cast<unsigned>(i + 1)));
    }
  }
  std::string Source(size_t i) const { return card + "/DCIM/100NIKON/" + names[i]; }
  std::string Copy(size_t i) const { return tmp / ("Pictures/job/" + names[i]); }
  std::string BackupCopy(size_t i) const { return tmp / ("Backup/job/" + names[i]); }

  std::vector<CopyItem> Items() const {
    std::vector<CopyItem> items;
    for (size_t i = 0; i < names.size(); ++i) {
      struct stat info {};
      ::stat(Source(i).c_str(), &info);
      items.push_back(CopyItem{Source(i), names[i], static_cast<uint64_t>(info.st_size),
                               FileTicksOfStat(info)});
    }
    return items;
  }
  SessionPlan Plan(bool backup, bool clear) const {
    ImportChoices choices;
    choices.SourcePath = card;
    choices.DestinationRoot = tmp / "Pictures";
    choices.BackupRoot = tmp / "Backup";
    choices.BackupWanted = backup;
    choices.FolderName = "job";
    choices.DeleteAfterCopy = !clear;
    choices.ClearCard = clear;
    return PlanImportSession(choices, Items(), true);
  }
  // Run, then whatever happens during the wait, then the finish.
  SessionEnd Import(const SessionPlan& plan, const std::function<void()>& duringTheWait) {
    ImportSession session(catalog, journal);
    std::atomic<bool> cancel{false};
    const ImportReport report = session.Run(plan, cancel, {});
    EXPECT_EQ(report.Outcome, ImportOutcome::Success);
    EXPECT_TRUE(report.PostActionsVerified);
    if (duringTheWait) duringTheWait();
    testing::internal::CaptureStderr();
    FinishOptions options;
    options.Cancel = &cancel;
    options.PostActions = [](const PostImportRequest& request) {
      return RunPostImportActions(request, [](const std::string&, const std::string&) {
        return kEjectNotApplicable;
      });
    };
    SessionEnd end = session.Finish(plan, report, options);
    testing::internal::GetCapturedStderr();
    return end;
  }
  std::vector<bool> SourcesLeft() const {
    std::vector<bool> left;
    for (size_t i = 0; i < names.size(); ++i) left.push_back(PathExists(Source(i)));
    return left;
  }
  std::string JobSuccess() const {
    const auto rows = Query(journalPath, "SELECT success FROM import_jobs");
    return rows.empty() ? "<none>" : rows.back();
  }
  std::vector<std::string> Stages() const {
    return Query(journalPath, "SELECT stage FROM import_files ORDER BY source_path");
  }
};

// Each case: what happens while the finish waits, and which sources must then stay.
TEST(ImportSession, ASourceIsDeletedOnlyWhileItsCopiesStandAsVerified) {
  struct Case {
    const char* name;
    bool backup;
    std::function<void(SessionFixture&)> wait;
    std::vector<bool> left;  // per source
  };
  const std::vector<Case> cases = {
      {"nothing happens", true, [](SessionFixture&) {}, {false, false, false, false}},
      {"every copy removed", true,
       [](SessionFixture& f) {
         for (size_t i = 0; i < f.names.size(); ++i) {
           ::unlink(f.Copy(i).c_str());
           ::unlink(f.BackupCopy(i).c_str());
         }
       },
       {true, true, true, true}},
      {"one backup copy removed", true,
       [](SessionFixture& f) { ::unlink(f.BackupCopy(1).c_str()); },
       {false, true, false, false}},
      {"the destination moved away (a drive gone)", false,
       [](SessionFixture& f) {
         ASSERT_EQ(::rename((f.tmp / "Pictures/job").c_str(), (f.tmp / "gone").c_str()), 0);
       },
       {true, true, true, true}},
      {"one copy rewritten in place", false,
       [](SessionFixture& f) { WriteFile(f.Copy(2), std::string(20002, 'x')); },
       {false, false, true, false}},
      {"one source rewritten in place", true,
       [](SessionFixture& f) { WriteFile(f.Source(3), std::string(20003, 'y')); },
       {false, false, false, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SessionFixture f;
    const SessionPlan plan = f.Plan(c.backup, false);
    ASSERT_EQ(plan.Refusal, PlanRefusal::None);
    const SessionEnd end = f.Import(plan, [&] { c.wait(f); });
    EXPECT_EQ(f.SourcesLeft(), c.left);
    const bool allGone = c.left == std::vector<bool>(4, false);
    EXPECT_EQ(end.PostFailed, !allGone);
    EXPECT_EQ(f.JobSuccess(), allGone ? "1" : "0");
    // Stage 5 exactly for the sources that went.
    const auto stages = f.Stages();
    ASSERT_EQ(stages.size(), 4u);
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(stages[i] == "5", !c.left[i]) << i;
  }
}

// A clear deletes this run's proven files and the ones the catalog knows while their recorded
// copy stands; a known file whose recorded copy is gone, and a file never imported, stay.
TEST(ImportSession, AClearDeletesOnlyWhatStillStandsElsewhere) {
  SessionFixture f;
  // Imported before: two more files whose copies the catalog recorded.
  const std::string oldA = f.card + "/DCIM/099NIKON/OLD_A.JPG";
  const std::string oldB = f.card + "/DCIM/099NIKON/OLD_B.JPG";
  const std::string never = f.card + "/DCIM/099NIKON/NEVER.JPG";
  WriteFile(oldA, "old photo a");
  WriteFile(oldB, "old photo b");
  WriteFile(never, "never imported");
  for (const std::string& path : {oldA, oldB}) {
    const std::string copy = f.tmp / ("Pictures/earlier/" + path.substr(path.rfind('/') + 1));
    WriteFile(copy, OstrelTest::ReadFile(path));
    ASSERT_TRUE(f.catalog.RecordImportedFile(ImportedFileRecord{Sha256OfFile(path), "x", 1, 1, copy, 0}));
  }
  ::unlink((f.tmp / "Pictures/earlier/OLD_B.JPG").c_str());
  SessionPlan plan = f.Plan(false, true);
  // Only this run's four files were selected.
  ASSERT_EQ(plan.Job.Items.size(), 4u);
  const SessionEnd end = f.Import(plan, {});
  EXPECT_EQ(f.SourcesLeft(), std::vector<bool>(4, false));
  EXPECT_FALSE(PathExists(oldA));
  EXPECT_TRUE(PathExists(oldB));
  EXPECT_TRUE(PathExists(never));
  EXPECT_TRUE(end.PostFailed);  // two files stay, and the clear says so
  EXPECT_EQ(end.Post.Deletion.Deleted, 5u);
  EXPECT_EQ(end.Post.Deletion.NotDeleted, 2u);
}

// A cancel is told as such in the journal wherever it lands: during the copies, after the last
// file was copied (the run ends Cancelled with every file copied), and during the deletes.
TEST(ImportSession, ACancelIsRecordedAsCancelledWhereverItLands) {
  struct Case {
    const char* name;
    uint64_t cancelAtBytes;  // bytes copied that raise the cancel (in the second file); 0: none
    uint32_t cancelAtDone;   // progress count that raises the cancel; 0: none
    bool cancelInDeletes;    // raised by the first delete
    ImportOutcome outcome;
    uint32_t copied;
  };
  const Case cases[] = {
      {"during the second file", 30000, 0, false, ImportOutcome::Cancelled, 1},
      {"after the last file was copied", 0, 4, false, ImportOutcome::Cancelled, 4},
      {"during the deletes", 0, 0, true, ImportOutcome::Success, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SessionFixture f;
    const SessionPlan plan = f.Plan(false, false);
    ImportSession session(f.catalog, f.journal);
    std::atomic<bool> cancel{false};
    const ImportReport report =
        session.Run(
            plan, cancel,
            [&](uint32_t done, uint32_t, const std::string&) {
              if (done == c.cancelAtDone) cancel = true;
            },
            [&](uint64_t bytes) {
              if (c.cancelAtBytes != 0 && bytes >= c.cancelAtBytes) cancel = true;
            });
    EXPECT_EQ(report.Outcome, c.outcome);
    EXPECT_EQ(report.Copied, c.copied);
    FinishOptions options;
    options.Cancel = &cancel;
    options.PostActions = [&](const PostImportRequest& request) {
      if (c.cancelInDeletes) cancel = true;
      return RunPostImportActions(request, {});
    };
    testing::internal::CaptureStderr();
    const SessionEnd end = session.Finish(plan, report, options);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(end.Result, JobResult::Cancelled);
    EXPECT_FALSE(end.JobSucceeded);
    // Nothing was deleted: the cancel came first, or stopped the deletes before the first file.
    EXPECT_EQ(f.SourcesLeft(), std::vector<bool>(4, true));
    const JournalJobResult job = FindJob(f.journal, report.JobId);
    ASSERT_EQ(job.Status, JournalRead::Ok);
    EXPECT_TRUE(job.Job.Cancelled);
    EXPECT_EQ(job.Job.Success, std::optional<bool>(false));
    EXPECT_EQ(job.Job.Copied, c.copied);
  }
}

// A source that is the destination or the backup, or a backup that overlaps the destination, is
// refused before anything is copied; a destination inside the source is allowed.
TEST(ImportSession, FoldersThatAreEachOtherAreRefusedBeforeAnyCopy) {
  SessionFixture f;
  const std::string link = f.tmp / "card-link";
  ASSERT_EQ(::symlink(f.card.c_str(), link.c_str()), 0);
  struct Case {
    std::string destination;
    std::string backup;  // empty: none
    PlanRefusal refusal;
  };
  const std::vector<Case> cases = {
      {f.card, "", PlanRefusal::SourceIsDestination},
      {link, "", PlanRefusal::SourceIsDestination},
      {f.tmp / "Pictures", f.card, PlanRefusal::SourceIsBackup},
      {f.tmp / "Pictures", f.tmp / "Pictures", PlanRefusal::BackupOverlapsDestination},
      {f.tmp / "Pictures", f.tmp / "Pictures/inner", PlanRefusal::BackupOverlapsDestination},
      {f.card + "/imported", "", PlanRefusal::None},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.destination + " | " + c.backup);
    ImportChoices choices;
    choices.SourcePath = f.card;
    choices.DestinationRoot = c.destination;
    choices.BackupRoot = c.backup;
    choices.BackupWanted = !c.backup.empty();
    EXPECT_EQ(PlanImportSession(choices, f.Items(), true).Refusal, c.refusal);
  }
}

}  // namespace
