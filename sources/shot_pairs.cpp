/*
 * Groups photo items that share a folder and base name into shots, so that a raw and its picture
 * can be labelled and imported as one. BuildShots keys items with ShotKeyOf and stores positions
 * in the item list, not copies, so ShotBadge must be given the same list the shots were built
 * from. MembersToImport narrows a pair to the chosen half. ShotsNotWhollyProven works on plain
 * paths instead, regrouping them by the same key to hold back groups with an unproven file.
 */
#include "sources/shot_pairs.h"

#include <algorithm>
#include <map>

namespace OstrelPhotos {
namespace {

char Fold(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool IsHeif(const PhotoItem& item) {
  return item.Extension == ".heic" || item.Extension == ".heif" || item.Extension == ".hif";
}

std::string Upper(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

}  // namespace

// The folder part is kept as given and only the base name is folded, in ASCII: "DCIM/IMG_1.CR2"
// and "DCIM/img_1.jpg" both give "DCIM/img_1", while the same name in another folder gives a
// different key.
std::string ShotKeyOf(std::string_view path) {
  // A device path joins its folders with a backslash (no scanned name holds one).
  const size_t slash = path.find_last_of("/\\");
  const size_t nameStart = slash == std::string_view::npos ? 0 : slash + 1;
  const std::string_view name = path.substr(nameStart);
  const size_t dot = name.find_last_of('.');
  // ".hidden" keeps its whole name as its base; "a." has base "a".
  const std::string_view base = (dot == std::string_view::npos || dot == 0) ? name : name.substr(0, dot);
  std::string key(path.substr(0, nameStart));
  key.reserve(key.size() + base.size());
  for (char c : base) key.push_back(Fold(c));
  return key;
}

bool IsPairPicture(const PhotoItem& item) { return item.Kind == FileKind::Jpeg || IsHeif(item); }

bool IsSidecar(const PhotoItem& item) { return item.Extension == ".xmp"; }

std::vector<Shot> BuildShots(const std::vector<PhotoItem>& items) {
  std::vector<Shot> shots;
  std::map<std::string, size_t> open;  // key -> the shot still taking members
  std::vector<size_t> sidecars;
  for (size_t i = 0; i < items.size(); ++i) {
    const PhotoItem& item = items[i];
    if (IsSidecar(item)) {
      // Sidecars wait until the raws and pictures are placed, so one listed before its photo still
      // finds the shot.
      sidecars.push_back(i);
      continue;
    }
    const bool raw = item.Kind == FileKind::Raw;
    const bool picture = IsPairPicture(item);
    if (raw || picture) {
      const std::string key = ShotKeyOf(item.Path);
      if (auto it = open.find(key); it != open.end()) {
        Shot& shot = shots[it->second];
        int& slot = raw ? shot.Raw : shot.Picture;
        // A filled slot falls through to a new shot: after a.cr2 and a.jpg, a.heic finds Picture
        // taken and stands alone.
        if (slot < 0) {
          slot = static_cast<int>(i);
          shot.Members.push_back(i);
          continue;
        }
      }
      Shot shot;
      shot.Members.push_back(i);
      (raw ? shot.Raw : shot.Picture) = static_cast<int>(i);
      open.emplace(key, shots.size());  // the first shot of a key keeps taking members
      shots.push_back(std::move(shot));
      continue;
    }
    Shot shot;
    shot.Members.push_back(i);
    shots.push_back(std::move(shot));
  }
  for (size_t i : sidecars) {
    if (auto it = open.find(ShotKeyOf(items[i].Path)); it != open.end()) {
      shots[it->second].Members.push_back(i);
    } else {
      // Only raws and pictures register a key, so a sidecar with neither beside it becomes a shot
      // of its own.
      Shot shot;
      shot.Members.push_back(i);
      shots.push_back(std::move(shot));
    }
  }
  // Members in their fixed order (raw, picture, sidecars as met); shots by first appearance.
  for (Shot& shot : shots) {
    std::vector<size_t> ordered;
    if (shot.Raw >= 0) ordered.push_back(static_cast<size_t>(shot.Raw));
    if (shot.Picture >= 0) ordered.push_back(static_cast<size_t>(shot.Picture));
    for (size_t m : shot.Members) {
      if (static_cast<int>(m) != shot.Raw && static_cast<int>(m) != shot.Picture) ordered.push_back(m);
    }
    shot.Members = std::move(ordered);
  }
  // The smallest position decides, since front() is now the raw or picture where there is one: a
  // sidecar at 0 with its raw at 5 puts their shot ahead of an item at 3.
  std::stable_sort(shots.begin(), shots.end(), [](const Shot& a, const Shot& b) {
    size_t fa = a.Members.front(), fb = b.Members.front();
    for (size_t m : a.Members) fa = std::min(fa, m);
    for (size_t m : b.Members) fb = std::min(fb, m);
    return fa < fb;
  });
  return shots;
}

std::string ShotBadge(const Shot& shot, const std::vector<PhotoItem>& items) {
  if (shot.IsPair()) {
    const bool heif = IsHeif(items[static_cast<size_t>(shot.Picture)]);
    // substr(1) drops the extension's leading dot, so ".cr2" with a JPEG reads "CR2+JPG".
    return Upper(items[static_cast<size_t>(shot.Raw)].Extension.substr(1)) + (heif ? "+HEIF" : "+JPG");
  }
  const PhotoItem& item = items[shot.Members.front()];
  return IsHeif(item) ? std::string("HEIF") : KindBadge(item);
}

std::vector<size_t> MembersToImport(const Shot& shot, PairImport option) {
  // A shot that is not a pair is returned whole, so RawOnly does not drop a picture that has no
  // raw.
  if (!shot.IsPair() || option == PairImport::Both) return shot.Members;
  std::vector<size_t> chosen;
  for (size_t m : shot.Members) {
    const bool raw = static_cast<int>(m) == shot.Raw;
    const bool picture = static_cast<int>(m) == shot.Picture;
    // A sidecar named after the shot belongs to the shot, not to one member: it comes with
    // whichever member is imported.
    const bool sidecar = !raw && !picture;
    if (sidecar || (option == PairImport::RawOnly ? raw : picture)) chosen.push_back(m);
  }
  return chosen;
}

std::set<std::string> ShotsNotWhollyProven(const std::vector<std::string>& planned,
                                           const std::set<std::string>& proven) {
  std::map<std::string, std::vector<const std::string*>> byKey;
  for (const std::string& path : planned) {
    // Only raws and pictures pair; a video or a sidecar of the same name never holds one back.
    const size_t slash = path.find_last_of("/\\");
    const FileKind kind = KindOfExtension(ExtensionOf(path.substr(slash == std::string::npos ? 0 : slash + 1)));
    if (kind != FileKind::Raw && kind != FileKind::Jpeg) continue;
    byKey[ShotKeyOf(path)].push_back(&path);
  }
  std::set<std::string> held;
  for (const auto& [key, paths] : byKey) {
    // A lone path has no partner to wait for, so it is not held even when unproven.
    if (paths.size() < 2) continue;
    bool whole = true;
    for (const std::string* p : paths) whole = whole && proven.count(*p) != 0;
    if (whole) continue;
    // One unproven path holds its whole group, proven members included: with a.cr2 proven and
    // a.jpg not, both are returned.
    for (const std::string* p : paths) held.insert(*p);
  }
  return held;
}

}  // namespace OstrelPhotos
