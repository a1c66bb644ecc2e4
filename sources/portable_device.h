#pragma once
// Cameras (PTP) and phones (MTP) through libgphoto2: listing devices and their folders, scanning a
// device folder into the same record as a local scan, and streaming one device file to a new
// local file, hashed on the way. Everything blocks and is meant for background threads; each
// operation holds its device's lock for its whole duration (see portable_session.h).
//
// Names that come from a device are outside input: one that could not be a local file name
// (see IsUsableDeviceName) is never listed or scanned, so it can never become part of a path.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sources/local_scan.h"
#include "sources/portable_path.h"
#include "sources/portable_session.h"

namespace OstrelImport {

struct PortableFolderEntry {
  std::string Name;  // the device's or folder's name
  std::string Path;  // its "mtpdir|" pseudo-path with display text
  bool HasSubfolders = false;
};

struct PortableCopyResult {
  bool Succeeded = false;
  bool Cancelled = false;
  bool TargetExists = false;  // the destination existed already; it was not touched
  uint32_t ErrorCode = 0;     // engine error number, 0 on success
  std::string Sha256Hex;      // of the bytes written; empty when not asked for or it failed
};

// One entry per connected device (auto-detected ones and those named explicitly), sorted by
// name ignoring case. Devices that cannot be opened are left out; when problems is given, a
// sentence naming each cause (for example another program holding the device) is added to it.
std::vector<PortableFolderEntry> EnumeratePortableDevices(std::vector<std::string>* problems = nullptr);

// Why a device could not be listed.
struct PortableDeviceProblem {
  PortableDeviceAddress Address;
  int GpResult = 0;
  // Another program holds the device (a USB claim or a lock): the desktop's gvfs, which mounts
  // cameras as they are plugged in, or a program the user opened.
  bool HeldByAnotherProgram = false;
  std::string Text;  // the sentence EnumeratePortableDevices(problems) gives
};
// As above, with one problem per device that could not be opened.
std::vector<PortableFolderEntry> EnumeratePortableDevices(std::vector<PortableDeviceProblem>& problems);
// The libgphoto2 results that mean another program holds the device.
bool IsHeldByAnotherProgram(int gpResult);
// A process of the desktop's gvfs camera backend (gvfsd-gphoto2) runs under procRoot: it claims
// every camera as it is plugged in, so a held camera is most likely held by it.
bool GvfsCameraBackendRunning(const std::string& procRoot = "/proc");

// The subfolders of a device folder, sorted by name ignoring case; empty when the path does not
// parse or the folder cannot be found.
std::vector<PortableFolderEntry> EnumeratePortableSubfolders(const std::string& dirPath);

// The device folder, walking from the device root by names (exact match first, then ignoring
// case), through the folder cache when useCache is set. Null when it cannot be found.
std::shared_ptr<PortableFolder> ResolvePortableFolder(const std::string& deviceId,
                                                      const std::string& relativePath, bool useCache);
// The device file at RelativePath (its last component is the file name). Null when not found.
// The caller holds the device's lock.
std::shared_ptr<PortableFile> ResolvePortableFile(const std::string& deviceId, const std::string& relativePath);

// Resolves the folder afresh and asks the device for it; false on any failure.
bool IsPortableFolderReachable(const std::string& dirPath);

// Breadth-first scan of a device folder; same record, kind rules and "$" rule as a local scan.
// A device that cannot be found gives NotFound; one held by another program AccessDenied with
// error 32; a folder or file that cannot be listed, or whose name is unusable, makes it Partial.
OstrelPhotos::ScanResult ScanPortableFolder(const std::string& dirPath, const OstrelPhotos::ScanOptions& options);

// Every kind of source is scanned through here: a device folder (IsPortableDirPath) with
// ScanPortableFolder, anything else as a local folder.
OstrelPhotos::ScanResult ScanSourceFolder(const std::string& source, const OstrelPhotos::ScanOptions& options);

// Device calls for one file: its listed size and modification time. The caller holds the lock.
struct PortableFileInfo {
  bool Ok = false;
  int GpResult = 0;
  uint64_t Size = 0;
  uint64_t ModifiedTime = 0;  // 100-ns ticks since 1601; 0 when the device gave none
  bool HasModifiedTime = false;
};
PortableFileInfo GetPortableFileInfo(const PortableFile& file);

// Streams a device file into destination, which must not exist. The bytes go through a hidden
// temporary file in the destination folder that takes its final name only when complete and
// synced, so no partial file is ever left under the destination's name. The byte count is
// checked against the device's listed size (a broken-off download can still report success).
// The cancel flag is read before each 1 MiB chunk; progress gets the running byte count. The
// copy carries the device's modification time.
PortableCopyResult CopyPortableFileToPath(const std::string& filePath, const std::string& destination,
                                          const std::atomic<bool>* cancel, bool computeHash,
                                          const std::function<void(uint64_t)>& progress);

// Up to `length` bytes (at most 1 MiB) of a device file from `offset`, without fetching the rest:
// enough for a header such as a movie's. Fewer at the end of the file. False when the file is
// not there or the device's driver cannot read part of a file (the caller goes without).
bool ReadPortableFileRange(const std::string& filePath, uint64_t offset, uint64_t length, std::string& out);

// The message a front end shows for the last failure of a device operation on this thread
// (empty when the last operation did not fail for a reason worth naming).
std::string LastPortableDeviceProblem();

}  // namespace OstrelImport
