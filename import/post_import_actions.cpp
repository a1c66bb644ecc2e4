#include "import/post_import_actions.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <map>
#include <unordered_map>
#include <thread>

#include "platform/path_rules.h"
#include "platform/errors.h"
#include "platform/device_hash.h"
#include "platform/hashing.h"
#include "platform/logger.h"
#include "platform/owned_fd.h"
#include "platform/udisks_client.h"
#include "sources/local_scan.h"
#include "sources/shot_pairs.h"

namespace OstrelImport {
namespace {

// Formats one diagnostic line into 160 bytes; a line cut short still ends in a newline.
void DebugLineFormatted(const char* format, const std::string& path, unsigned long code = 0,
                        bool withCode = false) {
  char buffer[160];
  int n = withCode ? std::snprintf(buffer, sizeof buffer, format, code, path.c_str())
                   : std::snprintf(buffer, sizeof buffer, format, path.c_str());
  if (n < 0) return;
  if (static_cast<size_t>(n) >= sizeof buffer) buffer[sizeof buffer - 2] = '\n';
  DebugLine(buffer);
}

// Where an open directory really is, read back from the kernel so no link in between can move
// it after the check.
std::string RealPathOfDescriptor(int fd) {
  std::array<char, PATH_MAX> buffer{};
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t n = ::readlink(link.c_str(), buffer.data(), buffer.size() - 1);
  if (n <= 0 || buffer[0] != '/') return {};
  return std::string(buffer.data(), static_cast<size_t>(n));
}

bool IsRegularAt(int dirFd, const std::string& name) {
  struct stat st {};
  return ::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode);
}

// True when a folder on the way from the file's folder up to the root is the destination folder
// itself under another name (a bind mount shows the same folder at a second path, which path
// text alone cannot see).
bool UnderFolderIdentity(const std::string& resolvedParent, const std::string& resolvedRoot,
                         const struct stat& folder) {
  std::string dir = resolvedParent;
  while (true) {
    struct stat st {};
    if (::stat(dir.c_str(), &st) == 0 && st.st_dev == folder.st_dev && st.st_ino == folder.st_ino) {
      return true;
    }
    if (dir == resolvedRoot || dir.size() <= resolvedRoot.size()) return false;
    const size_t slash = dir.find_last_of('/');
    if (slash == std::string::npos) return false;
    dir = slash == 0 ? "/" : dir.substr(0, slash);
  }
}

bool IsMissingError(int err) { return err == ENOENT || err == ENOTDIR; }

bool AlreadyMissing(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) != 0 && IsMissingError(errno);
}

}  // namespace

