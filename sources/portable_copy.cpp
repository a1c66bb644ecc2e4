// Streaming one device file into a new local file.
#include <fcntl.h>
#include <gphoto2/gphoto2.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <exception>
#include <random>
#include <vector>

#include "import/hashing.h"
#include "platform/errors.h"
#include "platform/logger.h"
#include "sources/portable_device.h"

namespace OstrelImport {
namespace {

constexpr size_t kChunkSize = 1024 * 1024;

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string HiddenName();

// A new file that becomes visible under its final name only once it is complete and on disk, and
// never replaces a file that is there already. An anonymous file (O_TMPFILE) is linked in; where
// the file system lacks that, a hidden temporary name is renamed without replacing.
class PendingFile {
 public:
  PendingFile(const std::string& destination) : destination_(destination), folder_(FolderOf(destination)) {}
  ~PendingFile() { Discard(); }
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;

  // 0 or the engine error number.
  uint32_t Create() {
    fd_ = ::open(folder_.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (fd_ >= 0) return 0;
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return MapErrno(errno);
    // Same hidden name and lock as local copies, so their sweep of a folder also removes what
    // a killed device copy left there.
    for (int attempt = 0; attempt < 16; ++attempt) {
      const std::string path = folder_ + "/" + HiddenName();
      const int fd = ::open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_NOFOLLOW | O_CLOEXEC, 0666);
      if (fd < 0) {
        if (errno == EEXIST) continue;
        return MapErrno(errno);
      }
      // A sweep may have taken the fresh name before the lock; then another name is tried.
      struct stat info {};
      if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::fstat(fd, &info) != 0 || info.st_nlink == 0) {
        ::close(fd);
        continue;
      }
      fd_ = fd;
      tempPath_ = path;
      return 0;
    }
    return kErrorGenFailure;
  }

  int Fd() const { return fd_; }

  // Syncs the bytes and gives the file its final name. 0 or the engine error number; 80 when the
  // name was taken meanwhile (the other file is left alone).
  uint32_t Commit() {
    if (::fdatasync(fd_) != 0) return MapErrno(errno);
    // Whoever verifies the copy should read what the storage holds, not these cached pages.
    ::posix_fadvise(fd_, 0, 0, POSIX_FADV_DONTNEED);
    int rc = 0;
    if (tempPath_.empty()) {
      const std::string self = "/proc/self/fd/" + std::to_string(fd_);
      rc = ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, destination_.c_str(), AT_SYMLINK_FOLLOW);
    } else {
      rc = ::renameat2(AT_FDCWD, tempPath_.c_str(), AT_FDCWD, destination_.c_str(), RENAME_NOREPLACE);
      if (rc != 0 && (errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP)) {
        rc = ::link(tempPath_.c_str(), destination_.c_str());
        if (rc == 0) {
          ::unlink(tempPath_.c_str());
        } else if (errno == EPERM || errno == EOPNOTSUPP || errno == ENOSYS) {
          // No hard links (FAT, exFAT): rename once the name is seen to be free.
          struct stat st {};
          if (::lstat(destination_.c_str(), &st) == 0) {
            errno = EEXIST;
            rc = -1;
          } else {
            rc = ::rename(tempPath_.c_str(), destination_.c_str());
          }
        }
      }
      if (rc == 0) tempPath_.clear();
    }
    if (rc != 0) return MapErrno(errno);
    ::close(fd_);
    fd_ = -1;
    const int dir = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
      ::fsync(dir);
      ::close(dir);
    }
    return 0;
  }

  void Discard() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!tempPath_.empty()) ::unlink(tempPath_.c_str());
    tempPath_.clear();
  }

 private:
  std::string destination_;
  std::string folder_;
  std::string tempPath_;
  int fd_ = -1;
};

std::string HiddenName() {
  static thread_local std::mt19937_64 random(std::random_device{}());
  char name[48];
  std::snprintf(name, sizeof(name), ".ostrel-%016llx.partial", static_cast<unsigned long long>(random()));
  return name;
}

