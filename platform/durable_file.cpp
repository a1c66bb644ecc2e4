#include "platform/durable_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <ctime>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/hashing.h"

namespace OstrelImport {

namespace {

// Handing written stretches to the device this often keeps it busy while the next chunks are
// read, without turning every write into a wait.
constexpr uint64_t kWritebackWindow = 8 * 1024 * 1024;

constexpr char kTempPrefix[] = ".ostrel-";
constexpr char kTempSuffix[] = ".partial";
constexpr size_t kTempHexDigits = 16;

void CloseFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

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

// A live writer holds an exclusive flock on its hidden temporary for its whole life; the lock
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
    int fd = ::openat(dirFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) continue;
    struct stat info {};
    struct stat now {};
    // Unlink only a regular file that nobody holds, and only if the name still leads to the
    // inode that was locked.
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        ::fstatat(dirFd, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 && now.st_dev == info.st_dev &&
        now.st_ino == info.st_ino && ::unlinkat(dirFd, name.c_str(), 0) == 0) {
      ++removed;
    }
    ::close(fd);
  }
  return removed;
}

// Listing a large folder before every file would cost more than the files, so a folder is swept
// by this process's first file into it (a killed run's leftovers go then), and again only when
// its modification time moved since this process last wrote to it (some file systems keep no
// time for their root folder, so the first sweep is the one that counts).
class FolderSweeper {
 public:
  void BeforeWrite(int dirFd) {
    struct stat info {};
    if (::fstat(dirFd, &info) != 0) return;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      const auto found = seen_.find({info.st_dev, info.st_ino});
      if (found != seen_.end() && SameTime(found->second, info.st_mtim)) return;
    }
    RemoveStaleTempsIn(dirFd);
  }
  void AfterWrite(int dirFd) {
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

// Naming an unnamed inode goes through /proc (linkat with AT_EMPTY_PATH needs a capability).
bool ProcFdUsable() {
  static const bool usable = ::access("/proc/self/fd", X_OK) == 0;
  return usable;
}

// Errors of syncing a folder that only mean the file system has no such operation.
bool IgnorableFolderSyncError(int err) { return err == EINVAL || err == EOPNOTSUPP || err == ENOSYS; }

}  // namespace

void SplitTargetPath(const std::string& target, std::string& folder, std::string& name) {
  const size_t slash = target.find_last_of('/');
  if (slash == std::string::npos) {
    folder = ".";
    name = target;
  } else {
    folder = slash == 0 ? std::string("/") : target.substr(0, slash);
    name = target.substr(slash + 1);
  }
}

int RemoveStaleTemporaries(const std::string& folder) {
  const int dir = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return 0;
  const int removed = RemoveStaleTempsIn(dir);
  ::close(dir);
  return removed;
}

DurableFile::~DurableFile() {
  Abandon();
  CloseFd(dirFd_);
}

int DurableFile::OpenFolder(const std::string& folder) {
  if (dirFd_ >= 0 || folder.empty()) return EINVAL;
  dirFd_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd_ < 0) return errno;
  Sweeper().BeforeWrite(dirFd_);
  return 0;
}

int DurableFile::CheckName(const std::string& name) const {
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
      name.find('\0') != std::string::npos) {
    return EINVAL;
  }
  if (dirFd_ < 0) return EBADF;
  struct stat info {};
  if (::fstatat(dirFd_, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) return EEXIST;
  return errno == ENOENT ? 0 : errno;
}

int DurableFile::Create(mode_t mode) {
  if (dirFd_ < 0) return EBADF;
  if (fd_ >= 0 || committed_) return EINVAL;
  if (ProcFdUsable()) {
    const int fd = ::openat(dirFd_, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
    if (fd >= 0) {
      fd_ = fd;
      return 0;
    }
    const int err = errno;
    // Only "not supported here" falls through; real errors (no space, no permission,
    // read-only) would hit the fallback just the same.
    if (err != EOPNOTSUPP && err != EISDIR && err != EINVAL && err != ENOENT) return err;
  }
  for (int attempt = 0; attempt < 16; ++attempt) {
    const std::string name = NewTempName();
    int fd = ::openat(dirFd_, name.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return errno;
    }
    // A sweep may have locked and removed the fresh file before the lock below; then the inode
    // has no name left and another name is tried.
    struct stat info {};
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::fstat(fd, &info) != 0 || info.st_nlink == 0) {
      CloseFd(fd);
      continue;
    }
    hiddenName_ = name;
    fd_ = fd;
    return 0;
  }
  return EEXIST;
}

