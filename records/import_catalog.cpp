/*
 * Remembers imported content in SQLite and answers whether a file was seen before, by its content
 * hash or by the cheaper soft key. The functions in the unnamed namespace run the SQL on a
 * connection handed to them and take no lock; the ImportCatalog members lock mutex_ and forward to
 * them. That mutex is not recursive, so a member that holds it must not call another member that
 * locks. An open has to succeed first: until then lookups give Error, false or nothing, and
 * recording gives false.
 */
#include "records/import_catalog.h"

#include <cstdint>
#include <cstdio>
#include <exception>

#include "platform/hashing.h"
#include "platform/app_data.h"
#include "records/record_statements.h"
#include "records/sqlite_statement.h"

namespace OstrelImport {
namespace {

// Run on every open; each statement costs the same at any size of the catalog.
constexpr const char* kSchemaTables =
    "CREATE TABLE IF NOT EXISTS schema_version (  id INTEGER PRIMARY KEY CHECK (id = 1),  "
    "version INTEGER NOT NULL);"
    "CREATE TABLE IF NOT EXISTS imported_files (  content_sha256 TEXT PRIMARY KEY NOT NULL,  "
    "soft_name TEXT NOT NULL,  soft_size INTEGER NOT NULL,  soft_mtime_utc INTEGER NOT NULL,  "
    "original_path TEXT,  recorded_at INTEGER NOT NULL);"
    "CREATE INDEX IF NOT EXISTS idx_imported_soft_key ON imported_files (soft_name, soft_size, "
    "soft_mtime_utc);"
    "CREATE TABLE IF NOT EXISTS imported_soft_keys (  soft_name TEXT NOT NULL,  soft_size INTEGER "
    "NOT NULL,  soft_mtime_utc INTEGER NOT NULL,  content_sha256 TEXT NOT NULL,  PRIMARY KEY "
    "(soft_name, soft_size, soft_mtime_utc));";

// Reads every record: run only when the stored version says it has not run (see the header).
constexpr const char* kSoftKeyBackfill =
    "INSERT OR IGNORE INTO imported_soft_keys (soft_name, soft_size, soft_mtime_utc, "
    "content_sha256) SELECT soft_name, soft_size, soft_mtime_utc, content_sha256 FROM "
    "imported_files;";

// Unsigned 64-bit values are stored as signed integers with the same bit pattern.
int64_t AsStored(uint64_t value) { return static_cast<int64_t>(value); }

// The stored version; 0 when there is no row.
int64_t StoredVersion(DatabaseConnection& connection) {
  SqliteStatement read(connection.Handle(), "SELECT version FROM schema_version WHERE id = 1;");
  // A read that fails also ends as 0, like a missing row. PrepareSchema then runs the back-fill
  // again, which adds nothing twice because it inserts with OR IGNORE.
  if (read.Prepared() && read.Step() == SQLITE_ROW) return read.ColumnInt64(0);
  return 0;
}

// The tables come first because StoredVersion selects from one of them. In a new file the version
// then reads as 0, the back-fill copies nothing from the empty imported_files, and the version row
// is written, so new and old files take the same path.
bool PrepareSchema(DatabaseConnection& connection) {
  if (!connection.ExecuteAsOne(kSchemaTables)) return false;
  // The current version, or a newer one accepted as it is: nothing more to do.
  if (StoredVersion(connection) >= kCatalogSchemaVersion) return true;
  // No version or an older one: back-fill once, and raise the version in the same transaction,
  // so the back-fill either happened and is recorded, or runs again at the next open.
  if (!connection.Execute("BEGIN IMMEDIATE;")) return false;
  // The text is 111 characters without the number, and an int prints as at most 11, so 122
  // characters and the terminator fit.
  char sql[128];
  std::snprintf(sql, sizeof sql,
                "INSERT INTO schema_version (id, version) VALUES (1, %d) ON CONFLICT(id) DO "
                "UPDATE SET version = excluded.version;",
                kCatalogSchemaVersion);
  // The chain stops at the first failure, so the version is not raised unless the back-fill
  // worked. OR IGNORE leaves soft keys that are already stored as they are, and of several records
  // that share one soft key a single one is copied.
  if (connection.Execute(kSoftKeyBackfill) && connection.Execute(sql) &&
      connection.Execute("COMMIT;")) {
    return true;
  }
  // A COMMIT that failed, on a busy database for example, can leave the transaction open. Without
  // this the next BEGIN on the connection would fail, as SQLite does not nest transactions.
  connection.Execute("ROLLBACK;");
  return false;
}

bool OpenCatalogAt(DatabaseConnection& connection, const std::string& path) {
  connection.Close();
  if (!connection.OpenFile(path)) return false;
  // A file that opened but could not be prepared is closed again, so after this function an open
  // connection means that the tables exist and the version is recorded.
  if (!PrepareSchema(connection)) {
    connection.Close();
    return false;
  }
  return true;
}

// The result starts as Error, so every early return below reports a failure without setting
// anything. NotFound is set for an empty name or for a query that ran to its end, which lets a
// caller tell an unknown file from a catalog that could not answer.
SoftKeyLookupResult LookupBySoftKey(DatabaseConnection& connection, const std::string& name,
                                    uint64_t size, uint64_t modifiedTime) {
  SoftKeyLookupResult result;
  if (!connection.IsOpen()) return result;
  // No query is needed, as RecordImportedFile refuses empty names. The test follows the one for
  // the connection, so a closed catalog gives Error even for an empty name.
  if (name.empty()) {
    result.Status = SoftKeyLookupStatus::NotFound;
    return result;
  }
  SqliteStatement lookup(connection.Handle(), RecordSql::kLookupBySoftKey);
  if (!lookup.Prepared()) return result;
  // Binding through AsStored matches what was written the same way: a size of 2^63 is stored and
  // searched as INT64_MIN, and the cast on reading turns it back into 2^63.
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
    // Other codes, such as SQLITE_BUSY, leave the status at Error.
    result.Status = SoftKeyLookupStatus::NotFound;
  }
  return result;
}

SoftKeysNearResult LookupSoftKeysNear(DatabaseConnection& connection, const std::string& name,
                                      uint64_t size, uint64_t modifiedTime, uint64_t window) {
  SoftKeysNearResult result;
  if (!connection.IsOpen()) return result;
  // From here on the default is NotFound, the reverse of LookupBySoftKey, so each failure below
  // has to set Error itself.
  result.Status = SoftKeyLookupStatus::NotFound;
  if (name.empty()) return result;
  // Stored times are signed: a window that would cross zero or the sign bit shrinks to the time
  // itself (no real file time is that close to either end).
  constexpr uint64_t kStoredMax = static_cast<uint64_t>(INT64_MAX);
  uint64_t low = modifiedTime;
  uint64_t high = modifiedTime;
  // With a window of 20, the time 1000 searches 980 to 1020. The time 10 is smaller than the
  // window, so low and high both stay 10; subtracting would wrap to a huge unsigned value.
  if (modifiedTime >= window && modifiedTime <= kStoredMax - window) {
    low = modifiedTime - window;
    high = modifiedTime + window;
  }
  SqliteStatement lookup(connection.Handle(), RecordSql::kLookupSoftKeysNear);
  if (!lookup.Prepared() || !lookup.BindText(1, name) || !lookup.BindInt64(2, AsStored(size)) ||
      !lookup.BindInt64(3, AsStored(low)) || !lookup.BindInt64(4, AsStored(high))) {
    result.Status = SoftKeyLookupStatus::Error;
    return result;
  }
  int rc = SQLITE_ROW;
  while ((rc = lookup.Step()) == SQLITE_ROW) {
    result.Keys.push_back(
        SoftKeyNear{lookup.ColumnText(0), static_cast<uint64_t>(lookup.ColumnInt64(1))});
  }
  // A failure part-way drops the keys read so far, so a caller cannot take a partial list for the
  // whole one.
  if (rc != SQLITE_DONE) {
    result.Keys.clear();
    result.Status = SoftKeyLookupStatus::Error;
  } else if (!result.Keys.empty()) {
    result.Status = SoftKeyLookupStatus::Found;
  }
  return result;
}

// False does not prove that the content is new: a closed catalog, an empty hash and a failed query
// give false as well.
bool ContainsContent(DatabaseConnection& connection, const std::string& sha256) {
  if (!connection.IsOpen() || sha256.empty()) return false;
  SqliteStatement query(connection.Handle(), RecordSql::kContainsContent);
  if (!query.Prepared() || !query.BindText(1, sha256)) return false;
  return query.Step() == SQLITE_ROW;
}

// An empty path is ambiguous, because RecordImportedFile accepts a record without OriginalPath.
// RecordOfContent tells the cases apart: it returns a value whenever a row was read, even if its
// path is empty.
std::string RecordedPathOfContent(DatabaseConnection& connection, const std::string& sha256) {
  if (!connection.IsOpen() || sha256.empty()) return {};
  SqliteStatement query(connection.Handle(), RecordSql::kRecordedPathOfContent);
  if (!query.Prepared() || !query.BindText(1, sha256) || query.Step() != SQLITE_ROW) return {};
  return query.ColumnText(0);
}

std::optional<RecordedCopy> RecordOfContent(DatabaseConnection& connection, const std::string& sha256) {
  if (!connection.IsOpen() || sha256.empty()) return std::nullopt;
  SqliteStatement query(connection.Handle(), RecordSql::kRecordOfContent);
  if (!query.Prepared() || !query.BindText(1, sha256) || query.Step() != SQLITE_ROW) return std::nullopt;
  return RecordedCopy{query.ColumnText(0), query.ColumnInt64(1)};
}

// Writes the content row and the soft-key row together. The hash and the name are both required:
// LookupBySoftKey never searches for an empty name, so such a soft key could not be found again.
bool RecordImportedFile(DatabaseConnection& connection, const ImportedFileRecord& record) {
  if (!connection.IsOpen() || record.ContentSha256.empty() || record.SoftName.empty()) {
    return false;
  }
  // A RecordedAt of 0 or -5 becomes the current time, while 1 is kept as given.
  const int64_t recordedAt = record.RecordedAt < 1 ? DatabaseTimeNow() : record.RecordedAt;
  // Taking the write lock up front means a record never fails half-way for lack of a lock.
  if (!connection.Execute("BEGIN IMMEDIATE;")) return false;
  bool ok = false;
  {
    // The inner scope destroys the statement before COMMIT or ROLLBACK runs; only ok outlives it.
    SqliteStatement content(connection.Handle(), RecordSql::kRecordContent);
    ok = content.Prepared() && content.BindText(1, record.ContentSha256) &&
         content.BindText(2, record.SoftName) && content.BindInt64(3, AsStored(record.SoftSize)) &&
         content.BindInt64(4, AsStored(record.SoftModifiedTime)) &&
         content.BindText(5, record.OriginalPath) && content.BindInt64(6, recordedAt) &&
         content.Step() == SQLITE_DONE;
  }
  if (ok) {
    // Two names for the same bytes give one content row, which keeps the first name, and two
    // soft-key rows that both lead to that hash.
    SqliteStatement softKey(connection.Handle(), RecordSql::kRecordSoftKey);
    ok = softKey.Prepared() && softKey.BindText(1, record.SoftName) &&
         softKey.BindInt64(2, AsStored(record.SoftSize)) &&
         softKey.BindInt64(3, AsStored(record.SoftModifiedTime)) &&
         softKey.BindText(4, record.ContentSha256) && softKey.Step() == SQLITE_DONE;
  }
  if (ok && connection.Execute("COMMIT;")) return true;
  // Takes back the content row when the soft-key row or the COMMIT failed.
  connection.Execute("ROLLBACK;");
  return false;
}

}  // namespace

