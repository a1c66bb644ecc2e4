#include "import/copy_pass.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>
#include <unordered_map>

#include "import/pipeline_shape.h"
#include "naming/folder_naming.h"
#include "naming/rename_template.h"
#include "platform/device_hash.h"
#include "platform/hashing.h"
#include "platform/errors.h"
#include "sources/portable_device.h"

namespace OstrelPhotos {

using namespace OstrelImport;

namespace {

std::string LowerAscii(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

// Name without its extension, as BuildCandidateName splits it.
std::string StemOf(const std::string& name) {
  const size_t dot = name.rfind('.');
  return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

}  // namespace

std::string SidecarCopyName(const std::string& photoName, const std::string& photoCopyName,
                            const std::string& sidecarName) {
  // "IMG_0001.CR3.xmp": named after the photo's whole name.
  if (sidecarName.size() > photoName.size() && sidecarName[photoName.size()] == '.' &&
      LowerAscii(sidecarName.substr(0, photoName.size())) == LowerAscii(photoName)) {
    return photoCopyName + sidecarName.substr(photoName.size());
  }
  const std::string stem = StemOf(photoName), copyStem = StemOf(photoCopyName);
  const std::string sidecarStem = StemOf(sidecarName);
  const std::string extension = sidecarName.substr(sidecarStem.size());
  // Renamed by a template: the sidecar takes the photo's new stem.
  if (copyStem.rfind(stem, 0) != 0) return copyStem + extension;
  // The same name, or one with a number added: the same is added to the sidecar's own stem.
  return sidecarStem + copyStem.substr(stem.size()) + extension;
}

std::string BuildCandidateName(const std::string& folder, const std::string& name, unsigned attempt) {
  if (attempt == 0) return folder + name;
  const size_t dot = name.rfind('.');
  const bool hasExtension = dot != std::string::npos && dot != 0;
  const std::string stem = hasExtension ? name.substr(0, dot) : name;
  const std::string extension = hasExtension ? name.substr(dot) : std::string();
  // The planner's rule, so that a long name that would fail every attempt gets a shorter stem.
  return folder + OstrelImport::SuffixedFileName(stem, attempt, extension);
}

namespace {

// Portable-device files are streamed straight from the device, hashed on the way, so each one
// is read from the device once.
PortableCopyResult CopyPortableItem(const CopyItem& item, const std::string& candidate,
                                    const std::atomic<bool>& cancel, bool computeHash,
                                    const ByteProgress& byteProgress) {
  std::function<void(uint64_t)> progress;
  if (byteProgress) progress = [&](uint64_t done) { byteProgress(done, item.Size); };
  return CopyPortableFileToPath(item.SourcePath, candidate, &cancel, computeHash, progress);
}

// A name that could leave the target folder or that no file can have. Names come from the scan
// or from a device, and a device is outside input.
bool UsableFileName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos;
}

// Each level of a target subfolder is a plain folder name, so the path never leaves the folder.
bool UsableSubfolder(const std::string& relative) {
  if (relative.empty()) return true;
  size_t start = 0;
  for (;;) {
    const size_t slash = relative.find('/', start);
    const std::string level = relative.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    if (!IsValidFolderName(level)) return false;
    if (slash == std::string::npos) return true;
    start = slash + 1;
  }
}

void SyncFolder(const std::string& folder) {
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
}

// Makes folder + relative level by level; 0 or the error. A level that exists must be a real
// folder: a link there could carry the copies out of the destination.
uint32_t MakeSubfolder(const std::string& folder, const std::string& relative) {
  std::string path = folder;  // ends with "/"
  size_t start = 0;
  for (;;) {
    const size_t slash = relative.find('/', start);
    const std::string parent = path;
    path += relative.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    if (::mkdir(path.c_str(), 0777) == 0) {
      SyncFolder(parent);  // the new folder's own entry survives a power cut with its files
    } else {
      const int err = errno;
      struct stat info {};
      if (err != EEXIST) return MapErrno(err);
      if (::lstat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return kErrorAlreadyExists;
    }
    if (slash == std::string::npos) return 0;
    path += "/";
    start = slash + 1;
  }
}

CopyResult ResultFor(const CopyItem& item) {
  CopyResult result;
  result.SourcePath = item.SourcePath;
  result.FileName = item.FileName;
  result.Size = item.Size;
  result.ModifiedTime = item.ModifiedTime;
  return result;
}

void MarkRemainingSkipped(const std::vector<CopyItem>& items, size_t from, CopyBatchResult& batch) {
  for (size_t i = from; i < items.size(); ++i) {
    CopyResult result = ResultFor(items[i]);
    result.Status = CopyStatus::Skipped;
    result.Win32Error = 0;
    batch.Results.push_back(std::move(result));
    ++batch.Skipped;
  }
}

// How far each stage may run ahead of the ones after it. Staged copies hold an open file and
// dirty pages each; unfinished items hold their results until the caller has seen them.
constexpr size_t kMaxStagedItems = 8;
constexpr uint64_t kMaxStagedBytes = 256ull * 1024 * 1024;
constexpr size_t kMaxUnfinishedItems = 32;
constexpr uint64_t kMaxUnfinishedBytes = 512ull * 1024 * 1024;

// What the stages have found out about one item so far.
enum class Found {
  Nothing,
  CancelledBefore,  // the flag was set before the item: it and the rest are skipped, unreported
  CancelledDuring,  // the flag stopped the item: it and the rest are skipped, and it is reported
  Missing,          // not a file to copy (a folder, a link, no name): skipped with 2
  Unaccompanied,    // a sidecar whose photo was not copied: skipped with 0
  Vanished,         // listed by the scan, gone now: failed with 2
  Failed,           // with an error
  Staged,           // every byte in a temporary without a name (a local copy, before its commit)
  Present,          // an identical file held the name and is taken as the copy
  Named,            // a new copy, durable under its candidate name, to be checked
};

bool EndsPass(Found found) { return found == Found::CancelledBefore || found == Found::CancelledDuring; }

struct Slot {
  Found found = Found::Nothing;
  uint32_t error = 0;
  unsigned attempt = 0;
  std::string candidate;
  std::string sourceHash;  // of the bytes the copy read, or the identical file's hash
  StagedCopy staged;
  std::string copyHash;  // the new copy as read back from the device
  FileIdentity sourceIdentity;  // the source while the hash above was taken
};

// Where an item stands in one of the pass's folders.
struct Target {
  std::string folder;  // ends with "/"
  const ItemProgress* progress = nullptr;
  const CopiedCallback* copied = nullptr;
  std::vector<Slot> slots;             // one per item
  std::set<std::string> madeFolders;  // the copy stage's alone
  CopyBatchResult batch;              // the finish stage's alone
};

constexpr size_t kMaxTargets = 2;

// One pass as stages, each taking the items strictly in order: the copy (source into a
// nameless temporary in every folder, from one read), the commit (sync and name), the check
// (read each copy back, one thread per folder, so two media are read at once) and the finish
// (results and callables, on the caller's thread). While one file is being synced and named,
// the next is already copied, and the one before is read back. The stages hand items on under
// one lock; the cancel flag and the collision rule are applied as if the items were taken one
// at a time: a name is judged against every earlier item's final state, and nothing of an item
// is named once an earlier item has ended the pass. A cancel always ends an item in every
// folder at once. Folder 0 is the main one; a copy in another folder stands only beside a main
// copy that stands.
class CopyPipeline {
 public:
  CopyPipeline(const std::vector<std::string>& folders, const std::vector<CopyItem>& items,
               const std::atomic<bool>& cancel, const std::vector<const ItemProgress*>& progress,
               const std::vector<const CopiedCallback*>& copied, const CopyOptions& options,
               const ByteProgress& byteProgress, const PassByteCount& passBytes)
      : items_(items),
        cancel_(cancel),
        options_(options),
        byteProgress_(byteProgress),
        passBytesOut_(passBytes),
        targets_(std::min(folders.size(), kMaxTargets)),
        owner_(items.size(), kNoOwner) {
    for (size_t t = 0; t < targets_; ++t) {
      t_[t].folder = folders[t];
      t_[t].progress = progress[t];
      t_[t].copied = copied[t];
      t_[t].slots.resize(items.size());
      t_[t].batch.Results.reserve(items.size());
      checkTaken_[t].assign(items.size(), 0);
    }
    std::string firstLocal;
    for (const CopyItem& item : items) {
      if (!IsPortableItemPath(item.SourcePath)) {
        firstLocal = item.SourcePath;
        break;
      }
    }
    uint64_t bytes = 0;
    for (const CopyItem& item : items) bytes += item.Size;
    shape_ = ShapeFor(firstLocal, folders.data(), targets_, bytes);
    copyTaken_.assign(items.size(), 0);
    // A sidecar's photo is the nearest earlier item of that path; one without is a file of its own.
    std::unordered_map<std::string, size_t> lastOf;
    for (size_t i = 0; i < items.size(); ++i) {
      if (!items[i].TravelsWith.empty()) {
        if (auto it = lastOf.find(items[i].TravelsWith); it != lastOf.end()) owner_[i] = it->second;
      }
      lastOf[items[i].SourcePath] = i;
    }
  }

  ~CopyPipeline() { StopAndJoin(); }

  std::vector<CopyBatchResult> Run() {
    if (!StartThreads()) return RunInline();
    for (size_t i = 0; i < items_.size(); ++i) {
      Wait([&] { return AllChecked(i); });
      bool goOn = false;
      try {
        goOn = FinishStep(i);
      } catch (...) {
        // The caller's callable failed: the pass ends here, and the copies made ahead of this
        // item would stay under final names in no report. They are taken back first.
        StopAndJoin();
        TakeBackAfter(i);
        throw;
      }
      Advance(finishedUpTo_, i, &unfinishedBytes_);
      if (!goOn) break;
    }
    StopAndJoin();
    return Batches();
  }

 private:
  Slot& At(size_t t, size_t i) { return t_[t].slots[i]; }

  // A cancel ends the item in every folder; nothing staged for it stays.
  void EndItem(size_t i, Found found) {
    for (size_t t = 0; t < targets_; ++t) {
      At(t, i).staged = StagedCopy();
      At(t, i).found = found;
    }
  }

  void SetAll(size_t i, Found found, uint32_t error) {
    for (size_t t = 0; t < targets_; ++t) {
      At(t, i).found = found;
      At(t, i).error = error;
    }
  }

  bool AllChecked(size_t i) const {
    for (size_t t = 0; t < targets_; ++t) {
      if (checkedUpTo_[t] <= i) return false;
    }
    return true;
  }

  // --- the stages; each answers false when the pass ends at this item -----------------------

  bool CopyStep(size_t i) {
    const CopyItem& item = items_[i];
    if (!WaitForRoom(i)) return false;
    if (CancelStops(i)) {
      EndItem(i, Found::CancelledBefore);
      return false;
    }
    const bool portable = IsPortableItemPath(item.SourcePath);
    bool missing = item.FileName.empty();
    if (!missing && !portable) {
      struct stat info {};
      // Links and folders are never copied as files. A card that stopped answering is not a
      // missing file: the item fails with the error.
      if (::lstat(item.SourcePath.c_str(), &info) != 0) {
        const int err = errno;
        if (err != ENOENT && err != ENOTDIR) {
          SetAll(i, Found::Failed, MapErrno(err));
        } else {
          // Gone since the scan (a card pulled, a file removed): the photo was not imported.
          SetAll(i, Found::Vanished, 0);
        }
        return true;
      } else {
        missing = !S_ISREG(info.st_mode);
      }
    }
    if (missing) {
      SetAll(i, Found::Missing, 0);
      return true;
    }
    // A sidecar goes beside its photo's copy under a name made from it, so the photo's names
    // are settled first; a device copy names its file itself, so every earlier name is too.
    const bool follower = owner_[i] != kNoOwner;
    if ((follower || portable) && !Wait([&] { return committedUpTo_ >= i; })) return false;
    // Per folder: where the copy goes, or why it does not.
    std::vector<size_t> open;
    for (size_t t = 0; t < targets_; ++t) {
      Slot& slot = At(t, i);
      std::string folder, name;
      if (follower) {
        const Slot& photo = At(t, owner_[i]);
        if (photo.found != Found::Named && photo.found != Found::Present) {
          slot.found = Found::Unaccompanied;
          continue;
        }
        const size_t cut = photo.candidate.rfind('/') + 1;
        folder = photo.candidate.substr(0, cut);
        name = SidecarCopyName(items_[owner_[i]].FileName, photo.candidate.substr(cut), item.FileName);
      } else {
        folder = FolderOf(t, item);
        name = CopyNameOf(item);
      }
      if (!UsableFileName(name) || !UsableSubfolder(item.TargetFolder)) {
        slot.found = Found::Failed;
        slot.error = kErrorInvalidParameter;
        continue;
      }
      if (const uint32_t made = follower ? 0 : EnsureTargetFolder(t, item); made != 0) {
        slot.found = Found::Failed;
        slot.error = made;
        continue;
      }
      slot.attempt = 0;
      slot.candidate = follower ? folder + name : BuildCandidateName(folder, name, 0);
      open.push_back(t);
    }
    // A second copy stands only beside a main copy, so none is made where the main one cannot be.
    if (open.empty() || open.front() != 0) open.clear();
    return portable ? CopyPortable(i, open) : CopyLocal(i, open);
  }

  // The name tried at the slot's current attempt.
  std::string CandidateOf(size_t t, size_t i) {
    const Slot& slot = At(t, i);
    if (owner_[i] != kNoOwner) return slot.candidate;  // a sidecar has exactly one name
    return BuildCandidateName(FolderOf(t, items_[i]), CopyNameOf(items_[i]), slot.attempt);
  }

  // A sidecar has exactly one name: beside another file's copy it would belong to that one.
  unsigned AttemptsOf(size_t i) const { return owner_[i] != kNoOwner ? 1 : kMaxNameAttempts; }

  // A device file is copied into each folder in turn: the device layer names its file itself,
  // so each copy is its own read of the device.
  bool CopyPortable(size_t i, const std::vector<size_t>& open) {
    const CopyItem& item = items_[i];
    for (size_t t : open) {
      const Found main = At(0, i).found;
      if (t > 0 && main != Found::Named && main != Found::Present) break;  // nothing to stand beside
      Slot& slot = At(t, i);
      bool succeeded = false;
      bool alreadyPresent = false;
      uint32_t error = 0;
      for (unsigned attempt = 0; attempt < AttemptsOf(i); ++attempt) {
        if (CancelStops(i)) break;
        slot.attempt = attempt;
        slot.candidate = CandidateOf(t, i);
        bool taken = false;
        std::atomic<bool> abort{stop_.load()};
        PortableCopyResult outcome = CopyPortableItem(item, slot.candidate, abort,
                                                      options_.VerifyAfterCopy, CopyProgress(i, 1, abort));
        if (outcome.Succeeded) {
          succeeded = true;
          slot.sourceHash = std::move(outcome.Sha256Hex);
        } else if (outcome.TargetExists && !outcome.Cancelled) {
          taken = true;
          error = 0;  // a portable item out of names fails without a code
        } else {
          error = outcome.Cancelled && outcome.ErrorCode == 0 ? kErrorOperationAborted : outcome.ErrorCode;
        }
        if (succeeded || !taken) break;
        if (options_.AcceptIdenticalExisting) {
          const Holder holder = NameHolder(i, t);
          if (holder == Holder::Stopped) return false;
          if (holder == Holder::Identical) {
            succeeded = true;
            alreadyPresent = true;
            break;
          }
          if (holder == Holder::Unusable) {
            error = slot.error;
            break;
          }
        }
      }
      if (CancelStops(i) && !succeeded) {
        // An earlier folder's device copy is named but not yet checked: it must not stay.
        for (size_t earlier = 0; earlier < t; ++earlier) {
          if (At(earlier, i).found == Found::Named) ::unlink(At(earlier, i).candidate.c_str());
        }
        EndItem(i, Found::CancelledDuring);
        return false;
      }
      if (!succeeded) {
        slot.found = Found::Failed;
        slot.error = error;
      } else {
        slot.found = alreadyPresent ? Found::Present : Found::Named;
      }
    }
    return true;
  }

  // A local file is read once: the bytes go to a temporary in every folder whose name is free.
  bool CopyLocal(size_t i, std::vector<size_t> pending) {
    const CopyItem& item = items_[i];
    const auto settle = [&](size_t t, Found found, uint32_t error) {
      At(t, i).found = found;
      At(t, i).error = error;
      pending.erase(std::find(pending.begin(), pending.end(), t));
    };
    while (!pending.empty()) {
      if (CancelStops(i)) break;
      std::vector<std::string> candidates;
      for (size_t t : pending) candidates.push_back(At(t, i).candidate);
      std::atomic<bool> abort{stop_.load()};
      std::vector<StagedCopy> staged;
      const TransferOutcome outcome = StageFileCopies(item.SourcePath, candidates, &abort,
                                                      CopyProgress(i, pending.size(), abort), staged);
      if (outcome.Result == TransferDone) {
        if (staged.empty() || staged.front().Bytes != item.Size) {
          // Not the size the scan listed: the file changed since, and is not that photo.
          for (size_t t : std::vector<size_t>(pending)) settle(t, Found::Failed, kErrorDataError);
          break;
        }
        for (size_t k = 0; k < staged.size() && k < pending.size(); ++k) {
          Slot& slot = At(pending[k], i);
          if (!staged[k].File) {  // this folder failed on its own
            slot.found = Found::Failed;
            slot.error = staged[k].Error == 0 ? kErrorGenFailure : staged[k].Error;
            continue;
          }
          // With several files in flight their data syncs run here, side by side, instead of
          // one after another in the commit (whose own sync then finds nothing left to write).
          if (shape_.CopiesInFlight > 1 && ::fdatasync(staged[k].File->fd()) != 0) {
            slot.found = Found::Failed;
            slot.error = MapErrno(errno);
            staged[k] = StagedCopy();
            continue;
          }
          slot.staged = std::move(staged[k]);
          slot.sourceIdentity = slot.staged.SourceIdentity;
          slot.found = Found::Staged;
        }
        pending.clear();
        break;
      }
      if (outcome.Result != TransferExists || outcome.TakenTarget >= pending.size()) {
        for (size_t t : std::vector<size_t>(pending)) settle(t, Found::Failed, outcome.Error);
        break;
      }
      const size_t t = pending[outcome.TakenTarget];
      Slot& slot = At(t, i);
      if (options_.AcceptIdenticalExisting) {
        const Holder holder = NameHolder(i, t);
        if (holder == Holder::Stopped) return false;
        if (holder == Holder::Identical) {
          settle(t, Found::Present, 0);
          continue;
        }
        if (holder == Holder::Unusable) {
          settle(t, Found::Failed, slot.error);
          continue;
        }
      }
      if (++slot.attempt >= AttemptsOf(i)) {
        settle(t, Found::Failed, outcome.Error);
        continue;
      }
      slot.candidate = CandidateOf(t, i);
    }
    bool allSucceeded = true;
    for (size_t t = 0; t < targets_; ++t) {
      const Found found = At(t, i).found;
      allSucceeded = allSucceeded && (found == Found::Staged || found == Found::Present);
    }
    if (CancelStops(i) && !allSucceeded) {
      EndItem(i, Found::CancelledDuring);
      return false;
    }
    return true;
  }

  // The folder an item's copy goes into in folder t, ending with "/".
  std::string FolderOf(size_t t, const CopyItem& item) const {
    const std::string& folder = t_[t].folder;
    return item.TargetFolder.empty() ? folder : folder + item.TargetFolder + "/";
  }

  // Only the copy stage makes folders, each once per pass folder; its workers take turns.
  uint32_t EnsureTargetFolder(size_t t, const CopyItem& item) {
    std::lock_guard<std::mutex> lock(folderMutex_);
    std::set<std::string>& made = t_[t].madeFolders;
    if (item.TargetFolder.empty() || made.count(item.TargetFolder) != 0) return 0;
    const uint32_t error = MakeSubfolder(t_[t].folder, item.TargetFolder);
    if (error == 0) made.insert(item.TargetFolder);
    return error;
  }

  bool CommitStep(size_t i) {
    if (EndsPass(At(0, i).found)) return false;
    if (!CommitTarget(0, i)) {
      EndItem(i, Found::CancelledDuring);
      return false;
    }
    for (size_t t = 1; t < targets_; ++t) {
      // A second copy is kept only beside a main copy that stands.
      const Found main = At(0, i).found;
      if (main != Found::Named && main != Found::Present) {
        At(t, i).staged = StagedCopy();
        if (At(t, i).found == Found::Staged) At(t, i).found = Found::Failed;
        continue;
      }
      if (!CommitTarget(t, i)) return false;
    }
    return true;
  }

  // Only the main folder's name attempts read the cancel flag: once the main copy is named, the
  // item is finished in every folder.
  bool CommitTarget(size_t t, size_t i) {
    Slot& slot = At(t, i);
    if (slot.found != Found::Staged) return true;
    // A copy whose bytes were all in before the flag was seen is finished; only another name
    // attempt reads the flag again, as a copy would.
    for (bool retry = false;; retry = true) {
      if (stop_.load() || (t == 0 && retry && CancelStops(i))) {
        slot.staged = StagedCopy();  // nothing of it was named
        slot.found = Found::CancelledDuring;
        return false;
      }
      const TransferOutcome outcome = CommitStagedCopy(slot.staged, slot.candidate);
      if (outcome.Result == TransferDone) {
        slot.sourceHash = outcome.SourceSha256;
        slot.found = Found::Named;
        return true;
      }
      if (outcome.Result != TransferExists) {
        slot.found = Found::Failed;
        slot.error = outcome.Error;
        return true;
      }
      // Taken since the copy looked (often by an earlier item of the same name): the bytes stay
      // staged while the collision rule goes on from this name.
      if (options_.AcceptIdenticalExisting) {
        const Holder holder = NameHolder(i, t);
        if (holder == Holder::Stopped) return false;
        if (holder == Holder::Identical) {
          slot.staged = StagedCopy();
          slot.found = Found::Present;
          return true;
        }
        if (holder == Holder::Unusable) {
          slot.staged = StagedCopy();
          slot.found = Found::Failed;
          return true;
        }
      }
      if (++slot.attempt >= AttemptsOf(i)) {
        slot.staged = StagedCopy();
        slot.found = Found::Failed;
        slot.error = outcome.Error;
        return true;
      }
      slot.candidate = CandidateOf(t, i);
    }
  }

  bool CheckStep(size_t t, size_t i) {
    Slot& slot = At(t, i);
    if (EndsPass(slot.found)) return false;
    // What the storage device holds, not what the page cache remembers of the writing.
    if (slot.found == Found::Named && options_.VerifyAfterCopy && !stop_.load()) {
      slot.copyHash = Sha256OfFileOnDevice(slot.candidate);
    }
    return true;
  }

  // On the caller's thread, in item order.
  bool FinishStep(size_t i) {
    const Found first = At(0, i).found;
    if (EndsPass(first)) {
      for (size_t t = 0; t < targets_; ++t) {
        MarkRemainingSkipped(items_, i, t_[t].batch);
        if (first == Found::CancelledDuring) ReportItem(t, i);
      }
      return false;
    }
    const bool mainStands = FinishTarget(0, i);
    for (size_t t = 1; t < targets_; ++t) {
      if (mainStands) {
        FinishTarget(t, i);
      } else {
        DropBesideFailedMain(t, i);
      }
    }
    return true;
  }

  // A second copy of an item whose main copy failed: nothing of it stays, and it is skipped.
  void DropBesideFailedMain(size_t t, size_t i) {
    Slot& slot = At(t, i);
    if (slot.found == Found::Named) ::unlink(slot.candidate.c_str());  // this pass made it
    slot.found = Found::Nothing;
    Skip(t, i, 0);
  }

  void Skip(size_t t, size_t i, uint32_t error) {
    CopyResult result = ResultFor(items_[i]);
    result.Status = CopyStatus::Skipped;
    result.Win32Error = error;
    t_[t].batch.Results.push_back(std::move(result));
    ++t_[t].batch.Skipped;
    ReportItem(t, i);
  }

  // The item's result in one folder; true when a copy stands there.
  bool FinishTarget(size_t t, size_t i) {
    Slot& slot = At(t, i);
    switch (slot.found) {
      case Found::CancelledBefore:
      case Found::CancelledDuring:
        break;  // handled for the whole item
      case Found::Missing:
        Skip(t, i, kErrorNotFound);
        return false;
      case Found::Vanished:
        Finish(t, i, false, false, {}, {}, kErrorNotFound);
        return false;
      case Found::Unaccompanied:
        Skip(t, i, 0);
        return false;
      case Found::Present:
        Finish(t, i, true, true, slot.candidate, slot.sourceHash, 0);
        return true;
      case Found::Named:
        if (!options_.VerifyAfterCopy) {
          Finish(t, i, true, false, slot.candidate, std::string(), 0);
        } else if (slot.sourceHash.empty() || slot.copyHash.empty() || slot.sourceHash != slot.copyHash) {
          ::unlink(slot.candidate.c_str());  // this pass made it; a bad copy must not stay
          Finish(t, i, false, false, {}, {}, kErrorDataError);
          return false;
        } else {
          Finish(t, i, true, false, slot.candidate, slot.copyHash, 0);
        }
        return true;
      case Found::Failed:
      case Found::Staged:
      case Found::Nothing:
        break;
    }
    Finish(t, i, false, false, {}, {}, slot.found == Found::Failed ? slot.error : kErrorGenFailure);
    return false;
  }

  // --- helpers ----------------------------------------------------------------------------

  // Unusable: an identical file that cannot be made durable or read back; the item fails.
  enum class Holder { Other, Identical, Unusable, Stopped };

  // Who holds the name just found taken by item i in folder t. It may be an earlier item's
  // copy, so every earlier item is settled first: a copy about to be removed is never taken as
  // this item's identical file. Identical leaves the common hash in the slot's sourceHash,
  // Unusable the error in its error.
  Holder NameHolder(size_t i, size_t t) {
    if (!Wait([&] { return finishedUpTo_ >= i; })) return Holder::Stopped;
    struct Comparing {
      const std::function<void(bool)>& Tell;
      explicit Comparing(const std::function<void(bool)>& tell) : Tell(tell) {
        if (Tell) Tell(true);
      }
      ~Comparing() {
        if (Tell) Tell(false);
      }
    } comparing(options_.ComparingExisting);
    Slot& slot = At(t, i);
    const std::string& candidate = slot.candidate;
    const FileIdentity before = IdentityOfPath(items_[i].SourcePath);
    IdenticalCheck same = ExistingCopyIdentical(items_[i], candidate);
    if (!same.Identical) return Holder::Other;
    // The source must not have changed while it was hashed, or the hash proves nothing about it.
    const FileIdentity after = IdentityOfPath(items_[i].SourcePath);
    if (!IsPortableItemPath(items_[i].SourcePath) && (!before.Known() || before != after)) {
      slot.error = kErrorDataError;
      return Holder::Unusable;
    }
    // Someone else wrote it (a cp a moment ago, say): its pages may still be only in memory. It
    // becomes this item's copy only once it is on the medium, checked as a new copy is.
    if (const int err = SyncExistingFile(candidate); err != 0) {
      slot.error = MapErrno(err);
      return Holder::Unusable;
    }
    if (Sha256OfFileOnDevice(candidate) != same.Sha256) {
      slot.error = kErrorDataError;
      return Holder::Unusable;
    }
    slot.sourceHash = std::move(same.Sha256);
    slot.sourceIdentity = after;
    return Holder::Identical;
  }

  void Finish(size_t t, size_t i, bool succeeded, bool alreadyPresent, const std::string& destination,
              const std::string& contentHash, uint32_t error) {
    CopyBatchResult& batch = t_[t].batch;
    CopyResult result = ResultFor(items_[i]);
    if (succeeded) {
      ++batch.Copied;
      result.Status = alreadyPresent ? CopyStatus::AlreadyPresent : CopyStatus::Copied;
      result.DestinationPath = destination;
      result.Win32Error = 0;
      result.ContentSha256 = contentHash;
      result.SourceIdentity = At(t, i).sourceIdentity;
      batch.Results.push_back(std::move(result));
      const CopiedCallback* copied = t_[t].copied;
      if (copied != nullptr && *copied) (*copied)(items_[i], destination, contentHash);
    } else {
      ++batch.Failed;
      result.Status = CopyStatus::Failed;
      result.Win32Error = error == 0 ? kErrorGenFailure : error;
      batch.Results.push_back(std::move(result));
    }
    ReportItem(t, i);
  }

  void ReportItem(size_t t, size_t i) {
    const ItemProgress* progress = t_[t].progress;
    if (progress != nullptr && *progress) (*progress)(i, items_.size(), items_[i]);
  }

  // Whether the cancel flag stops item i. The first item whose copy sees the flag set ends the
  // pass there: copies of earlier items still in flight are finished (so that every item before
  // the one the pass ends at is whole), copies of it and of later items stop.
  bool CancelStops(size_t i) {
    if (!cancel_.load()) return false;
    size_t unset = kNoItem;
    cancelFrom_.compare_exchange_strong(unset, i);
    return i >= cancelFrom_.load();
  }

  // The copy primitive of item i reads its own flag, raised by the pass's stop or by a cancel
  // that stops this item. Reports of files in flight at once are made one at a time, and the
  // flag is read right after each, under the same lock: the copy whose report raised a cancel
  // is the first to see it. One read that fills several copies counts each copy's bytes.
  ByteProgress CopyProgress(size_t i, size_t copies, std::atomic<bool>& abort) {
    return [this, i, copies, &abort, last = uint64_t{0}](uint64_t done, uint64_t total) mutable {
      std::lock_guard<std::mutex> lock(progressMutex_);
      if (done < last) last = 0;  // the copy began again under another name
      passBytes_ += (done - last) * copies;
      last = done;
      if (byteProgress_) byteProgress_(done * copies, total * copies);
      if (passBytesOut_) passBytesOut_(passBytes_);
      if (stop_.load() || CancelStops(i)) abort.store(true);
    };
  }

  // A worker stage's step; an unexpected error fails the item instead of the pass.
  template <typename Step>
  bool Guarded(Step step, size_t i) {
    try {
      return step(i);
    } catch (...) {
      for (size_t t = 0; t < targets_; ++t) {
        Slot& slot = At(t, i);
        if (slot.found == Found::Staged || slot.found == Found::Nothing) {
          slot.staged = StagedCopy();
          slot.found = Found::Failed;
          slot.error = kErrorGenFailure;
        }
      }
      return !EndsPass(At(0, i).found);
    }
  }

  // One worker stage: each item once the previous stage (none for the copy) has passed it.
  template <typename Step>
  void Stage(Step step, const size_t* previous, size_t& upTo, uint64_t* heldBytes) {
    for (size_t i = 0; i < items_.size(); ++i) {
      if (previous != nullptr && !Wait([&] { return *previous > i; })) return;
      if (stop_.load()) return;
      const bool goOn = Guarded(step, i);
      Advance(upTo, i, heldBytes);
      if (!goOn) return;
    }
  }
  // The copy waits while too much is staged or unfinished (never for the first of either).
  bool WaitForRoom(size_t i) {
    const bool room = Wait([&] {
      const bool stagedRoom =
          i == committedUpTo_ || (i - committedUpTo_ < kMaxStagedItems && stagedBytes_ < kMaxStagedBytes);
      const bool unfinishedRoom = i == finishedUpTo_ || (i - finishedUpTo_ < kMaxUnfinishedItems &&
                                                         unfinishedBytes_ < kMaxUnfinishedBytes);
      return stagedRoom && unfinishedRoom;
    });
    if (room) {
      std::lock_guard<std::mutex> lock(mutex_);
      stagedBytes_ += items_[i].Size;
      unfinishedBytes_ += items_[i].Size;
    }
    return room;
  }

  // Waits until ready() holds (true) or the pass is stopped (false). ready() runs under the lock.
  template <typename Ready>
  bool Wait(Ready ready) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return stop_.load() || ready(); });
    return !stop_.load();
  }

