#pragma once
// The catalog of imported content (import-catalog.db in the per-user data folder): content hashes
// to what was imported, and soft keys (name, size, modification time) to content hashes, so a scan
// can recognise old files by their soft key and confirm them by content.
//
// Every operation takes the one catalog connection (which may be absent) and must be called with
// the catalog mutex held by the caller, around that single operation. None throws.
#include <cstdint>
#include <optional>
#include <string>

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

// File name of the catalog inside AppDataFolder().
inline constexpr const char* kCatalogFileName = "import-catalog.db";

// Closes an open connection, then opens the catalog file and prepares the schema (every open).
bool OpenCatalog(DatabaseConnection& connection);
// Same, for a catalog file at an explicit path.
bool OpenCatalogAt(DatabaseConnection& connection, const std::string& path);
void CloseCatalog(DatabaseConnection& connection);

SoftKeyLookupResult LookupBySoftKey(DatabaseConnection& connection, const std::string& name,
                                    uint64_t size, uint64_t modifiedTime);
bool ContainsContent(DatabaseConnection& connection, const std::string& sha256);

// One transaction taken with BEGIN IMMEDIATE: a record is written whole or not at all.
// Content already known keeps its first soft key and gets the newest path and time; the soft key
// always points at the content most recently recorded under it.
bool RecordImportedFile(DatabaseConnection& connection, const ImportedFileRecord& record);

// Hashes the file at path and records it with the given soft key; the hash, or empty on failure.
std::optional<std::string> RecordImportedFileByHashing(DatabaseConnection& connection,
                                                       const std::string& path,
                                                       const std::string& name, uint64_t size,
                                                       uint64_t modifiedTime);

}  // namespace OstrelImport
