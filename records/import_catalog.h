#pragma once
// The catalog of imported content (import-catalog.db in the per-user data folder): content hashes
// to what was imported, and soft keys (name, size, modification time) to content hashes, so a scan
// can recognise old files by their soft key and confirm them by content.
//
// One ImportCatalog object holds the connection (which may be absent) and the lock that
// serialises its use: every operation takes the lock for itself alone, so any thread may call
// any operation, and no caller holds a lock across a slow step (hashing a file happens outside
// it). None throws.
//
// Schema versions (the one row of schema_version). The tables, the index and every statement are
// the same in all versions, so any build reads and writes a file of any version; the version says
// only what an open still has to do.
//   1  Soft keys of records made before the soft-key table existed may be missing: every open
//      copied them over, reading every record each time.
//   2  The copy has been made; no open reads the records again.
// An open that finds no version or version 1 copies the soft keys once and writes 2 in the same
// transaction; version 2 or higher (a newer build's file) is taken as it is. An older build
// writes soft keys with every record, so a version-2 file stays complete under it too.
// An open therefore costs the same at any size of the catalog, apart from that one copy.
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "records/database_connection.h"

namespace OstrelImport {

// Input of a record operation. RecordedAt below 1 stands for "now".
struct ImportedFileRecord {
  std::string ContentSha256;
  std::string SoftName;
  uint64_t SoftSize = 0;
  uint64_t SoftModifiedTime = 0;  // 100 ns ticks since 1601
  std::string OriginalPath;
  int64_t RecordedAt = 0;  // seconds since 1970
};

enum class SoftKeyLookupStatus : int32_t { Found = 0, NotFound = 1, Error = 2 };

struct SoftKeyLookupResult {
  SoftKeyLookupStatus Status = SoftKeyLookupStatus::Error;
  // Filled when found; OriginalPath is empty and RecordedAt 0 when the content row is missing.
  ImportedFileRecord Row;
};

// A soft key found near a time: the content most recently recorded under it, and its time.
struct SoftKeyNear {
  std::string ContentSha256;
  uint64_t ModifiedTime = 0;
};

struct SoftKeysNearResult {
  SoftKeyLookupStatus Status = SoftKeyLookupStatus::Error;
  std::vector<SoftKeyNear> Keys;  // filled when found, earliest time first
};

// The version this build writes (see the rule above).
inline constexpr int kCatalogSchemaVersion = 2;

// File name of the catalog inside AppDataFolder().
inline constexpr const char* kCatalogFileName = "import-catalog.db";

// Where a copy of some content was put and when (seconds since 1970).
struct RecordedCopy {
  std::string Path;
  int64_t RecordedAt = 0;
};

class ImportCatalog {
 public:
  ImportCatalog() = default;
  ImportCatalog(const ImportCatalog&) = delete;
  ImportCatalog& operator=(const ImportCatalog&) = delete;

  // Closes an open connection, then opens the catalog file in AppDataFolder() and prepares the
  // schema (every open; see the version rule above). False (and absent) on any failure.
  bool Open();
  // Same, for a catalog file at an explicit path.
  bool OpenAt(const std::string& path);
  void Close();
  bool IsOpen() const;

  SoftKeyLookupResult LookupBySoftKey(const std::string& name, uint64_t size,
                                      uint64_t modifiedTime);
  // Every soft key with this name and size whose time lies within window ticks of modifiedTime,
  // either side (the exact time included): one range of the soft-key table's primary key. Empty
  // name: not found. Near either end of the stored range only the exact time is searched.
  SoftKeysNearResult LookupSoftKeysNear(const std::string& name, uint64_t size,
                                        uint64_t modifiedTime, uint64_t window);
  bool ContainsContent(const std::string& sha256);
  // Where the newest copy of this content was recorded; empty when the content is unknown (or
  // the catalog could not answer).
  std::string RecordedPathOfContent(const std::string& sha256);
  // The newest record of this content; nothing when it is unknown (or the catalog could not
  // answer).
  std::optional<RecordedCopy> RecordOfContent(const std::string& sha256);

  // One transaction taken with BEGIN IMMEDIATE: a record is written whole or not at all.
  // Content already known keeps its first soft key and gets the newest path and time; the soft
  // key always points at the content most recently recorded under it.
  bool RecordImportedFile(const ImportedFileRecord& record);

  // Hashes the file at path (without the lock) and records it with the given soft key; the
  // hash, or empty on failure.
  std::optional<std::string> RecordImportedFileByHashing(const std::string& path,
                                                         const std::string& name, uint64_t size,
                                                         uint64_t modifiedTime);

  // Runs use on the connection with the lock held, for what the operations above do not offer
  // (a test's SQLite authorizer, a tool's raw query); use must not keep the connection.
  void WithConnection(const std::function<void(DatabaseConnection&)>& use);

 private:
  mutable std::mutex mutex_;
  DatabaseConnection connection_;
};

}  // namespace OstrelImport
