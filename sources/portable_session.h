#pragma once
// The pieces under the portable-device operations: open libgphoto2 cameras (sessions), the
// per-device locks and the cache of resolved device folders.
//
// libgphoto2 camera objects are not thread-safe, so every use of a session happens while the
// device's mutex from the DeviceLockTable is held. Opening and closing cameras races inside the
// library's module loader, so gp_camera_init / gp_camera_exit (and auto-detection) run under one
// process-wide mutex. One session per (model, port) exists at a time: a USB device can be claimed
// by one handle only, so a second open from this process would fail as "in use".
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "sources/portable_device_list.h"

struct _Camera;
struct _CameraList;
struct _GPContext;

namespace OstrelImport {

// Serialises library-wide calls (camera open/close, auto-detection, ability lists).
std::mutex& GphotoLibraryMutex();

// Auto-detection into list (name = model, value = port); the number found or a negative
// libgphoto2 result. Takes the library mutex itself.
int DetectCameras(_CameraList* list, _GPContext* context);

// Loads libgphoto2's port list afresh, so that devices plugged in since it was last loaded can be
// detected and opened, and returns the paths of its USB ports ("usb:001,007"), sorted. Takes the
// library mutex itself. Empty when the list cannot be loaded (the old one stays in use).
std::vector<std::string> ReloadPortList();

// An open camera. Closed (under the library mutex) when the last holder lets go.
class DeviceSession {
 public:
  ~DeviceSession();
  DeviceSession(const DeviceSession&) = delete;
  DeviceSession& operator=(const DeviceSession&) = delete;

  _Camera* Camera() const { return camera_; }
  _GPContext* Context() const { return context_; }
  const PortableDeviceAddress& Address() const { return address_; }
  // Model and serial number when the device reports one, else model and port (see MakeDeviceId).
  const std::string& DeviceId() const { return deviceId_; }
  const std::string& Name() const { return address_.Model; }

  // The flag a download polls through the library's cancel hook; null for none.
  void SetCancelFlag(const std::atomic<bool>* flag) { cancel_.store(flag); }
  bool CancelRequested() const;
  void RecordError(const char* text);
  // Forgets cached listings and file information so the next listing asks the device.
  void ForgetListings();

  // Opens the camera at the address. On failure returns null with the libgphoto2 result in
  // *gpResult (0 on success).
  static std::shared_ptr<DeviceSession> Open(const PortableDeviceAddress& address, int* gpResult);

 private:
  DeviceSession() = default;
  _Camera* camera_ = nullptr;
  _GPContext* context_ = nullptr;
  PortableDeviceAddress address_;
  std::string deviceId_;
  std::atomic<const std::atomic<bool>*> cancel_{nullptr};
  mutable std::mutex errorMutex_;
  std::string lastError_;
};

// A session no operation has used for this long is closed (the camera's USB interface is
// released, so the desktop's file manager and other photo programs can use the camera); the
// next operation opens it again. 5 seconds unless set. A thread of its own does the closing; at
// process end it stops and every session still open is closed.
void SetDeviceSessionIdleClose(std::chrono::milliseconds after);
// Sessions open now.
size_t OpenDeviceSessionCount();

// The live session for the address, or a newly opened one. Null on failure, with the libgphoto2
// result in *gpResult.
std::shared_ptr<DeviceSession> AcquireDeviceSession(const PortableDeviceAddress& address, int* gpResult);

// Finds the device whose DeviceId equals deviceId (ASCII case ignored) among the listed devices.
// Null when no listed device has it; *gpResult keeps the first open failure met (0 if none).
std::shared_ptr<DeviceSession> FindDeviceSession(const std::string& deviceId, int* gpResult);

// "MODEL#SERIAL" when a serial number is known, else "MODEL@PORT". Opaque to everything else.
std::string MakeDeviceId(const PortableDeviceAddress& address, const std::string& serial);
// The serial number from a camera summary text ("Serial Number: ..."), or empty.
std::string SerialFromSummary(const std::string& summary);

// ASCII lower-case copy (device ids and relative paths are compared ignoring ASCII case).
std::string AsciiLower(std::string text);

// Maps a libgphoto2 result to the engine's error number: missing device, folder or file -> 2;
// cancel -> 995; the device claimed by another program -> 32; anything else -> 31.
uint32_t ErrorFromGphoto(int gpResult);
// A sentence for the user naming the cause, e.g. that another program holds the device.
std::string DescribeGphotoFailure(int gpResult, const PortableDeviceAddress& address);

// --- Per-device locks ------------------------------------------------------------------------
// Held for the whole of every operation that talks to one device; different devices proceed in
// parallel. A device counts as in use from the lock's construction to its end; once it has been
// unused for the idle time (SetDeviceSessionIdleClose), its cached folders are dropped under its
// lock, which closes its session.
class DeviceLock {
 public:
  explicit DeviceLock(const std::string& deviceId);
  ~DeviceLock();
  DeviceLock(const DeviceLock&) = delete;
  DeviceLock& operator=(const DeviceLock&) = delete;

 private:
  std::string key_;
  std::shared_ptr<std::mutex> mutex_;
};

// Entries in the process-wide lock table (for tests of its pruning).
size_t DeviceLockTableSize();

// --- Resolved folders ------------------------------------------------------------------------
// A folder on a device: its session and its real path on the camera ("/" for the device root).
struct PortableFolder {
  std::shared_ptr<DeviceSession> Session;
  std::string CameraPath;
};

struct PortableFile {
  std::shared_ptr<DeviceSession> Session;
  std::string FolderPath;  // camera path of the folder
  std::string Name;        // the name as the device lists it
};

// Key: lower-cased DeviceId + "|" + RelativePath as given (names keep their case).
std::shared_ptr<PortableFolder> FolderCacheFind(const std::string& deviceId, const std::string& relativePath);
void FolderCacheStore(const std::string& deviceId, const std::string& relativePath,
                      std::shared_ptr<PortableFolder> folder);
void FolderCacheClear();
// Removes every entry of one device (after any failed operation on it).
void FolderCacheForgetDevice(const std::string& deviceId);
size_t FolderCacheSize();

// --- Counters --------------------------------------------------------------------------------
// Calls that may reach a device, and file downloads with their bytes. For diagnostics, the
// benchmark and tests that show how often a device is read.
struct PortableDeviceCounters {
  uint64_t DeviceCalls = 0;
  uint64_t Downloads = 0;
  uint64_t BytesDownloaded = 0;
  uint64_t CamerasOpened = 0;
};
PortableDeviceCounters PortableDeviceCountersNow();
void CountDeviceCall();
void CountDownload(uint64_t bytes);

}  // namespace OstrelImport
