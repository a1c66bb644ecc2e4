#pragma once
// Shots: the files one press of the shutter left in a folder. A raw and its JPEG or HEIF (and
// their .xmp sidecars) share a folder and a base name; the gallery shows them as one tile, the
// import copies the members the pair option asks for, and a destructive step after the import
// takes a pair only as a whole.
//
// Base names are compared with ASCII letters folded (cards are FAT: "DSC_0001.NEF" and
// "dsc_0001.jpg" are one shot), within one folder only; the import plan pairs names the same way.
// Videos never pair. Plain values; no shared state, any thread.
#include <cstddef>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "sources/local_scan.h"

namespace OstrelPhotos {

// What a pair brings into an import; a shot that is not a raw+picture pair brings all it has.
enum class PairImport : int32_t {
  Both = 0,
  RawOnly = 1,
  PictureOnly = 2,  // the JPEG or HEIF
};

struct Shot {
  std::vector<size_t> Members;  // indices into the items: raw, picture, sidecars, in that order
  int Raw = -1;                 // the raw member's index, or -1
  int Picture = -1;             // the JPEG or HEIF member's index, or -1
  bool IsPair() const { return Raw >= 0 && Picture >= 0; }
  // The member whose picture the tile shows (the picture decodes cheaper than the raw), and the
  // one whose metadata the file panel shows (the raw: it is what the camera wrote first).
  size_t PictureSource() const {
    return Picture >= 0 ? static_cast<size_t>(Picture) : Members.front();
  }
  size_t MetadataSource() const { return Raw >= 0 ? static_cast<size_t>(Raw) : Members.front(); }
};

// The folder (through the last "/") and the base name with ASCII letters lower-cased: equal keys
// are one shot. A device path ("mtpfile|...") works the same on its shown part.
std::string ShotKeyOf(std::string_view path);

// True for the extensions (lower-case, dot included) that pair with a raw as its picture.
bool IsPairPicture(const PhotoItem& item);
// True for a sidecar that travels with its shot (".xmp").
bool IsSidecar(const PhotoItem& item);

// The shots of items, ordered by their first member's position in items (so a list in display
// order gives shots in display order). Every item is in exactly one shot; a second raw or
// picture of one key (two names that differ only in letter case) is a shot of its own, and so
// is a sidecar with nothing to travel with.
std::vector<Shot> BuildShots(const std::vector<PhotoItem>& items);

// "NEF+JPG", "NEF", "JPEG", "HEIF", "VIDEO": the members' kinds, sidecars left out.
std::string ShotBadge(const Shot& shot, const std::vector<PhotoItem>& items);

// The members the import takes for this option, in member order; the shot's sidecars come with
// whichever member is taken.
std::vector<size_t> MembersToImport(const Shot& shot, PairImport option);

// Of the planned source paths, those whose pair may not lose anything now: a raw or picture
// with a planned raw or picture of its shot not in proven holds back all of them. Videos,
// sidecars and paths with no other planned member of their shot are never held back here.
std::set<std::string> ShotsNotWhollyProven(const std::vector<std::string>& planned,
                                           const std::set<std::string>& proven);

}  // namespace OstrelPhotos
