#pragma once
// One file to import, identified by the four values the source scan gave it. The engine never
// re-reads the name or size from the source to build these.
#include <cstdint>
#include <string>
#include <vector>

namespace OstrelPhotos {

struct CopyItem {
  std::string SourcePath;     // full local path, or a portable pseudo-path "mtpfile|..."
  std::string FileName;       // the name as scanned; the copy's name unless TargetName is set
  uint64_t Size = 0;          // bytes, as scanned
  uint64_t ModifiedTime = 0;  // last-write time as scanned, 100 ns ticks since 1601-01-01 UTC
  // Where the import plan puts the copy: a folder under the pass's folder (levels joined by "/",
  // each a valid folder name; empty: the folder itself) and the name it carries (empty: FileName).
  // The catalog and journal keep identifying the file by its scanned name.
  std::string TargetFolder = {};
  std::string TargetName = {};
  // A sidecar (an XMP, THM, WAV or LRV file beside a photo, sources/sidecars.h) travels with the
  // earlier item whose SourcePath this is: its copy goes into that item's copy's folder under a
  // name made from that copy's (see SidecarCopyName), it is not copied when that item was not,
  // and its source is deleted only after that item's. Empty for a file of its own.
  std::string TravelsWith = {};
  // The other files this sidecar belongs to (a RAW and a JPEG of one shot share one XMP): its
  // source is deleted only when each of them is deleted in the same run.
  std::vector<std::string> AlsoBelongsTo = {};
};

// The name of a sidecar's copy once its photo's copy is named: what the photo's name became
// becomes of the sidecar's stem, its own extension kept. IMG_0001.CR3 copied as IMG_0001_2.CR3
// takes IMG_0001.xmp to IMG_0001_2.xmp and IMG_0001.CR3.xmp to IMG_0001_2.CR3.xmp; renamed to
// 2024-03-07_0001.CR3 it takes IMG_0001.xmp to 2024-03-07_0001.xmp; GX010123.MP4 copied as
// GX010123_2.MP4 takes GL010123.LRV to GL010123_2.LRV.
std::string SidecarCopyName(const std::string& photoName, const std::string& photoCopyName,
                            const std::string& sidecarName);

inline const std::string& CopyNameOf(const CopyItem& item) {
  return item.TargetName.empty() ? item.FileName : item.TargetName;
}

// True for a portable-device file, which is read through the device layer, not the file system.
inline bool IsPortableItemPath(const std::string& path) { return path.rfind("mtpfile|", 0) == 0; }

}  // namespace OstrelPhotos