// What the library's download hands over, gathered into 1 MiB chunks that are written, hashed
// and reported one by one.
struct Stream {
  int fd = -1;
  std::vector<unsigned char> chunk;
  uint64_t total = 0;
  Sha256Hasher* hasher = nullptr;
  const std::atomic<bool>* cancel = nullptr;
  const std::function<void(uint64_t)>* progress = nullptr;
  uint32_t error = 0;
  bool cancelled = false;

  bool Stopped() const { return error != 0 || cancelled; }

  void Flush() {
    if (chunk.empty() || Stopped()) return;
    if (cancel != nullptr && cancel->load()) {
      cancelled = true;
      return;
    }
    size_t done = 0;
    while (done < chunk.size()) {
      const ssize_t n = ::write(fd, chunk.data() + done, chunk.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        error = MapErrno(errno);
        return;
      }
      if (n == 0) {
        error = kErrorWriteFault;
        return;
      }
      done += static_cast<size_t>(n);
    }
    if (hasher != nullptr) hasher->Update(chunk.data(), chunk.size());
    total += chunk.size();
    chunk.clear();
    if (progress != nullptr && *progress) (*progress)(total);
  }

  int Take(const unsigned char* data, uint64_t size) {
    while (size > 0 && !Stopped()) {
      const size_t room = kChunkSize - chunk.size();
      const size_t step = size < room ? static_cast<size_t>(size) : room;
      chunk.insert(chunk.end(), data, data + step);
      data += step;
      size -= step;
      if (chunk.size() == kChunkSize) Flush();
    }
    if (cancelled) return GP_ERROR_CANCEL;
    return error != 0 ? GP_ERROR_IO_WRITE : GP_OK;
  }
};

int HandlerSize(void* /*priv*/, uint64_t* size) {
  *size = 0;
  return GP_OK;
}

int HandlerRead(void* /*priv*/, unsigned char* /*data*/, uint64_t* len) {
  *len = 0;
  return GP_ERROR_NOT_SUPPORTED;
}

int HandlerWrite(void* priv, unsigned char* data, uint64_t* len) {
  return static_cast<Stream*>(priv)->Take(data, *len);
}

// While a download runs, the library's cancel hook follows the caller's flag.
class CancelHook {
 public:
  CancelHook(DeviceSession& session, const std::atomic<bool>* flag) : session_(session) { session_.SetCancelFlag(flag); }
  ~CancelHook() { session_.SetCancelFlag(nullptr); }
  CancelHook(const CancelHook&) = delete;
  CancelHook& operator=(const CancelHook&) = delete;

 private:
  DeviceSession& session_;
};

// After a failed download: 2 when the file (or the device) is gone, else the error met.
uint32_t ErrorAfterFailedDownload(const std::string& deviceId, const PortableFile& file, uint32_t error) {
  file.Session->ForgetListings();
  std::vector<std::string> names;
  CountDeviceCall();
  CameraList* list = nullptr;
  if (gp_list_new(&list) < GP_OK) return error;
  const int rc = gp_camera_folder_list_files(file.Session->Camera(), file.FolderPath.c_str(), list,
                                             file.Session->Context());
  bool present = false;
  if (rc >= GP_OK) {
    for (int i = 0, n = gp_list_count(list); i < n; ++i) {
      const char* name = nullptr;
      if (gp_list_get_name(list, i, &name) >= GP_OK && name != nullptr && file.Name == name) present = true;
    }
  }
  gp_list_free(list);
  FolderCacheForgetDevice(deviceId);
  return present ? error : kErrorNotFound;
}

}  // namespace

