#pragma once
// The one gallery list: the items that pass the kind filters, in display order, with everything
// kept per position (the selection bits, visual hashes and hashing failures, groups) and what is
// carried by path across list rebuilds (the selected paths, focus and the Shift anchor).
//
// Selection belongs to paths: it survives kind filters, sort changes and rescans of the same
// source while the path stays in the list. A hash is carried over by path while the file's size
// and modification time stay the same.
//
// No Qt; not thread-safe (the gallery owns it on the UI thread and is its only writer; the
// models and tests read it).
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "photos/similarity_groups.h"
#include "photos/visual_hash.h"
#include "sources/local_scan.h"

namespace OstrelImport {

struct GalleryList {
  std::vector<OstrelPhotos::PhotoItem> Items;
  std::vector<uint8_t> Selected;                  // one per item
  std::unordered_set<std::string> SelectedPaths;  // survives list rebuilds (filters, sort, rescans)
  size_t SelectedCount = 0;
  int Focused = -1;
  int Anchor = -1;
  std::vector<std::optional<OstrelPhotos::VisualHash>> Hashes;  // one per item
  std::vector<uint8_t> HashFailed;  // one per item: hashing gave nothing for this content
  std::vector<OstrelPhotos::PhotoGroup> Groups;
  std::vector<int32_t> GroupOf;  // one per item: its group, or -1
  bool GroupingActive = false;   // GroupSimilar on, hashes settled, groups built
  bool MarkImported = false;     // ExcludeDuplicates on: imported items get the grey border
  int ReviewGroup = -1;

  int Count() const { return static_cast<int>(Items.size()); }
  bool IsSelected(int index) const {
    return index >= 0 && index < Count() && Selected[static_cast<size_t>(index)] != 0;
  }
  // The position of path in the list; -1 when it is not there.
  int IndexOf(const std::string& path) const;

  // What Replace found besides the new list.
  struct Replaced {
    std::vector<std::string> ContentChanged;  // paths kept whose size or time changed
    bool FocusLost = false;                   // an item had the focus and is gone now
  };
  // The list becomes items, in display order (sorted only when they are not in it already);
  // hashes and failures carried over by path and fingerprint; selection from the selected
  // paths; focus and anchor found again by path (-1 when gone); groups and the review dropped.
  Replaced Replace(std::vector<OstrelPhotos::PhotoItem> items, bool oldestFirst);
  // Empties everything but MarkImported.
  void Clear();
  // A rescan's full list: selected paths that are no longer on the source are forgotten, so they
  // do not come back selected if a file of that name appears later.
  void ForgetSelectedPathsNotIn(const std::vector<OstrelPhotos::PhotoItem>& full);

  // Each answers whether anything changed. SetRange takes its ends in either order, clamped.
  bool SetSelected(int index, bool on);
  bool SetRange(int a, int b, bool on);
  // Deselects everything, also the paths the filters hide now.
  bool ClearSelection();
  std::vector<OstrelPhotos::PhotoItem> SelectedItems() const;  // list order
  uint64_t SelectedBytes() const;

  // Hashes are settled when every raw and JPEG item has a hash or is known to give none (an
  // empty list never is).
  bool HashesSettled() const;
  // The raw and JPEG items with neither a hash nor a known failure.
  std::vector<OstrelPhotos::PhotoItem> Unhashed() const;
  // A hashing run's results, by path; one whose file changed meanwhile is ignored, an empty
  // hash marks a failure.
  void ApplyHashes(const std::vector<std::string>& paths, const std::vector<uint64_t>& sizes,
                   const std::vector<uint64_t>& times,
                   const std::vector<std::optional<OstrelPhotos::VisualHash>>& hashes);
  // The groups of the current hashes at threshold; false when they equal the current ones.
  // GroupingActive becomes groupingOn && settled && any group.
  bool Regroup(int threshold, bool groupingOn);
  // No groups (grouping switched off).
  void ClearGroups();

 private:
  std::unordered_map<std::string, int> indexOfPath_;
};

}  // namespace OstrelImport
