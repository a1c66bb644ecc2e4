/*
 * Calculations on plain numbers and strings; only the volume query reaches the system, and only a
 * FreeSpaceCache carries state from one call to the next. Stored window sizes are multiplied by
 * the scale on restore and divided by it on close, and a scale that is not positive counts as 1.
 * CheckFreeSpace reads through the cache, which runs its query only when its entry cannot serve,
 * with the caller supplying the clock.
 */
#include "app/window_rules.h"

#include <sys/stat.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace OstrelImport {

namespace {
int Round(double v) { return static_cast<int>(std::lround(v)); }
}  // namespace

WindowSize RestoredWindowSize(int storedWidth, int storedHeight, double scale, int workWidth,
                              int workHeight) {
  const double s = scale > 0 ? scale : 1.0;
  auto side = [s](int stored, int minimum, int work) {
    int pixels = std::max(Round(stored * s), std::min(work, Round(minimum * s)));
    // The cap comes last so that the work area wins over the stored size: 1200 stored at scale 1.5
    // gives 1800 pixels, cut to 1600 on a work area that wide.
    return std::min(pixels, work);
  };
  return {side(std::max(storedWidth, kMinWindowWidth), kMinWindowWidth, workWidth),
          side(std::max(storedHeight, kMinWindowHeight), kMinWindowHeight, workHeight)};
}

WindowSize MinimumWindowSize(double scale, int workWidth, int workHeight) {
  const double s = scale > 0 ? scale : 1.0;
  // A work area 1366 pixels wide at scale 1.5 is 911 units, so the minimum drops from 1024 to 911
  // and still fits the screen.
  return {std::min(Round(workWidth / s), kMinWindowWidth),
          std::min(Round(workHeight / s), kMinWindowHeight)};
}

PlacementToSave PlacementOnClose(bool maximized, int width, int height, double scale,
                                 int workWidth, int workHeight) {
  const double s = scale > 0 ? scale : 1.0;
  PlacementToSave out;
  out.Maximized = maximized;
  // Width and Height stay 0 on these early returns, so StoreSize must be checked before they are
  // used.
  if (width < 100 || height < 100) return out;
  if (maximized && width >= 0.95 * workWidth && height >= 0.95 * workHeight) return out;
  out.StoreSize = true;
  out.Width = std::max(Round(width / s), kMinWindowWidth);
  out.Height = std::max(Round(height / s), kMinWindowHeight);
  return out;
}

std::vector<std::string> ReorderSections(const std::vector<std::string>& current,
                                         const std::vector<std::string>& order) {
  // Erasing each placed name from this copy keeps the result a permutation of current: A, B, C
  // ordered by C, X, C gives C, A, B.
  std::vector<std::string> remaining = current;
  std::vector<std::string> result;
  for (const auto& name : order) {
    auto it = std::find(remaining.begin(), remaining.end(), name);
    if (it == remaining.end()) continue;  // unknown, or already placed
    result.push_back(*it);
    remaining.erase(it);
  }
  result.insert(result.end(), remaining.begin(), remaining.end());
  return result;
}

int SelectionAfterRemoval(int selected, int removed, int remaining) {
  if (remaining <= 0) return -1;
  int index;
  if (selected == removed) {
    index = removed;  // the entry that moved into its place, or the last one
  } else if (selected < removed) {
    index = selected;  // an entry after the selection went: the selection stays
  } else {
    index = selected - 1;  // an entry before it went: the same entry, one place up
  }
  // Removing the last of four entries while it is selected gives index 3, clamped to 2.
  return std::clamp(index, 0, remaining - 1);
}

int DropTargetIndex(const std::vector<int>& tops, const std::vector<int>& heights, int y) {
  const int count = static_cast<int>(std::min(tops.size(), heights.size()));
  for (int i = 0; i < count; ++i) {
    // A y exactly on a middle goes on to the next section. Empty lists yield -1, which DragShift
    // answers with no shift.
    if (tops[i] + heights[i] / 2.0 > y) return i;
  }
  return count - 1;
}

int DragShift(int index, int origin, int target, int draggedHeight) {
  if (index == origin || origin < 0 || target < 0) return 0;
  // Dragging 1 to 3 moves sections 2 and 3 up by the dragged height.
  if (origin < target && index > origin && index <= target) return -draggedHeight;
  if (target < origin && index >= target && index < origin) return draggedHeight;
  return 0;
}

bool QueryVolumeSpace(const std::string& path, VolumeSpace& space) {
  struct statvfs st {};
  if (::statvfs(path.c_str(), &st) != 0) return false;
  // Widened before multiplying, so that the product is computed in 64 bits.
  space.Free = static_cast<uint64_t>(st.f_bavail) * st.f_frsize;
  space.Total = static_cast<uint64_t>(st.f_blocks) * st.f_frsize;
  return true;
}

bool FreeSpaceCache::Get(const std::string& path, uint64_t nowMs, VolumeSpace& space) {
  if (valid_ && path_ == path && nowMs >= queriedAtMs_ && nowMs - queriedAtMs_ < 2000) {
    space = space_;
    return true;
  }
  VolumeSpace fresh;
  if (!query_ || !query_(path, fresh)) {
    // A failure is not remembered: the next call queries again, whatever its path.
    valid_ = false;
    return false;
  }
  valid_ = true;
  path_ = path;
  space_ = fresh;
  queriedAtMs_ = nowMs;
  space = fresh;
  return true;
}

FreeSpaceState CheckFreeSpace(FreeSpaceCache& cache, const std::string& root, uint64_t needed,
                              uint64_t nowMs) {
  FreeSpaceState state;
  if (root.empty()) {
    cache.Invalidate();
    return state;
  }
  if (cache.Get(root, nowMs, state.Space)) {
    state.Known = true;
    state.HasSpace = state.Space.Free >= needed;
    state.ShowWarning = state.Space.Free < needed;
  } else {
    state.HasSpace = needed == 0;
    state.ShowWarning = needed > 0;
  }
  return state;
}

std::string GigabyteNumber(uint64_t bytes) {
  char buffer[64];
  // 1610612736 bytes give 1.50; the decimal separator follows the C locale.
  std::snprintf(buffer, sizeof buffer, "%.2f", static_cast<double>(bytes) / 1073741824.0);
  return buffer;
}

}  // namespace OstrelImport
