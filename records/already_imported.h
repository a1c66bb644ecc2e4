#pragma once
// The one rule deciding that a scanned file's content was imported before. The window's scan and
// the command line both use it, so a file is marked identically everywhere: only when its soft
// key (name, size, modification time) AND its content hash match the catalog. Renaming or
// touching a file makes it look new; a soft-key match with different content is imported.
#include <cstdint>
#include <mutex>
#include <string>

#include "records/database_connection.h"

namespace OstrelImport {

enum class AlreadyImportedVerdict {
  NotImported,   // no soft-key match, content differs, or no readable copy / hash to confirm
  Imported,      // soft key and content both match
  LookupFailed,  // the catalog could not answer; callers stop checking and report it
};

// The catalog mutex is taken around each single catalog operation, never while hashing.
// path is the file's scanned path (a local path or a device pseudo-path).
AlreadyImportedVerdict CheckAlreadyImported(DatabaseConnection& catalog, std::mutex& catalogMutex,
                                            const std::string& path, const std::string& name,
                                            uint64_t size, uint64_t modifiedTime);

}  // namespace OstrelImport
