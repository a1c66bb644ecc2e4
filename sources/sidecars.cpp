/*
 * Pairs sidecars with the photos and videos in their folder, then answers which sidecars an item
 * has and which ones a deletion leaves without an owner. MatchSidecars indexes the items by folder
 * and name, looks each candidate up and records its owners as path strings. SidecarsOf and
 * SidecarsFreedBy work from that result alone and compare the paths exactly, so callers must pass
 * item paths spelled as they were at matching.
 */
#include "sources/sidecars.h"

#include <unordered_map>
#include <unordered_set>

namespace OstrelPhotos {
namespace {

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string LowerText(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = Lower(c);
  return out;
}

// Folder part (with its separator) of a path: a local path's last '/', a device pseudo-path's
// last '\'.
std::string_view FolderOf(std::string_view path) {
  // A device path may also split at '|', so a name directly after the last '|' still gets a
  // folder. The result points into path, which must outlive it.
  const size_t cut = path.find_last_of(path.rfind("mtpfile|", 0) == 0 ? "\\|" : "/");
  return cut == std::string_view::npos ? std::string_view() : path.substr(0, cut + 1);
}

std::string_view BaseOf(std::string_view name) {
  const size_t dot = name.rfind('.');
  return dot == std::string_view::npos ? name : name.substr(0, dot);
}

// Only the name is case-folded; folders must match exactly. The zero byte keeps the two parts
// apart.
std::string Key(std::string_view folder, std::string_view lowerBase) {
  std::string key(folder);
  key += '\0';
  key += lowerBase;
  return key;
}

}  // namespace

bool IsSidecarExtension(std::string_view e) { return e == ".xmp" || e == ".thm" || e == ".wav" || e == ".lrv"; }

std::vector<Sidecar> MatchSidecars(const std::vector<PhotoItem>& items, const std::vector<SidecarFile>& candidates) {
  std::vector<Sidecar> out;
  if (candidates.empty()) return out;
  // (folder, lower-cased base name) and (folder, lower-cased whole name) -> items.
  std::unordered_map<std::string, std::vector<size_t>> byBase, byName;
  for (size_t i = 0; i < items.size(); ++i) {
    const std::string_view folder = FolderOf(items[i].Path);
    byBase[Key(folder, LowerText(BaseOf(items[i].Name)))].push_back(i);
    byName[Key(folder, LowerText(items[i].Name))].push_back(i);
  }
  for (const SidecarFile& c : candidates) {
    const std::string extension = ExtensionOf(c.Name);
    if (!IsSidecarExtension(extension)) continue;
    const std::string_view folder = FolderOf(c.Path);
    const std::string base = LowerText(BaseOf(c.Name));
    std::vector<size_t> owners;
    const auto add = [&](const std::unordered_map<std::string, std::vector<size_t>>& map, const std::string& key,
                         bool videosOnly) {
      auto it = map.find(key);
      if (it == map.end()) return;
      for (size_t i : it->second) {
        if (videosOnly && items[i].Kind != FileKind::Video) continue;
        // An item without an extension is in both maps under one key: "IMG_0001" would otherwise
        // own IMG_0001.xmp twice.
        bool known = false;
        for (size_t o : owners) known = known || o == i;
        if (!known) owners.push_back(i);
      }
    };
    add(byBase, Key(folder, base), false);
    if (extension == ".xmp") add(byName, Key(folder, base), false);  // "IMG_0001.CR3.xmp"
    if (extension == ".lrv" && base.size() > 2 && base[0] == 'g' && base[1] == 'l') {
      // "gl010123" is looked up as "gx010123" and "gh010123"; a photo of that name does not become
      // an owner.
      for (const char second : {'x', 'h'}) {
        std::string video = base;
        video[1] = second;
        add(byBase, Key(folder, video), true);
      }
    }
    if (owners.empty()) continue;
    Sidecar s;
    s.File = c;
    for (size_t i : owners) s.OwnerPaths.push_back(items[i].Path);
    out.push_back(std::move(s));
  }
  return out;
}

// The pointers lead into sidecars and hold only while that vector is unchanged.
std::vector<const Sidecar*> SidecarsOf(const std::vector<Sidecar>& sidecars, const std::string& itemPath) {
  std::vector<const Sidecar*> out;
  for (const Sidecar& s : sidecars) {
    for (const std::string& owner : s.OwnerPaths) {
      if (owner == itemPath) {
        out.push_back(&s);
        break;
      }
    }
  }
  return out;
}

std::vector<const Sidecar*> SidecarsFreedBy(const std::vector<Sidecar>& sidecars,
                                            const std::vector<std::string>& deletedPaths) {
  const std::unordered_set<std::string> deleted(deletedPaths.begin(), deletedPaths.end());
  std::vector<const Sidecar*> out;
  for (const Sidecar& s : sidecars) {
    // Starting from false for an empty owner list keeps the loop from reporting such a sidecar as
    // freed.
    bool all = !s.OwnerPaths.empty();
    for (const std::string& owner : s.OwnerPaths) all = all && deleted.count(owner) != 0;
    if (all) out.push_back(&s);
  }
  return out;
}

}  // namespace OstrelPhotos
