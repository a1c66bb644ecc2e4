/*
 * Scanned photos are flagged as already imported in two stages: a cheap catalog lookup by soft
 * key, then a hash of the file only when that key is known. New files are thus never read here.
 */
#include "records/already_imported.h"

#include "import/hashing.h"
#include "records/import_catalog.h"

namespace OstrelImport {
std::string Sha256OfReadableSource(const std::string& path, const std::string& /*name*/,
                                   uint64_t /*size*/, uint64_t /*modifiedTime*/) {
  // Device files have no readable local copy until the portable cache can lease one.
  if (path.rfind("mtpfile|", 0) == 0) return {};
  return Sha256OfFile(path);
}

AlreadyImportedVerdict CheckAlreadyImported(DatabaseConnection& catalog, std::mutex& catalogMutex,
                                            const std::string& path, const std::string& name,
                                            uint64_t size, uint64_t modifiedTime) {
  // Declared outside the block so the result outlives the lock; std::mutex is not recursive, so
  // this lock must end before the second one below.
  SoftKeyLookupResult lookup;
  {
    std::lock_guard<std::mutex> lock(catalogMutex);
    lookup = LookupBySoftKey(catalog, name, size, modifiedTime);
  }
  if (lookup.Status == SoftKeyLookupStatus::Error) return AlreadyImportedVerdict::LookupFailed;
  if (lookup.Status == SoftKeyLookupStatus::NotFound) return AlreadyImportedVerdict::NotImported;

  const std::string hash = Sha256OfReadableSource(path, name, size, modifiedTime);
  // Device paths and failed hashes end here, unconfirmed and so unmarked.
  if (hash.empty()) return AlreadyImportedVerdict::NotImported;
  std::lock_guard<std::mutex> lock(catalogMutex);
  // A soft key holds only its latest content: if A then B were recorded under one key, a file
  // containing A fails the comparison but ContainsContent finds it.
  if (hash == lookup.Row.ContentSha256 || ContainsContent(catalog, hash)) {
    return AlreadyImportedVerdict::Imported;
  }
  return AlreadyImportedVerdict::NotImported;
}

bool MarkAlreadyImported(DatabaseConnection& catalog, std::mutex& catalogMutex,
                         std::vector<OstrelPhotos::PhotoItem>& items) {
  for (OstrelPhotos::PhotoItem& item : items) {
    switch (CheckAlreadyImported(catalog, catalogMutex, item.Path, item.Name, item.Size,
                                 item.ModifiedTime)) {
      // Items flagged before the failure stay flagged.
      case AlreadyImportedVerdict::LookupFailed: return false;
      case AlreadyImportedVerdict::Imported: item.AlreadyImported = true; break;
      case AlreadyImportedVerdict::NotImported: break;
    }
  }
  return true;
}

}  // namespace OstrelImport
