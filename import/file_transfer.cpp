#include "import/file_transfer.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <map>
#include <utility>
#include <vector>

#include "import/hashing.h"
#include "import/path_rules.h"
#include "platform/errors.h"
#include "sources/portable_cache.h"

namespace OstrelImport {

namespace {

// Big enough that system calls are a small share of the time, small enough that a cancel is
// seen quickly even on a slow card.
constexpr size_t kCopyChunkSize = 1024 * 1024;
constexpr uint64_t kWritebackWindow = 8 * 1024 * 1024;

constexpr char kTempPrefix[] = ".ostrel-";
constexpr char kTempSuffix[] = ".partial";
constexpr size_t kTempHexDigits = 16;

class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() { Reset(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      Reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  void Reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

bool IsTempName(const char* name) {
  const std::string text(name);
  const size_t prefix = sizeof(kTempPrefix) - 1;
  const size_t suffix = sizeof(kTempSuffix) - 1;
  if (text.size() != prefix + kTempHexDigits + suffix) return false;
  if (text.compare(0, prefix, kTempPrefix) != 0) return false;
  if (text.compare(text.size() - suffix, suffix, kTempSuffix) != 0) return false;
  for (size_t i = prefix; i < prefix + kTempHexDigits; ++i) {
    const char c = text[i];
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

std::string NewTempName() {
  unsigned char bytes[kTempHexDigits / 2] = {};
  if (::getrandom(bytes, sizeof(bytes), 0) != static_cast<ssize_t>(sizeof(bytes))) {
    // Uniqueness is what matters here, not unpredictability; O_EXCL catches any clash.
    static std::atomic<uint64_t> counter{0};
    struct timespec now {};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    uint64_t mix = (static_cast<uint64_t>(::getpid()) << 40) ^
                   static_cast<uint64_t>(now.tv_nsec) ^ (counter.fetch_add(1) << 20);
    for (unsigned char& b : bytes) {
      b = static_cast<unsigned char>(mix);
      mix >>= 8;
    }
  }
  return std::string(kTempPrefix) + HexDigest(bytes, sizeof(bytes)) + kTempSuffix;
}

// A live copy holds an exclusive flock on its hidden temporary for its whole life; the lock
// dies with the process, so a temporary that can be locked belongs to nobody.
int RemoveStaleTempsIn(int dirFd) {
  const int listFd = ::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listFd < 0) return 0;
  DIR* dir = ::fdopendir(listFd);
  if (dir == nullptr) {
    ::close(listFd);
    return 0;
  }
  std::vector<std::string> candidates;
  while (const dirent* entry = ::readdir(dir)) {
    if (entry->d_name[0] == '.' && IsTempName(entry->d_name)) candidates.emplace_back(entry->d_name);
  }
  ::closedir(dir);

  int removed = 0;
  for (const std::string& name : candidates) {
    Fd fd(::openat(dirFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (!fd.valid()) continue;
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) continue;  // a copy is writing it
    struct stat now {};
    // Unlink only if the name still leads to the inode we locked.
    if (::fstatat(dirFd, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 && now.st_dev == info.st_dev &&
        now.st_ino == info.st_ino && ::unlinkat(dirFd, name.c_str(), 0) == 0) {
      ++removed;
    }
  }
  return removed;
}

// Listing a large folder before every copy would cost more than the copies, so a folder is
// swept by this process's first copy into it (a killed run's leftovers go then), and again only
// when its modification time moved since this process last wrote to it (some file systems keep
// no time for their root folder, so the first sweep is the one that counts).
class FolderSweeper {
 public:
  void BeforeCopy(int dirFd) {
    struct stat info {};
    if (::fstat(dirFd, &info) != 0) return;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      const auto found = seen_.find({info.st_dev, info.st_ino});
      if (found != seen_.end() && SameTime(found->second, info.st_mtim)) return;
    }
    RemoveStaleTempsIn(dirFd);
  }
  void AfterCopy(int dirFd) {
    struct stat info {};
    if (::fstat(dirFd, &info) != 0) return;
    std::lock_guard<std::mutex> lock(mutex_);
    if (seen_.size() > 4096) seen_.clear();
    seen_[{info.st_dev, info.st_ino}] = info.st_mtim;
  }

 private:
  static bool SameTime(const timespec& a, const timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
  }
  std::mutex mutex_;
  std::map<std::pair<dev_t, ino_t>, timespec> seen_;
};

FolderSweeper& Sweeper() {
  static FolderSweeper sweeper;
  return sweeper;
}

bool ProcFdUsable() {
  static const bool usable = ::access("/proc/self/fd", X_OK) == 0;
  return usable;
}

// The file being written: an unnamed O_TMPFILE inode, or a hidden name that is removed unless
// the copy completes.
class TempFile {
 public:
  explicit TempFile(int dirFd) : dirFd_(dirFd) {}
  ~TempFile() {
    if (!hiddenName_.empty() && !keepHiddenName_) ::unlinkat(dirFd_, hiddenName_.c_str(), 0);
  }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  // errno-style result: 0 or the error.
  int Create() {
    if (ProcFdUsable()) {
      Fd fd(::openat(dirFd_, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
      if (fd.valid()) {
        fd_ = std::move(fd);
        return 0;
      }
      const int err = errno;
      // Only "not supported here" falls through; real errors (no space, no permission,
      // read-only) would hit the fallback just the same.
      if (err != EOPNOTSUPP && err != EISDIR && err != EINVAL && err != ENOENT) return err;
    }
    for (int attempt = 0; attempt < 16; ++attempt) {
      const std::string name = NewTempName();
      Fd fd(::openat(dirFd_, name.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_NOFOLLOW | O_CLOEXEC,
                     0600));
      if (!fd.valid()) {
        if (errno == EEXIST) continue;
        return errno;
      }
      // A sweeper may have locked and removed the fresh file before the lock below; then the
      // inode has no name left and another name is tried.
      struct stat info {};
      if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0 || ::fstat(fd.get(), &info) != 0 ||
          info.st_nlink == 0) {
        continue;
      }
      hiddenName_ = name;
      fd_ = std::move(fd);
      return 0;
    }
    return EEXIST;
  }

  int fd() const { return fd_.get(); }

  // Gives the synced file its final name, never replacing an existing one. errno-style result;
  // EEXIST when the name is taken.
  int Publish(const std::string& finalName) {
    if (hiddenName_.empty()) {
      const std::string procPath = "/proc/self/fd/" + std::to_string(fd_.get());
      if (::linkat(AT_FDCWD, procPath.c_str(), dirFd_, finalName.c_str(), AT_SYMLINK_FOLLOW) == 0) {
        return 0;
      }
      const int err = errno;
      if (err == EEXIST) return err;
      if (::linkat(fd_.get(), "", dirFd_, finalName.c_str(), AT_EMPTY_PATH) == 0) return 0;
      return err;
    }
    if (::renameat2(dirFd_, hiddenName_.c_str(), dirFd_, finalName.c_str(), RENAME_NOREPLACE) == 0) {
      hiddenName_.clear();
      return 0;
    }
    int err = errno;
    if (err == EEXIST) return err;
    if (err == EINVAL || err == ENOSYS || err == EOPNOTSUPP) {
      if (::linkat(dirFd_, hiddenName_.c_str(), dirFd_, finalName.c_str(), 0) == 0) {
        ::unlinkat(dirFd_, hiddenName_.c_str(), 0);  // a leftover link is swept later
        hiddenName_.clear();
        return 0;
      }
      err = errno;
      if (err == EEXIST) return err;
      if (err == EPERM || err == EOPNOTSUPP || err == ENOSYS || err == EMLINK) {
        // FAT-like file systems: no atomic no-replace step exists, so check, then rename.
        struct stat info {};
        if (::fstatat(dirFd_, finalName.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) return EEXIST;
        if (errno != ENOENT) return errno;
        if (::renameat(dirFd_, hiddenName_.c_str(), dirFd_, finalName.c_str()) == 0) {
          hiddenName_.clear();
          return 0;
        }
        err = errno;
      }
    }
    return err;
  }

 private:
  int dirFd_;
  Fd fd_;
  std::string hiddenName_;
  bool keepHiddenName_ = false;
};

int WriteAll(int fd, const unsigned char* data, size_t size) {
  while (size > 0) {
    const ssize_t put = ::write(fd, data, size);
    if (put < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (put == 0) return EIO;
    data += put;
    size -= static_cast<size_t>(put);
  }
  return 0;
}

// Errors of syncing a folder that only mean the file system has no such operation.
bool IgnorableFolderSyncError(int err) { return err == EINVAL || err == EOPNOTSUPP || err == ENOSYS; }

}  // namespace

int RemoveStaleTransferFiles(const std::string& folder) {
  Fd dir(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir.valid()) return 0;
  return RemoveStaleTempsIn(dir.get());
}

TransferOutcome CopyFileWithProgress(const std::string& source, const std::string& target,
                                     const std::atomic<bool>* cancel,
                                     const ByteProgress& byteProgress) {
  const auto cancelled = [cancel] { return cancel != nullptr && cancel->load(); };
  const auto fail = [&](int err) {
    TransferOutcome out;
    if (cancelled()) {
      out.Result = TransferCancelled;
      out.Error = kErrorOperationAborted;
    } else {
      out.Result = TransferFailed;
      out.Error = err == 0 ? kErrorGenFailure : MapErrno(err);
    }
    return out;
  };
  const auto exists = [] {
    TransferOutcome out;
    out.Result = TransferExists;
    out.Error = kErrorFileExists;
    return out;
  };

  const size_t slash = target.find_last_of('/');
  const std::string folder =
      slash == std::string::npos ? std::string(".") : (slash == 0 ? std::string("/") : target.substr(0, slash));
  const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
  if (source.empty() || name.empty() || name == "." || name == "..") return fail(EINVAL);

  Fd src(::open(source.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (!src.valid()) return fail(errno);
  struct stat srcInfo {};
  if (::fstat(src.get(), &srcInfo) != 0) return fail(errno);
  if (!S_ISREG(srcInfo.st_mode)) return fail(S_ISDIR(srcInfo.st_mode) ? EISDIR : EINVAL);
  const int srcFlags = ::fcntl(src.get(), F_GETFL);
  if (srcFlags >= 0) ::fcntl(src.get(), F_SETFL, srcFlags & ~O_NONBLOCK);
  ::posix_fadvise(src.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
  const uint64_t total = static_cast<uint64_t>(srcInfo.st_size);

  Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir.valid()) return fail(errno);
  Sweeper().BeforeCopy(dir.get());

  // Refuse a taken name before any byte moves; Publish refuses it again atomically.
  struct stat existing {};
  if (::fstatat(dir.get(), name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0) return exists();
  if (errno != ENOENT) return fail(errno);

  if (byteProgress) byteProgress(0, total);
  if (cancelled()) return fail(ECANCELED);

  TempFile temp(dir.get());
  if (const int err = temp.Create(); err != 0) return fail(err);
  const int out = temp.fd();

  // Reserve the space up front so that a full disk fails at once rather than after gigabytes.
  // KEEP_SIZE: a source that turns out shorter must not leave zeros at the end of the copy.
  if (total > 0 && ::fallocate(out, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(total)) != 0) {
    if (errno == ENOSPC || errno == EDQUOT) return fail(errno);
  }

  Sha256Hasher hasher;
  std::vector<unsigned char> buffer(kCopyChunkSize);
  uint64_t transferred = 0;
  uint64_t writebackStart = 0;
  for (;;) {
    const ssize_t got = ::read(src.get(), buffer.data(), buffer.size());
    if (got < 0) {
      if (errno == EINTR) continue;
      return fail(errno);
    }
    if (got == 0) break;
    hasher.Update(buffer.data(), static_cast<size_t>(got));
    if (const int err = WriteAll(out, buffer.data(), static_cast<size_t>(got)); err != 0) {
      return fail(err);
    }
    transferred += static_cast<uint64_t>(got);
    if (transferred - writebackStart >= kWritebackWindow) {
      // Start writing this stretch to the device now, without waiting, so the device works
      // while the next chunks are read and hashed; the final sync then waits only for the tail.
      ::sync_file_range(out, static_cast<off_t>(writebackStart),
                        static_cast<off_t>(transferred - writebackStart), SYNC_FILE_RANGE_WRITE);
      writebackStart = transferred;
    }
    if (byteProgress) byteProgress(transferred, total);
    if (cancelled()) return fail(ECANCELED);
  }

  // Permission bits only: set-id bits from a removable card are not carried onto this disk, and
  // the owner keeps read access so that the copy can always be verified.
  ::fchmod(out, (srcInfo.st_mode & 0777) | S_IRUSR);
  const struct timespec times[2] = {srcInfo.st_atim, srcInfo.st_mtim};
  ::futimens(out, times);
  if (::fdatasync(out) != 0) return fail(errno);

  if (const int err = temp.Publish(name); err != 0) {
    if (err == EEXIST) return exists();
    return fail(err);
  }
  if (::fsync(dir.get()) != 0 && !IgnorableFolderSyncError(errno)) {
    // The name may not survive a power cut; this call made it, so it may take it back.
    const int err = errno;
    ::unlinkat(dir.get(), name.c_str(), 0);
    return fail(err);
  }
  Sweeper().AfterCopy(dir.get());
  // The data is on the device; drop the cached pages so that verification reads the device.
  ::posix_fadvise(out, 0, 0, POSIX_FADV_DONTNEED);

  TransferOutcome done;
  done.Result = TransferDone;
  done.Error = 0;
  done.SourceSha256 = hasher.Finish();
  return done;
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