  // Item i has passed the stage whose counter is upTo; heldBytes, when given, no longer holds it.
  void Advance(size_t& upTo, size_t i, uint64_t* heldBytes = nullptr) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      upTo = i + 1;
      if (heldBytes != nullptr) *heldBytes -= std::min(*heldBytes, items_[i].Size);
    }
    changed_.notify_all();
  }

  bool StartThreads() {
    workers_.reserve(3 + targets_ * shape_.ReadBacksPerFolder + shape_.CopiesInFlight);
    try {
      // Later stages first: until the copy starts, they only wait.
      for (size_t t = 0; t < targets_; ++t) {
        for (size_t k = 0; k < std::max<size_t>(1, shape_.ReadBacksPerFolder); ++k) {
          workers_.emplace_back([this, t] {
            ::pthread_setname_np(::pthread_self(), t == 0 ? "ostrel-check" : "ostrel-check2");
            CheckWorker(t);
          });
        }
      }
      workers_.emplace_back([this] {
        ::pthread_setname_np(::pthread_self(), "ostrel-commit");
        Stage([this](size_t i) { return CommitStep(i); }, &copiedUpTo_, committedUpTo_, &stagedBytes_);
      });
      for (size_t k = 0; k < std::max<size_t>(1, shape_.CopiesInFlight); ++k) {
        workers_.emplace_back([this] {
          ::pthread_setname_np(::pthread_self(), "ostrel-copy");
          CopyWorker();
        });
      }
      return true;
    } catch (const std::system_error&) {
      // The stages started so far are still waiting for their first item.
      StopAndJoin();
      stop_.store(false);
      return false;
    }
  }

  // One of the folder's read-back workers: each takes the next committed item, so several
  // copies are read back at once; the stage counts as past an item once every item up to it is.
  void CheckWorker(size_t t) {
    for (;;) {
      size_t i = 0;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] {
          return stop_.load() || checkEnded_[t] || nextCheck_[t] >= items_.size() ||
                 committedUpTo_ > nextCheck_[t];
        });
        if (stop_.load() || checkEnded_[t] || nextCheck_[t] >= items_.size()) return;
        i = nextCheck_[t]++;
      }
      const bool goOn = Guarded([this, t](size_t k) { return CheckStep(t, k); }, i);
      {
        std::lock_guard<std::mutex> lock(mutex_);
        checkTaken_[t][i] = 1;
        while (checkedUpTo_[t] < items_.size() && checkTaken_[t][checkedUpTo_[t]] != 0) ++checkedUpTo_[t];
        if (!goOn) checkEnded_[t] = true;
      }
      changed_.notify_all();
    }
  }

  // One of the copy workers: each takes the next item, so that several files are read and
  // hashed at once where the shape allows; the stage counts as past an item once every item up
  // to it is. After an item that ends the pass no further item is taken.
  void CopyWorker() {
    for (;;) {
      size_t i = 0;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        if (stop_.load() || copyEnded_ || nextCopy_ >= items_.size()) return;
        i = nextCopy_++;
      }
      const bool goOn = Guarded([this](size_t k) { return CopyStep(k); }, i);
      {
        std::lock_guard<std::mutex> lock(mutex_);
        copyTaken_[i] = 1;
        while (copiedUpTo_ < items_.size() && copyTaken_[copiedUpTo_] != 0) ++copiedUpTo_;
        if (!goOn) copyEnded_ = true;
      }
      changed_.notify_all();
    }
  }

  // Without threads: every stage of an item before the next item, on the caller's thread.
  std::vector<CopyBatchResult> RunInline() {
    for (size_t i = 0; i < items_.size(); ++i) {
      const bool copied = Guarded([this](size_t k) { return CopyStep(k); }, i);
      Advance(copiedUpTo_, i);
      const bool committed = Guarded([this](size_t k) { return CommitStep(k); }, i);
      Advance(committedUpTo_, i, &stagedBytes_);
      for (size_t t = 0; t < targets_; ++t) {
        Guarded([this, t](size_t k) { return CheckStep(t, k); }, i);
        Advance(checkedUpTo_[t], i);
      }
      const bool goOn = FinishStep(i);
      Advance(finishedUpTo_, i, &unfinishedBytes_);
      if (!copied || !committed || !goOn) break;
    }
    return Batches();
  }

  std::vector<CopyBatchResult> Batches() {
    std::vector<CopyBatchResult> out;
    for (size_t t = 0; t < targets_; ++t) out.push_back(std::move(t_[t].batch));
    return out;
  }

  // Removes the copies this pass named for the items after i, which nobody was told about.
  void TakeBackAfter(size_t i) {
    std::set<std::string> touched;
    for (size_t t = 0; t < targets_; ++t) {
      for (size_t j = i + 1; j < items_.size(); ++j) {
        Slot& slot = At(t, j);
        slot.staged = StagedCopy();
        if (slot.found == Found::Named && !slot.candidate.empty()) {
          if (::unlink(slot.candidate.c_str()) == 0) {
            touched.insert(slot.candidate.substr(0, slot.candidate.rfind('/') + 1));
          }
          slot.found = Found::Nothing;
        }
      }
    }
    for (const std::string& folder : touched) SyncFolder(folder);
  }

  void StopAndJoin() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_.store(true);
    }
    changed_.notify_all();
    for (std::thread& worker : workers_) {
      if (worker.joinable()) worker.join();
    }
    workers_.clear();
  }

  const std::vector<CopyItem>& items_;
  const std::atomic<bool>& cancel_;
  const CopyOptions& options_;
  const ByteProgress& byteProgress_;
  const PassByteCount& passBytesOut_;

  std::array<Target, kMaxTargets> t_;
  const size_t targets_;
  static constexpr size_t kNoOwner = SIZE_MAX;
  std::vector<size_t> owner_;  // per item: the index of the photo a sidecar travels with

  std::mutex mutex_;
  std::condition_variable changed_;
  size_t copiedUpTo_ = 0;
  size_t committedUpTo_ = 0;
  std::array<size_t, kMaxTargets> checkedUpTo_{};
  std::array<size_t, kMaxTargets> nextCheck_{};          // the next item a read-back worker takes
  std::array<bool, kMaxTargets> checkEnded_{};           // a read-back met the item that ends the pass
  std::array<std::vector<char>, kMaxTargets> checkTaken_;  // read back (or passed), per item
  PipelineShape shape_;
  size_t finishedUpTo_ = 0;
  uint64_t stagedBytes_ = 0;
  uint64_t unfinishedBytes_ = 0;
  std::atomic<bool> stop_{false};
  static constexpr size_t kNoItem = static_cast<size_t>(-1);
  std::atomic<size_t> cancelFrom_{kNoItem};  // the item at which a cancel ends the pass
  size_t nextCopy_ = 0;                      // the next item a copy worker takes
  bool copyEnded_ = false;                   // an item ended the pass: no further copies
  std::vector<char> copyTaken_;              // copied (or passed), per item
  std::mutex progressMutex_;                 // byte reports, one at a time
  uint64_t passBytes_ = 0;                   // every copy's bytes so far, under progressMutex_
  std::mutex folderMutex_;                   // the subfolders made so far, per pass folder
  std::vector<std::thread> workers_;
};

