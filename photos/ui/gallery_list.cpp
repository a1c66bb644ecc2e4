/*
 * Holds the gallery's photo list and what is known about each photo: selection, visual hash,
 * similarity group, shoot and the other files of the same shot. Selected, Hashes, HashFailed and
 * GroupOf run parallel to Items, and an index from path to position lets state survive when
 * positions change. Replace swaps in a new list and carries that state over by path, but drops the
 * groups. Hashes then arrive through ApplyHashes, and Regroup turns them into groups. Files hidden
 * by CollapsePairs live in Companions under their lead's path, and the file, byte and metadata
 * queries bring them back in.
 */
#include "photos/ui/gallery_list.h"

#include <algorithm>

namespace OstrelImport {

using OstrelPhotos::FileKind;
using OstrelPhotos::PhotoItem;

namespace {

// Other kinds are never queued for hashing, so they do not hold up HashesSettled either.
bool IsHashable(const PhotoItem& item) {
  return item.Kind == FileKind::Raw || item.Kind == FileKind::Jpeg;
}

}  // namespace

int GalleryList::IndexOf(const std::string& path) const {
  // Replace relies on this: it uses an empty path for a missing focus or anchor and gets -1 back.
  if (path.empty()) return -1;
  const auto it = indexOfPath_.find(path);
  return it == indexOfPath_.end() ? -1 : it->second;
}

GalleryList::Replaced GalleryList::Replace(std::vector<PhotoItem> items, bool oldestFirst) {
  Replaced replaced;
  // A scan's list usually arrives sorted from its worker already.
  auto before = [oldestFirst](const PhotoItem& a, const PhotoItem& b) {
    return OstrelPhotos::ComparePhotoItems(a, b, oldestFirst);
  };
  if (!std::is_sorted(items.begin(), items.end(), before)) {
    std::stable_sort(items.begin(), items.end(), before);
  }
  // Positions mean nothing in the new list, so focus and anchor are remembered by path before
  // Items is replaced.
  const std::string focusedPath = Focused >= 0 && Focused < Count() ? Items[Focused].Path : "";
  const std::string anchorPath = Anchor >= 0 && Anchor < Count() ? Items[Anchor].Path : "";

  const size_t n = items.size();
  std::vector<std::optional<OstrelPhotos::VisualHash>> hashes(n);
  std::vector<uint8_t> failed(n, 0);
  std::vector<uint8_t> selected(n, 0);
  size_t selectedCount = 0;
  std::unordered_map<std::string, int> index;
  index.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    const PhotoItem& item = items[i];
    // For a duplicate path emplace keeps the first entry, so IndexOf finds the earliest position.
    index.emplace(item.Path, static_cast<int>(i));
    const auto old = indexOfPath_.empty() ? indexOfPath_.end() : indexOfPath_.find(item.Path);
    if (old != indexOfPath_.end()) {
      const size_t o = static_cast<size_t>(old->second);
      const PhotoItem& was = Items[o];
      // Size and time together stand for the content. If both match, the hash or the known failure
      // is carried over; if not, the photo is to be hashed again and its path is reported as
      // changed.
      if (was.Size == item.Size && was.ModifiedTime == item.ModifiedTime) {
        hashes[i] = Hashes[o];
        failed[i] = HashFailed[o];
      } else {
        replaced.ContentChanged.push_back(item.Path);
      }
    }
    // Selection follows the path even when the content changed. SelectedPaths is not trimmed here,
    // so a photo missing from this list is selected again when a later one contains it.
    if (!SelectedPaths.empty() && SelectedPaths.contains(item.Path)) {
      selected[i] = 1;
      ++selectedCount;
    }
  }

  // The loop above reads the old Items, Hashes and path index, so nothing may be overwritten
  // before this point.
  Items = std::move(items);
  Selected = std::move(selected);
  SelectedCount = selectedCount;
  Hashes = std::move(hashes);
  HashFailed = std::move(failed);
  Groups.clear();
  GroupOf.assign(n, -1);
  GroupingActive = false;
  ReviewGroup = -1;
  indexOfPath_ = std::move(index);

  const int focused = IndexOf(focusedPath);
  Anchor = IndexOf(anchorPath);
  // Has to be worked out while Focused still holds the old position.
  replaced.FocusLost = focused < 0 && Focused >= 0;
  Focused = focused;
  return replaced;
}

