#pragma once
// The SQL of every statement the catalog and the journal run after their schema, in one place so
// that tests can show each one's query plan: every statement that finds a file or a job reaches
// it through an index, so its cost does not grow with a lifetime of imports. The texts of the
// statements that earlier builds ran are kept word for word.
namespace OstrelImport::RecordSql {

// ---- Catalog ----------------------------------------------------------------------------------

inline constexpr const char* kLookupBySoftKey =
    "SELECT sk.content_sha256, sk.soft_name, sk.soft_size, sk.soft_mtime_utc, f.original_path, "
    "f.recorded_at FROM imported_soft_keys sk LEFT JOIN imported_files f ON f.content_sha256 = "
    "sk.content_sha256 WHERE sk.soft_name = ?1 AND sk.soft_size = ?2 AND sk.soft_mtime_utc = ?3 "
    "LIMIT 1;";

// One range of the soft-key table's primary key: the same name and size, times from ?3 to ?4.
inline constexpr const char* kLookupSoftKeysNear =
    "SELECT content_sha256, soft_mtime_utc FROM imported_soft_keys WHERE soft_name = ?1 AND "
    "soft_size = ?2 AND soft_mtime_utc BETWEEN ?3 AND ?4 ORDER BY soft_mtime_utc;";

inline constexpr const char* kContainsContent =
    "SELECT 1 FROM imported_files WHERE content_sha256 = ?1 LIMIT 1;";

inline constexpr const char* kRecordOfContent =
    "SELECT original_path, recorded_at FROM imported_files WHERE content_sha256 = ?1 LIMIT 1;";
inline constexpr const char* kRecordedPathOfContent =
    "SELECT original_path FROM imported_files WHERE content_sha256 = ?1 LIMIT 1;";

inline constexpr const char* kRecordContent =
    "INSERT INTO imported_files (content_sha256, soft_name, soft_size, soft_mtime_utc, "
    "original_path, recorded_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6) ON CONFLICT(content_sha256) "
    "DO UPDATE SET original_path = excluded.original_path, recorded_at = "
    "excluded.recorded_at;";

inline constexpr const char* kRecordSoftKey =
    "INSERT INTO imported_soft_keys (soft_name, soft_size, soft_mtime_utc, content_sha256) "
    "VALUES (?1, ?2, ?3, ?4) ON CONFLICT(soft_name, soft_size, soft_mtime_utc) DO UPDATE SET "
    "content_sha256 = excluded.content_sha256;";

// ---- Journal ----------------------------------------------------------------------------------

inline constexpr const char* kCreateJob =
    "INSERT INTO import_jobs (job_id, source_root, destination_folder, backup_folder, "
    "created_at) VALUES (?1, ?2, ?3, ?4, ?5);";

inline constexpr const char* kCreateJobFile =
    "INSERT INTO import_files (job_id, source_path, file_name, size_bytes, mtime_utc, stage, "
    "win32_error) VALUES (?1, ?2, ?3, ?4, ?5, ?6, 0);";

inline constexpr const char* kUpdateFileStage =
    "UPDATE import_files SET stage = CASE   WHEN ?8 = 1 THEN ?1   WHEN stage IN (6, 7) THEN "
    "stage   WHEN ?1 >= stage THEN ?1   ELSE stage END, destination_path = "
    "COALESCE(NULLIF(?2, ''), destination_path), backup_path = COALESCE(NULLIF(?3, ''), "
    "backup_path), content_sha256 = COALESCE(NULLIF(?4, ''), content_sha256), win32_error = ?5 "
    "WHERE job_id = ?6 AND source_path = ?7;";

inline constexpr const char* kCompleteJob =
    "UPDATE import_jobs SET completed_at = ?1, success = ?2 WHERE job_id = ?3;";

// The same with the job's cancelled mark (?4: 1 cancelled, 0 not), on journals that have it.
inline constexpr const char* kCompleteJobWithCancelled =
    "UPDATE import_jobs SET completed_at = ?1, success = ?2, cancelled = ?4 WHERE job_id = ?3;";

// Read beside the job statements above, which stay as earlier builds ran them; fails to prepare
// on a journal that never gained the column (its jobs were then never cancelled as such).
inline constexpr const char* kJobCancelled =
    "SELECT cancelled FROM import_jobs WHERE job_id = ?1;";

// Newest first along idx_import_jobs_created_at (jobs started in one second by insertion order).
inline constexpr const char* kListJobs =
    "SELECT job_id, source_root, destination_folder, backup_folder, created_at, completed_at, "
    "success FROM import_jobs ORDER BY created_at DESC, rowid DESC LIMIT ?1;";

// The page after a given job: ?1 and ?2 are that job's created_at and rowid.
inline constexpr const char* kListJobsBefore =
    "SELECT job_id, source_root, destination_folder, backup_folder, created_at, completed_at, "
    "success FROM import_jobs WHERE (created_at, rowid) < (?1, ?2) ORDER BY created_at DESC, "
    "rowid DESC LIMIT ?3;";

inline constexpr const char* kFindJob =
    "SELECT job_id, source_root, destination_folder, backup_folder, created_at, completed_at, "
    "success, rowid FROM import_jobs WHERE job_id = ?1;";

// Counts over one job's rows only (the leading column of the files' primary key).
inline constexpr const char* kCountJobFiles =
    "SELECT count(*), ifnull(sum(stage >= 1 AND destination_path <> ''), 0), "
    "ifnull(sum(backup_path <> ''), 0), ifnull(sum(stage = 5), 0) FROM import_files WHERE "
    "job_id = ?1;";

// One job's verified copies, in the order of its source paths (the primary key's order).
inline constexpr const char* kJobCopies =
    "SELECT destination_path, content_sha256 FROM import_files WHERE job_id = ?1 AND stage >= 1 "
    "AND destination_path <> '' AND content_sha256 <> '' ORDER BY source_path;";

}  // namespace OstrelImport::RecordSql
