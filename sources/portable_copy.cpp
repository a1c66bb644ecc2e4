// Streaming one device file into a new local file.
#include <fcntl.h>
#include <gphoto2/gphoto2.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <exception>
#include <vector>

#include "platform/durable_file.h"
#include "platform/hashing.h"
#include "platform/errors.h"
#include "platform/logger.h"
#include "sources/portable_device.h"

namespace OstrelImport {
namespace {

// Bounds the memory a download gathers, and sets how often the cancel flag is read and progress
// reported: once per full chunk, and once more for the remainder.
constexpr size_t kChunkSize = 1024 * 1024;

// What the library's download hands over, gathered into 1 MiB chunks that are written, hashed
// and reported one by one.
struct Stream {
  DurableFile* file = nullptr;
  std::vector<unsigned char> chunk;
  uint64_t total = 0;
  Sha256Hasher* hasher = nullptr;
  const std::atomic<bool>* cancel = nullptr;
  const std::function<void(uint64_t)>* progress = nullptr;
  // The first failed write, already mapped. Once this or cancelled is set, Stopped() keeps every
  // later Flush and Take from writing more.
  uint32_t error = 0;
  bool cancelled = false;

  bool Stopped() const { return error != 0 || cancelled; }

  // Writes first, then hashes and counts, so the hash and total cover only bytes the file
  // accepted. A cancelled or failed flush leaves the chunk full; that is harmless only because
  // Stopped() then ends the loop in Take.
  void Flush() {
    if (chunk.empty() || Stopped()) return;
    if (cancel != nullptr && cancel->load()) {
      cancelled = true;
      return;
    }
    if (const int err = file->Write(chunk.data(), chunk.size()); err != 0) {
      error = MapErrno(err);
      return;
    }
    if (hasher != nullptr) hasher->Update(chunk.data(), chunk.size());
    total += chunk.size();
    chunk.clear();
    if (progress != nullptr && *progress) (*progress)(total);
  }

  // Splits incoming data at chunk boundaries. With 1,000,000 bytes gathered, room is 48,576; a
  // block of 100,000 fills that, flushes, and leaves 51,424 for the next chunk. The chunk is never
  // full at the top of the loop, so step is at least 1. A remainder below 1 MiB stays here until
  // the caller flushes it.
  int Take(const unsigned char* data, uint64_t size) {
    while (size > 0 && !Stopped()) {
      const size_t room = kChunkSize - chunk.size();
      const size_t step = size < room ? static_cast<size_t>(size) : room;
      chunk.insert(chunk.end(), data, data + step);
      data += step;
      size -= step;
      if (chunk.size() == kChunkSize) Flush();
    }
    // A failing code makes the library end the transfer early. The precise reason stays in error
    // and cancelled, which the caller reads before it looks at the library's code.
    if (cancelled) return GP_ERROR_CANCEL;
    return error != 0 ? GP_ERROR_IO_WRITE : GP_OK;
  }
};

int HandlerSize(void* /*priv*/, uint64_t* size) {
  *size = 0;
  return GP_OK;
}

// The handler only receives data, so it reports size 0 above and refuses reads here.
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
  // Runs on every way out of the scope, exceptions included, so the session does not keep a
  // pointer to a flag that belongs to the caller.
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
  // Stays false when the listing itself fails, which is how an unplugged device ends up as
  // kErrorNotFound whatever error was passed in.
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
  // lstat does not follow links, so even a dangling symlink counts as an existing target. This
  // early check spares the wait for the device; a name taken later shows up as EEXIST from Commit.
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

  // Held until the function returns, so resolving, downloading and the listing after a failure all
  // happen under one hold of the device.
  DeviceLock lock(deviceId);
  const auto file = ResolvePortableFile(deviceId, relativePath);
  if (!file) {
    result.ErrorCode = kErrorNotFound;
    return result;
  }

  // The file appears under its name only once complete and on disk, and never replaces another.
  std::string folder;
  std::string name;
  SplitTargetPath(destination, folder, name);
  DurableFile target;
  int createError = target.OpenFolder(folder);
  if (createError == 0) createError = target.Create(0666);
  if (createError != 0) {
    result.ErrorCode = MapErrno(createError);
    result.TargetExists = createError == EEXIST;
    return result;
  }

  std::unique_ptr<Sha256Hasher> hasher;
  if (computeHash) {
    hasher = std::make_unique<Sha256Hasher>();
    if (!hasher->Ok()) hasher.reset();  // go on without a hash; the caller sees none
  }

  uint32_t error = 0;
  try {
    // Asked before the download because Size is what the received total is checked against, and
    // the modification time is needed before the commit.
    const PortableFileInfo info = GetPortableFileInfo(*file);
    if (!info.Ok) {
      error = ErrorAfterFailedDownload(deviceId, *file, ErrorFromGphoto(info.GpResult));
    } else if (cancel != nullptr && cancel->load()) {
      result.Cancelled = true;
      error = kErrorOperationAborted;
    } else {
      Stream stream;
      stream.file = &target;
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
      // Writes the last partial chunk: for a 2.5 MiB file, Take flushed twice and 0.5 MiB remains.
      // This can itself set cancelled or error while rc still reports success, so the checks must
      // come after it.
      if (rc >= GP_OK) stream.Flush();
      CountDownload(stream.total);

      // The order matters. Cancelling comes first, then the stream's own error, since rc would
      // show only a general write failure for it. A flag set after the last byte still stops the
      // commit.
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
          // Set before Commit, so the file never appears under its name with the wrong date.
          // UTIME_OMIT leaves the access time alone.
          const timespec times[2] = {{0, UTIME_OMIT}, TimespecFromFileTicks(info.ModifiedTime)};
          if (::futimens(target.fd(), times) != 0) error = MapErrno(errno);
        }
        if (error == 0) {
          if (const int err = target.Commit(name); err != 0) {
            error = MapErrno(err);
            result.TargetExists = err == EEXIST;
          }
        }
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
    // Failures after the target was created meet here, so the unfinished file is given up in one
    // place.
    target.Abandon();
    result.ErrorCode = error;
    return result;
  }
  result.Succeeded = true;
  if (hasher) result.Sha256Hex = hasher->Finish();
  return result;
}

}  // namespace OstrelImport

namespace OstrelImport {

// Clears out first and fills it only on success, so a false return always leaves it empty.
bool ReadPortableFileRange(const std::string& filePath, uint64_t offset, uint64_t length, std::string& out) {
  out.clear();
  constexpr uint64_t kMaxRange = 1 << 20;
  std::string deviceId;
  std::string relativePath;
  // Checked before the buffer is allocated and the device locked: lengths from 1 to 1,048,576
  // pass.
  if (length == 0 || length > kMaxRange || !ParsePortableFilePath(filePath, deviceId, relativePath)) return false;
  DeviceLock lock(deviceId);
  const auto file = ResolvePortableFile(deviceId, relativePath);
  if (!file) return false;
  std::string buffer(static_cast<size_t>(length), '\0');
  // Goes in as the wanted length and comes back as the bytes read. A short read still succeeds:
  // 100 bytes received for a length of 200 give a 100-byte out.
  uint64_t got = length;
  CountDeviceCall();
  const int rc = gp_camera_file_read(file->Session->Camera(), file->FolderPath.c_str(), file->Name.c_str(),
                                     GP_FILE_TYPE_NORMAL, offset, buffer.data(), &got, file->Session->Context());
  if (rc < GP_OK || got > length) return false;
  CountDownload(got);
  buffer.resize(static_cast<size_t>(got));
  out = std::move(buffer);
  return true;
}

}  // namespace OstrelImport
