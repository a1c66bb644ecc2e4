/*
 * Advances a group of shared counters in one call and announces changes of the import-running
 * flag.
 */
#include "settings/ui/window_context.h"

namespace OstrelImport {

void WindowContext::AdvanceAll() const {
  for (const SharedCounter* counter : {&ScanGeneration, &FocusGeneration, &PhotoListGeneration,
                                       &ThumbnailEpoch, &VideoGeneration, &RegroupDebounce}) {
    counter->Advance();
  }
}

void WindowContext::SetImportRunning(bool running) {
  if (importRunning_ == running) return;
  // Stored before the signal, so directly connected slots already find the new value.
  importRunning_ = running;
  emit importRunningChanged(running);
}

}  // namespace OstrelImport
