#include "records/already_imported.h"

#include "import/hashing.h"
#include "records/import_catalog.h"

namespace OstrelImport {
namespace {

// The content hash of a readable local copy of the file; empty when none can be had.
// This is the single place where a device file must be brought into the local cache first.
std::string HashOfReadableCopy(const std::string& path, const std::string& /*name*/,
                               uint64_t /*size*/, uint64_t /*modifiedTime*/) {
  if (path.rfind("mtpfile|", 0) == 0) return {};  // device files: not readable locally yet
  return Sha256OfFile(path);
}

}  // namespace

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

  const std::string hash = HashOfReadableCopy(path, name, size, modifiedTime);
  if (hash.empty()) return AlreadyImportedVerdict::NotImported;
  std::lock_guard<std::mutex> lock(catalogMutex);
  if (hash == lookup.Row.ContentSha256 || ContainsContent(catalog, hash)) {
    return AlreadyImportedVerdict::Imported;
  }
  return AlreadyImportedVerdict::NotImported;
}

}  // namespace OstrelImport
