#pragma once
// One file to import, identified by the four values the source scan gave it. The engine never
// re-reads the name or size from the source to build these.
#include <cstdint>
#include <string>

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
};

inline const std::string& CopyNameOf(const CopyItem& item) {
  return item.TargetName.empty() ? item.FileName : item.TargetName;
}

// True for a portable-device file, which is read through the device layer, not the file system.
inline bool IsPortableItemPath(const std::string& path) { return path.rfind("mtpfile|", 0) == 0; }

}  // namespace OstrelPhotos
