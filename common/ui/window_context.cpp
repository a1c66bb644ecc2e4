/*
 * Holds the write side of the state the window's parts share. Advancing the counters makes every
 * stamp taken before it stale, the stored settings are copied into Options in one pass, and the
 * import flag reports its changes by signal.
 */
#include "common/ui/window_context.h"

#include "settings/app_settings.h"
#include "settings/choosing_settings.h"

namespace OstrelImport {

void WindowContext::AdvanceAll() const {
  for (const SharedCounter* counter : {&ScanGeneration, &FocusGeneration, &PhotoListGeneration,
                                       &ThumbnailEpoch, &VideoGeneration, &RegroupDebounce}) {
    counter->Advance();
  }
}

// MarkFilter is the one option not touched here, because it lasts for this run only.
void WindowContext::ReadStoredOptions() {
  Options.FilterRaw = GetFilterRaw();
  Options.FilterJpeg = GetFilterJpeg();
  Options.FilterVideo = GetFilterVideo();
  Options.ExcludeDuplicates = GetExcludeDuplicates();
  Options.GroupSimilar = GetGroupSimilar();
  Options.OldestFirst = GetSortOldestFirst();
  Options.Similarity = GetSimilarity();
  Options.IncludeSubfolders = GetIncludeSubfolders();
  Options.PairImport = GetPairImport();
  Options.AdvanceAfterMark = GetAdvanceAfterMark();
  Options.ShowFileNames = GetShowFileNames();
  Options.ShootGapMinutes = GetShootGapMinutes();
}

void WindowContext::SetImportRunning(bool running) {
  // Setting the value it already has emits nothing.
  if (importRunning_ == running) return;
  importRunning_ = running;
  emit importRunningChanged(running);
}

}  // namespace OstrelImport
