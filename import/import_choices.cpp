/*
 * Turns the selected gallery items and one import's choices into an ordered copy list, and later
 * turns the run's report into the follow-up work it permits. The kind and duplicate filters run
 * first; sidecars are then attached to the photos that survived them. The wishes derived from the
 * choices are weighed against the report to decide on delete, eject and close. The functions keep
 * no state between calls.
 */
#include "import/import_choices.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <unordered_map>

#include "sources/portable_path.h"

namespace OstrelImport {

using OstrelPhotos::CopyItem;
using OstrelPhotos::FileKind;
using OstrelPhotos::PhotoItem;

namespace {
bool KindWanted(const PhotoItem& item, const ImportChoices& choices) {
  return (item.Kind == FileKind::Raw && choices.FilterRaw) ||
         (item.Kind == FileKind::Jpeg && choices.FilterJpeg) ||
         (item.Kind == FileKind::Video && choices.FilterVideo);
}
}  // namespace

std::vector<CopyItem> ItemsToImport(const std::vector<PhotoItem>& selected,
                                    const ImportChoices& choices) {
  std::vector<CopyItem> items;
  items.reserve(selected.size());
  for (const PhotoItem& item : selected) {
    if (!KindWanted(item, choices)) continue;
    if (choices.ExcludeDuplicates && item.AlreadyImported) continue;
    items.push_back(CopyItem{item.Path, item.Name, item.Size, item.ModifiedTime});
  }
  return items;
}

std::vector<CopyItem> ItemsToImport(const std::vector<PhotoItem>& selected, const ImportChoices& choices,
                                    const std::vector<OstrelPhotos::Sidecar>& sidecars) {
  std::vector<CopyItem> photos = ItemsToImport(selected, choices);
  if (sidecars.empty()) return photos;
  std::unordered_map<std::string, size_t> positionOf;
  // Positions index photos, so its order must stay fixed until the merge below. For a repeated
  // path, emplace keeps the earliest position.
  for (size_t i = 0; i < photos.size(); ++i) positionOf.emplace(photos[i].SourcePath, i);
  std::vector<std::vector<CopyItem>> following(photos.size());
  for (const OstrelPhotos::Sidecar& sidecar : sidecars) {
    // SIZE_MAX means no owner was chosen. With owners at positions 4 and 1 the result is 1, in
    // whatever order OwnerPaths lists them.
    size_t first = SIZE_MAX;
    for (const std::string& owner : sidecar.OwnerPaths) {
      if (auto it = positionOf.find(owner); it != positionOf.end()) first = std::min(first, it->second);
    }
    if (first == SIZE_MAX) continue;
    CopyItem item{sidecar.File.Path, sidecar.File.Name, sidecar.File.Size, sidecar.File.ModifiedTime};
    item.TravelsWith = photos[first].SourcePath;
    // Owners that the filters left out are listed here too, not just the chosen ones.
    for (const std::string& owner : sidecar.OwnerPaths) {
      if (owner != item.TravelsWith) item.AlsoBelongsTo.push_back(owner);
    }
    following[first].push_back(std::move(item));
  }
  std::vector<CopyItem> items;
  items.reserve(photos.size() + sidecars.size());
  // Photos A and B with a sidecar s of A come out as A, s, B.
  for (size_t i = 0; i < photos.size(); ++i) {
    items.push_back(std::move(photos[i]));
    for (CopyItem& sidecar : following[i]) items.push_back(std::move(sidecar));
  }
  return items;
}

bool EverySelectedImportedBefore(const std::vector<PhotoItem>& selected,
                                 const ImportChoices& choices) {
  if (!choices.ExcludeDuplicates) return false;
  bool any = false;
  for (const PhotoItem& item : selected) {
    if (!KindWanted(item, choices)) continue;
    if (!item.AlreadyImported) return false;
    any = true;
  }
  // Still false when the selection is empty or holds no wanted kind.
  return any;
}

PostImportWishes WishesFor(const ImportChoices& choices) {
  if (IsPortableDirPath(choices.SourcePath)) return {};
  return {choices.DeleteAfterCopy, choices.ClearCard, choices.EjectCard};
}

PostImportPlan PlanPostImport(const ImportReport& report, const PostImportWishes& wishes,
                              bool closeAfterTransfer) {
  const bool success = report.Outcome == ImportOutcome::Success;
  const bool verified = report.PostActionsVerified;
  const bool deleteAsked = wishes.Delete || wishes.Clear;
  PostImportPlan plan;
  plan.DeleteOrClear = deleteAsked && success && verified;
  // A requested delete or clear must be permitted as well, otherwise the card stays in.
  plan.Eject = wishes.Eject && success && verified && (!deleteAsked || plan.DeleteOrClear);
  // Any refused wish keeps the window open: a successful but unverified run with eject asked does
  // not close, while the same run without wishes may.
  plan.CloseAfterwards = closeAfterTransfer && success && !(deleteAsked && !plan.DeleteOrClear) &&
                         !(wishes.Eject && !plan.Eject);
  return plan;
}

std::string ImportFinishedLine(const ImportReport& report) {
  char buffer[256];
  // The outcome prints as its number, so VerificationFailed shows as 5.
  std::snprintf(buffer, sizeof buffer,
                "Import finished: outcome=%d copied=%u failed=%u skipped=%u backupCopied=%u "
                "job=%s\n",
                static_cast<int>(report.Outcome), report.Copied, report.Failed, report.Skipped,
                report.Backup.Copied, report.JobId.c_str());
  return buffer;
}

}  // namespace OstrelImport