bool ImportCatalog::OpenAt(const std::string& path) {
  // Held over closing, opening and preparing, so no other thread meets a half-prepared connection;
  // during a long back-fill the other operations wait.
  std::lock_guard<std::mutex> lock(mutex_);
  return OpenCatalogAt(connection_, path);
}

// Takes no lock itself, since OpenAt and Close each take it.
bool ImportCatalog::Open() {
  std::string path;
  try {
    path = JoinPath(AppDataFolder(), kCatalogFileName);
  } catch (const std::exception&) {
    // The connection from an earlier open is dropped too, so a failed Open leaves the catalog
    // absent even when no path could be built.
    Close();
    return false;
  }
  return OpenAt(path);
}

void ImportCatalog::Close() {
  std::lock_guard<std::mutex> lock(mutex_);
  connection_.Close();
}

void ImportCatalog::WithConnection(const std::function<void(DatabaseConnection&)>& use) {
  std::lock_guard<std::mutex> lock(mutex_);
  // The callback must not call an operation of this same object, which would lock mutex_ a second
  // time on one thread. It may also receive a closed connection and has to check for that.
  use(connection_);
}

// The answer can be out of date once the lock is released, so the operations test the connection
// again under their own lock.
bool ImportCatalog::IsOpen() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return connection_.IsOpen();
}

