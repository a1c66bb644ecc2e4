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

namespace {

constexpr uint64_t kTicksPerHour = 36'000'000'000ull;  // 100 ns ticks
constexpr uint64_t kLongestClockShiftHours = 14;

bool IsWholeHourShift(uint64_t recorded, uint64_t scanned) {
  const uint64_t distance = recorded > scanned ? recorded - scanned : scanned - recorded;
  return distance != 0 && distance % kTicksPerHour == 0 &&
         distance <= kLongestClockShiftHours * kTicksPerHour;
}

}  // namespace

AlreadyImportedVerdict CheckAlreadyImported(ImportCatalog& catalog, const std::string& path, const std::string& name,
                                            uint64_t size, uint64_t modifiedTime,
                                            std::string* matchedSha256) {
  // One range of the soft-key index answers both the exact key and the shifted ones.
  const SoftKeysNearResult near = catalog.LookupSoftKeysNear(
      name, size, modifiedTime, kLongestClockShiftHours * kTicksPerHour);
  if (near.Status == SoftKeyLookupStatus::Error) return AlreadyImportedVerdict::LookupFailed;

  // The exact soft key decides alone when it is there; otherwise every shifted one is a candidate.
  std::vector<std::string> candidates;
  for (const SoftKeyNear& key : near.Keys) {
    if (key.ModifiedTime == modifiedTime) {
      candidates.assign(1, key.ContentSha256);
      break;
    }
    if (IsWholeHourShift(key.ModifiedTime, modifiedTime)) candidates.push_back(key.ContentSha256);
  }
  if (candidates.empty()) return AlreadyImportedVerdict::NotImported;

  const std::string hash = Sha256OfReadableSource(path, name, size, modifiedTime);
  if (hash.empty()) return AlreadyImportedVerdict::NotImported;
  if (matchedSha256) *matchedSha256 = hash;
  for (const std::string& candidate : candidates) {
    if (hash == candidate) return AlreadyImportedVerdict::Imported;
  }
  return catalog.ContainsContent(hash) ? AlreadyImportedVerdict::Imported
                                        : AlreadyImportedVerdict::NotImported;
}

bool MarkAlreadyImported(ImportCatalog& catalog, std::vector<OstrelPhotos::PhotoItem>& items,
                         const std::atomic<bool>* cancel) {
  for (OstrelPhotos::PhotoItem& item : items) {
    if (cancel != nullptr && cancel->load()) break;
    std::string hash;
    switch (CheckAlreadyImported(catalog, item.Path, item.Name, item.Size,
                                 item.ModifiedTime, &hash)) {
      case AlreadyImportedVerdict::LookupFailed: return false;
      case AlreadyImportedVerdict::Imported: {
        item.AlreadyImported = true;
        if (const std::optional<RecordedCopy> copy = catalog.RecordOfContent(hash)) {
          item.ImportedTo = copy->Path;
          item.ImportedAt = copy->RecordedAt;
        }
        break;
      }
      case AlreadyImportedVerdict::NotImported: break;
    }
  }
  return true;
}

}  // namespace OstrelImport
