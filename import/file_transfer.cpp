#include "import/file_transfer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <vector>

#include "platform/background_hasher.h"
#include "platform/durable_file.h"
#include "platform/hashing.h"
#include "platform/path_rules.h"
#include "platform/errors.h"
#include "platform/owned_fd.h"
#include "sources/portable_cache.h"

namespace OstrelImport {

namespace {

// Big enough that system calls are a small share of the time, small enough that a cancel is
// seen quickly even on a slow card.
constexpr size_t kCopyChunkSize = 1024 * 1024;

}  // namespace

int RemoveStaleTransferFiles(const std::string& folder) { return RemoveStaleTemporaries(folder); }

namespace {

// Below this size a helper thread for hashing costs more than it saves.
constexpr uint64_t kBackgroundHashMinimum = 4 * kCopyChunkSize;

TransferOutcome Failure(const std::atomic<bool>* cancel, int err) {
  TransferOutcome out;
  if (cancel != nullptr && cancel->load()) {
    out.Result = TransferCancelled;
    out.Error = kErrorOperationAborted;
  } else {
    out.Result = TransferFailed;
    out.Error = err == 0 ? kErrorGenFailure : MapErrno(err);
  }
  return out;
}

TransferOutcome NameTaken() {
  TransferOutcome out;
  out.Result = TransferExists;
  out.Error = kErrorFileExists;
  return out;
}

}  // namespace

TransferOutcome StageFileCopy(const std::string& source, const std::string& target,
                              const std::atomic<bool>* cancel, const ByteProgress& byteProgress,
                              StagedCopy& staged) {
  staged = StagedCopy();
  std::vector<StagedCopy> all;
  TransferOutcome outcome = StageFileCopies(source, {target}, cancel, byteProgress, all);
  if (outcome.Result == TransferDone && all.size() == 1) staged = std::move(all.front());
  return outcome;
}

TransferOutcome StageFileCopies(const std::string& source, const std::vector<std::string>& targets,
                                const std::atomic<bool>* cancel, const ByteProgress& byteProgress,
                                std::vector<StagedCopy>& staged) {
  staged.clear();
  const auto cancelled = [cancel] { return cancel != nullptr && cancel->load(); };
  const auto fail = [cancel](int err) { return Failure(cancel, err); };
  if (source.empty() || targets.empty()) return fail(EINVAL);

  std::vector<std::string> names(targets.size());
  std::vector<std::string> folders(targets.size());
  for (size_t t = 0; t < targets.size(); ++t) {
    SplitTargetPath(targets[t], folders[t], names[t]);
    if (names[t].empty() || names[t] == "." || names[t] == "..") return fail(EINVAL);
  }

  OwnedFd src(::open(source.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (!src.valid()) return fail(errno);
  struct stat srcInfo {};
  if (::fstat(src.get(), &srcInfo) != 0) return fail(errno);
  if (!S_ISREG(srcInfo.st_mode)) return fail(S_ISDIR(srcInfo.st_mode) ? EISDIR : EINVAL);
  const int srcFlags = ::fcntl(src.get(), F_GETFL);
  if (srcFlags >= 0) ::fcntl(src.get(), F_SETFL, srcFlags & ~O_NONBLOCK);
  ::posix_fadvise(src.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
  const uint64_t total = static_cast<uint64_t>(srcInfo.st_size);

  std::vector<std::unique_ptr<DurableFile>> outs(targets.size());
  std::vector<int> errors(targets.size(), 0);
  // A target that fails alone is dropped; the copy goes on while any target is left.
  const auto drop = [&](size_t t, int err) {
    outs[t].reset();
    errors[t] = err == 0 ? EIO : err;
    for (const auto& out : outs) {
      if (out) return false;
    }
    return true;
  };
  const auto firstError = [&] {
    for (int err : errors) {
      if (err != 0) return err;
    }
    return EIO;
  };
  for (size_t t = 0; t < targets.size(); ++t) {
    outs[t] = std::make_unique<DurableFile>();
    if (const int err = outs[t]->OpenFolder(folders[t]); err != 0) {
      outs[t].reset();
      errors[t] = err;
      continue;
    }
    // Refuse a taken name before any byte moves; the commit refuses it again atomically.
    if (const int err = outs[t]->CheckName(names[t]); err != 0) {
      if (err != EEXIST) {
        outs[t].reset();
        errors[t] = err;
        continue;
      }
      TransferOutcome taken = NameTaken();
      taken.TakenTarget = t;
      return taken;
    }
  }
  bool anyLeft = false;
  for (const auto& out : outs) anyLeft = anyLeft || out != nullptr;
  if (!anyLeft) return fail(firstError());

  if (byteProgress) byteProgress(0, total);
  if (cancelled()) return fail(ECANCELED);

  for (size_t t = 0; t < outs.size(); ++t) {
    if (!outs[t]) continue;
    // Created private; the source's permission bits are set once the bytes are in.
    int err = outs[t]->Create(0600);
    // Reserve the space up front so that a full disk fails at once rather than after gigabytes.
    if (err == 0) err = outs[t]->Reserve(total);
    if (err != 0 && drop(t, err)) return fail(firstError());
  }

  // The chunk just read is hashed on a helper thread while it is written out.
  BackgroundHasher hasher(kCopyChunkSize, total >= kBackgroundHashMinimum);
  uint64_t transferred = 0;
  for (;;) {
    unsigned char* buffer = hasher.NextBuffer();
    const ssize_t got = ::read(src.get(), buffer, hasher.ChunkSize());
    if (got < 0) {
      if (errno == EINTR) continue;
      return fail(errno);
    }
    if (got == 0) break;
    hasher.Submit(static_cast<size_t>(got));
    for (size_t t = 0; t < outs.size(); ++t) {
      if (!outs[t]) continue;
      if (const int err = outs[t]->Write(buffer, static_cast<size_t>(got)); err != 0 && drop(t, err)) {
        return fail(firstError());
      }
    }
    transferred += static_cast<uint64_t>(got);
    if (byteProgress) byteProgress(transferred, total);
    if (cancelled()) return fail(ECANCELED);
  }

  // The scan's size was taken before the file was opened; a file that grows or is cut short
  // while it is read is not the photo that was listed.
  struct stat afterRead {};
  const bool unchanged = ::fstat(src.get(), &afterRead) == 0 &&
                         IdentityOfStat(afterRead) == IdentityOfStat(srcInfo);
  if (transferred != total || !unchanged) {
    TransferOutcome changed;
    changed.Result = TransferFailed;
    changed.Error = kErrorDataError;
    return cancelled() ? fail(ECANCELED) : changed;
  }

  // Permission bits only: set-id bits from a removable card are not carried onto this disk, and
  // the owner keeps read access so that the copy can always be verified.
  const struct timespec times[2] = {srcInfo.st_atim, srcInfo.st_mtim};
  for (auto& out : outs) {
    if (!out) continue;
    ::fchmod(out->fd(), (srcInfo.st_mode & 0777) | S_IRUSR);
    ::futimens(out->fd(), times);
  }

  std::string hash = hasher.Finish();
  if (hash.empty()) return fail(EIO);
  staged.resize(outs.size());
  for (size_t t = 0; t < outs.size(); ++t) {
    if (!outs[t]) {
      staged[t].Error = MapErrno(errors[t]);
      continue;
    }
    staged[t].File = std::move(outs[t]);
    staged[t].SourceSha256 = hash;
    staged[t].Bytes = transferred;
    staged[t].SourceIdentity = IdentityOfStat(srcInfo);
  }
  TransferOutcome done;
  done.Result = TransferDone;
  done.Error = 0;
  return done;
}

TransferOutcome CommitStagedCopy(StagedCopy& staged, const std::string& target) {
  if (!staged.File) return Failure(nullptr, EBADF);
  std::string folder;
  std::string name;
  SplitTargetPath(target, folder, name);
  if (const int err = staged.File->Commit(name); err != 0) {
    if (err == EEXIST) return NameTaken();
    staged = StagedCopy();
    return Failure(nullptr, err);
  }
  TransferOutcome done;
  done.Result = TransferDone;
  done.Error = 0;
  done.SourceSha256 = staged.SourceSha256;
  staged.File.reset();  // committed: only the folder handle was left
  return done;
}

TransferOutcome CopyFileWithProgress(const std::string& source, const std::string& target,
                                     const std::atomic<bool>* cancel,
                                     const ByteProgress& byteProgress) {
  StagedCopy staged;
  TransferOutcome outcome = StageFileCopy(source, target, cancel, byteProgress, staged);
  if (outcome.Result != TransferDone) return outcome;
  TransferOutcome committed = CommitStagedCopy(staged, target);
  // A failure while the flag was set counts as the cancel.
  if (committed.Result == TransferFailed && cancel != nullptr && cancel->load()) return Failure(cancel, 0);
  return committed;
}

bool IsRegularFile(const std::string& path) {
  struct stat info {};
  return !path.empty() && ::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

namespace {

bool RegularFileInfo(const std::string& path, struct stat& info) {
  return !path.empty() && ::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// A readable local file standing for the item's source: the source itself, or for a portable
// item its copy in the portable cache, leased until this object goes away.
struct ReadableSource {
  LocalFileLease Lease;
  bool Available() const { return Lease.Available && !Lease.LocalPath.empty(); }
  const std::string& Path() const { return Lease.LocalPath; }
};

ReadableSource ObtainReadableSource(const OstrelPhotos::CopyItem& item) {
  ReadableSource source;
  try {
    source.Lease = ResolveLocalPath(item.SourcePath, item.Size, item.ModifiedTime, item.FileName);
  } catch (...) {
    source.Lease = LocalFileLease();  // no local file: every check answers false
  }
  return source;
}

}  // namespace

bool VerifyFileMatches(const std::string& path, uint64_t expectedSize, const std::string& hash) {
  if (path.empty() || hash.empty()) return false;
  struct stat info {};
  if (!RegularFileInfo(path, info) || static_cast<uint64_t>(info.st_size) != expectedSize) {
    return false;
  }
  const std::string actual = Sha256OfFile(path);
  return !actual.empty() && actual == hash;
}

int SyncExistingFile(const std::string& path) {
  std::string folder;
  std::string name;
  SplitTargetPath(path, folder, name);
  OwnedFd file(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (!file.valid()) return errno;
  struct stat info {};
  if (::fstat(file.get(), &info) != 0) return errno;
  if (!S_ISREG(info.st_mode)) return EINVAL;
  if (::fsync(file.get()) != 0) return errno;
  OwnedFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir.valid()) return errno;
  if (::fsync(dir.get()) != 0 && errno != EINVAL && errno != EOPNOTSUPP && errno != ENOSYS) return errno;
  return 0;
}

IdenticalCheck ExistingCopyIdentical(const OstrelPhotos::CopyItem& item,
                                     const std::string& existingPath) {
  IdenticalCheck check;
  // Cheap checks on the existing file first: a portable source may have to be fetched.
  struct stat existing {}, src {};
  if (!RegularFileInfo(existingPath, existing)) return check;
  if (static_cast<uint64_t>(existing.st_size) != item.Size) return check;
  const ReadableSource source = ObtainReadableSource(item);
  if (!source.Available()) return check;
  if (!RegularFileInfo(source.Path(), src)) return check;
  if (SameFileIdentity(source.Path(), existingPath)) return check;
  const std::string existingHash = Sha256OfFile(existingPath);
  if (existingHash.empty()) return check;
  const std::string sourceHash = Sha256OfFile(source.Path());
  if (sourceHash.empty() || sourceHash != existingHash) return check;
  check.Identical = true;
  check.Sha256 = existingHash;
  return check;
}

bool SourceAndCopyConsistent(const OstrelPhotos::CopyItem& item, const std::string& copyPath) {
  if (item.SourcePath.empty() || copyPath.empty()) return false;
  const ReadableSource source = ObtainReadableSource(item);
  if (!source.Available()) return false;
  struct stat src {}, copy {};
  if (!RegularFileInfo(source.Path(), src)) return false;
  if (!RegularFileInfo(copyPath, copy)) return false;
  if (SameFileIdentity(source.Path(), copyPath)) return false;
  if (static_cast<uint64_t>(copy.st_size) != item.Size) return false;
  return static_cast<uint64_t>(src.st_size) == item.Size && FileTicksOfStat(src) == item.ModifiedTime;
}

DiskSpace DiskSpaceOf(const std::string& path) {
  DiskSpace space;
  struct statvfs info {};
  if (path.empty() || ::statvfs(path.c_str(), &info) != 0) return space;
  space.Known = true;
  space.Free = static_cast<uint64_t>(info.f_bavail) * info.f_frsize;
  space.Total = static_cast<uint64_t>(info.f_blocks) * info.f_frsize;
  return space;
}

}  // namespace OstrelImport