bool DeleteSourceFile(const std::string& resolvedRoot, const std::string& resolvedDestination,
                      const std::string& path) {
  // 0. A device file is not on this file system: no local name can stand for it.
  if (path.rfind("mtpfile|", 0) == 0 || path.rfind("mtpdir|", 0) == 0) {
    DebugLine("PostImport delete rejected (device path): " + path + "\n");
    return false;
  }
  // 1. Only a plain file is ever deleted; a link, folder or device node is left alone.
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return IsMissingError(errno);
  if (!S_ISREG(st.st_mode)) return false;

  // 2. Resolve: the folder is opened (following links in the folder part, which is where the
  //    file really is) and the name is then used only relative to that open folder.
  const size_t slash = path.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (name.empty() || name == "." || name == "..") return false;
  OwnedFd dir(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  std::string realFolder = dir.get() >= 0 ? RealPathOfDescriptor(dir.get()) : std::string();
  std::string resolved;
  if (!realFolder.empty()) resolved = realFolder == "/" ? "/" + name : realFolder + "/" + name;

  // 3. Nothing outside the source root.
  if (resolved.empty() || resolvedRoot.empty() || !IsInsideFolder(resolved, resolvedRoot)) {
    DebugLine("PostImport delete rejected (outside source): " + path + "\n");
    return false;
  }
  // 4. Nothing inside the destination, by its path or by its identity.
  if (!resolvedDestination.empty()) {
    struct stat destination {};
    const bool inside =
        IsInsideFolder(resolved, resolvedDestination) ||
        (::stat(resolvedDestination.c_str(), &destination) == 0 &&
         S_ISDIR(destination.st_mode) && UnderFolderIdentity(realFolder, resolvedRoot, destination));
    if (inside) {
      DebugLine("PostImport delete rejected (inside destination): " + path + "\n");
      return false;
    }
  }
  // 5. Still a plain file where it was checked. (Unlinking needs no write bit on the file, so
  //    there is no read-only flag to clear.)
  if (!IsRegularAt(dir.get(), name)) return false;

  // 6. Busy files are waited out briefly; anything else fails at once (a write-protected card
  //    answers EROFS on every try, so trying again gains nothing).
  for (int attempt = 1; attempt <= kDeleteAttempts; ++attempt) {
    if (::unlinkat(dir.get(), name.c_str(), 0) == 0) return true;
    const int err = errno;
    if (err == ENOENT) return true;
    const uint32_t code = MapErrno(err);
    if (!IsBusyError(code)) {
      DebugLineFormatted("PostImport delete failed (%lu): %s\n", path, code, true);
      return false;
    }
    if (attempt == kDeleteAttempts) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(kDeleteRetryDelayMs));
    struct stat again {};
    if (::fstatat(dir.get(), name.c_str(), &again, AT_SYMLINK_NOFOLLOW) != 0) {
      if (IsMissingError(errno)) return true;
      return false;
    }
    if (!S_ISREG(again.st_mode)) return false;  // replaced by something that is not a photo
  }
  DebugLineFormatted("PostImport delete still locked: %s\n", path);
  return false;
}

PostActionResult DeleteCopiedFiles(const std::string& sourceRoot,
                                   const std::string& destinationFolder,
                                   const std::vector<std::string>& sources, uint32_t expected,
                                   const std::optional<std::vector<std::string>>& destinationPaths,
                                   const std::atomic<bool>* cancel) {
  PostActionResult result;
  result.Status = 1;
  if (sources.size() != expected) {
    DebugLine("PostImport delete aborted: copied path count mismatch\n");
    return result;
  }
  if (destinationPaths && destinationPaths->size() != sources.size()) {
    DebugLine("PostImport delete aborted: dest path count mismatch\n");
    return result;
  }
  if (sourceRoot.empty() || expected == 0) return result;
  const std::string root = ResolveComparablePath(sourceRoot, true);
  if (root.empty()) return result;
  const std::string destination =
      destinationFolder.empty() ? std::string() : ResolveComparablePath(destinationFolder, true);

  result.Entries.reserve(sources.size());
  for (size_t i = 0; i < sources.size(); ++i) {
    const std::string& p = sources[i];
    DeleteEntry entry{p, DeleteState::NotDeleted};
    if (p.empty() || (cancel != nullptr && cancel->load())) {
      // stays NotDeleted
    } else if (destinationPaths && !(*destinationPaths)[i].empty() &&
               SameFileIdentity(p, (*destinationPaths)[i])) {
      DebugLine("PostImport delete rejected (same identity as dest): " + p + "\n");
    } else {
      const bool wasMissing = AlreadyMissing(p);
      if (DeleteSourceFile(root, destination, p)) {
        entry.State = wasMissing ? DeleteState::AlreadyMissing : DeleteState::Deleted;
      }
    }
    if (entry.State == DeleteState::NotDeleted) {
      ++result.NotDeleted;
    } else {
      ++result.Deleted;
    }
    result.Entries.push_back(std::move(entry));
  }
  result.Status = result.NotDeleted > 0 ? 1 : 0;
  return result;
}

