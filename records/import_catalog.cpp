#include "records/import_catalog.h"

#include <cstdio>
#include <exception>

#include "platform/hashing.h"
#include "platform/app_data.h"
#include "records/sqlite_statement.h"

namespace OstrelImport {
namespace {

constexpr const char* kSchemaScript =
    "CREATE TABLE IF NOT EXISTS schema_version (  id INTEGER PRIMARY KEY CHECK (id = 1),  "
    "version INTEGER NOT NULL);"
    "CREATE TABLE IF NOT EXISTS imported_files (  content_sha256 TEXT PRIMARY KEY NOT NULL,  "
    "soft_name TEXT NOT NULL,  soft_size INTEGER NOT NULL,  soft_mtime_utc INTEGER NOT NULL,  "
    "original_path TEXT,  recorded_at INTEGER NOT NULL);"
    "CREATE INDEX IF NOT EXISTS idx_imported_soft_key ON imported_files (soft_name, soft_size, "
    "soft_mtime_utc);"
    "CREATE TABLE IF NOT EXISTS imported_soft_keys (  soft_name TEXT NOT NULL,  soft_size INTEGER "
    "NOT NULL,  soft_mtime_utc INTEGER NOT NULL,  content_sha256 TEXT NOT NULL,  PRIMARY KEY "
    "(soft_name, soft_size, soft_mtime_utc));"
    "INSERT OR IGNORE INTO imported_soft_keys (soft_name, soft_size, soft_mtime_utc, "
    "content_sha256) SELECT soft_name, soft_size, soft_mtime_utc, content_sha256 FROM "
    "imported_files;";

constexpr int kSchemaVersion = 1;

// Unsigned 64-bit values are stored as signed integers with the same bit pattern.
int64_t AsStored(uint64_t value) { return static_cast<int64_t>(value); }

bool PrepareSchema(DatabaseConnection& connection) {
  if (!connection.Execute(kSchemaScript)) return false;
  {
    SqliteStatement read(connection.Handle(), "SELECT version FROM schema_version WHERE id = 1;");
    if (read.Prepared() && read.Step() == SQLITE_ROW && read.ColumnInt64(0) > 0) return true;
  }
  // A newer version found in the file is accepted as it is; only a missing one is written.
  char sql[128];
  std::snprintf(sql, sizeof sql,
                "INSERT INTO schema_version (id, version) VALUES (1, %d) ON CONFLICT(id) DO "
                "UPDATE SET version = excluded.version;",
                kSchemaVersion);
  return connection.Execute(sql);
}

}  // namespace

bool OpenCatalogAt(DatabaseConnection& connection, const std::string& path) {
  connection.Close();
  if (!connection.OpenFile(path)) return false;
  if (!PrepareSchema(connection)) {
    connection.Close();
    return false;
  }
  return true;
}

bool OpenCatalog(DatabaseConnection& connection) {
  try {
    connection.Close();
    return OpenCatalogAt(connection, JoinPath(AppDataFolder(), kCatalogFileName));
  } catch (const std::exception&) {
    connection.Close();
    return false;
  }
}

void CloseCatalog(DatabaseConnection& connection) { connection.Close(); }

SoftKeyLookupResult LookupBySoftKey(DatabaseConnection& connection, const std::string& name,
                                    uint64_t size, uint64_t modifiedTime) {
  SoftKeyLookupResult result;
  if (!connection.IsOpen()) return result;
  if (name.empty()) {
    result.Status = SoftKeyLookupStatus::NotFound;
    return result;
  }
  SqliteStatement lookup(
      connection.Handle(),
      "SELECT sk.content_sha256, sk.soft_name, sk.soft_size, sk.soft_mtime_utc, f.original_path, "
      "f.recorded_at FROM imported_soft_keys sk LEFT JOIN imported_files f ON f.content_sha256 = "
      "sk.content_sha256 WHERE sk.soft_name = ?1 AND sk.soft_size = ?2 AND sk.soft_mtime_utc = ?3 "
      "LIMIT 1;");
  if (!lookup.Prepared()) return result;
  if (!lookup.BindText(1, name) || !lookup.BindInt64(2, AsStored(size)) ||
      !lookup.BindInt64(3, AsStored(modifiedTime))) {
    return result;
  }
  const int rc = lookup.Step();
  if (rc == SQLITE_ROW) {
    result.Status = SoftKeyLookupStatus::Found;
    result.Row.ContentSha256 = lookup.ColumnText(0);
    result.Row.SoftName = lookup.ColumnText(1);
    result.Row.SoftSize = static_cast<uint64_t>(lookup.ColumnInt64(2));
    result.Row.SoftModifiedTime = static_cast<uint64_t>(lookup.ColumnInt64(3));
    result.Row.OriginalPath = lookup.ColumnText(4);
    result.Row.RecordedAt = lookup.ColumnInt64(5);  // a null column reads as 0
  } else if (rc == SQLITE_DONE) {
    result.Status = SoftKeyLookupStatus::NotFound;
  }
  return result;
}

bool ContainsContent(DatabaseConnection& connection, const std::string& sha256) {
  if (!connection.IsOpen() || sha256.empty()) return false;
  SqliteStatement query(connection.Handle(),
                        "SELECT 1 FROM imported_files WHERE content_sha256 = ?1 LIMIT 1;");
  if (!query.Prepared() || !query.BindText(1, sha256)) return false;
  return query.Step() == SQLITE_ROW;
}

bool RecordImportedFile(DatabaseConnection& connection, const ImportedFileRecord& record) {
  if (!connection.IsOpen() || record.ContentSha256.empty() || record.SoftName.empty()) {
    return false;
  }
  const int64_t recordedAt = record.RecordedAt < 1 ? DatabaseTimeNow() : record.RecordedAt;
  // Taking the write lock up front means a record never fails half-way for lack of a lock.
  if (!connection.Execute("BEGIN IMMEDIATE;")) return false;
  bool ok = false;
  {
    SqliteStatement content(
        connection.Handle(),
        "INSERT INTO imported_files (content_sha256, soft_name, soft_size, soft_mtime_utc, "
        "original_path, recorded_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6) ON CONFLICT(content_sha256) "
        "DO UPDATE SET original_path = excluded.original_path, recorded_at = "
        "excluded.recorded_at;");
    ok = content.Prepared() && content.BindText(1, record.ContentSha256) &&
         content.BindText(2, record.SoftName) && content.BindInt64(3, AsStored(record.SoftSize)) &&
         content.BindInt64(4, AsStored(record.SoftModifiedTime)) &&
         content.BindText(5, record.OriginalPath) && content.BindInt64(6, recordedAt) &&
         content.Step() == SQLITE_DONE;
  }
  if (ok) {
    SqliteStatement softKey(
        connection.Handle(),
        "INSERT INTO imported_soft_keys (soft_name, soft_size, soft_mtime_utc, content_sha256) "
        "VALUES (?1, ?2, ?3, ?4) ON CONFLICT(soft_name, soft_size, soft_mtime_utc) DO UPDATE SET "
        "content_sha256 = excluded.content_sha256;");
    ok = softKey.Prepared() && softKey.BindText(1, record.SoftName) &&
         softKey.BindInt64(2, AsStored(record.SoftSize)) &&
         softKey.BindInt64(3, AsStored(record.SoftModifiedTime)) &&
         softKey.BindText(4, record.ContentSha256) && softKey.Step() == SQLITE_DONE;
  }
  if (ok && connection.Execute("COMMIT;")) return true;
  connection.Execute("ROLLBACK;");
  return false;
}

std::optional<std::string> RecordImportedFileByHashing(DatabaseConnection& connection,
                                                       const std::string& path,
                                                       const std::string& name, uint64_t size,
                                                       uint64_t modifiedTime) {
  const std::string hash = Sha256OfFile(path);
  if (hash.empty()) return std::nullopt;
  ImportedFileRecord record;
  record.ContentSha256 = hash;
  record.SoftName = name;
  record.SoftSize = size;
  record.SoftModifiedTime = modifiedTime;
  record.OriginalPath = path;
  record.RecordedAt = DatabaseTimeNow();
  if (!RecordImportedFile(connection, record)) return std::nullopt;
  return hash;
}

}  // namespace OstrelImport
