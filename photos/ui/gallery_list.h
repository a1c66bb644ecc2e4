#pragma once
// The one gallery list: the items that pass the kind filters, in display order, with everything
// kept per position (the selection bits, visual hashes and hashing failures, groups) and what is
// carried by path across list rebuilds (the selected paths, focus and the Shift anchor).
//
// Selection belongs to paths: it survives kind filters, sort changes and rescans of the same
// source while the path stays in the list. A hash is carried over by path while the file's size
// and modification time stay the same.
//
// A RAW+JPEG pair is one item: its picture member (the cheaper to show) stands in the list and
// the others are its companions, by path. Counts and sizes count files; what a selected pair
// brings into an import follows the pair option (SelectedFiles).
//
// Picks and rejects (Marks) are kept by path and fingerprint across rebuilds and Clear.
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
#include "sources/photo_marks.h"
#include "sources/shoot_split.h"
#include "sources/shot_pairs.h"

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
  // By the path of an item standing for a pair: its other members, and its badge ("NEF+JPG").
  std::unordered_map<std::string, std::vector<OstrelPhotos::PhotoItem>> Companions;
  std::unordered_map<std::string, std::string> PairBadges;
  OstrelPhotos::PhotoMarks Marks;
  // Running times of videos read so far, by path (kept while size and time stay the same).
  struct Duration {
    uint64_t Size = 0;
    uint64_t ModifiedTime = 0;
    int64_t Ms = 0;
  };
  std::unordered_map<std::string, Duration> VideoDurations;
  // The item's running time in milliseconds, or -1 while it is not known.
  int64_t DurationOf(const OstrelPhotos::PhotoItem& item) const;
  // Capture moments read from the files so far, by path (kept while size and time stay the
  // same); nothing recorded for a file that names none.
  struct CaptureTime {
    uint64_t Size = 0;
    uint64_t ModifiedTime = 0;
    std::optional<uint64_t> Ticks;
  };
  std::unordered_map<std::string, CaptureTime> CaptureTimes;
  // Whether the item's capture moment was looked for already (found or not).
  bool CaptureTimeKnown(const OstrelPhotos::PhotoItem& item) const;
  // When the item was taken: its own capture moment, else a pair member's, else its file time.
  uint64_t ShootTimeOf(int index) const;
  std::vector<OstrelPhotos::Shoot> Shoots;  // empty while shoots are off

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
  // Empties everything but MarkImported and the marks.
  void Clear();

  // The shots of items (already filtered by kind): each pair collapses into its picture member,
  // whose companions and badge are kept; the returned list is what Replace should take.
  std::vector<OstrelPhotos::PhotoItem> CollapsePairs(std::vector<OstrelPhotos::PhotoItem> items);
  // The item's files: itself and its companions, in member order (raw, picture, sidecars).
  std::vector<OstrelPhotos::PhotoItem> FilesOf(int index) const;
  // What the selection brings into an import under the option, in list order.
  std::vector<OstrelPhotos::PhotoItem> SelectedFiles(OstrelPhotos::PairImport option) const;
  size_t FileCount() const;  // every file the list stands for
  // The member whose metadata describes the item (a pair's raw).
  const OstrelPhotos::PhotoItem& MetadataItem(int index) const;
  OstrelPhotos::PhotoMark MarkOf(int index) const;
  // Selects the picks (keeping what else is selected); answers whether anything changed.
  bool SelectPicks();
  // Shoots by the items' capture moments (ShootTimeOf) in list order; a gap of 0 turns them off.
  void SplitShoots(uint64_t gapTicks);
  // The shoot holding an item, or -1.
  int ShootOf(int index) const;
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