namespace {

// DeleteProvenSources with the backup asked of each copy on its own: a clear takes this run's
// copies (backed up when a backup was made) and the catalog's (one copy per content) together,
// so that a sidecar shared by two photos sees both of them go in the same call.
PostActionResult DeleteProvenEach(const std::string& sourceRoot, const std::string& destinationFolder,
                                  const std::vector<ProvenCopy>& proven,
                                  const std::vector<bool>& backupRequired,
                                  const std::atomic<bool>* cancel) {
  PostActionResult result;
  result.Status = 1;
  if (sourceRoot.empty() || proven.empty()) return result;
  const std::string root = ResolveComparablePath(sourceRoot, true);
  if (root.empty()) return result;
  const std::string destination =
      destinationFolder.empty() ? std::string() : ResolveComparablePath(destinationFolder, true);
  const size_t n = proven.size();
  // Each source is proven again right before its own unlink; a sidecar goes only once its photo
  // and every other file it belongs to have gone (sidecars come after their photos). A photo does
  // not wait for its sidecars: one whose copy no longer stands stays on the source, beside nothing
  // lost.
  std::unordered_map<std::string, size_t> indexOf;
  for (size_t i = 0; i < n; ++i) indexOf.emplace(proven[i].Item.SourcePath, i);
  const auto provenNow = [&](size_t i) {
    const ProvenCopy& copy = proven[i];
    const std::string& p = copy.Item.SourcePath;
    if (p.empty()) return false;
    if (std::string why = WhyNotStillProven(copy, backupRequired[i]); !why.empty()) {
      DebugLine("PostImport delete kept (" + why + "): " + p + "\n");
      return false;
    }
    if (SameFileIdentity(p, copy.Main.Path) ||
        (!copy.Backup.Path.empty() && SameFileIdentity(p, copy.Backup.Path))) {
      DebugLine("PostImport delete rejected (same identity as dest): " + p + "\n");
      return false;
    }
    return true;
  };
  std::vector<DeleteState> state(n, DeleteState::NotDeleted);
  const auto gone = [&](const std::string& path) {
    auto it = indexOf.find(path);
    return it != indexOf.end() && state[it->second] != DeleteState::NotDeleted;
  };
  for (const bool sidecars : {false, true}) {
    for (size_t i = 0; i < n; ++i) {
      const OstrelPhotos::CopyItem& item = proven[i].Item;
      if (item.TravelsWith.empty() == sidecars) continue;
      if (cancel != nullptr && cancel->load()) continue;
      if (sidecars) {
        bool ownersGone = gone(item.TravelsWith);
        for (const std::string& other : item.AlsoBelongsTo) ownersGone = ownersGone && gone(other);
        if (!ownersGone) {
          DebugLine("PostImport delete kept (its photo stays): " + item.SourcePath + "\n");
          continue;
        }
      }
      if (!provenNow(i)) continue;
      const bool wasMissing = AlreadyMissing(item.SourcePath);
      if (DeleteSourceFile(root, destination, item.SourcePath)) {
        state[i] = wasMissing ? DeleteState::AlreadyMissing : DeleteState::Deleted;
      }
    }
  }
  result.Entries.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    // A sidecar that stays is not a copied file left behind: it stays because a file it belongs
    // to does, and that file is listed.
    if (!proven[i].Item.TravelsWith.empty() && state[i] == DeleteState::NotDeleted) continue;
    result.Entries.push_back(DeleteEntry{proven[i].Item.SourcePath, state[i]});
    if (state[i] == DeleteState::NotDeleted) {
      ++result.NotDeleted;
    } else {
      ++result.Deleted;
    }
  }
  result.Status = result.NotDeleted > 0 ? 1 : 0;
  return result;
}

}  // namespace

PostActionResult DeleteProvenSources(const std::string& sourceRoot,
                                     const std::string& destinationFolder,
                                     const std::vector<ProvenCopy>& proven, bool backupRequired,
                                     const std::atomic<bool>* cancel) {
  return DeleteProvenEach(sourceRoot, destinationFolder, proven,
                          std::vector<bool>(proven.size(), backupRequired), cancel);
}

