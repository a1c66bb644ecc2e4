#pragma once
// What the import proved about one file, kept as a record so that a destructive step later can
// prove it again at that moment instead of trusting what was true minutes ago.
//
// A file's identity is what lstat/fstat say about it: device, inode, size and the nanosecond
// modification and change times. Rewriting a file in place changes its times; replacing it
// changes its inode; a card pulled and put back shows another device or none at all. Two equal
// identities are taken as "still the same bytes" (a file's bytes cannot change without its
// change time moving).
//
// An item that brings extra files (a sidecar copied and deleted with its photo) gets one
// ProvenCopy per file; the delete of the group then needs each of them to pass.
// Plain values; any thread.
#include <cstdint>
#include <string>
#include <vector>

#include "import/copy_item.h"

struct stat;

namespace OstrelImport {

struct FileIdentity {
  uint64_t Device = 0;
  uint64_t Inode = 0;
  uint64_t Size = 0;
  int64_t ModifiedNs = 0;  // nanoseconds since 1970
  int64_t ChangedNs = 0;
  bool Known() const { return Device != 0 || Inode != 0; }
  bool operator==(const FileIdentity& other) const {
    return Device == other.Device && Inode == other.Inode && Size == other.Size &&
           ModifiedNs == other.ModifiedNs && ChangedNs == other.ChangedNs;
  }
  bool operator!=(const FileIdentity& other) const { return !(*this == other); }
};

FileIdentity IdentityOfStat(const struct stat& info);
// lstat of a regular file; unknown (all zero) for anything else or an error.
FileIdentity IdentityOfPath(const std::string& path);
// The file opened (never through a final symbolic link) and its descriptor asked: what is
// really there now, on its medium, not a name a cache still shows. Unknown as above.
FileIdentity IdentityOfOpenedFile(const std::string& path);

// One copy that was read back from its medium and matched the source's hash.
struct ProvenFile {
  std::string Path;       // empty: no such copy
  FileIdentity Identity;  // as verified; unknown until the copy was verified
};

struct ProvenCopy {
  OstrelPhotos::CopyItem Item;
  std::string ContentSha256;  // of the bytes read from the source
  FileIdentity Source;        // the source when its bytes were hashed (unknown for a device)
  ProvenFile Main;
  ProvenFile Backup;
};

// Why the source of this copy may not be deleted now, or empty when it may: the source is still
// the file that was hashed, and the main copy (and the backup, when it is required) still exists
// with the identity it had when it was verified. Reads only file attributes.
std::string WhyNotStillProven(const ProvenCopy& proven, bool backupRequired);

// The source paths, in order.
std::vector<std::string> SourcePathsOf(const std::vector<ProvenCopy>& proven);

}  // namespace OstrelImport
