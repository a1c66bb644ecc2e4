#pragma once
// The destructive actions after a verified import: delete the copied files from the source,
// clear the card, eject it. Each one refuses rather than risk a photo:
// - nothing is deleted outside the (resolved) source root, nothing inside the destination
//   (also when the destination is reached through a bind mount), no file that is the same file
//   as its recorded copy, no symbolic link, folder or other non-regular file;
// - a file that stays busy is tried 12 times over about 1.2 s and then left alone; a
//   write-protected card (EROFS) fails each file at once;
// - a disk is ejected only when it is external and holds neither "/" nor the copies.
// Refusals and failures are single lines on standard error. Nothing here throws.
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <memory>
#include <vector>

#include "import/proven_copy.h"
#include "platform/volumes.h"

namespace OstrelImport {

enum class DeleteState : int32_t {
  Deleted = 0,
  AlreadyMissing = 1,  // counted as deleted
  NotDeleted = 2,
};

struct DeleteEntry {
  std::string Path;  // the source path as given
  DeleteState State = DeleteState::NotDeleted;
};

struct PostActionResult {
  int32_t Status = 1;  // 0 succeeded, 1 failed or refused
  std::vector<DeleteEntry> Entries;
  uint32_t Deleted = 0;     // deleted or found already gone
  uint32_t NotDeleted = 0;  // refused or could not be deleted
};

// 0 ejected, 1 not applicable (nothing attempted), 2 failed or refused.
using EjectResult = int32_t;
constexpr EjectResult kEjected = 0;
constexpr EjectResult kEjectNotApplicable = 1;
constexpr EjectResult kEjectFailed = 2;

constexpr int kDeleteAttempts = 12;
constexpr int kDeleteRetryDelayMs = 100;

// Deletes one source file. root and destination must already be resolved
// (ResolveComparablePath); destination may be empty. True when the file is gone (also when it
// was gone before). A device pseudo-path ("mtpfile|...") is never a local file: refused.
bool DeleteSourceFile(const std::string& resolvedRoot, const std::string& resolvedDestination,
                      const std::string& path);

// Deletes the copied source files. Nothing at all is deleted when sources.size() differs from
// expected, or when destinationPaths are given and their number differs from sources.size().
// A source that is the same file as the destination path at its index is never deleted.
// cancel (may be null) is read before each file: once set, the rest stay (NotDeleted).
PostActionResult DeleteCopiedFiles(const std::string& sourceRoot,
                                   const std::string& destinationFolder,
                                   const std::vector<std::string>& sources, uint32_t expected,
                                   const std::optional<std::vector<std::string>>& destinationPaths,
                                   const std::atomic<bool>* cancel = nullptr);

// Deletes the sources of this run's proven copies, each one only after it is proven again right
// before its unlink (WhyNotStillProven: the source is the file that was hashed, its copy, and its
// backup copy when backupRequired, still stand as verified); a file that fails stays, NotDeleted,
// with the reason on standard error. Then the rules of DeleteSourceFile apply, and a source that
// is the same file as its copy is never deleted. cancel as for DeleteCopiedFiles.
// Sidecars (CopyItem::TravelsWith) leave only with their photo: a sidecar, proven like any copy,
// goes only after its photo and every other file it belongs to (AlsoBelongsTo) have gone in this
// call. A sidecar that stays is not listed.
PostActionResult DeleteProvenSources(const std::string& sourceRoot,
                                     const std::string& destinationFolder,
                                     const std::vector<ProvenCopy>& proven, bool backupRequired,
                                     const std::atomic<bool>* cancel = nullptr);

// Where the catalog says a copy of this content (SHA-256, 64 lowercase hex digits) was put, or
// empty when it knows none.
using RecordedCopyLookup = std::function<std::string(const std::string& sha256)>;

// Deletes the importable files under the source root (subfolders included; other files and
// every folder stay) whose content is proven safe elsewhere at the moment of the delete: the
// files this run copied and verified (proven, re-checked as DeleteProvenSources does), and files
// whose content the catalog knows (hashed now) while their recorded copy still stands at its
// recorded path as a different regular file of the same size and content. Every other importable
// file stays and is listed NotDeleted. Refuses when the source overlaps the destination or the
// backup folder, and deletes nothing when any folder of the source cannot be listed. An
// importable file's sidecars (ScanResult::Sidecars) go after it, each proven the same way; one
// not safe elsewhere stays, and so does a sidecar shared by two files. The held
// paths stay whatever proves them (NotDeleted).
PostActionResult ClearSourceCard(const std::string& sourceRoot,
                                 const std::string& destinationFolder,
                                 const std::string& backupFolder,
                                 const std::vector<ProvenCopy>& proven, bool backupRequired,
                                 const RecordedCopyLookup& recorded,
                                 const std::atomic<bool>* cancel = nullptr,
                                 const std::set<std::string>& held = {});

// Ejects the disk that holds the source root, unless it is the system disk, not an external
// drive, or the disk that holds the destination. Talks to udisks2 on the system bus.
EjectResult EjectSourceVolume(const std::string& sourceRoot,
                              const std::string& destinationFolder);

// The same against a given mount table and sysfs tree, with the volume service made by connect
// (nullptr plus an error when there is none).
using VolumeServiceFactory = std::function<std::unique_ptr<VolumeService>(std::string& error)>;
EjectResult EjectSourceVolumeOn(const std::string& sourceRoot,
                                const std::string& destinationFolder,
                                const std::vector<MountEntry>& mounts,
                                const std::string& sysfsRoot, const VolumeServiceFactory& connect);

// What the import session asks for after an import that ended in success with verified copies.
struct PostImportRequest {
  bool DeleteCopied = false;
  bool ClearCard = false;  // instead of DeleteCopied
  bool Eject = false;
  std::string SourceRoot;
  std::string DestinationFolder;
  std::string BackupFolder;
  std::vector<ProvenCopy> Proven;  // the report's
  // The source paths the import was to copy. A RAW+JPEG pair (ShotKeyOf) loses a member only
  // when every member of it here (and in Proven) is still proven; otherwise all of it stays.
  std::vector<std::string> Planned;
  bool BackupRequired = false;     // a backup was made: a source goes only while it stands too
  RecordedCopyLookup RecordedCopy;  // for ClearCard; may be empty
  const std::atomic<bool>* Cancel = nullptr;  // Ctrl-C or the window's cancel; may be null
};

struct PostImportSummary {
  bool DeleteRan = false;
  PostActionResult Deletion;  // meaningful when DeleteRan
  bool EjectRan = false;
  EjectResult Eject = kEjectNotApplicable;
  bool Failed = false;  // a delete or clear with Status 1, or an eject that did not happen
  // The eject was asked for but cannot happen: the source is on no removable or external drive
  // (or on the system's disk). Failed is set too: the card is still in, though nothing broke.
  bool EjectImpossible = false;
  bool Cancelled = false;  // the cancel flag stopped the deletes (no eject follows)
};

using EjectFunction = std::function<EjectResult(const std::string&, const std::string&)>;

// Delete or clear first; eject only when that succeeded (or none was asked for). Pairs go whole
// or stay whole (Planned).
PostImportSummary RunPostImportActions(const PostImportRequest& request,
                                       const EjectFunction& eject = EjectSourceVolume);

}  // namespace OstrelImport