namespace {

// A file the catalog knows by content, proven against its recorded copy as a run's own copy is:
// the recorded copy stands at its path as a different regular file of the same size, whose bytes
// on the medium hash to the content; the source is the file that was hashed.
ProvenCopy ProveAgainstRecord(const OstrelPhotos::PhotoItem& item, const RecordedCopyLookup& recorded) {
  ProvenCopy proven;
  proven.Item = OstrelPhotos::CopyItem{item.Path, item.Name, item.Size, item.ModifiedTime};
  const FileIdentity before = IdentityOfPath(item.Path);
  const std::string hash = Sha256OfFile(item.Path);
  if (!before.Known() || hash.empty() || IdentityOfPath(item.Path) != before) return proven;
  const std::string copy = recorded(hash);
  if (copy.empty() || SameFileIdentity(item.Path, copy)) return proven;
  const FileIdentity copyBefore = IdentityOfOpenedFile(copy);
  if (!copyBefore.Known() || copyBefore.Size != before.Size ||
      Sha256OfFileOnDevice(copy) != hash || IdentityOfOpenedFile(copy) != copyBefore) {
    return proven;
  }
  proven.ContentSha256 = hash;
  proven.Source = before;
  proven.Main = ProvenFile{copy, copyBefore};
  return proven;
}

}  // namespace