// Resets everything except the marks and MarkImported, which are taken out first because the
// assignment overwrites the whole object.
void GalleryList::Clear() {
  const bool markImported = MarkImported;
  OstrelPhotos::PhotoMarks marks = std::move(Marks);
  *this = GalleryList{};
  MarkImported = markImported;
  Marks = std::move(marks);
}

// Reduces each shot to one shown item, its picture source, and files the other members under that
// item's path. A shot of two files gives one shown photo, one companion and a badge.
std::vector<PhotoItem> GalleryList::CollapsePairs(std::vector<PhotoItem> items) {
  Companions.clear();
  PairBadges.clear();
  const std::vector<OstrelPhotos::Shot> shots = OstrelPhotos::BuildShots(items);
  std::vector<PhotoItem> shown;
  shown.reserve(shots.size());
  for (const OstrelPhotos::Shot& shot : shots) {
    const size_t lead = shot.PictureSource();
    if (shot.Members.size() > 1) {
      std::vector<PhotoItem>& others = Companions[items[lead].Path];
      for (size_t m : shot.Members) {
        if (m != lead) others.push_back(items[m]);
      }
      // The path and the badge both read the lead item, so this must happen before it is moved
      // into the shown list.
      PairBadges[items[lead].Path] = OstrelPhotos::ShotBadge(shot, items);
    }
    shown.push_back(std::move(items[lead]));
  }
  return shown;
}

std::vector<PhotoItem> GalleryList::FilesOf(int index) const {
  if (index < 0 || index >= Count()) return {};
  const PhotoItem& item = Items[static_cast<size_t>(index)];
  const auto it = Companions.find(item.Path);
  if (it == Companions.end()) return {item};
  std::vector<PhotoItem> members{item};
  members.insert(members.end(), it->second.begin(), it->second.end());
  // Building the shots again gives the files in BuildShots order instead of lead first. An
  // unpaired photo has returned above.
  const std::vector<OstrelPhotos::Shot> shots = OstrelPhotos::BuildShots(members);
  std::vector<PhotoItem> files;
  for (const OstrelPhotos::Shot& shot : shots) {
    for (size_t m : shot.Members) files.push_back(members[m]);
  }
  return files;
}

// Lists the files behind the selected photos, with the option deciding which members of each shot
// are included. The result can be longer than SelectedCount, since one photo may stand for several
// files.
std::vector<PhotoItem> GalleryList::SelectedFiles(OstrelPhotos::PairImport option) const {
  std::vector<PhotoItem> out;
  out.reserve(SelectedCount);
  for (int i = 0; i < Count(); ++i) {
    if (!IsSelected(i)) continue;
    const std::vector<PhotoItem> members = FilesOf(i);
    for (const OstrelPhotos::Shot& shot : OstrelPhotos::BuildShots(members)) {
      for (size_t m : OstrelPhotos::MembersToImport(shot, option)) out.push_back(members[m]);
    }
  }
  return out;
}

size_t GalleryList::FileCount() const {
  size_t files = Items.size();
  for (const auto& [path, others] : Companions) {
    // Companions may have entries whose lead is not in the current list, and those are not
    // counted. Ten photos, three of them with one companion each, make 13 files.
    if (IndexOf(path) >= 0) files += others.size();
  }
  return files;
}

// Prefers a raw companion over the shown photo. The index is not checked, and the reference points
// into Items or Companions, so it is only good until those change.
const PhotoItem& GalleryList::MetadataItem(int index) const {
  const PhotoItem& item = Items[static_cast<size_t>(index)];
  const auto it = Companions.find(item.Path);
  if (it != Companions.end()) {
    for (const PhotoItem& other : it->second) {
      if (other.Kind == OstrelPhotos::FileKind::Raw) return other;
    }
  }
  return item;
}

int64_t GalleryList::DurationOf(const PhotoItem& item) const {
  const auto it = VideoDurations.find(item.Path);
  // An entry made for another size or time describes older content and counts as unknown, reported
  // as -1.
  if (it == VideoDurations.end() || it->second.Size != item.Size ||
      it->second.ModifiedTime != item.ModifiedTime) {
    return -1;
  }
  return it->second.Ms;
}

