#pragma once
// The few operations through which the import engine touches files: a crash-safe copy with
// progress and cancel, and the checks that a file on disk is exactly the expected content.
// Every operation is synchronous, reports failures as values and may run on any thread.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "import/copy_item.h"
#include "import/proven_copy.h"
#include "platform/durable_file.h"

namespace OstrelImport {

enum TransferResult : int32_t {
  TransferDone = 0,
  TransferExists = 1,  // the target name is taken; the existing file is untouched
  TransferFailed = 2,
  TransferCancelled = 3,
};

// (bytes transferred so far, total bytes of the source)
using ByteProgress = std::function<void(uint64_t transferred, uint64_t total)>;

struct TransferOutcome {
  TransferResult Result = TransferFailed;
  uint32_t Error = 0;        // platform/errors.h number; 0 on success
  std::string SourceSha256;  // SHA-256 of the bytes read from the source (TransferDone only)
  size_t TakenTarget = 0;    // TransferExists from StageFileCopies: which target's name is taken
};

// Copies source to target without ever replacing an existing file.
// The bytes stream into a DurableFile (import/durable_file.h) in the target folder; it gets the
// source's permission bits and nanosecond modification time, is synced, and only then receives
// the final name, after which the folder is synced. A crash or power cut therefore never leaves a
// partial file under a final name; hidden temporaries left by a killed process are removed by a
// later copy into that folder.
// Progress is reported once before the first byte and after every chunk; the cancel flag is read
// right after each report. After success the copy's cached pages are dropped, so hashing it reads
// what the storage device holds.
// Errors: target taken -> TransferExists/80; cancel -> TransferCancelled/995 (also when the copy
// failed for another reason while the flag was set); anything else -> TransferFailed with the
// mapped errno (e.g. 2 source missing, 5 no permission, 112 disk full). The source must be a
// regular file (a symbolic link is refused).
TransferOutcome CopyFileWithProgress(const std::string& source, const std::string& target,
                                     const std::atomic<bool>* cancel,
                                     const ByteProgress& byteProgress);

// The two halves of CopyFileWithProgress, for a caller that copies the next file while the
// previous one is made durable. A staged copy holds every byte of the source, with its
// permission bits and modification time, in a temporary of the target's folder that has no name
// yet and vanishes when the object goes away uncommitted.
struct StagedCopy {
  std::unique_ptr<DurableFile> File;
  std::string SourceSha256;  // of the bytes read from the source
  uint64_t Bytes = 0;        // how many were read (and written)
  FileIdentity SourceIdentity;  // the source as it was while its bytes were read and hashed
  uint32_t Error = 0;  // StageFileCopies: this target alone failed (no File), with this error
};

// First half: as CopyFileWithProgress up to the final name. TransferDone leaves the bytes in
// staged; every other result leaves nothing behind. A source whose size changes while it is
// read (the bytes read differ from its size when opened), or that is written to meanwhile (its
// identity after the last read is not the one it was opened with), fails with 23. The name is checked before any byte moves
// (TransferExists), but only the commit decides whether it is still free.
TransferOutcome StageFileCopy(const std::string& source, const std::string& target,
                              const std::atomic<bool>* cancel, const ByteProgress& byteProgress,
                              StagedCopy& staged);

// The first half into several folders from one read of the source: every chunk read is hashed
// once and written to each target's temporary (each a DurableFile in its own folder, so a copy
// to a second medium is as crash-safe as the first). TransferDone leaves one staged copy per
// target, in target order, all with the same hash and source identity; every other result
// leaves nothing behind. A taken name (checked for every target before any byte moves) answers
// TransferExists with TakenTarget set to its index. A target that fails on its own (its folder,
// its space, its writes) is dropped with its error in its StagedCopy while the others go on, so
// a full backup disk does not fail the main copy; only when every target failed does the whole
// fail. Progress counts the bytes read.
TransferOutcome StageFileCopies(const std::string& source, const std::vector<std::string>& targets,
                                const std::atomic<bool>* cancel, const ByteProgress& byteProgress,
                                std::vector<StagedCopy>& staged);

// Second half: syncs the staged bytes, names them target (which must be in the folder they were
// staged in) without replacing anything, and syncs the folder. TransferExists keeps the staged
// bytes so that another name can be tried without copying again; TransferFailed drops them.
// The cancel flag is not read: the bytes are all there.
TransferOutcome CommitStagedCopy(StagedCopy& staged, const std::string& target);

// Removes hidden temporaries that a killed copy left in the folder (only ones no live copy holds).
// Returns how many were removed.
int RemoveStaleTransferFiles(const std::string& folder);

// lstat() shows a regular file: links, folders and special files are not files to copy, compare
// or delete.
bool IsRegularFile(const std::string& path);

// The path is a regular file of exactly this size whose SHA-256 equals hash (empty hash: false).
bool VerifyFileMatches(const std::string& path, uint64_t expectedSize, const std::string& hash);

struct IdenticalCheck {
  bool Identical = false;
  std::string Sha256;  // the common hash when Identical
};

// Makes a file this process did not write as durable as a new copy before it is trusted: syncs
// its bytes and its folder. 0 or the errno met (a folder that cannot be synced at all is fine).
int SyncExistingFile(const std::string& path);

// The existing file holds the same bytes as the item's source (never the source file itself).
// Sizes are compared before anything is hashed; modification times are not compared.
IdenticalCheck ExistingCopyIdentical(const OstrelPhotos::CopyItem& item,
                                     const std::string& existingPath);

// The copy and the source are distinct regular files, the copy has the item's size, and the
// source still has the size and modification time it was scanned with.
bool SourceAndCopyConsistent(const OstrelPhotos::CopyItem& item, const std::string& copyPath);

struct DiskSpace {
  bool Known = false;
  uint64_t Free = 0;   // bytes available to this user
  uint64_t Total = 0;  // bytes
};

// Free and total space of the file system holding path.
DiskSpace DiskSpaceOf(const std::string& path);

}  // namespace OstrelImport