PostActionResult ClearSourceCard(const std::string& sourceRoot,
                                 const std::string& destinationFolder,
                                 const std::string& backupFolder,
                                 const std::vector<ProvenCopy>& proven, bool backupRequired,
                                 const RecordedCopyLookup& recorded,
                                 const std::atomic<bool>* cancel,
                                 const std::set<std::string>& held) {
  PostActionResult result;
  result.Status = 1;
  if (sourceRoot.empty() || destinationFolder.empty()) return result;
  if (PathsOverlap(sourceRoot, destinationFolder) || PathsOverlap(sourceRoot, backupFolder)) {
    DebugLine("PostImport clear card aborted: source overlaps a copy destination\n");
    return result;
  }
  OstrelPhotos::ScanOptions options;
  options.IncludeSubfolders = true;
  options.IncludeRaw = true;
  options.IncludeJpeg = true;
  options.IncludeVideo = true;
  const OstrelPhotos::ScanResult scan = OstrelPhotos::ScanLocalFolder(sourceRoot, options);
  if (scan.Status != OstrelPhotos::ScanStatus::Ok || scan.Partial) {
    DebugLine("PostImport clear card aborted: source enumeration failed\n");
    return result;
  }
  // Only what is safe elsewhere goes: copied and verified by this run, or imported before with
  // its recorded copy still standing. Anything else on the card was never imported and stays.
  std::map<std::string, const ProvenCopy*> copied;
  for (const ProvenCopy& p : proven) copied.emplace(p.Item.SourcePath, &p);
  std::vector<ProvenCopy> deletable;
  std::vector<bool> needsBackup;
  std::vector<DeleteEntry> kept;
  for (const OstrelPhotos::PhotoItem& item : scan.Items) {
    if (cancel != nullptr && cancel->load()) {
      kept.push_back(DeleteEntry{item.Path, DeleteState::NotDeleted});
      continue;
    }
    if (held.count(item.Path) != 0) {
      DebugLine("PostImport clear card kept (its pair is not wholly proven): " + item.Path + "\n");
      kept.push_back(DeleteEntry{item.Path, DeleteState::NotDeleted});
      continue;
    }
    if (const auto it = copied.find(item.Path); it != copied.end()) {
      deletable.push_back(*it->second);
      needsBackup.push_back(backupRequired);
      continue;
    }
    ProvenCopy known = recorded ? ProveAgainstRecord(item, recorded) : ProvenCopy{};
    if (!known.ContentSha256.empty()) {
      deletable.push_back(std::move(known));
      needsBackup.push_back(false);  // the catalog keeps one copy per content
    } else {
      DebugLine("PostImport clear card kept (no standing copy): " + item.Path + "\n");
      kept.push_back(DeleteEntry{item.Path, DeleteState::NotDeleted});
    }
  }
  if (deletable.empty()) {
    result.Entries = std::move(kept);
    result.NotDeleted = static_cast<uint32_t>(result.Entries.size());
    result.Status = result.NotDeleted > 0 ? 1 : 0;
    return result;
  }
  // The sidecars on the card follow in one call with the photos, each proven as it is (this
  // run's copy, else the catalog's): one goes only after every file it belongs to on the card has
  // gone (a RAW and a JPEG sharing one XMP), so one owner that stays keeps it. One that is not
  // safe elsewhere stays, unlisted.
  std::map<std::string, size_t> deletableAt;
  for (size_t i = 0; i < deletable.size(); ++i) deletableAt.emplace(deletable[i].Item.SourcePath, i);
  for (const OstrelPhotos::Sidecar& sidecar : scan.Sidecars) {
    bool anyOwnerGoes = false;
    for (const std::string& owner : sidecar.OwnerPaths) anyOwnerGoes = anyOwnerGoes || deletableAt.count(owner) != 0;
    if (!anyOwnerGoes || sidecar.OwnerPaths.empty()) continue;
    ProvenCopy copy;
    bool backup = false;
    if (const auto run = copied.find(sidecar.File.Path); run != copied.end()) {
      copy = *run->second;
      backup = backupRequired;
    } else if (recorded) {
      OstrelPhotos::PhotoItem file;
      file.Path = sidecar.File.Path;
      file.Name = sidecar.File.Name;
      file.Size = sidecar.File.Size;
      file.ModifiedTime = sidecar.File.ModifiedTime;
      copy = ProveAgainstRecord(file, recorded);
    }
    if (copy.ContentSha256.empty()) continue;
    copy.Item.SourcePath = sidecar.File.Path;
    copy.Item.TravelsWith = sidecar.OwnerPaths.front();
    copy.Item.AlsoBelongsTo.assign(sidecar.OwnerPaths.begin() + 1, sidecar.OwnerPaths.end());
    deletable.push_back(std::move(copy));
    needsBackup.push_back(backup);
  }
  result = DeleteProvenEach(sourceRoot, destinationFolder, deletable, needsBackup, cancel);
  for (DeleteEntry& entry : kept) result.Entries.push_back(std::move(entry));
  result.NotDeleted += static_cast<uint32_t>(kept.size());
  result.Status = result.NotDeleted > 0 ? 1 : 0;
  return result;
}

EjectResult EjectSourceVolumeOn(const std::string& sourceRoot,
                                const std::string& destinationFolder,
                                const std::vector<MountEntry>& mounts,
                                const std::string& sysfsRoot, const VolumeServiceFactory& connect) {
  if (sourceRoot.empty()) return kEjectNotApplicable;
  const std::string root = ResolveComparablePath(sourceRoot, true);
  const std::string destination =
      destinationFolder.empty() ? std::string() : ResolveComparablePath(destinationFolder, true);
  const EjectPlan plan = PlanEject(root, destination, mounts, sysfsRoot);
  if (plan.result == kEjectNotApplicable) {
    DebugLine("PostImport eject not possible: " + plan.reason + "\n");
    return kEjectNotApplicable;
  }
  if (plan.result != kEjected) {
    DebugLine("PostImport eject refused: " + plan.reason + "\n");
    return kEjectFailed;
  }
  std::string error;
  std::unique_ptr<VolumeService> service = connect ? connect(error) : nullptr;
  if (!service) {
    DebugLine("PostImport eject failed: " + (error.empty() ? std::string("no volume service")
                                                             : error) + "\n");
    return kEjectFailed;
  }
  std::string message;
  const int32_t outcome = CarryOutEject(plan, *service, message);
  if (outcome != kEjected) {
    DebugLine("PostImport eject failed: " + message + "\n");
    return kEjectFailed;
  }
  return kEjected;
}

