#include "import/already_imported.h"

#include <exception>

#include "platform/hashing.h"
#include "records/import_catalog.h"
#include "sources/portable_cache.h"

namespace OstrelImport {

std::string Sha256OfReadableSource(const std::string& path, const std::string& name,
                                   uint64_t size, uint64_t modifiedTime) {
  try {
    // A device file is brought into the portable cache and leased while it is hashed.
    const LocalFileLease lease = ResolveLocalPath(path, size, modifiedTime, name);
    if (!lease.Available) return {};
    return Sha256OfFile(lease.LocalPath);
  } catch (const std::exception&) {
    return {};  // no local copy could be had: the file counts as not confirmed
  }
}

AlreadyImportedVerdict CheckAlreadyImported(DatabaseConnection& catalog, std::mutex& catalogMutex,
                                            const std::string& path, const std::string& name,
                                            uint64_t size, uint64_t modifiedTime) {
  SoftKeyLookupResult lookup;
  {
    std::lock_guard<std::mutex> lock(catalogMutex);
    lookup = LookupBySoftKey(catalog, name, size, modifiedTime);
  }
  if (lookup.Status == SoftKeyLookupStatus::Error) return AlreadyImportedVerdict::LookupFailed;
  if (lookup.Status == SoftKeyLookupStatus::NotFound) return AlreadyImportedVerdict::NotImported;

  const std::string hash = Sha256OfReadableSource(path, name, size, modifiedTime);
  if (hash.empty()) return AlreadyImportedVerdict::NotImported;
  std::lock_guard<std::mutex> lock(catalogMutex);
  if (hash == lookup.Row.ContentSha256 || ContainsContent(catalog, hash)) {
    return AlreadyImportedVerdict::Imported;
  }
  return AlreadyImportedVerdict::NotImported;
}

bool MarkAlreadyImported(DatabaseConnection& catalog, std::mutex& catalogMutex,
                         std::vector<OstrelPhotos::PhotoItem>& items,
                         const std::atomic<bool>* cancel) {
  for (OstrelPhotos::PhotoItem& item : items) {
    if (cancel != nullptr && cancel->load()) break;
    switch (CheckAlreadyImported(catalog, catalogMutex, item.Path, item.Name, item.Size,
                                 item.ModifiedTime)) {
      case AlreadyImportedVerdict::LookupFailed: return false;
      case AlreadyImportedVerdict::Imported: item.AlreadyImported = true; break;
      case AlreadyImportedVerdict::NotImported: break;
    }
  }
  return true;
}

}  // namespace OstrelImport
