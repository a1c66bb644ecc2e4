#pragma once
// The one rule deciding that a scanned file's content was imported before. The window's scan and
// the command line both use it, so a file is marked identically everywhere: only when its soft
// key (name, size, modification time) AND its content hash match the catalog. Renaming or
// touching a file makes it look new; a soft-key match with different content is imported.
//
// A clock shift: when no record has the file's exact soft key, a record with the same name and
// size whose time differs by a whole number of hours, 1 to 14 (a camera clock set to another
// zone, a card file system that stores local time, a change to or from summer time), is a
// candidate too, confirmed by the content hash in the same way. A match is never made on a key
// alone. Both kinds of key come from one indexed range lookup per file, so a card with nothing
// imported costs one lookup per file, as before.
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "records/import_catalog.h"
#include "sources/local_scan.h"

namespace OstrelImport {

enum class AlreadyImportedVerdict {
  NotImported,   // no soft-key match, content differs, or no readable copy / hash to confirm
  Imported,      // soft key (or a clock-shifted one) and content both match
  LookupFailed,  // the catalog could not answer; callers stop checking and report it
};

// SHA-256 of a readable local copy of a scanned file: the file itself for a local path, the
// locally cached copy for a device file. Empty when no readable copy or no hash can be had.
// The one place where a device file is brought into the local cache for hashing.
std::string Sha256OfReadableSource(const std::string& path, const std::string& name,
                                   uint64_t size, uint64_t modifiedTime);

// The catalog is asked one operation at a time, never while a file is hashed.
// path is the file's scanned path (a local path or a device pseudo-path).
// matchedSha256 (may be null) receives the content hash that matched, for Imported.
AlreadyImportedVerdict CheckAlreadyImported(ImportCatalog& catalog, const std::string& path, const std::string& name,
                                            uint64_t size, uint64_t modifiedTime,
                                            std::string* matchedSha256 = nullptr);

// Marks every item the catalog confirms, in order, with where its copy went and when
// (ImportedTo, ImportedAt; empty and 0 when the catalog does not say). False when a lookup failed: marking stops
// there and the items not yet reached stay unmarked (the caller reports the catalog failure).
// cancel (may be null) is read before each item; once set, marking stops and answers true with
// the rest unmarked, so the caller must look at the flag.
bool MarkAlreadyImported(ImportCatalog& catalog, std::vector<OstrelPhotos::PhotoItem>& items,
                         const std::atomic<bool>* cancel = nullptr);

}  // namespace OstrelImport