PortableCopyResult CopyPortableFileToPath(const std::string& filePath, const std::string& destination,
                                          const std::atomic<bool>* cancel, bool computeHash,
                                          const std::function<void(uint64_t)>& progress) {
  PortableCopyResult result;
  if (filePath.empty() || destination.empty()) {
    result.ErrorCode = kErrorInvalidParameter;
    return result;
  }
  struct stat existing {};
  if (::lstat(destination.c_str(), &existing) == 0) {
    result.ErrorCode = kErrorFileExists;
    result.TargetExists = true;
    return result;
  }
  std::string deviceId;
  std::string relativePath;
  if (!ParsePortableFilePath(filePath, deviceId, relativePath)) {
    result.ErrorCode = kErrorInvalidParameter;
    return result;
  }

  DeviceLock lock(deviceId);
  const auto file = ResolvePortableFile(deviceId, relativePath);
  if (!file) {
    result.ErrorCode = kErrorNotFound;
    return result;
  }

  PendingFile target(destination);
  if (const uint32_t error = target.Create(); error != 0) {
    result.ErrorCode = error;
    result.TargetExists = error == kErrorFileExists || error == kErrorAlreadyExists;
    return result;
  }

  std::unique_ptr<Sha256Hasher> hasher;
  if (computeHash) {
    hasher = std::make_unique<Sha256Hasher>();
    if (!hasher->Ok()) hasher.reset();  // go on without a hash; the caller sees none
  }

  uint32_t error = 0;
  try {
    const PortableFileInfo info = GetPortableFileInfo(*file);
    if (!info.Ok) {
      error = ErrorAfterFailedDownload(deviceId, *file, ErrorFromGphoto(info.GpResult));
    } else if (cancel != nullptr && cancel->load()) {
      result.Cancelled = true;
      error = kErrorOperationAborted;
    } else {
      Stream stream;
      stream.fd = target.Fd();
      stream.chunk.reserve(kChunkSize);
      stream.hasher = hasher.get();
      stream.cancel = cancel;
      stream.progress = &progress;

      CameraFileHandler handler{HandlerSize, HandlerRead, HandlerWrite};
      CameraFile* cameraFile = nullptr;
      int rc = gp_file_new_from_handler(&cameraFile, &handler, &stream);
      if (rc >= GP_OK) {
        CancelHook hook(*file->Session, cancel);
        CountDeviceCall();
        rc = gp_camera_file_get(file->Session->Camera(), file->FolderPath.c_str(), file->Name.c_str(),
                                GP_FILE_TYPE_NORMAL, cameraFile, file->Session->Context());
        gp_file_unref(cameraFile);
      }
      if (rc >= GP_OK) stream.Flush();
      CountDownload(stream.total);

      if (stream.cancelled || rc == GP_ERROR_CANCEL || (cancel != nullptr && cancel->load())) {
        result.Cancelled = true;
        error = kErrorOperationAborted;
      } else if (stream.error != 0) {
        error = stream.error;
      } else if (rc < GP_OK) {
        error = ErrorAfterFailedDownload(deviceId, *file, ErrorFromGphoto(rc));
      } else if (stream.total != info.Size) {
        // A download that broke off can still report success: only the full size counts.
        error = ErrorAfterFailedDownload(deviceId, *file, kErrorGenFailure);
      } else {
        if (info.HasModifiedTime) {
          const timespec times[2] = {{0, UTIME_OMIT}, TimespecFromFileTicks(info.ModifiedTime)};
          if (::futimens(target.Fd(), times) != 0) error = MapErrno(errno);
        }
        if (error == 0) error = target.Commit();
        if (error == kErrorFileExists) result.TargetExists = true;
      }
    }
  } catch (const std::exception& e) {
    LogCatch("CopyPortableFileToPath/stream", e);
    if (error == 0) error = kErrorGenFailure;
  } catch (...) {
    LogCatchUnknown("CopyPortableFileToPath/stream");
    if (error == 0) error = kErrorGenFailure;
  }

  if (error != 0) {
    target.Discard();
    result.ErrorCode = error;
    return result;
  }
  result.Succeeded = true;
  if (hasher) result.Sha256Hex = hasher->Finish();
  return result;
}

}  // namespace OstrelImport
