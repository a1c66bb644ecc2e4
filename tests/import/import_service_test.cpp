/*
 * Runs whole imports on real files in a temporary folder against real SQLite databases, then
 * checks the returned report, the files on disk and the stored rows against each other. A test
 * writes source files, describes them as copy items, wraps these in a job and hands it to the
 * import service; the databases are read back over separate read-only connections. Catalog,
 * journal and cancel flag live in the fixture, so a second run within one test meets what the
 * first left behind. Backup and post-import settings have to be put on the job between building
 * and running it.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/hashing.h"
#include "import/import_service.h"
#include "records/import_catalog.h"
#include "records/import_journal.h"
#include "tests/support/test_support.h"

namespace {

using namespace OstrelImport;
using OstrelPhotos::CopyItem;
using OstrelPhotos::CopyStatus;
using OstrelTest::ListNames;
using OstrelTest::PathExists;
using OstrelTest::ReadFile;
using OstrelTest::TempDir;
using OstrelTest::WriteFile;

// Returns the first column of each row as text, so a check on several columns has to join them in
// the SQL. A statement that can't be prepared yields the row "<prepare failed>" and a null yields
// "<null>", so neither can pass for an empty result. The read-only flag also keeps a wrong path
// from creating a new database.
std::vector<std::string> Query(const std::string& dbPath, const std::string& sql) {
  sqlite3* db = nullptr;
  sqlite3_open_v2(dbPath.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_stmt* stmt = nullptr;
  std::vector<std::string> rows;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
    rows.emplace_back("<prepare failed>");
  }
  while (stmt != nullptr && sqlite3_step(stmt) == SQLITE_ROW) {
    const auto* text = sqlite3_column_text(stmt, 0);
    rows.emplace_back(text == nullptr ? "<null>" : reinterpret_cast<const char*>(text));
  }
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  return rows;
}

// googletest builds a new fixture for each test, so folders, databases and the cancel flag start
// fresh every time and tests cannot affect one another through them.
class ImportServiceTest : public ::testing::Test {
 protected:
  // Only the parents dest and backup are made here. The run creates the last folder level itself,
  // so tests name a subfolder such as dest/x that does not exist yet.
  void SetUp() override {
    catalogPath = dir / "data/import-catalog.db";
    journalPath = dir / "data/import-journal.db";
    OstrelTest::MakeDirs(dir / "data");
    OstrelTest::MakeDirs(dir / "dest");
    OstrelTest::MakeDirs(dir / "backup");
    ASSERT_TRUE(catalog.OpenAt(catalogPath));
    OpenJournalAt(journal, journalPath);
    // A failed assertion in SetUp keeps the test body from running, so a journal that did not open
    // is reported here and not as odd row counts later.
    ASSERT_TRUE(journal.IsOpen());
  }

  // A card file and the item a scan would have produced for it.
  CopyItem AddCardFile(const std::string& relative, const std::string& bytes) {
    const std::string path = dir / ("card/" + relative);
    WriteFile(path, bytes);
    return ItemFor(path);
  }
  // Size and time are frozen at the moment of this call. A test that alters or removes the file
  // afterwards therefore hands the import an outdated item, which is how changed and missing
  // sources are staged. For card/DCIM/IMG_1000.JPG the file name is what follows the last slash,
  // IMG_1000.JPG.
  static CopyItem ItemFor(const std::string& path) {
    struct stat info {};
    ::stat(path.c_str(), &info);
    return CopyItem{path, path.substr(path.rfind('/') + 1), static_cast<uint64_t>(info.st_size),
                    FileTicksOfStat(info)};
  }
  // The seed i + 1 gives the files differing contents, which matters because the catalog keeps one
  // row per content. Calling this again writes the same names anew, so a later round starts from
  // fresh sources and items.
  std::vector<CopyItem> AddCardFiles(int count, size_t size = 1000) {
    std::vector<CopyItem> items;
    for (int i = 0; i < count; ++i) {
      items.push_back(AddCardFile("DCIM/IMG_" + std::to_string(1000 + i) + ".JPG",
                                  OstrelTest::RandomBytes(size, static_cast<unsigned>(i + 1))));
    }
    return items;
  }
  // CatalogAvailable follows the fixture's own catalog. A test that passes another catalog to the
  // service must set the flag itself.
  ImportJob JobFor(std::vector<CopyItem> items, const std::string& destination) {
    ImportJob job;
    job.SourceRoot = dir / "card";
    job.DestinationFolder = destination;
    job.Items = std::move(items);
    job.CatalogAvailable = catalog.IsOpen();
    return job;
  }
  // The service is new on each call, but it works on the fixture's catalog, journal and cancel
  // flag. A flag once set stays set for later runs in the same test.
  ImportReport Run(const ImportJob& job, const ProgressCallback& progress = {}) {
    ImportService service(catalog, journal);
    return service.Run(job, cancel, progress);
  }
  std::vector<std::string> Journal(const std::string& sql) { return Query(journalPath, sql); }
  std::vector<std::string> Catalog(const std::string& sql) { return Query(catalogPath, sql); }

  // Declared first and so destroyed last: the catalog and journal below are destroyed before the
  // folder object that holds their files.
  TempDir dir;
  std::string catalogPath;
  std::string journalPath;
  ImportCatalog catalog;
  DatabaseConnection journal;
  std::atomic<bool> cancel{false};
};

TEST_F(ImportServiceTest, BackedUpImportCopiesRecordsAndJournalsEveryFile) {
  // Three files with two copies each give the total of 6 that the progress calls below count up
  // to.
  auto job = JobFor(AddCardFiles(3), dir / "dest/2026-12-14");
  job.MakeBackup = true;
  job.BackupFolder = dir / "backup/2026-12-14";
  std::vector<std::string> calls;
  const auto report = Run(job, [&](uint32_t done, uint32_t total, const std::string& name) {
    calls.push_back(std::to_string(done) + "/" + std::to_string(total) + " " + name);
  });
  EXPECT_EQ(report.Outcome, ImportOutcome::Success);
  // Each file is read once for both copies, so each counts twice as its two copies settle.
  EXPECT_EQ(calls, (std::vector<std::string>{"1/6 IMG_1000.JPG", "2/6 IMG_1000.JPG",
                                             "3/6 IMG_1001.JPG", "4/6 IMG_1001.JPG",
                                             "5/6 IMG_1002.JPG", "6/6 IMG_1002.JPG"}));
  EXPECT_EQ(report.Copied, 3u);
  EXPECT_EQ(report.Backup.Copied, 3u);
  EXPECT_EQ(report.CatalogRecordFailures, 0u);
  EXPECT_TRUE(report.PostActionsVerified);
  EXPECT_FALSE(report.JournalClosed);  // a successful job is completed by the caller
  // This has to be an ASSERT: the loop below indexes Proven up to 2 and would read past the end if
  // fewer entries came back.
  ASSERT_EQ(report.Proven.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    const std::string source = ReadFile(job.Items[i].SourcePath);
    EXPECT_EQ(report.Proven[i].Main.Path, job.DestinationFolder + "/" + job.Items[i].FileName);
    EXPECT_EQ(ReadFile(report.Proven[i].Main.Path), source);
    EXPECT_EQ(ReadFile(report.Proven[i].Backup.Path), source);
    EXPECT_EQ(report.Proven[i].ContentSha256, Sha256OfFile(job.Items[i].SourcePath));
    EXPECT_EQ(report.Results[i].Status, CopyStatus::Copied);
  }
  // Catalog: each content once, soft keys as scanned, path of the destination copy.
  EXPECT_EQ(Catalog("SELECT soft_name || '|' || original_path FROM imported_files ORDER BY 1"),
            (std::vector<std::string>{"IMG_1000.JPG|" + report.Proven[0].Main.Path,
                                      "IMG_1001.JPG|" + report.Proven[1].Main.Path,
                                      "IMG_1002.JPG|" + report.Proven[2].Main.Path}));
  // Journal: copied, recorded, then backed up (4), with both paths and the hash; job still open.
  EXPECT_EQ(Journal("SELECT DISTINCT stage FROM import_files"), std::vector<std::string>{"4"});
  // A SHA-256 written as hexadecimal text has 64 characters, so the length check tells a full hash
  // from an empty or shortened one.
  EXPECT_EQ(Journal("SELECT count(*) FROM import_files WHERE destination_path LIKE '%/dest/%' AND "
                    "backup_path LIKE '%/backup/%' AND length(content_sha256) = 64"),
            std::vector<std::string>{"3"});
  // quote() turns a null completed_at into the text NULL. Joined directly, the null would make the
  // whole expression null and hide the other two values.
  EXPECT_EQ(Journal("SELECT job_id || '|' || quote(completed_at) || '|' || backup_folder FROM "
                    "import_jobs"),
            std::vector<std::string>{report.JobId + "|NULL|" + job.BackupFolder});

  // The same import again finds every file already present and copies nothing.
  const auto again = Run(job);
  EXPECT_EQ(again.Outcome, ImportOutcome::Success);
  // Copied also counts files found already present, so it is 3 again; only the status of each
  // result shows that nothing was written.
  EXPECT_EQ(again.Copied, 3u);
  for (const auto& result : again.Results) EXPECT_EQ(result.Status, CopyStatus::AlreadyPresent);
  EXPECT_EQ(ListNames(job.DestinationFolder),
            (std::vector<std::string>{"IMG_1000.JPG", "IMG_1001.JPG", "IMG_1002.JPG"}));
}

// A refused job must leave no trace: no destination folder and no journal row.
TEST_F(ImportServiceTest, EarlyRefusalsTouchNothing) {
  auto items = AddCardFiles(2);
  auto needsCatalog = JobFor(items, dir / "dest/new");
  needsCatalog.ExcludeAlreadyImported = true;
  // The fixture's catalog is in fact open. The flag on the job alone is enough to bring the
  // refusal when already imported files are to be left out.
  needsCatalog.CatalogAvailable = false;
  EXPECT_EQ(Run(needsCatalog).Outcome, ImportOutcome::CatalogRequired);
  EXPECT_FALSE(PathExists(dir / "dest/new"));

  // One job has no items and the other no destination. Both end with errors, yet all counters stay
  // at zero because no file was attempted.
  for (const auto& job : {JobFor({}, dir / "dest/new"), JobFor(items, "")}) {
    const auto report = Run(job);
    EXPECT_EQ(report.Outcome, ImportOutcome::CompletedWithErrors);
    EXPECT_EQ(report.Copied + report.Failed + report.Skipped, 0u);
    EXPECT_TRUE(report.JobId.empty());
  }
  EXPECT_FALSE(PathExists(dir / "dest/new"));
  EXPECT_EQ(Journal("SELECT count(*) FROM import_jobs"), std::vector<std::string>{"0"});
}

TEST_F(ImportServiceTest, UncreatableFoldersEndFolderCreateFailed) {
  const auto items = AddCardFiles(3);
  // The destination's parent does not exist (only one level is created), or a file has its name.
  WriteFile(dir / "dest/taken", "not a folder");
  for (const std::string& destination : {dir / "dest/missing/sub", dir / "dest/taken"}) {
    const auto report = Run(JobFor(items, destination));
    EXPECT_EQ(report.Outcome, ImportOutcome::FolderCreateFailed) << destination;
    EXPECT_TRUE(report.DestinationCreateFailed);
    // All three items count as failed although none was tried, so the totals still add up to the
    // size of the job.
    EXPECT_EQ(report.Failed, 3u);
    EXPECT_EQ(report.Copied, 0u);
    EXPECT_TRUE(report.JobId.empty());
  }
  // The report carries no job id, but each of the two attempts still leaves a journal row that is
  // closed as unsuccessful.
  EXPECT_EQ(Journal("SELECT count(*) FROM import_jobs WHERE completed_at IS NOT NULL AND success = 0"),
            std::vector<std::string>{"2"});

  auto job = JobFor(items, dir / "dest/ok");
  job.MakeBackup = true;
  // Here the main destination is fine and only the backup's parent is missing, so the failure
  // shows up in the backup counters while Copied keeps its 3.
  job.BackupFolder = dir / "backup/missing/sub";
  const auto report = Run(job);
  EXPECT_EQ(report.Outcome, ImportOutcome::FolderCreateFailed);
  EXPECT_TRUE(report.BackupCreateFailed);
  EXPECT_EQ(report.Backup.Failed, 3u);
  EXPECT_EQ(report.Copied, 3u);  // the main copies stand
  EXPECT_TRUE(report.JournalClosed);
}

TEST_F(ImportServiceTest, MissingSourceFailsAndPreventsTheBackup) {
  // The items are taken before the unlink that follows, so the job still lists a file that is
  // gone.
  auto items = AddCardFiles(3);
  ::unlink(items[1].SourcePath.c_str());
  auto job = JobFor(items, dir / "dest/x");
  job.MakeBackup = true;
  job.BackupFolder = dir / "backup/x";
  const auto report = Run(job);
  EXPECT_EQ(report.Outcome, ImportOutcome::CompletedWithErrors);
  EXPECT_EQ(report.Copied, 2u);
  EXPECT_EQ(report.Failed, 1u);
  EXPECT_EQ(report.Results[1].Status, CopyStatus::Failed);
  // 2 is the Windows code for a file that was not found; results carry Windows error numbers on
  // this platform too.
  EXPECT_EQ(report.Results[1].Win32Error, 2u);
  // One failed main copy holds back the entire backup, including the two files that did copy: no
  // counters, no results and no folder.
  EXPECT_EQ(report.Backup.Copied + report.Backup.Failed + report.Backup.Skipped, 0u);
  EXPECT_TRUE(report.Backup.Results.empty());
  EXPECT_FALSE(PathExists(dir / "backup/x"));
  EXPECT_TRUE(report.JournalClosed);
  // Rows keep the order of the items. The outer two were copied and recorded, stage 2, while the
  // missing one never left stage 0.
  EXPECT_EQ(Journal("SELECT stage FROM import_files ORDER BY rowid"),
            (std::vector<std::string>{"2", "0", "2"}));
}

TEST_F(ImportServiceTest, CancelDuringTheThirdOfTenFilesKeepsTheFirstTwo) {
  std::vector<CopyItem> items = AddCardFiles(10);
  // File 3 is several chunks long, and the cancel is raised from the run's own byte count once
  // its first bytes move: files 1 and 2 are then wholly copied, whatever the pipeline staged.
  items[2] = AddCardFile("DCIM/IMG_1002.JPG", OstrelTest::RandomBytes(4u << 20, 99));
  const auto job = JobFor(items, dir / "dest/x");
  // With 1000 bytes each this is 2000. The comparison below is strict, so the flag is raised only
  // when bytes of the third file have been counted, and its 4 MiB leave plenty still to copy.
  const uint64_t firstTwo = items[0].Size + items[1].Size;
  ImportService service(catalog, journal);
  const auto report = service.Run(job, cancel, {}, [&](uint64_t copied) {
    if (copied > firstTwo) cancel = true;
  });
  EXPECT_EQ(report.Outcome, ImportOutcome::Cancelled);
  EXPECT_EQ(report.Copied, 2u);
  // The eight are the third file, broken off midway, and the seven after it. An interrupted file
  // counts as skipped with error 0, not as failed.
  EXPECT_EQ(report.Skipped, 8u);
  for (size_t i = 2; i < 10; ++i) {
    EXPECT_EQ(report.Results[i].Status, CopyStatus::Skipped);
    EXPECT_EQ(report.Results[i].Win32Error, 0u);
  }
  EXPECT_EQ(ListNames(job.DestinationFolder),
            (std::vector<std::string>{"IMG_1000.JPG", "IMG_1001.JPG"}));  // no partial file 3
  EXPECT_TRUE(report.JournalClosed);
  EXPECT_EQ(Journal("SELECT success || '|' || (completed_at > 0) FROM import_jobs"),
            std::vector<std::string>{"0|1"});
  // Records made before the cancel are kept, in step with the two copies that stay on disk.
  EXPECT_EQ(Catalog("SELECT count(*) FROM imported_files"), std::vector<std::string>{"2"});
}

TEST_F(ImportServiceTest, PostImportVerificationRereadsEveryCopyAndTheSources) {
  auto job = JobFor(AddCardFiles(3), dir / "dest/x");
  job.MakeBackup = true;
  job.BackupFolder = dir / "backup/x";
  // Both flags are set so that the run does its verification pass before anything may be deleted.
  job.DeleteCopiedSources = job.AnyPostAction = true;
  const auto verified = Run(job);
  EXPECT_EQ(verified.Outcome, ImportOutcome::Success);
  EXPECT_TRUE(verified.PostActionsVerified);
  EXPECT_EQ(Journal("SELECT DISTINCT stage FROM import_files WHERE job_id = '" + verified.JobId + "'"),
            std::vector<std::string>{"4"});  // 3 was written after 4 and did not lower it

  // Each way the sources or copies can change after the copy pass makes verification fail.
  struct Case {
    const char* what;
    std::function<void(const ImportJob&)> change;
  } cases[] = {
      {"source touched", [](const ImportJob& j) { OstrelTest::SetMtime(j.Items[0].SourcePath, 1234); }},
      {"copy corrupted", [](const ImportJob& j) {
         const std::string copy = j.DestinationFolder + "/" + j.Items[1].FileName;
         std::string bytes = ReadFile(copy);
         // Flipping one bit leaves the length unchanged, so comparing sizes would not notice it;
         // the content has to be read again.
         bytes[10] ^= 1;
         WriteFile(copy, bytes);
       }},
      {"backup removed", [](const ImportJob& j) {
         ::unlink((j.BackupFolder + "/" + j.Items[2].FileName).c_str());
       }},
  };
  int round = 0;
  for (const auto& c : cases) {
    // Each round has its own destination and backup and rewrites the sources, so damage from one
    // case cannot cause the failure expected in the next.
    auto changed = JobFor(AddCardFiles(3), dir / ("dest/v" + std::to_string(round)));
    changed.MakeBackup = true;
    // The counter moves on here, after its last use in the round, so dest/v0 pairs with backup/v0
    // and the next round uses v1 for both.
    changed.BackupFolder = dir / ("backup/v" + std::to_string(round++));
    changed.DeleteCopiedSources = changed.AnyPostAction = true;
    // The last file's backup progress comes after every copy is made and before verification.
    const auto report = Run(changed, [&](uint32_t done, uint32_t total, const std::string&) {
      // True once per run, at 6 of 6. An earlier change could hit a file that is still to be
      // copied and would test the copy pass instead.
      if (done == total) c.change(changed);
    });
    EXPECT_EQ(report.Outcome, ImportOutcome::VerificationFailed) << c.what;
    EXPECT_FALSE(report.PostActionsVerified) << c.what;
    EXPECT_TRUE(report.JournalClosed) << c.what;
  }
}

TEST_F(ImportServiceTest, WithoutAUsableCatalogCopiesStandAndRecordFailuresAreCounted) {
  const auto items = AddCardFiles(3);
  struct Case {
    const char* what;
    std::function<void(const std::string& dbPath)> spoil;
  } cases[] = {
      {"folder in its place", [](const std::string& p) { OstrelTest::MakeDirs(p); }},
      {"corrupt file", [](const std::string& p) { WriteFile(p, std::string(4096, '#')); }},
  };
  int round = 0;
  for (const auto& c : cases) {
    const std::string dbPath = dir / ("bad" + std::to_string(round) + "/import-catalog.db");
    OstrelTest::MakeDirs(dir / ("bad" + std::to_string(round)));
    c.spoil(dbPath);
    ImportCatalog spoiled;
    EXPECT_FALSE(spoiled.OpenAt(dbPath)) << c.what;
    ImportService service(spoiled, journal);
    auto job = JobFor(items, dir / ("dest/c" + std::to_string(round++)));
    // JobFor looked at the fixture's catalog, which is open, so the flag has to be cleared by hand
    // to match the spoiled one.
    job.CatalogAvailable = false;
    const auto report = service.Run(job, cancel, {});
    EXPECT_EQ(report.Outcome, ImportOutcome::Success) << c.what;
    EXPECT_EQ(report.Copied, 3u);
    // A copy that can't be recorded still counts as copied. The lost records appear only in this
    // counter, and the outcome stays Success.
    EXPECT_EQ(report.CatalogRecordFailures, 3u);
    // Stage 1 means copied but not recorded. The filter on the job id is needed because both
    // rounds write to the same journal.
    EXPECT_EQ(Journal("SELECT DISTINCT stage FROM import_files WHERE job_id = '" + report.JobId + "'"),
              std::vector<std::string>{"1"});
    job.ExcludeAlreadyImported = true;
    EXPECT_EQ(service.Run(job, cancel, {}).Outcome, ImportOutcome::CatalogRequired);
  }
  // A read-only data folder: as an unprivileged user the catalog cannot be created there.
  OstrelTest::MakeDirs(dir / "ro");
  ::chmod((dir / "ro").c_str(), 0555);
  ::chmod((dir / "card").c_str(), 0777);
  const std::string destination = dir / "dest/ro";
  ::chmod((dir / "dest").c_str(), 0777);
  const std::string roPath = dir / "ro/import-catalog.db";
  // The callable's result tells the failures apart: 10 if the catalog opened after all, 11 if the
  // report was wrong, 0 if all is well.
  EXPECT_EQ(OstrelTest::RunAsNobody([&] {
              ImportCatalog none;
              // Never opened, so this run also shows that an import succeeds with neither catalog
              // nor journal.
              DatabaseConnection noJournal;
              std::atomic<bool> flag{false};
              if (none.OpenAt(roPath)) return 10;
              ImportService service(none, noJournal);
              auto job = JobFor(items, destination);
              const auto report = service.Run(job, flag, {});
              return report.Outcome == ImportOutcome::Success && report.Copied == 3 &&
                             report.CatalogRecordFailures == 3
                         ? 0
                         : 11;
            }),
            0);
}

TEST_F(ImportServiceTest, CatalogLockedByAnotherProcessFailsEachRecordAtOnce) {
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(catalogPath.c_str(), &other), SQLITE_OK);
  // BEGIN IMMEDIATE takes SQLite's write lock at once, without a write of its own. The catalog
  // opened in SetUp can then no longer insert until the rollback below.
  ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE;", nullptr, nullptr, nullptr), SQLITE_OK);
  const auto started = std::chrono::steady_clock::now();
  const auto report = Run(JobFor(AddCardFiles(2), dir / "dest/x"));
  sqlite3_exec(other, "ROLLBACK;", nullptr, nullptr, nullptr);
  sqlite3_close(other);
  EXPECT_EQ(report.Outcome, ImportOutcome::Success);
  EXPECT_EQ(report.CatalogRecordFailures, 2u);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));  // no waiting
  EXPECT_EQ(Catalog("SELECT count(*) FROM imported_files"), std::vector<std::string>{"0"});
}

TEST_F(ImportServiceTest, ItemsSharingASourcePathGetNoJournalButAreImported) {
  auto items = AddCardFiles(2);
  // The third item repeats the first, path included, so the source path no longer identifies a
  // single item in the job.
  items.push_back(items[0]);
  const auto report = Run(JobFor(items, dir / "dest/x"));
  EXPECT_EQ(report.Outcome, ImportOutcome::Success);
  EXPECT_TRUE(report.JobId.empty());
  EXPECT_EQ(report.Copied, 3u);
  // The repeat finds the first item's copy under its name with the same content. It therefore
  // counts as copied, makes no second file and adds no catalog row: 3 copied, 2 recorded.
  EXPECT_EQ(report.Results[2].Status, CopyStatus::AlreadyPresent);
  EXPECT_EQ(Journal("SELECT count(*) FROM import_jobs"), std::vector<std::string>{"0"});
  EXPECT_EQ(Catalog("SELECT count(*) FROM imported_files"), std::vector<std::string>{"2"});
}

TEST_F(ImportServiceTest, AnExceptionEndsTheRunWithErrorsAndClosesTheJob) {
  const auto report = Run(JobFor(AddCardFiles(3), dir / "dest/x"),
                          [](uint32_t done, uint32_t, const std::string&) {
                            // Without a backup the total is 3, so this throws once the second file
                            // has settled. That file is already among the proven ones, hence the 2
                            // below, and Run returns a report instead of passing the exception on.
                            if (done == 2) throw std::runtime_error("progress sink failed");
                          });
  EXPECT_EQ(report.Outcome, ImportOutcome::CompletedWithErrors);
  EXPECT_FALSE(report.PostActionsVerified);
  EXPECT_EQ(report.Proven.size(), 2u);  // what was filled so far is kept
  EXPECT_TRUE(report.JournalClosed);
  EXPECT_EQ(Journal("SELECT success FROM import_jobs"), std::vector<std::string>{"0"});
}

}  // namespace