OstrelPhotos::PhotoMark GalleryList::MarkOf(int index) const {
  if (index < 0 || index >= Count()) return OstrelPhotos::PhotoMark::None;
  return Marks.Get(Items[static_cast<size_t>(index)]);
}

bool GalleryList::SelectPicks() {
  bool changed = false;
  for (int i = 0; i < Count(); ++i) {
    // SetSelected stands first so that it runs for each pick; the other way round, || would skip
    // it after the first change.
    if (MarkOf(i) == OstrelPhotos::PhotoMark::Pick) changed = SetSelected(i, true) || changed;
  }
  return changed;
}

// Hands over one time per photo in list order, so a shoot's Start and Count are list positions. A
// gap of zero leaves the list without shoots.
void GalleryList::SplitShoots(uint64_t gapTicks) {
  Shoots.clear();
  if (gapTicks == 0) return;
  std::vector<uint64_t> times;
  times.reserve(Items.size());
  for (int i = 0; i < Count(); ++i) times.push_back(ShootTimeOf(i));
  Shoots = OstrelPhotos::SplitIntoShoots(times, gapTicks);
}

bool GalleryList::CaptureTimeKnown(const PhotoItem& item) const {
  const auto it = CaptureTimes.find(item.Path);
  return it != CaptureTimes.end() && it->second.Size == item.Size &&
         it->second.ModifiedTime == item.ModifiedTime;
}

// Takes the photo's own capture time, else the first one known among its companions, else the
// file's modified time.
uint64_t GalleryList::ShootTimeOf(int index) const {
  if (index < 0 || index >= Count()) return 0;
  const PhotoItem& item = Items[static_cast<size_t>(index)];
  auto own = [this](const PhotoItem& file) -> std::optional<uint64_t> {
    if (!CaptureTimeKnown(file)) return std::nullopt;
    return CaptureTimes.find(file.Path)->second.Ticks;
  };
  if (const auto t = own(item)) return *t;
  if (const auto it = Companions.find(item.Path); it != Companions.end()) {
    for (const PhotoItem& member : it->second) {
      if (const auto t = own(member)) return *t;
    }
  }
  return item.ModifiedTime;
}

int GalleryList::ShootOf(int index) const {
  if (index < 0 || Shoots.empty()) return -1;
  // Shoots follow each other in list order: the last one starting at or before index.
  const auto after = std::upper_bound(Shoots.begin(), Shoots.end(), static_cast<size_t>(index),
                                      [](size_t at, const OstrelPhotos::Shoot& s) { return at < s.Start; });
  if (after == Shoots.begin()) return -1;
  const auto& s = *std::prev(after);
  // With shoots at 0 (5 photos) and 5 (3 photos), index 6 falls in the second, giving 1, while
  // index 8 lies past its end and gives -1.
  return static_cast<size_t>(index) < s.Start + s.Count ? static_cast<int>(std::prev(after) - Shoots.begin()) : -1;
}

// The argument is the list to check against, not Items, so a path found there stays selected even
// if it is not currently shown.
void GalleryList::ForgetSelectedPathsNotIn(const std::vector<PhotoItem>& full) {
  if (SelectedPaths.empty()) return;
  std::unordered_set<std::string> present;
  present.reserve(full.size());
  for (const auto& item : full) present.insert(item.Path);
  std::erase_if(SelectedPaths, [&](const std::string& p) { return !present.contains(p); });
}

bool GalleryList::SetSelected(int index, bool on) {
  // Returning early when nothing changes keeps SelectedCount exact; it would drift if the same
  // photo were counted twice.
  if (index < 0 || index >= Count() || IsSelected(index) == on) return false;
  Selected[static_cast<size_t>(index)] = on ? 1 : 0;
  const std::string& path = Items[static_cast<size_t>(index)].Path;
  if (on) {
    SelectedPaths.insert(path);
    ++SelectedCount;
  } else {
    SelectedPaths.erase(path);
    --SelectedCount;
  }
  return true;
}

bool GalleryList::SetRange(int a, int b, bool on) {
  // The ends may come in either order and are cut to the list: with 10 photos, 12 and 7 give 7 to
  // 9. In an empty list the upper end is -1 and the loop does not run.
  const int from = std::max(0, std::min(a, b));
  const int to = std::min(std::max(a, b), Count() - 1);
  bool changed = false;
  for (int i = from; i <= to; ++i) changed = SetSelected(i, on) || changed;
  return changed;
}

