#include "photos/ui/gallery_list.h"

#include <algorithm>

namespace OstrelImport {

using OstrelPhotos::FileKind;
using OstrelPhotos::PhotoItem;

namespace {

bool IsHashable(const PhotoItem& item) {
  return item.Kind == FileKind::Raw || item.Kind == FileKind::Jpeg;
}

}  // namespace

int GalleryList::IndexOf(const std::string& path) const {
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
    index.emplace(item.Path, static_cast<int>(i));
    const auto old = indexOfPath_.empty() ? indexOfPath_.end() : indexOfPath_.find(item.Path);
    if (old != indexOfPath_.end()) {
      const size_t o = static_cast<size_t>(old->second);
      const PhotoItem& was = Items[o];
      if (was.Size == item.Size && was.ModifiedTime == item.ModifiedTime) {
        hashes[i] = Hashes[o];
        failed[i] = HashFailed[o];
      } else {
        replaced.ContentChanged.push_back(item.Path);
      }
    }
    if (!SelectedPaths.empty() && SelectedPaths.contains(item.Path)) {
      selected[i] = 1;
      ++selectedCount;
    }
  }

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
  replaced.FocusLost = focused < 0 && Focused >= 0;
  Focused = focused;
  return replaced;
}

void GalleryList::Clear() {
  const bool markImported = MarkImported;
  *this = GalleryList{};
  MarkImported = markImported;
}

void GalleryList::ForgetSelectedPathsNotIn(const std::vector<PhotoItem>& full) {
  if (SelectedPaths.empty()) return;
  std::unordered_set<std::string> present;
  present.reserve(full.size());
  for (const auto& item : full) present.insert(item.Path);
  std::erase_if(SelectedPaths, [&](const std::string& p) { return !present.contains(p); });
}

bool GalleryList::SetSelected(int index, bool on) {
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
  const int from = std::max(0, std::min(a, b));
  const int to = std::min(std::max(a, b), Count() - 1);
  bool changed = false;
  for (int i = from; i <= to; ++i) changed = SetSelected(i, on) || changed;
  return changed;
}

bool GalleryList::ClearSelection() {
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

uint64_t GalleryList::SelectedBytes() const {
  uint64_t total = 0;
  for (int i = 0; i < Count(); ++i) {
    if (IsSelected(i)) total += Items[static_cast<size_t>(i)].Size;
  }
  return total;
}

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
    if (item.Size != sizes[k] || item.ModifiedTime != times[k]) continue;
    if (hashes[k]) {
      Hashes[i] = hashes[k];
      HashFailed[i] = 0;
    } else {
      HashFailed[i] = 1;
    }
  }
}

bool GalleryList::Regroup(int threshold, bool groupingOn) {
  std::vector<OstrelPhotos::PhotoGroup> groups =
      Items.empty() ? std::vector<OstrelPhotos::PhotoGroup>{}
                    : OstrelPhotos::BuildSimilarityGroups(Hashes, threshold);
  const bool changed = groups != Groups;
  Groups = std::move(groups);
  GroupOf.assign(Items.size(), -1);
  for (size_t g = 0; g < Groups.size(); ++g) {
    const auto& group = Groups[g];
    for (uint32_t k = 0; k < group.count; ++k) GroupOf[group.start + k] = static_cast<int32_t>(g);
  }
  GroupingActive = groupingOn && HashesSettled() && !Groups.empty();
  return changed;
}

void GalleryList::ClearGroups() {
  Groups.clear();
  GroupOf.assign(Items.size(), -1);
  GroupingActive = false;
}

}  // namespace OstrelImport
