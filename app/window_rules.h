#pragma once
// The main window's rules that need no widgets: window size on restore and on close, section
// order, which entry a box selects after a removal, and the destination's free-space check.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace OstrelImport {

inline constexpr int kMinWindowWidth = 1024;
inline constexpr int kMinWindowHeight = 700;

struct WindowSize {
  int Width = 0;
  int Height = 0;
};

// Size to restore, in pixels, for a stored (or default) size in device-independent units, the
// scale s (DPI / 96) and the work area in pixels: at least the stored size (raised to
// 1024 x 700) and at least the smaller of the work area and 1024·s x 700·s, never above the
// work area.
WindowSize RestoredWindowSize(int storedWidth, int storedHeight, double scale, int workWidth,
                              int workHeight);

// The smallest size the window may take: the work area (device-independent), capped at
// 1024 x 700.
WindowSize MinimumWindowSize(double scale, int workWidth, int workHeight);

// What closing the window stores: WindowMaximized always; the size only when both sides are at
// least 100 pixels and it is not a maximized window whose normal size covers 95 % of the work
// area both ways (that would reopen as large as the screen).
struct PlacementToSave {
  bool Maximized = false;
  bool StoreSize = false;
  int Width = 0;   // device-independent, at least 1024
  int Height = 0;  // device-independent, at least 700
};
PlacementToSave PlacementOnClose(bool maximized, int width, int height, double scale,
                                 int workWidth, int workHeight);

// The new order of named sections: first those named in `order` (a name takes the first
// remaining section of that name; unknown and repeated names are skipped), then every other
// section in its current order.
std::vector<std::string> ReorderSections(const std::vector<std::string>& current,
                                         const std::vector<std::string>& order);

// The index to select after removing the entry at `removed` from a box whose selection was
// `selected` (before the removal), with `remaining` entries left; -1 when none is left. Removing
// another entry keeps the selected one (moving the selection would change the stored choice to
// an entry the user never picked); removing the selected entry selects the one now in its
// place, or the last.
int SelectionAfterRemoval(int selected, int removed, int remaining);

// Where a dragged section lands: the index of the first section whose vertical middle lies below
// y, or the last index when none does. `tops` and `heights` describe the sections in order.
int DropTargetIndex(const std::vector<int>& tops, const std::vector<int>& heights, int y);

// Vertical shift of section `index` while the section at `origin` is dragged to `target`.
int DragShift(int index, int origin, int target, int draggedHeight);

// Free bytes available to the user and total bytes of the volume holding path.
struct VolumeSpace {
  uint64_t Free = 0;
  uint64_t Total = 0;
};
using VolumeQuery = std::function<bool(const std::string& path, VolumeSpace& space)>;

// statvfs: free = f_bavail * f_frsize, total = f_blocks * f_frsize.
bool QueryVolumeSpace(const std::string& path, VolumeSpace& space);

// Remembers the last volume query for two seconds, per exact path.
class FreeSpaceCache {
 public:
  explicit FreeSpaceCache(VolumeQuery query = QueryVolumeSpace) : query_(std::move(query)) {}
  // The space of path, from the cache when it holds that path and is under 2000 ms old at
  // nowMs, else queried afresh (and cached on success). False when the query failed.
  bool Get(const std::string& path, uint64_t nowMs, VolumeSpace& space);
  void Invalidate() { valid_ = false; }

 private:
  VolumeQuery query_;
  bool valid_ = false;
  std::string path_;
  VolumeSpace space_;
  uint64_t queriedAtMs_ = 0;
};

// The outcome of one free-space check for the destination line.
struct FreeSpaceState {
  bool Known = false;          // the volume answered: show the free-space text
  VolumeSpace Space;
  bool HasSpace = true;        // DestinationHasSpace
  bool ShowWarning = false;    // the low-space warning
};
// root empty: nothing known, room assumed. Query failed: room only when nothing is needed.
FreeSpaceState CheckFreeSpace(FreeSpaceCache& cache, const std::string& root, uint64_t needed,
                              uint64_t nowMs);

// Bytes as gigabytes with two decimals ("%.2f" of bytes / 2^30).
std::string GigabyteNumber(uint64_t bytes);

}  // namespace OstrelImport