SoftKeyLookupResult ImportCatalog::LookupBySoftKey(const std::string& name, uint64_t size,
                                                   uint64_t modifiedTime) {
  std::lock_guard<std::mutex> lock(mutex_);
  // The namespace is spelled out because the plain name would find this member, which hides the
  // free function. The wrappers below do the same.
  return OstrelImport::LookupBySoftKey(connection_, name, size, modifiedTime);
}

SoftKeysNearResult ImportCatalog::LookupSoftKeysNear(const std::string& name, uint64_t size,
                                                     uint64_t modifiedTime, uint64_t window) {
  std::lock_guard<std::mutex> lock(mutex_);
  return OstrelImport::LookupSoftKeysNear(connection_, name, size, modifiedTime, window);
}

bool ImportCatalog::ContainsContent(const std::string& sha256) {
  std::lock_guard<std::mutex> lock(mutex_);
  return OstrelImport::ContainsContent(connection_, sha256);
}

std::string ImportCatalog::RecordedPathOfContent(const std::string& sha256) {
  std::lock_guard<std::mutex> lock(mutex_);
  return OstrelImport::RecordedPathOfContent(connection_, sha256);
}

std::optional<RecordedCopy> ImportCatalog::RecordOfContent(const std::string& sha256) {
  std::lock_guard<std::mutex> lock(mutex_);
  return OstrelImport::RecordOfContent(connection_, sha256);
}

bool ImportCatalog::RecordImportedFile(const ImportedFileRecord& record) {
  std::lock_guard<std::mutex> lock(mutex_);
  return OstrelImport::RecordImportedFile(connection_, record);
}

std::optional<std::string> ImportCatalog::RecordImportedFileByHashing(const std::string& path,
                                                                      const std::string& name,
                                                                      uint64_t size,
                                                                      uint64_t modifiedTime) {
  // The name, size and time come from the caller and are not read again here, so they must
  // describe the file as it is hashed.
  const std::string hash = Sha256OfFile(path);
  if (hash.empty()) return std::nullopt;
  ImportedFileRecord record;
  record.ContentSha256 = hash;
  record.SoftName = name;
  record.SoftSize = size;
  record.SoftModifiedTime = modifiedTime;
  record.OriginalPath = path;
  record.RecordedAt = DatabaseTimeNow();
  // Locks inside, which is why this method must not hold mutex_. A returned hash means the record
  // is committed; a hash that was computed but not recorded gives nothing.
  if (!RecordImportedFile(record)) return std::nullopt;
  return hash;
}

}  // namespace OstrelImport
