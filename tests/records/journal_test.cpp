/*
 * Exercises the import journal, an SQLite database of import jobs and their files, from creation
 * through stage updates and completion to the read calls. The usual path is CreateJob, then
 * UpdateFileStage for single files, then CompleteJob, with FindJob, ListJobs and ForEachJobCopy
 * reading the result. Many checks skip the journal's own read calls and run plain SQL over a
 * second connection, so they see only what was committed. The fixtures open the journal under a
 * temporary data directory, while the open tests build a database or a broken file by hand and
 * pass its path.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdlib>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "records/import_journal.h"
#include "records/journal_stage_writer.h"
#include "records/record_statements.h"
#include "tests/records/query_plan.h"
#include "tests/support/test_support.h"

namespace {

using namespace OstrelImport;
using OstrelTest::TempDir;

// Opens its own connection for each call and returns the first column of every row as text, so a
// query that needs several values must join them with ||. NULL comes back as "<null>" and SQL that
// does not prepare as "<prepare failed>", which makes either show up in a failed comparison
// instead of looking like an empty result.
std::vector<std::string> QueryRows(const std::string& dbPath, const std::string& sql) {
  sqlite3* db = nullptr;
  sqlite3_open(dbPath.c_str(), &db);
  sqlite3_stmt* stmt = nullptr;
  std::vector<std::string> rows;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK) {
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      const auto* text = sqlite3_column_text(stmt, 0);
      rows.emplace_back(text == nullptr ? "<null>" : reinterpret_cast<const char*>(text));
    }
  } else {
    rows.emplace_back("<prepare failed>");
  }
  // If prepare failed, stmt is still null, and sqlite3_finalize does nothing with a null
  // statement. The statement must go before sqlite3_close, which refuses to close a connection
  // that still has one.
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  return rows;
}

// Gives each test its own journal in a fresh directory. Members are destroyed in reverse order, so
// the connection declared after dir is gone before dir itself is.
class JournalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
    // Must match the place OpenJournal derives from XDG_DATA_HOME, which is why the variable is
    // set before the journal is opened. If the two differ, QueryRows reads another database than
    // the one under test.
    dbPath = dir / "data/Halvorn/Ostrel/import-journal.db";
    OpenJournal(journal);
    ASSERT_TRUE(journal.IsOpen());
  }
  // Returns the first row only. "<no row>" keeps a query that matched nothing apart from one that
  // returned NULL.
  std::string Row(const std::string& sql) {
    const auto rows = QueryRows(dbPath, sql);
    return rows.empty() ? "<no row>" : rows.front();
  }
  TempDir dir;
  std::string dbPath;
  DatabaseConnection journal;
  // The paths are in alphabetical order as well as insertion order, so queries sorted by rowid and
  // by source_path both give A, B, C.
  const std::vector<JournalFileRow> files = {
      {"/card/A.NEF", "A.NEF", 10, 100}, {"/card/B.JPG", "B.JPG", 20, 200},
      {"/card/C.MOV", "C.MOV", 30, 300}};
};

TEST_F(JournalTest, CreateJobWritesJobAndFileRowsAtStageZero) {
  const auto id = CreateJob(journal, "/card", "/dest/x", "", files);
  ASSERT_TRUE(id.has_value());
  // An id is a decimal number, a hyphen and exactly 16 lower-case hex digits; regex_match requires
  // the whole string to fit.
  EXPECT_TRUE(std::regex_match(*id, std::regex("[0-9]+-[0-9a-f]{16}"))) << *id;
  // quote() turns NULL into the text NULL and an empty string into ''. Without it one NULL would
  // make the whole joined value NULL, and the empty backup folder could not be told from a missing
  // one.
  EXPECT_EQ(Row("SELECT source_root || '|' || destination_folder || '|' || quote(backup_folder) "
                "|| '|' || quote(completed_at) || '|' || quote(success) FROM import_jobs"),
            "/card|/dest/x|''|NULL|NULL");
  // Sorting by rowid checks that the rows were inserted in the order of the given list.
  EXPECT_EQ(QueryRows(dbPath, "SELECT file_name || ':' || size_bytes || ':' || mtime_utc || ':' "
                              "|| stage || ':' || win32_error FROM import_files ORDER BY rowid"),
            (std::vector<std::string>{"A.NEF:10:100:0:0", "B.JPG:20:200:0:0", "C.MOV:30:300:0:0"}));
  // Reopening leaves existing rows untouched.
  OpenJournal(journal);
  ASSERT_TRUE(journal.IsOpen());
  EXPECT_EQ(Row("SELECT count(*) FROM import_files"), "3");
}

TEST_F(JournalTest, StageOnlyRisesAndEmptyValuesKeepStoredOnes) {
  const auto id = CreateJob(journal, "/card", "/dest", "/backup", files);
  ASSERT_TRUE(id.has_value());
  const std::string hash(64, 'e');
  // The three updates each leave out something stored before: the second passes no destination or
  // hash, the third no paths at all. An empty string means "keep what is there", so the row ends
  // with values from two different calls.
  ASSERT_TRUE(UpdateFileStage(journal, *id, "/card/A.NEF", kStageCopied, "/dest/A.NEF", "", hash));
  ASSERT_TRUE(UpdateFileStage(journal, *id, "/card/A.NEF", kStageBackedUp, "", "/backup/A.NEF", ""));
  ASSERT_TRUE(UpdateFileStage(journal, *id, "/card/A.NEF", kStageVerified, "", "", ""));
  // A column that had been reset to NULL would turn the joined text into NULL, so this one
  // comparison covers the stage, both paths and the hash.
  EXPECT_EQ(Row("SELECT stage || '|' || destination_path || '|' || backup_path || '|' || "
                "content_sha256 FROM import_files WHERE source_path = '/card/A.NEF'"),
            "4|/dest/A.NEF|/backup/A.NEF|" + hash);
  ASSERT_TRUE(UpdateFileStage(journal, *id, "/card/A.NEF", kStageSourceDeleted, "", "", ""));
  EXPECT_EQ(Row("SELECT stage FROM import_files WHERE source_path = '/card/A.NEF'"), "5");
  // Final stages are written unconditionally and never left.
  ASSERT_TRUE(UpdateFileStage(journal, *id, "/card/B.JPG", 3, "", "", ""));
  // Traced for B.JPG: 7 replaces 3, then 6 replaces 7 although it is lower, and 5 is ignored
  // because the row already holds a final stage. The row therefore ends at 6.
  ASSERT_TRUE(UpdateFileStage(journal, *id, "/card/B.JPG", 7, "", "", ""));
  ASSERT_TRUE(UpdateFileStage(journal, *id, "/card/B.JPG", 6, "", "", ""));
  ASSERT_TRUE(UpdateFileStage(journal, *id, "/card/B.JPG", 5, "", "", ""));
  EXPECT_EQ(Row("SELECT stage FROM import_files WHERE source_path = '/card/B.JPG'"), "6");
  // A path not in the job changes nothing and still answers true; bad arguments answer false.
  EXPECT_TRUE(UpdateFileStage(journal, *id, "/card/none", 2, "/x", "", ""));
  EXPECT_EQ(Row("SELECT count(*) FROM import_files WHERE destination_path = '/x'"), "0");
  EXPECT_FALSE(UpdateFileStage(journal, "", "/card/A.NEF", 2, "", "", ""));
  EXPECT_FALSE(UpdateFileStage(journal, *id, "", 2, "", "", ""));
}

// Writes queued to the stage writer all reach the journal, in the order given (the last path
// written wins), by the time the writer is gone.
TEST_F(JournalTest, StageWriterAppliesEveryWriteInOrderBeforeItGoes) {
  const auto id = CreateJob(journal, "/card", "/dest", "", files);
  ASSERT_TRUE(id.has_value());
  {
    // The inner block matters: the writer's destructor has to finish the queue before the rows are
    // read below. The loops queue 40 rounds of 3 files, 120 writes in all.
    JournalStageWriter writer(journal, *id);
    for (int round = 1; round <= 40; ++round) {
      for (const JournalFileRow& file : files) {
        writer.Write(file.SourcePath, round < 40 ? kStageCopied : kStageCataloged,
                     "/dest/" + std::to_string(round) + "/" + file.FileName, "", "");
      }
    }
  }
  // Each path must come from round 40. A lost last write or a swapped order would leave a smaller
  // round number in the path.
  EXPECT_EQ(QueryRows(dbPath, "SELECT stage || '|' || destination_path FROM import_files ORDER BY source_path"),
            (std::vector<std::string>{"2|/dest/40/A.NEF", "2|/dest/40/B.JPG", "2|/dest/40/C.MOV"}));
}

TEST_F(JournalTest, CompleteJobSetsTimeAndSuccess) {
  const auto first = CreateJob(journal, "/card", "/dest", "", files);
  ASSERT_TRUE(first.has_value());
  ASSERT_TRUE(CompleteJob(journal, *first, true));
  // The comparison yields 1 when the job did not end before it began, and NULL if completed_at was
  // not set, which would show as "<null>".
  EXPECT_EQ(Row("SELECT success || '|' || (completed_at >= created_at) FROM import_jobs"), "1|1");
  EXPECT_FALSE(CompleteJob(journal, "", false));
  // A connection that was not opened makes the calls report failure through their return value,
  // false or an empty optional.
  DatabaseConnection absent;
  EXPECT_FALSE(CompleteJob(absent, *first, false));
  EXPECT_FALSE(CreateJob(absent, "/card", "/dest", "", files).has_value());
}

TEST_F(JournalTest, DuplicateSourcePathsGiveNoJournalAtAll) {
  auto twice = files;
  // The fourth entry repeats the source path of the second within one job. CreateJob must then
  // undo the job row and the file rows already inserted, so both tables are empty afterwards.
  twice.push_back(files[1]);
  EXPECT_FALSE(CreateJob(journal, "/card", "/dest", "", twice).has_value());
  EXPECT_EQ(Row("SELECT count(*) FROM import_jobs"), "0");
  EXPECT_EQ(Row("SELECT count(*) FROM import_files"), "0");
  // The connection is left usable.
  EXPECT_TRUE(CreateJob(journal, "/card", "/dest", "", files).has_value());
}

// Four jobs with set start times; the last two start in the same second.
class JournalReadTest : public JournalTest {
 protected:
  // The base SetUp has to run first, since it opens the journal that the jobs go into.
  void SetUp() override {
    JournalTest::SetUp();
    const int64_t starts[] = {100, 300, 200, 300};
    for (const int64_t start : starts) {
      // ids.size() is read before the push below, so the job at ids[n] has the destination folder
      // /dest/n.
      const auto id = CreateJob(journal, "/card", "/dest/" + std::to_string(ids.size()), "", files);
      ASSERT_TRUE(id.has_value());
      ids.push_back(*id);
      // CreateJob takes no start time, so the wanted one is written over the stored value to make
      // the sort order predictable.
      Exec("UPDATE import_jobs SET created_at = " + std::to_string(start) + " WHERE job_id = '" +
           *id + "'");
    }
  }
  void Exec(const std::string& sql) {
    // Runs on the journal's own connection. A failed assertion leaves only this helper; the
    // calling test goes on, marked as failed.
    ASSERT_EQ(sqlite3_exec(journal.Handle(), sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
  }
  static std::vector<std::string> Ids(const JournalJobsResult& list) {
    std::vector<std::string> out;
    for (const JournalJob& job : list.Jobs) out.push_back(job.JobId);
    return out;
  }
  std::vector<std::string> ids;
};

TEST_F(JournalReadTest, JobsNewestFirstAPageAtATime) {
  const auto all = ListJobs(journal, 50);
  ASSERT_EQ(all.Status, JournalRead::Ok);
  // The starts are 100, 300, 200 and 300 for ids 0 to 3. Newest first puts the two at 300 ahead,
  // the later created (3) before the earlier (1), then 200 and 100.
  EXPECT_EQ(Ids(all), (std::vector<std::string>{ids[3], ids[1], ids[2], ids[0]}));
  const auto first = ListJobs(journal, 2);
  EXPECT_EQ(Ids(first), (std::vector<std::string>{ids[3], ids[1]}));
  // The next page starts after the last job shown, also between two jobs of one second.
  EXPECT_EQ(Ids(ListJobs(journal, 2, ids[1])), (std::vector<std::string>{ids[2], ids[0]}));
  // Jobs 3 and 1 share the start 300. A page boundary based on time alone, such as "earlier than
  // 300", would skip job 1 here.
  EXPECT_EQ(Ids(ListJobs(journal, 1, ids[3])), (std::vector<std::string>{ids[1]}));
  EXPECT_TRUE(ListJobs(journal, 5, ids[0]).Jobs.empty());
  // An unknown job to continue from is reported as NotFound, so a caller can tell it from the
  // empty page after the oldest job.
  EXPECT_EQ(ListJobs(journal, 5, "no-such-job").Status, JournalRead::NotFound);
  DatabaseConnection absent;
  EXPECT_EQ(ListJobs(absent, 5).Status, JournalRead::Error);
}

TEST_F(JournalReadTest, AJobsCountsAndCopiesComeFromItsOwnRowsOnly) {
  const std::string hash(64, 'a');
  // Job 1: A copied and backed up then deleted, B copied without a hash (no proof to print),
  // C never copied. Job 2, same source paths: all three copied.
  ASSERT_TRUE(UpdateFileStage(journal, ids[1], "/card/A.NEF", kStageCataloged, "/dest/1/A.NEF",
                              "", hash));
  // The empty destination keeps /dest/1/A.NEF from the call before, which the list of copies
  // further down relies on.
  ASSERT_TRUE(UpdateFileStage(journal, ids[1], "/card/A.NEF", kStageBackedUp, "", "/bak/A.NEF", ""));
  ASSERT_TRUE(UpdateFileStage(journal, ids[1], "/card/A.NEF", kStageSourceDeleted, "", "", ""));
  ASSERT_TRUE(UpdateFileStage(journal, ids[1], "/card/B.JPG", kStageCopied, "/dest/1/B.JPG", "", ""));
  for (const JournalFileRow& file : files) {
    ASSERT_TRUE(UpdateFileStage(journal, ids[2], file.SourcePath, kStageCopied,
                                "/dest/2/" + file.FileName, "", std::string(64, 'b')));
  }
  ASSERT_TRUE(CompleteJob(journal, ids[1], false));

  const auto found = FindJob(journal, ids[1]);
  ASSERT_EQ(found.Status, JournalRead::Ok);
  const JournalJob& job = found.Job;
  EXPECT_EQ(job.DestinationFolder, "/dest/1");
  EXPECT_EQ(job.CreatedAt, 300);
  EXPECT_TRUE(job.CompletedAt.has_value());
  EXPECT_EQ(job.Success, std::optional<bool>(false));
  // All 3 rows of the job count as files, A and B as copied, and only A as backed up and as
  // deleted at the source. Counting by source path without the job would also pick up rows of the
  // other jobs.
  EXPECT_EQ((std::vector<uint64_t>{job.Files, job.Copied, job.BackedUp, job.SourcesDeleted}),
            (std::vector<uint64_t>{3, 2, 1, 1}));
  // NULL in completed_at and success becomes an empty optional, so a running job is distinct from
  // one that failed.
  const auto running = FindJob(journal, ids[0]).Job;
  EXPECT_FALSE(running.CompletedAt.has_value());
  EXPECT_FALSE(running.Success.has_value());
  EXPECT_EQ(FindJob(journal, "no-such-job").Status, JournalRead::NotFound);

  std::vector<std::string> copies;
  ASSERT_TRUE(ForEachJobCopy(journal, ids[1], [&](const JournalCopy& copy) {
    copies.push_back(copy.ContentSha256.substr(0, 1) + " " + copy.DestinationPath);
  }));
  // B is left out because it has no hash. The leading "a" shows that the hash is this job's own
  // and not the "b" stored for the same source path in job 2.
  EXPECT_EQ(copies, (std::vector<std::string>{"a /dest/1/A.NEF"}));
  copies.clear();
  ASSERT_TRUE(ForEachJobCopy(journal, ids[2], [&](const JournalCopy& copy) {
    copies.push_back(copy.DestinationPath);
  }));
  EXPECT_EQ(copies, (std::vector<std::string>{"/dest/2/A.NEF", "/dest/2/B.JPG", "/dest/2/C.MOV"}));
}

// The recursive query makes 1000 jobs, i from 0 to 999. With the 4 from SetUp that is 1004 jobs,
// and each gets 3 more file rows, 3012 in all.
TEST_F(JournalReadTest, EveryLookupOfAJobOrAFileGoesThroughAnIndex) {
  // Many jobs and rows, with statistics, so that a planner would read tables whole if it could.
  Exec("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 999) "
       "INSERT INTO import_jobs (job_id, source_root, destination_folder, backup_folder, "
       "created_at) SELECT 'job-' || i, '/c', '/d', '', i FROM n;"
       "INSERT INTO import_files (job_id, source_path, file_name, size_bytes, mtime_utc, stage) "
       "SELECT j.job_id, '/c/' || k.i, 'F', 1, 1, 3 FROM import_jobs j, (SELECT 1 AS i UNION "
       "SELECT 2 UNION SELECT 3) k;"
       "ANALYZE;");
  const struct {
    const char* name;
    const char* sql;
    const char* index;
    // True only for ListJobs, which has no job or time to search for and so walks the index in
    // order. The other statements have a key to seek by, so a scan there counts as a failure.
    bool limitedScan;
  } statements[] = {
      {"ListJobs", RecordSql::kListJobs, "idx_import_jobs_created_at", true},
      {"ListJobsBefore", RecordSql::kListJobsBefore, "idx_import_jobs_created_at", false},
      {"FindJob", RecordSql::kFindJob, "sqlite_autoindex_import_jobs_1", false},
      {"CompleteJob", RecordSql::kCompleteJob, "sqlite_autoindex_import_jobs_1", false},
      {"CountJobFiles", RecordSql::kCountJobFiles, "sqlite_autoindex_import_files_1", false},
      {"JobCopies", RecordSql::kJobCopies, "sqlite_autoindex_import_files_1", false},
      {"UpdateFileStage", RecordSql::kUpdateFileStage, "sqlite_autoindex_import_files_1", false},
  };
  for (const auto& s : statements) {
    const std::string plan = OstrelTest::QueryPlan(dbPath, s.sql);
    EXPECT_TRUE(OstrelTest::UsesOnlyIndexes(plan, s.limitedScan)) << s.name << ": " << plan;
    // The sqlite_autoindex names are those SQLite gives the index behind a table's first PRIMARY
    // KEY or UNIQUE constraint. Changing these constraints can change the names expected here.
    EXPECT_NE(plan.find(s.index), std::string::npos) << s.name << ": " << plan;
  }
  // A counter-check that the helper can say no: file_name has no index to search by, so the plan
  // must be rejected even with a limited scan allowed.
  EXPECT_FALSE(OstrelTest::UsesOnlyIndexes(
      OstrelTest::QueryPlan(dbPath, "SELECT 1 FROM import_files WHERE file_name = ?1;"), true));
}

TEST(JournalOpenTest, JournalOfAnEarlierBuildGainsTheJobIndexAndKeepsItsRows) {
  TempDir dir;
  const std::string path = dir / "import-journal.db";
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  // This schema has neither the created_at index, nor a cancelled column, nor an import_files
  // table, so opening has to supply what the calls below use.
  ASSERT_EQ(sqlite3_exec(db,
                         "CREATE TABLE import_jobs (  job_id TEXT PRIMARY KEY,  source_root TEXT "
                         "NOT NULL,  destination_folder TEXT NOT NULL,  backup_folder TEXT,  "
                         "created_at INTEGER NOT NULL,  completed_at INTEGER,  success INTEGER);"
                         "INSERT INTO import_jobs VALUES ('1-0', '/c', '/d', '', 5, 6, 1);",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(db);
  DatabaseConnection journal;
  OpenJournalAt(journal, path);
  ASSERT_TRUE(journal.IsOpen());
  // The name filter drops the automatic primary key index, leaving only indexes created by name.
  EXPECT_EQ(QueryRows(path, "SELECT name FROM sqlite_master WHERE type = 'index' AND name "
                            "NOT LIKE 'sqlite_%'"),
            (std::vector<std::string>{"idx_import_jobs_created_at"}));
  const auto list = ListJobs(journal, 10);
  ASSERT_EQ(list.Jobs.size(), 1u);
  EXPECT_EQ(list.Jobs[0].JobId, "1-0");
  EXPECT_EQ(list.Jobs[0].Files, 0u);
  EXPECT_EQ(list.Jobs[0].Success, std::optional<bool>(true));
  // NULL in the added column reads as not cancelled, so the finished job stays a success.
  EXPECT_FALSE(list.Jobs[0].Cancelled);
  // The earlier build's row gained a null mark, not a value it never wrote.
  EXPECT_EQ(QueryRows(path, "SELECT ifnull(cancelled, '<null>') FROM import_jobs"),
            (std::vector<std::string>{"<null>"}));
}

// Each result as this build writes it, and as an earlier build's statements read it back: a
// cancelled job keeps success 0, so an earlier build says "failed" and never "success".
TEST_F(JournalTest, CancelledIsAThirdResultThatEarlierBuildsReadAsFailed) {
  const struct {
    JobResult result;
    const char* stored;  // success|cancelled
    bool success;
    bool cancelled;
  } cases[] = {
      {JobResult::Success, "1|0", true, false},
      {JobResult::Failed, "0|0", false, false},
      {JobResult::Cancelled, "0|1", false, true},
  };
  for (const auto& c : cases) {
    const auto id = CreateJob(journal, "/card", "/dest", "", files);
    ASSERT_TRUE(id.has_value());
    ASSERT_TRUE(CompleteJob(journal, *id, c.result));
    // Reads both columns raw, so the stored pair is checked apart from how FindJob interprets it.
    EXPECT_EQ(Row("SELECT success || '|' || cancelled FROM import_jobs WHERE job_id = '" + *id +
                  "'"),
              c.stored);
    const auto found = FindJob(journal, *id);
    ASSERT_EQ(found.Status, JournalRead::Ok);
    EXPECT_EQ(found.Job.Success, std::optional<bool>(c.success)) << JobResultWord(c.result);
    EXPECT_EQ(found.Job.Cancelled, c.cancelled) << JobResultWord(c.result);
    // An earlier build's own statement still prepares and reads the row.
    EXPECT_EQ(QueryRows(dbPath, std::string("SELECT success FROM import_jobs WHERE job_id = '") +
                                    *id + "'"),
              (std::vector<std::string>{c.success ? "1" : "0"}));
  }
  // Unfinished jobs are never cancelled, whatever the column holds.
  const auto running = CreateJob(journal, "/card", "/dest", "", files);
  ASSERT_TRUE(running.has_value());
  EXPECT_FALSE(FindJob(journal, *running).Job.Cancelled);
}

// An earlier build's journal that cannot gain the column now (another writer holds it past the
// busy timeout) still opens, reads, and completes its jobs: a cancel is then stored as failed.
TEST(JournalOpenTest, EarlierJournalThatCannotGainTheColumnStillOpensAndCompletes) {
  TempDir dir;
  const std::string path = dir / "import-journal.db";
  sqlite3* writer = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &writer), SQLITE_OK);
  // WAL mode lets other connections read while this one holds the write lock taken by BEGIN
  // IMMEDIATE. Both tables and the index already exist, which leaves the cancelled column as the
  // part that opening cannot add.
  ASSERT_EQ(sqlite3_exec(writer,
                         "PRAGMA journal_mode=WAL;"
                         "CREATE TABLE import_jobs (  job_id TEXT PRIMARY KEY,  source_root TEXT "
                         "NOT NULL,  destination_folder TEXT NOT NULL,  backup_folder TEXT,  "
                         "created_at INTEGER NOT NULL,  completed_at INTEGER,  success INTEGER);"
                         "CREATE TABLE import_files (  job_id TEXT NOT NULL,  source_path TEXT "
                         "NOT NULL,  file_name TEXT NOT NULL,  size_bytes INTEGER NOT NULL,  "
                         "mtime_utc INTEGER NOT NULL,  destination_path TEXT,  backup_path "
                         "TEXT,  content_sha256 TEXT,  stage INTEGER NOT NULL,  win32_error "
                         "INTEGER NOT NULL DEFAULT 0,  PRIMARY KEY(job_id, source_path));"
                         "CREATE INDEX idx_import_jobs_created_at ON import_jobs (created_at);"
                         "INSERT INTO import_jobs VALUES ('1-0', '/c', '/d', '', 5, NULL, NULL);"
                         "BEGIN IMMEDIATE;",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  DatabaseConnection journal;
  OpenJournalAt(journal, path);
  ASSERT_TRUE(journal.IsOpen());
  EXPECT_EQ(FindJob(journal, "1-0").Status, JournalRead::Ok);
  // Releases the write lock; CompleteJob below has to write and could not do so while it is held.
  ASSERT_EQ(sqlite3_exec(writer, "COMMIT;", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(writer);
  // The column is still absent, so the cancel can only be stored as success 0. It reads back as a
  // failed job with a completion time and Cancelled false.
  ASSERT_TRUE(CompleteJob(journal, "1-0", JobResult::Cancelled));
  const auto found = FindJob(journal, "1-0");
  ASSERT_EQ(found.Status, JournalRead::Ok);
  EXPECT_EQ(found.Job.Success, std::optional<bool>(false));
  EXPECT_FALSE(found.Job.Cancelled);
  EXPECT_TRUE(found.Job.CompletedAt.has_value());
}

TEST(JournalIdTest, FormatAndProcessIdEntersTheSeed) {
  // Fourteen characters are the 13 digits of the time plus the hyphen; the rest depends on the
  // seed.
  EXPECT_EQ(MakeJobId(1700000000123, 0).substr(0, 14), "1700000000123-");
  // The same time and process id give the same id, so uniqueness between processes that start in
  // the same millisecond rests on the process id, as the next check shows.
  EXPECT_EQ(MakeJobId(1700000000123, 42), MakeJobId(1700000000123, 42));
  EXPECT_NE(MakeJobId(1700000000123, 42), MakeJobId(1700000000123, 43));
  // Standard MT19937-64 initialisation: seed 5489 gives the reference first output.
  EXPECT_EQ(MakeJobId(5489, 0), "5489-c96d191cf6f6aea6");
}

TEST(JournalOpenTest, UnopenableJournalIsAbsent) {
  TempDir dir;
  // A directory at the journal's path cannot be opened as a database file.
  OstrelTest::MakeDirs(dir / "import-journal.db");
  DatabaseConnection journal;
  OpenJournalAt(journal, dir / "import-journal.db");
  EXPECT_FALSE(journal.IsOpen());
  // SQLite does not read a file's header until it first needs the content, so sqlite3_open alone
  // accepts this one. IsOpen() is false only if opening also touches the database and gives up the
  // connection on error.
  OstrelTest::WriteFile(dir / "bad.db", std::string(2048, 'z'));
  OpenJournalAt(journal, dir / "bad.db");
  EXPECT_FALSE(journal.IsOpen());
}

}  // namespace