EjectResult EjectSourceVolume(const std::string& sourceRoot,
                              const std::string& destinationFolder) {
  try {
    return EjectSourceVolumeOn(sourceRoot, destinationFolder, LiveMounts(), kLiveSysfsRoot,
                               [](std::string& error) { return ConnectUDisks(error); });
  } catch (const std::exception& e) {
    LogCatch("EjectSourceVolume", e);
    return kEjectFailed;
  }
}

namespace {

// The members of pairs that are not wholly proven right now: one that was to be copied and was
// not, or whose copy no longer stands, keeps the whole pair on the source.
std::set<std::string> PairsToKeep(const PostImportRequest& request) {
  std::vector<std::string> planned = request.Planned;
  std::set<std::string> proven;
  for (const ProvenCopy& copy : request.Proven) {
    planned.push_back(copy.Item.SourcePath);
    if (WhyNotStillProven(copy, request.BackupRequired).empty()) proven.insert(copy.Item.SourcePath);
  }
  std::sort(planned.begin(), planned.end());
  planned.erase(std::unique(planned.begin(), planned.end()), planned.end());
  return OstrelPhotos::ShotsNotWhollyProven(planned, proven);
}

PostActionResult DeleteWholePairs(const PostImportRequest& request,
                                  const std::set<std::string>& held) {
  std::vector<ProvenCopy> deletable;
  std::vector<DeleteEntry> kept;
  for (const ProvenCopy& copy : request.Proven) {
    if (held.count(copy.Item.SourcePath) == 0) {
      deletable.push_back(copy);
    } else {
      DebugLine("PostImport delete kept (its pair is not wholly proven): " + copy.Item.SourcePath + "\n");
      kept.push_back(DeleteEntry{copy.Item.SourcePath, DeleteState::NotDeleted});
    }
  }
  if (deletable.empty() && !kept.empty()) {
    PostActionResult result;
    result.Entries = std::move(kept);
    result.NotDeleted = static_cast<uint32_t>(result.Entries.size());
    return result;  // Status 1
  }
  PostActionResult result = DeleteProvenSources(request.SourceRoot, request.DestinationFolder,
                                                deletable, request.BackupRequired, request.Cancel);
  for (DeleteEntry& entry : kept) result.Entries.push_back(std::move(entry));
  result.NotDeleted += static_cast<uint32_t>(kept.size());
  if (result.NotDeleted > 0) result.Status = 1;
  return result;
}

}  // namespace

PostImportSummary RunPostImportActions(const PostImportRequest& request,
                                       const EjectFunction& eject) {
  PostImportSummary summary;
  if (request.ClearCard || request.DeleteCopied) {
    summary.DeleteRan = true;
    try {
      const std::set<std::string> held = PairsToKeep(request);
      summary.Deletion =
          request.ClearCard
              ? ClearSourceCard(request.SourceRoot, request.DestinationFolder,
                                request.BackupFolder, request.Proven, request.BackupRequired,
                                request.RecordedCopy, request.Cancel, held)
              : DeleteWholePairs(request, held);
    } catch (const std::exception& e) {
      LogCatch("RunPostImportActions/delete", e);
      summary.Deletion = PostActionResult{};
    }
    summary.Cancelled = request.Cancel != nullptr && request.Cancel->load();
    if (summary.Deletion.Status != 0 || summary.Cancelled) {
      summary.Failed = true;
      return summary;  // a failed delete or clear stops the eject
    }
  }
  if (request.Eject && eject) {
    summary.EjectRan = true;
    summary.Eject = eject(request.SourceRoot, request.DestinationFolder);
    summary.EjectImpossible = summary.Eject == kEjectNotApplicable;
    if (summary.Eject != kEjected) summary.Failed = true;
  }
  return summary;
}

}  // namespace OstrelImport
