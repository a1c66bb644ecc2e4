/*
 * Stores the progress of import jobs in SQLite, with a row per job and a row per file, and reads
 * it back as jobs with counts. CreateJob writes a job and its files in one transaction and returns
 * the identifier that UpdateFileStage and CompleteJob need; ListJobs, FindJob and ForEachJobCopy
 * read the rows. Nothing here locks, so callers must keep a connection to one thread at a time.
 * Opening returns no result: a failure leaves the connection closed, and the operations then
 * report failure.
 */
#include "records/import_journal.h"

#include <unistd.h>

#include <cinttypes>
#include <atomic>
#include <cstdio>
#include <exception>
#include <random>

#include "platform/hashing.h"
#include "platform/app_data.h"
#include "records/record_statements.h"
#include "records/sqlite_statement.h"

namespace OstrelImport {
namespace {

// The cancelled column is absent from this text, so a new journal gets it from kAddCancelledColumn
// just as an old one does. completed_at and success start as null, which ReadJob takes as a job
// that has not ended.
constexpr const char* kSchemaScript =
    "CREATE TABLE IF NOT EXISTS import_jobs (  job_id TEXT PRIMARY KEY,  source_root TEXT NOT "
    "NULL,  destination_folder TEXT NOT NULL,  backup_folder TEXT,  created_at INTEGER NOT NULL,  "
    "completed_at INTEGER,  success INTEGER);"
    "CREATE TABLE IF NOT EXISTS import_files (  job_id TEXT NOT NULL,  source_path TEXT NOT NULL,  "
    "file_name TEXT NOT NULL,  size_bytes INTEGER NOT NULL,  mtime_utc INTEGER NOT NULL,  "
    "destination_path TEXT,  backup_path TEXT,  content_sha256 TEXT,  stage INTEGER NOT NULL,  "
    "win32_error INTEGER NOT NULL DEFAULT 0,  PRIMARY KEY(job_id, source_path));"
    // Lists jobs newest first without reading every job. Added to journals of earlier builds at
    // their first open here, once; the files' primary key already leads with the job.
    "CREATE INDEX IF NOT EXISTS idx_import_jobs_created_at ON import_jobs (created_at);";

// A nullable column that earlier builds neither read nor write: their statements name their
// columns, so the table stays theirs to read and complete.
constexpr const char* kAddCancelledColumn = "ALTER TABLE import_jobs ADD COLUMN cancelled INTEGER;";

// Preparing is enough for the test: SQLite resolves column names at that point, so a missing
// column fails before any row is read.
bool HasCancelledColumn(DatabaseConnection& connection) {
  SqliteStatement probe(connection.Handle(), "SELECT cancelled FROM import_jobs LIMIT 0;");
  return probe.Prepared();
}

// Keeps the bit pattern: 2^64 - 1 is stored as -1, and casting back restores it.
int64_t AsStored(uint64_t value) { return static_cast<int64_t>(value); }

// Has to run inside the caller's transaction. When a row fails, the rows before it are already
// inserted, and the ROLLBACK in CreateJob is what removes them.
bool InsertFiles(DatabaseConnection& connection, const std::string& jobId,
                 const std::vector<JournalFileRow>& files) {
  SqliteStatement insert(connection.Handle(), RecordSql::kCreateJobFile);
  if (!insert.Prepared()) return false;
  for (const JournalFileRow& row : files) {
    // One prepared statement serves all rows. SQLite refuses new bindings on a statement that has
    // been stepped until it is reset, so this comes before the binds.
    insert.ResetAndClear();
    if (!insert.BindText(1, jobId) || !insert.BindText(2, row.SourcePath) ||
        !insert.BindText(3, row.FileName) || !insert.BindInt64(4, AsStored(row.Size)) ||
        !insert.BindInt64(5, AsStored(row.ModifiedTime)) || !insert.BindInt64(6, kStageListed) ||
        insert.Step() != SQLITE_DONE) {
      return false;
    }
  }
  return true;
}

}  // namespace

// The script runs before the column check, as the column can be added only to a table that exists.
// IF NOT EXISTS leaves an older table unchanged, hence the separate step.
void OpenJournalAt(DatabaseConnection& connection, const std::string& path) {
  connection.Close();
  if (!connection.OpenFile(path)) return;
  if (!connection.ExecuteAsOne(kSchemaScript)) {
    connection.Close();
    return;
  }
  // A journal that cannot take the column now (read-only, or another writer for longer than the
  // busy timeout) stays usable: its jobs complete and read as success or failed.
  if (!HasCancelledColumn(connection)) connection.Execute(kAddCancelledColumn);
}

// An exception while the path is built ends as a closed journal and does not reach the import.
void OpenJournal(DatabaseConnection& connection) {
  try {
    connection.Close();
    OpenJournalAt(connection, JoinPath(AppDataFolder(), kJournalFileName));
  } catch (const std::exception&) {
    connection.Close();
  }
}

// The same arguments give the same identifier, so uniqueness rests on the caller passing a new
// millisecond each time. Milliseconds 1000 and process 24 seed the generator with 1000 XOR 24 =
// 1008. The text has at most 20 + 1 + 16 = 37 characters and fits the buffer.
std::string MakeJobId(int64_t milliseconds, uint64_t processId) {
  std::mt19937_64 generator(static_cast<uint64_t>(milliseconds) ^ processId);
  const uint64_t random = generator();
  char text[64];
  std::snprintf(text, sizeof text, "%lld-%016llx", static_cast<long long>(milliseconds),
                static_cast<unsigned long long>(random));
  return text;
}

std::optional<std::string> CreateJob(DatabaseConnection& connection, const std::string& sourceRoot,
                                     const std::string& destinationFolder,
                                     const std::string& backupFolder,
                                     const std::vector<JournalFileRow>& files) {
  if (!connection.IsOpen()) return std::nullopt;
  // Two jobs of one process in one millisecond would get one identifier: each job takes a
  // millisecond of its own, the next one after the last job's when the clock has not moved on.
  static std::atomic<int64_t> lastMillisecond{0};
  int64_t millisecond = MillisecondTimeNow();
  int64_t last = lastMillisecond.load();
  // If the last job took 5000 and the clock still reads 5000, this one takes 5001; at 5007 it
  // takes 5007. When another thread was faster, the failed exchange loads its value into last and
  // the test runs again. A clock set back is covered too, as counting goes on from last.
  do {
    if (millisecond <= last) millisecond = last + 1;
  } while (!lastMillisecond.compare_exchange_weak(last, millisecond));
  const std::string jobId = MakeJobId(millisecond, static_cast<uint64_t>(::getpid()));
  // Counted in seconds, unlike the identifier, so several jobs can share one value; ListJobs
  // therefore also needs the row id to order them.
  const int64_t createdAt = DatabaseTimeNow();
  if (!connection.Execute("BEGIN IMMEDIATE;")) return std::nullopt;
  bool ok = false;
  {
    SqliteStatement job(connection.Handle(), RecordSql::kCreateJob);
    // An empty backup folder is stored as the empty text, not null.
    ok = job.Prepared() && job.BindText(1, jobId) && job.BindText(2, sourceRoot) &&
         job.BindText(3, destinationFolder) && job.BindText(4, backupFolder) &&
         job.BindInt64(5, createdAt) && job.Step() == SQLITE_DONE;
  }
  // An empty list of files is accepted and gives a job without file rows.
  ok = ok && InsertFiles(connection, jobId, files);
  // The identifier is handed out only after the COMMIT, so whoever holds one has a stored job to
  // update.
  if (ok && connection.Execute("COMMIT;")) return jobId;
  connection.Execute("ROLLBACK;");
  return std::nullopt;
}

// The row is found by job and source path together, so sourcePath must be the text that was given
// to CreateJob. Another spelling changes no row and still returns true.
bool UpdateFileStage(DatabaseConnection& connection, const std::string& jobId,
                     const std::string& sourcePath, int stage,
                     const std::string& destinationPath, const std::string& backupPath,
                     const std::string& contentSha256) {
  if (!connection.IsOpen() || jobId.empty() || sourcePath.empty()) return false;
  SqliteStatement update(connection.Handle(), RecordSql::kUpdateFileStage);
  if (!update.Prepared()) return false;
  // Passed to the statement as a flag of its own, in parameter 8; it is 0 for each stage that
  // JournalStage names.
  const bool finalStage = stage == 6 || stage == 7;
  return update.BindInt64(1, stage) && update.BindText(2, destinationPath) &&
         update.BindText(3, backupPath) && update.BindText(4, contentSha256) &&
         update.BindInt64(5, 0) && update.BindText(6, jobId) && update.BindText(7, sourcePath) &&
         update.BindInt64(8, finalStage ? 1 : 0) && update.Step() == SQLITE_DONE;
}

const char* JobResultWord(JobResult result) {
  switch (result) {
    case JobResult::Success: return "success";
    case JobResult::Failed: return "failed";
    case JobResult::Cancelled: return "cancelled";
  }
  // Reached only by a value outside the enumeration, so the caller gets a printable word and not a
  // null pointer.
  return "failed";
}

bool CompleteJob(DatabaseConnection& connection, const std::string& jobId, JobResult result) {
  if (!connection.IsOpen() || jobId.empty()) return false;
  const int64_t now = DatabaseTimeNow();
  // Cancelled stores 0 just like Failed; the separate cancelled value tells them apart.
  const int64_t success = result == JobResult::Success ? 1 : 0;
  {
    SqliteStatement complete(connection.Handle(), RecordSql::kCompleteJobWithCancelled);
    // Preparing doubles as the test for the column. Once it succeeds, the outcome of this
    // statement is final: a failed step returns false and does not try the statement below.
    if (complete.Prepared()) {
      return complete.BindInt64(1, now) && complete.BindInt64(2, success) &&
             complete.BindText(3, jobId) &&
             complete.BindInt64(4, result == JobResult::Cancelled ? 1 : 0) &&
             complete.Step() == SQLITE_DONE;
    }
  }
  // A journal without the column: the job is at least completed, as failed.
  SqliteStatement complete(connection.Handle(), RecordSql::kCompleteJob);
  return complete.Prepared() && complete.BindInt64(1, now) && complete.BindInt64(2, success) &&
         complete.BindText(3, jobId) && complete.Step() == SQLITE_DONE;
}

// JobResult is a scoped enumeration and does not convert to bool, so a call cannot reach the wrong
// overload. A cancelled job needs the other one.
bool CompleteJob(DatabaseConnection& connection, const std::string& jobId, bool success) {
  return CompleteJob(connection, jobId, success ? JobResult::Success : JobResult::Failed);
}

namespace {

// Columns 0-6 of the job statements, then that job's counts.
bool ReadJob(DatabaseConnection& connection, const SqliteStatement& row, JournalJob& job) {
  job.JobId = row.ColumnText(0);
  job.SourceRoot = row.ColumnText(1);
  job.DestinationFolder = row.ColumnText(2);
  job.BackupFolder = row.ColumnText(3);
  job.CreatedAt = row.ColumnInt64(4);
  job.CompletedAt.reset();
  // Null is tested first because ColumnInt64 alone would give 0, and a running job would look as
  // if it had ended in 1970.
  if (sqlite3_column_type(row.get(), 5) != SQLITE_NULL) job.CompletedAt = row.ColumnInt64(5);
  job.Success.reset();
  if (sqlite3_column_type(row.get(), 6) != SQLITE_NULL) job.Success = row.ColumnInt64(6) != 0;
  job.Cancelled = false;
  // Asked only for a job that ended without success, so running and successful jobs cost no extra
  // query.
  if (job.CompletedAt && job.Success && !*job.Success) {
    SqliteStatement cancelled(connection.Handle(), RecordSql::kJobCancelled);
    // On a journal without the column this cannot be prepared, and the job simply reads as failed.
    if (cancelled.Prepared()) {
      if (!cancelled.BindText(1, job.JobId)) return false;
      const int rc = cancelled.Step();
      if (rc != SQLITE_ROW && rc != SQLITE_DONE) return false;
      // Rows written by earlier builds hold null here, which reads as 0 and so not as cancelled.
      job.Cancelled = rc == SQLITE_ROW && cancelled.ColumnInt64(0) == 1;
    }
  }
  // Failing here leaves job partly filled. ReadJobs drops such a job and FindJob keeps Status at
  // Error, so Job is meaningful only with Ok.
  SqliteStatement counts(connection.Handle(), RecordSql::kCountJobFiles);
  if (!counts.Prepared() || !counts.BindText(1, job.JobId) || counts.Step() != SQLITE_ROW) {
    return false;
  }
  job.Files = static_cast<uint64_t>(counts.ColumnInt64(0));
  job.Copied = static_cast<uint64_t>(counts.ColumnInt64(1));
  job.BackedUp = static_cast<uint64_t>(counts.ColumnInt64(2));
  job.SourcesDeleted = static_cast<uint64_t>(counts.ColumnInt64(3));
  return true;
}

// Expects a query that is already bound. ReadJob runs further statements on the same connection
// between two steps, which SQLite allows; the unfinished outer query keeps its read transaction
// open, so writes from other connections do not slip in between a job and its counts. After an
// Error, jobs still holds those read before it.
JournalRead ReadJobs(DatabaseConnection& connection, SqliteStatement& query,
                     std::vector<JournalJob>& jobs) {
  int rc = SQLITE_ROW;
  while ((rc = query.Step()) == SQLITE_ROW) {
    JournalJob job;
    if (!ReadJob(connection, query, job)) return JournalRead::Error;
    jobs.push_back(std::move(job));
  }
  return rc == SQLITE_DONE ? JournalRead::Ok : JournalRead::Error;
}

}  // namespace

JournalJobsResult ListJobs(DatabaseConnection& connection, uint32_t limit,
                           const std::string& beforeJobId) {
  JournalJobsResult result;
  if (!connection.IsOpen()) return result;
  if (beforeJobId.empty()) {
    SqliteStatement list(connection.Handle(), RecordSql::kListJobs);
    // Being unsigned, limit stays non-negative when widened; SQLite would read a negative LIMIT as
    // no limit.
    if (!list.Prepared() || !list.BindInt64(1, limit)) return result;
    result.Status = ReadJobs(connection, list, result.Jobs);
    return result;
  }
  int64_t createdAt = 0;
  int64_t rowId = 0;
  {
    SqliteStatement find(connection.Handle(), RecordSql::kFindJob);
    if (!find.Prepared() || !find.BindText(1, beforeJobId)) return result;
    const int rc = find.Step();
    if (rc == SQLITE_DONE) {
      result.Status = JournalRead::NotFound;
      return result;
    }
    if (rc != SQLITE_ROW) return result;
    // The place of the job in the order is its start second and then its row id. If A and B
    // started at second 100 with row ids 1 and 2, and C at 105 with 3, the order is C, B, A and
    // the page after B holds A. The second alone could not separate A from B.
    createdAt = find.ColumnInt64(4);
    rowId = find.ColumnInt64(7);
  }
  SqliteStatement list(connection.Handle(), RecordSql::kListJobsBefore);
  if (!list.Prepared() || !list.BindInt64(1, createdAt) || !list.BindInt64(2, rowId) ||
      !list.BindInt64(3, limit)) {
    return result;
  }
  result.Status = ReadJobs(connection, list, result.Jobs);
  return result;
}

JournalJobResult FindJob(DatabaseConnection& connection, const std::string& jobId) {
  JournalJobResult result;
  if (!connection.IsOpen()) return result;
  SqliteStatement find(connection.Handle(), RecordSql::kFindJob);
  if (!find.Prepared() || !find.BindText(1, jobId)) return result;
  // An empty jobId is searched like any other, unlike in ListJobs, where it asks for the first
  // page.
  const int rc = find.Step();
  if (rc == SQLITE_DONE) {
    result.Status = JournalRead::NotFound;
  } else if (rc == SQLITE_ROW && ReadJob(connection, find, result.Job)) {
    result.Status = JournalRead::Ok;
  }
  return result;
}

bool ForEachJobCopy(DatabaseConnection& connection, const std::string& jobId,
                    const std::function<void(const JournalCopy&)>& visit) {
  if (!connection.IsOpen()) return false;
  SqliteStatement copies(connection.Handle(), RecordSql::kJobCopies);
  if (!copies.Prepared() || !copies.BindText(1, jobId)) return false;
  int rc = SQLITE_ROW;
  // One object is reused for all rows, so the reference passed to visit holds its values only
  // during that call; a visitor that needs them later must copy them.
  JournalCopy copy;
  while ((rc = copies.Step()) == SQLITE_ROW) {
    copy.DestinationPath = copies.ColumnText(0);
    copy.ContentSha256 = copies.ColumnText(1);
    visit(copy);
  }
  // A job that is unknown or has no copies also gives true, with no visits.
  return rc == SQLITE_DONE;
}

}  // namespace OstrelImport
