#pragma once
// One copy pass: every item into one folder (or into a main and a backup folder at once) under a
// collision-free name, each new copy verified by SHA-256, one result per item and folder.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "import/copy_item.h"
#include "import/file_transfer.h"

namespace OstrelPhotos {

enum class CopyStatus : int32_t {
  Copied = 0,
  Failed = 1,
  Skipped = 2,
  AlreadyPresent = 3,  // an identical file already held the name (synced and read back); counts as copied
};

struct CopyResult {
  std::string SourcePath;  // the item's four values, as scanned
  std::string FileName;
  uint64_t Size = 0;
  uint64_t ModifiedTime = 0;
  std::string DestinationPath;  // empty unless Copied or AlreadyPresent
  CopyStatus Status = CopyStatus::Failed;
  uint32_t Win32Error = 0;    // platform/errors.h number; 0 when none
  std::string ContentSha256;  // 64 lowercase hex digits, or empty when no hash was computed
  // The local source as it was when its bytes were hashed (Copied or AlreadyPresent); unknown
  // for a device file.
  OstrelImport::FileIdentity SourceIdentity;
};

struct CopyBatchResult {
  uint32_t Copied = 0;  // AlreadyPresent included
  uint32_t Failed = 0;
  uint32_t Skipped = 0;
  std::vector<CopyResult> Results;  // one per item, in item order
};

struct CopyOptions {
  bool AcceptIdenticalExisting = false;  // a name held by an identical file is taken as the copy
  bool VerifyAfterCopy = false;          // hash source and copy; a mismatch removes the copy
  // With AcceptIdenticalExisting: true before a file found under an item's name is compared with
  // the source (both hashed, the file synced and read back), false once that is decided. No
  // byte is copied meanwhile, so an interface can say what the pass is doing. Called on a
  // copying thread; it must be cheap. May be empty.
  std::function<void(bool comparing)> ComparingExisting = nullptr;
};

// The bytes a pass has written so far, every copy counted (a file copied into two folders
// twice, a copy begun again under another name again); called on a copying thread after each
// chunk, one call at a time.
using PassByteCount = std::function<void(uint64_t bytesSoFar)>;

// (index, count, item) once per item that the pass looked at.
using ItemProgress = std::function<void(size_t index, size_t count, const CopyItem& item)>;
// (item, destination path, content hash) once per item that ended Copied or AlreadyPresent.
using CopiedCallback =
    std::function<void(const CopyItem& item, const std::string& destination, const std::string& sha256)>;

// The item-progress and copied callables are called on the calling thread, in item order, and
// any callable may be empty. The cancel flag is read before each item, before each name attempt,
// before a copy is named and by the copy after every chunk. The first item whose copy sees it
// set is where the pass ends: copies of earlier items still in flight are finished and stay
// with every file finished before, the interrupted file leaves nothing behind, and it and every
// later item are Skipped with error 0. (With one file in flight, as for a small job, a card or
// a spinning disk, that is the file being copied when the flag is set.)
// Errors per item: 2 source gone since the scan (Failed) or not a file to copy (a folder, a
// link, an empty name: Skipped), 23 verification mismatch (also a source whose
// size is not the scanned one by the end of its copy), 31 no better code, 87 empty target folder
// or unusable file name, 80 all 100 names taken, or the copy's own error (also the error of a
// source that cannot be looked at, such as a card pulled out).
// An identical file found under the name is trusted only once it and its folder are synced and
// it reads back from the device with the source's hash; a failure there fails the item.
// A new copy's hash compares the bytes read from the source during the copy with the copy as
// read back from the storage device.
// The work is overlapped on helper threads: files are copied into nameless temporaries (several
// at once where import/pipeline_shape.h allows: a fast source, processors to hash on, a job big
// enough), each is synced and named in item order, and the named ones are read back (several at
// once on flash). The byte-progress callable is therefore called on a copying thread with the
// one file's (transferred, total); with several files in flight their reports interleave, one
// call at a time. An item's result and callables may come only after later files have been
// copied (at most 32 items or 512 MiB behind), always in item order and before anything of a
// later item is reported. Names follow the collision rule as if the items were copied one at a
// time: a name is judged only once every earlier item is settled, and a name found taken at
// commit time is retried from the bytes already copied. When a callable throws, the exception
// leaves CopyBatch only after the copies already named for later items (reported to nobody)
// have been removed again.
CopyBatchResult CopyBatch(const std::string& targetFolder, const std::vector<CopyItem>& items,
                          const std::atomic<bool>& cancel, const ItemProgress& itemProgress,
                          const CopiedCallback& copied, const CopyOptions& options,
                          const OstrelImport::ByteProgress& byteProgress,
                          const PassByteCount& passBytes = {});

struct CopyBatchPair {
  CopyBatchResult Main;
  CopyBatchResult Backup;
};

// CopyBatch into two folders from one read of each source: the bytes read go to a temporary in
// each folder, each is committed there as CopyBatch commits its one copy (its own name, its own
// collision rule, its own sync) and read back from its own medium; both copies carry the hash of
// the one read. Both results follow item order. For item i the main folder's callables come
// first, then the backup's; a backup copy is kept only beside a main copy that stands (Copied or
// AlreadyPresent): otherwise it is removed again and its item Skipped with 0 in the backup. A
// cancel ends an item in both folders at once. The item's subfolder and name apply in each folder
// on its own (each folder's subfolders made there, a planted link refused there), and a sidecar
// goes beside its photo's copy in that folder under the name made from that copy; a sidecar whose
// photo has no copy in a folder is Skipped with 0 there. A device file is read once per folder
// (the device layer writes each copy itself). Either folder empty: every item Failed with 87 in both.
CopyBatchPair CopyBatchWithBackup(const std::string& targetFolder, const std::string& backupFolder,
                                  const std::vector<CopyItem>& items, const std::atomic<bool>& cancel,
                                  const ItemProgress& itemProgress, const CopiedCallback& copied,
                                  const ItemProgress& backupProgress, const CopiedCallback& backupCopied,
                                  const CopyOptions& options,
                                  const OstrelImport::ByteProgress& byteProgress,
                                  const PassByteCount& passBytes = {});

// The path tried at attempt k (0-based) for a name in a folder that ends with "/":
// DSC_0001.NEF, DSC_0001_2.NEF, ... DSC_0001_100.NEF; ".profile" becomes ".profile_2".
// A suffixed name longer than kMaxNameBytes gets a shorter stem and keeps its suffix and
// extension, as SuffixedFileName (naming/rename_template.h) says.
constexpr size_t kMaxNameBytes = 255;
std::string BuildCandidateName(const std::string& folder, const std::string& name, unsigned attempt);

// Attempts per item before it fails with "file exists".
constexpr unsigned kMaxNameAttempts = 100;

}  // namespace OstrelPhotos
