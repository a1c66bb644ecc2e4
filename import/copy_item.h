#pragma once
// One file to import, identified by the four values the source scan gave it. The engine never
// re-reads the name or size from the source to build these.
#include <cstdint>
#include <string>

namespace OstrelPhotos {

struct CopyItem {
  std::string SourcePath;     // full local path, or a portable pseudo-path "mtpfile|..."
  std::string FileName;       // the name the copy will carry
  uint64_t Size = 0;          // bytes, as scanned
  uint64_t ModifiedTime = 0;  // last-write time as scanned, 100 ns ticks since 1601-01-01 UTC
};

// True for a portable-device file, which is read through the device layer, not the file system.
inline bool IsPortableItemPath(const std::string& path) { return path.rfind("mtpfile|", 0) == 0; }

}  // namespace OstrelPhotos