bool GalleryList::ClearSelection() {
  // A zero count is not enough, since SelectedPaths can still hold photos outside this list.
  if (SelectedCount == 0 && SelectedPaths.empty()) return false;
  std::fill(Selected.begin(), Selected.end(), 0);
  SelectedPaths.clear();
  SelectedCount = 0;
  return true;
}

std::vector<PhotoItem> GalleryList::SelectedItems() const {
  std::vector<PhotoItem> out;
  out.reserve(SelectedCount);
  for (int i = 0; i < Count(); ++i) {
    if (IsSelected(i)) out.push_back(Items[static_cast<size_t>(i)]);
  }
  return out;
}

// Counts all companions of a selected photo, whatever pair option SelectedFiles would apply.
uint64_t GalleryList::SelectedBytes() const {
  uint64_t total = 0;
  for (int i = 0; i < Count(); ++i) {
    if (!IsSelected(i)) continue;
    total += Items[static_cast<size_t>(i)].Size;
    if (const auto it = Companions.find(Items[static_cast<size_t>(i)].Path); it != Companions.end()) {
      for (const PhotoItem& other : it->second) total += other.Size;
    }
  }
  return total;
}

// A known failure counts as settled, so one undecodable file cannot block grouping. An empty list
// is never settled.
bool GalleryList::HashesSettled() const {
  if (Items.empty()) return false;
  for (size_t i = 0; i < Items.size(); ++i) {
    if (IsHashable(Items[i]) && !Hashes[i] && !HashFailed[i]) return false;
  }
  return true;
}

std::vector<PhotoItem> GalleryList::Unhashed() const {
  std::vector<PhotoItem> work;
  for (size_t i = 0; i < Items.size(); ++i) {
    // The same test as in HashesSettled, so for a list with photos this comes back empty exactly
    // when the hashes are settled.
    if (IsHashable(Items[i]) && !Hashes[i] && !HashFailed[i]) work.push_back(Items[i]);
  }
  return work;
}

void GalleryList::ApplyHashes(const std::vector<std::string>& paths,
                              const std::vector<uint64_t>& sizes,
                              const std::vector<uint64_t>& times,
                              const std::vector<std::optional<OstrelPhotos::VisualHash>>& hashes) {
  for (size_t k = 0; k < paths.size(); ++k) {
    const int at = IndexOf(paths[k]);
    if (at < 0) continue;
    const size_t i = static_cast<size_t>(at);
    const PhotoItem& item = Items[i];
    // The list may have changed since the run started. A result for other content is dropped, and
    // the photo stays in Unhashed for the next run.
    if (item.Size != sizes[k] || item.ModifiedTime != times[k]) continue;
    if (hashes[k]) {
      Hashes[i] = hashes[k];
      HashFailed[i] = 0;
    } else {
      HashFailed[i] = 1;
    }
  }
}

// Builds the groups even when grouping is off. The result tells only whether the groups differ, so
// a caller must compare GroupingActive itself, as RebuildGroups does.
bool GalleryList::Regroup(int threshold, bool groupingOn) {
  std::vector<OstrelPhotos::PhotoGroup> groups =
      Items.empty() ? std::vector<OstrelPhotos::PhotoGroup>{}
                    : OstrelPhotos::BuildSimilarityGroups(Hashes, threshold);
  const bool changed = groups != Groups;
  Groups = std::move(groups);
  GroupOf.assign(Items.size(), -1);
  for (size_t g = 0; g < Groups.size(); ++g) {
    const auto& group = Groups[g];
    // Groups are runs of neighbouring photos: start 3 and count 2 put this group's index at
    // positions 3 and 4.
    for (uint32_t k = 0; k < group.count; ++k) GroupOf[group.start + k] = static_cast<int32_t>(g);
  }
  GroupingActive = groupingOn && HashesSettled() && !Groups.empty();
  return changed;
}

// Hashes are kept, so turning grouping on again needs no new hashing. ReviewGroup is left to the
// caller, which resets it through HideGroupReview.
void GalleryList::ClearGroups() {
  Groups.clear();
  GroupOf.assign(Items.size(), -1);
  GroupingActive = false;
}

}  // namespace OstrelImport
