#include "records/import_journal.h"

#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <exception>
#include <random>

#include "platform/hashing.h"
#include "platform/app_data.h"
#include "records/sqlite_statement.h"

namespace OstrelImport {
namespace {

constexpr const char* kSchemaScript =
    "CREATE TABLE IF NOT EXISTS import_jobs (  job_id TEXT PRIMARY KEY,  source_root TEXT NOT "
    "NULL,  destination_folder TEXT NOT NULL,  backup_folder TEXT,  created_at INTEGER NOT NULL,  "
    "completed_at INTEGER,  success INTEGER);"
    "CREATE TABLE IF NOT EXISTS import_files (  job_id TEXT NOT NULL,  source_path TEXT NOT NULL,  "
    "file_name TEXT NOT NULL,  size_bytes INTEGER NOT NULL,  mtime_utc INTEGER NOT NULL,  "
    "destination_path TEXT,  backup_path TEXT,  content_sha256 TEXT,  stage INTEGER NOT NULL,  "
    "win32_error INTEGER NOT NULL DEFAULT 0,  PRIMARY KEY(job_id, source_path));";

int64_t AsStored(uint64_t value) { return static_cast<int64_t>(value); }

bool InsertFiles(DatabaseConnection& connection, const std::string& jobId,
                 const std::vector<JournalFileRow>& files) {
  SqliteStatement insert(connection.Handle(),
                         "INSERT INTO import_files (job_id, source_path, file_name, size_bytes, "
                         "mtime_utc, stage, win32_error) VALUES (?1, ?2, ?3, ?4, ?5, ?6, 0);");
  if (!insert.Prepared()) return false;
  for (const JournalFileRow& row : files) {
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

void OpenJournalAt(DatabaseConnection& connection, const std::string& path) {
  connection.Close();
  if (!connection.OpenFile(path)) return;
  if (!connection.Execute(kSchemaScript)) connection.Close();
}

void OpenJournal(DatabaseConnection& connection) {
  try {
    connection.Close();
    OpenJournalAt(connection, JoinPath(AppDataFolder(), kJournalFileName));
  } catch (const std::exception&) {
    connection.Close();
  }
}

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
  const std::string jobId = MakeJobId(MillisecondTimeNow(), static_cast<uint64_t>(::getpid()));
  const int64_t createdAt = DatabaseTimeNow();
  if (!connection.Execute("BEGIN IMMEDIATE;")) return std::nullopt;
  bool ok = false;
  {
    SqliteStatement job(connection.Handle(),
                        "INSERT INTO import_jobs (job_id, source_root, destination_folder, "
                        "backup_folder, created_at) VALUES (?1, ?2, ?3, ?4, ?5);");
    // An empty backup folder is stored as the empty text, not null.
    ok = job.Prepared() && job.BindText(1, jobId) && job.BindText(2, sourceRoot) &&
         job.BindText(3, destinationFolder) && job.BindText(4, backupFolder) &&
         job.BindInt64(5, createdAt) && job.Step() == SQLITE_DONE;
  }
  ok = ok && InsertFiles(connection, jobId, files);
  if (ok && connection.Execute("COMMIT;")) return jobId;
  connection.Execute("ROLLBACK;");
  return std::nullopt;
}

bool UpdateFileStage(DatabaseConnection& connection, const std::string& jobId,
                     const std::string& sourcePath, int stage,
                     const std::string& destinationPath, const std::string& backupPath,
                     const std::string& contentSha256) {
  if (!connection.IsOpen() || jobId.empty() || sourcePath.empty()) return false;
  SqliteStatement update(
      connection.Handle(),
      "UPDATE import_files SET stage = CASE   WHEN ?8 = 1 THEN ?1   WHEN stage IN (6, 7) THEN "
      "stage   WHEN ?1 >= stage THEN ?1   ELSE stage END, destination_path = "
      "COALESCE(NULLIF(?2, ''), destination_path), backup_path = COALESCE(NULLIF(?3, ''), "
      "backup_path), content_sha256 = COALESCE(NULLIF(?4, ''), content_sha256), win32_error = ?5 "
      "WHERE job_id = ?6 AND source_path = ?7;");
  if (!update.Prepared()) return false;
  const bool finalStage = stage == 6 || stage == 7;
  return update.BindInt64(1, stage) && update.BindText(2, destinationPath) &&
         update.BindText(3, backupPath) && update.BindText(4, contentSha256) &&
         update.BindInt64(5, 0) && update.BindText(6, jobId) && update.BindText(7, sourcePath) &&
         update.BindInt64(8, finalStage ? 1 : 0) && update.Step() == SQLITE_DONE;
}

bool CompleteJob(DatabaseConnection& connection, const std::string& jobId, bool success) {
  if (!connection.IsOpen() || jobId.empty()) return false;
  SqliteStatement complete(
      connection.Handle(),
      "UPDATE import_jobs SET completed_at = ?1, success = ?2 WHERE job_id = ?3;");
  return complete.Prepared() && complete.BindInt64(1, DatabaseTimeNow()) &&
         complete.BindInt64(2, success ? 1 : 0) && complete.BindText(3, jobId) &&
         complete.Step() == SQLITE_DONE;
}

}  // namespace OstrelImport