std::string FolderWithSlash(const std::string& folder) {
  return folder.back() == '/' ? folder : folder + "/";
}

CopyBatchResult AllFailed(const std::vector<CopyItem>& items, uint32_t error) {
  CopyBatchResult batch;
  for (const CopyItem& item : items) {
    CopyResult result = ResultFor(item);
    result.Status = CopyStatus::Failed;
    result.Win32Error = error;
    batch.Results.push_back(std::move(result));
  }
  batch.Failed = static_cast<uint32_t>(items.size());
  return batch;
}

}  // namespace

CopyBatchResult CopyBatch(const std::string& targetFolder, const std::vector<CopyItem>& items,
                          const std::atomic<bool>& cancel, const ItemProgress& itemProgress,
                          const CopiedCallback& copied, const CopyOptions& options,
                          const ByteProgress& byteProgress, const PassByteCount& passBytes) {
  if (targetFolder.empty()) return AllFailed(items, kErrorInvalidParameter);
  CopyPipeline pipeline({FolderWithSlash(targetFolder)}, items, cancel, {&itemProgress}, {&copied},
                        options, byteProgress, passBytes);
  return std::move(pipeline.Run().front());
}

CopyBatchPair CopyBatchWithBackup(const std::string& targetFolder, const std::string& backupFolder,
                                  const std::vector<CopyItem>& items, const std::atomic<bool>& cancel,
                                  const ItemProgress& itemProgress, const CopiedCallback& copied,
                                  const ItemProgress& backupProgress, const CopiedCallback& backupCopied,
                                  const CopyOptions& options, const ByteProgress& byteProgress,
                                  const PassByteCount& passBytes) {
  CopyBatchPair pair;
  if (targetFolder.empty() || backupFolder.empty()) {
    pair.Main = AllFailed(items, kErrorInvalidParameter);
    pair.Backup = AllFailed(items, kErrorInvalidParameter);
    return pair;
  }
  CopyPipeline pipeline({FolderWithSlash(targetFolder), FolderWithSlash(backupFolder)}, items, cancel,
                        {&itemProgress, &backupProgress}, {&copied, &backupCopied}, options,
                        byteProgress, passBytes);
  std::vector<CopyBatchResult> batches = pipeline.Run();
  pair.Main = std::move(batches[0]);
  pair.Backup = std::move(batches[1]);
  return pair;
}

}  // namespace OstrelPhotos