int DurableFile::Reserve(uint64_t size) {
  if (fd_ < 0) return EBADF;
  // KEEP_SIZE: bytes that turn out fewer than reserved must not leave zeros at the end.
  if (size > 0 && ::fallocate(fd_, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(size)) != 0 &&
      (errno == ENOSPC || errno == EDQUOT)) {
    return errno;
  }
  return 0;
}

int DurableFile::Write(const void* data, size_t size) {
  if (fd_ < 0) return EBADF;
  const auto* bytes = static_cast<const unsigned char*>(data);
  while (size > 0) {
    const ssize_t put = ::write(fd_, bytes, size);
    if (put < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (put == 0) return EIO;
    bytes += put;
    size -= static_cast<size_t>(put);
    written_ += static_cast<uint64_t>(put);
  }
  if (written_ - writebackStart_ >= kWritebackWindow) {
    // Start this stretch on its way to the device without waiting for it.
    ::sync_file_range(fd_, static_cast<off_t>(writebackStart_),
                      static_cast<off_t>(written_ - writebackStart_), SYNC_FILE_RANGE_WRITE);
    writebackStart_ = written_;
  }
  return 0;
}

int DurableFile::Publish(const std::string& name) {
  if (hiddenName_.empty()) {
    const std::string procPath = "/proc/self/fd/" + std::to_string(fd_);
    if (::linkat(AT_FDCWD, procPath.c_str(), dirFd_, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return 0;
    const int err = errno;
    if (err == EEXIST) return err;
    if (::linkat(fd_, "", dirFd_, name.c_str(), AT_EMPTY_PATH) == 0) return 0;
    return errno == EEXIST ? EEXIST : err;
  }
  if (::renameat2(dirFd_, hiddenName_.c_str(), dirFd_, name.c_str(), RENAME_NOREPLACE) == 0) {
    hiddenName_.clear();
    return 0;
  }
  int err = errno;
  if (err == EEXIST) return err;
  if (err == EINVAL || err == ENOSYS || err == EOPNOTSUPP) {
    if (::linkat(dirFd_, hiddenName_.c_str(), dirFd_, name.c_str(), 0) == 0) {
      ::unlinkat(dirFd_, hiddenName_.c_str(), 0);  // a leftover link is swept later
      hiddenName_.clear();
      return 0;
    }
    err = errno;
    if (err == EEXIST) return err;
    if (err == EPERM || err == EOPNOTSUPP || err == ENOSYS || err == EMLINK) {
      // FAT-like file systems: no atomic no-replace step exists, so check, then rename.
      struct stat info {};
      if (::fstatat(dirFd_, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) return EEXIST;
      if (errno != ENOENT) return errno;
      if (::renameat(dirFd_, hiddenName_.c_str(), dirFd_, name.c_str()) == 0) {
        hiddenName_.clear();
        return 0;
      }
      err = errno;
    }
  }
  return err;
}

int DurableFile::Commit(const std::string& name) {
  if (fd_ < 0 || committed_) return EBADF;
  if (const int err = CheckName(name); err == EINVAL) {
    Abandon();
    return err;
  }
  if (::fdatasync(fd_) != 0) {
    const int err = errno;
    Abandon();
    return err;
  }
  if (const int err = Publish(name); err != 0) {
    if (err != EEXIST) Abandon();  // a taken name leaves the bytes for another name
    return err;
  }
  if (::fsync(dirFd_) != 0 && !IgnorableFolderSyncError(errno)) {
    // The name may not survive a power cut; this call made it, so it may take it back.
    const int err = errno;
    ::unlinkat(dirFd_, name.c_str(), 0);
    Abandon();
    return err;
  }
  committed_ = true;
  Sweeper().AfterWrite(dirFd_);
  // The data is on the device; whoever verifies the file should read the device, not the cache.
  ::posix_fadvise(fd_, 0, 0, POSIX_FADV_DONTNEED);
  CloseFd(fd_);
  return 0;
}

void DurableFile::Abandon() {
  CloseFd(fd_);
  if (!hiddenName_.empty() && dirFd_ >= 0) ::unlinkat(dirFd_, hiddenName_.c_str(), 0);
  hiddenName_.clear();
}

}  // namespace OstrelImport
