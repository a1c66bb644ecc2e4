#include "sources/portable_session.h"

#include <gphoto2/gphoto2.h>

#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <map>
#include <sstream>
#include <thread>
#include <unordered_map>

#include "platform/errors.h"

namespace OstrelImport {
namespace {

std::atomic<uint64_t> gDeviceCalls{0};
std::atomic<uint64_t> gDownloads{0};
std::atomic<uint64_t> gBytesDownloaded{0};
std::atomic<uint64_t> gCamerasOpened{0};

void OnContextError(GPContext* /*context*/, const char* text, void* data) {
  static_cast<DeviceSession*>(data)->RecordError(text);
}

GPContextFeedback OnContextCancel(GPContext* /*context*/, void* data) {
  return static_cast<DeviceSession*>(data)->CancelRequested() ? GP_CONTEXT_FEEDBACK_CANCEL
                                                               : GP_CONTEXT_FEEDBACK_OK;
}

// The ability and port lists are loaded once; loading them scans every camera driver.
struct LibraryLists {
  CameraAbilitiesList* abilities = nullptr;
  GPPortInfoList* ports = nullptr;
};

// Caller holds GphotoLibraryMutex().
LibraryLists& Lists(GPContext* context) {
  static LibraryLists lists;
  if (lists.abilities == nullptr) {
    CameraAbilitiesList* abilities = nullptr;
    if (gp_abilities_list_new(&abilities) == GP_OK && gp_abilities_list_load(abilities, context) >= GP_OK) {
      lists.abilities = abilities;
    } else if (abilities != nullptr) {
      gp_abilities_list_free(abilities);
    }
  }
  if (lists.ports == nullptr) {
    GPPortInfoList* ports = nullptr;
    if (gp_port_info_list_new(&ports) == GP_OK && gp_port_info_list_load(ports) >= GP_OK) {
      lists.ports = ports;
    } else if (ports != nullptr) {
      gp_port_info_list_free(ports);
    }
  }
  return lists;
}

std::string AddressKey(const PortableDeviceAddress& address) {
  return address.Model + std::string(1, '\0') + address.Port;
}

struct SessionRegistry {
  std::mutex mutex;
  std::map<std::string, std::weak_ptr<DeviceSession>> live;
  std::map<std::string, std::string> knownIds;  // address key -> DeviceId seen when last opened
};

SessionRegistry& Registry() {
  static SessionRegistry registry;
  return registry;
}

}  // namespace

std::mutex& GphotoLibraryMutex() {
  static std::mutex mutex;
  return mutex;
}

namespace {
std::vector<std::string> UsbPortPaths(GPPortInfoList* ports) {
  std::vector<std::string> usb;
  const int count = ports != nullptr ? gp_port_info_list_count(ports) : 0;
  for (int i = 0; i < count; ++i) {
    GPPortInfo info = nullptr;
    char* path = nullptr;
    GPPortType type = GP_PORT_NONE;
    if (gp_port_info_list_get_info(ports, i, &info) < GP_OK) continue;
    if (gp_port_info_get_type(info, &type) < GP_OK || type != GP_PORT_USB) continue;
    if (gp_port_info_get_path(info, &path) < GP_OK || path == nullptr) continue;
    const std::string text(path);
    if (text != "usb:") usb.push_back(text);  // the generic entry is always there
  }
  std::sort(usb.begin(), usb.end());
  return usb;
}
}  // namespace

std::vector<std::string> ReloadPortList() {
  // Loading the list opens the port drivers through libltdl, which is not thread-safe: the
  // whole load runs under the library mutex like every other library-wide call.
  std::lock_guard<std::mutex> library(GphotoLibraryMutex());
  GPPortInfoList* fresh = nullptr;
  if (gp_port_info_list_new(&fresh) != GP_OK) return {};
  if (gp_port_info_list_load(fresh) < GP_OK) {
    gp_port_info_list_free(fresh);
    return {};
  }
  std::vector<std::string> usb = UsbPortPaths(fresh);
  LibraryLists& lists = Lists(nullptr);
  if (lists.ports != nullptr && UsbPortPaths(lists.ports) == usb) {
    gp_port_info_list_free(fresh);  // nothing came or went
    return usb;
  }
  // The replaced list is kept, not freed: port information taken from it earlier must stay
  // valid, and it is replaced only when a USB device came or went.
  static std::vector<GPPortInfoList*> retired;
  if (lists.ports != nullptr) retired.push_back(lists.ports);
  lists.ports = fresh;
  return usb;
}

int DetectCameras(_CameraList* list, _GPContext* context) {
  std::lock_guard<std::mutex> library(GphotoLibraryMutex());
  // The same detection as gp_camera_autodetect, over the lists loaded once for every open.
  LibraryLists& lists = Lists(context);
  if (lists.abilities == nullptr || lists.ports == nullptr) return GP_ERROR_LIBRARY;
  const int rc = gp_abilities_list_detect(lists.abilities, lists.ports, list, context);
  return rc < GP_OK ? rc : gp_list_count(list);
}

std::string AsciiLower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

std::string MakeDeviceId(const PortableDeviceAddress& address, const std::string& serial) {
  return serial.empty() ? address.Model + "@" + address.Port : address.Model + "#" + serial;
}

std::string SerialFromSummary(const std::string& summary) {
  std::istringstream lines(summary);
  std::string line;
  constexpr std::string_view kLabel = "serial number:";
  while (std::getline(lines, line)) {
    const size_t start = line.find_first_not_of(" \t");
    if (start == std::string::npos) continue;
    if (AsciiLower(line.substr(start, kLabel.size())) != kLabel) continue;
    std::string value = line.substr(start + kLabel.size());
    const size_t first = value.find_first_not_of(" \t\r");
    if (first == std::string::npos) return {};
    const size_t last = value.find_last_not_of(" \t\r");
    return value.substr(first, last - first + 1);
  }
  return {};
}

uint32_t ErrorFromGphoto(int gpResult) {
  switch (gpResult) {
    case GP_OK:
      return 0;
    case GP_ERROR_FILE_NOT_FOUND:
    case GP_ERROR_DIRECTORY_NOT_FOUND:
    case GP_ERROR_MODEL_NOT_FOUND:
    case GP_ERROR_IO_USB_FIND:
    case GP_ERROR_UNKNOWN_PORT:
      return kErrorNotFound;
    case GP_ERROR_CANCEL:
      return kErrorOperationAborted;
    case GP_ERROR_IO_USB_CLAIM:
    case GP_ERROR_IO_LOCK:
    case GP_ERROR_CAMERA_BUSY:
      return kErrorSharingViolation;
    default:
      return kErrorGenFailure;
  }
}

std::string DescribeGphotoFailure(int gpResult, const PortableDeviceAddress& address) {
  const std::string device =
      "\"" + address.Model + "\"" + (address.Port.empty() ? std::string() : " on " + address.Port);
  if (gpResult == GP_ERROR_IO_USB_CLAIM || gpResult == GP_ERROR_IO_LOCK) {
    return "the device " + device +
           " is held by another program (often the desktop's file manager or gvfs, which mounts "
           "cameras automatically); unmount or close it there and try again";
  }
  if (gpResult == GP_ERROR_CAMERA_BUSY) return "the device " + device + " is busy; try again";
  return "the device " + device + " could not be used: " + gp_result_as_string(gpResult);
}

// --- Sessions --------------------------------------------------------------------------------

DeviceSession::~DeviceSession() {
  std::lock_guard<std::mutex> library(GphotoLibraryMutex());
  if (camera_ != nullptr) {
    gp_camera_exit(camera_, context_);
    gp_camera_unref(camera_);
  }
  if (context_ != nullptr) gp_context_unref(context_);
}

bool DeviceSession::CancelRequested() const {
  const std::atomic<bool>* flag = cancel_.load();
  return flag != nullptr && flag->load();
}

void DeviceSession::RecordError(const char* text) {
  std::lock_guard<std::mutex> guard(errorMutex_);
  lastError_ = text != nullptr ? text : "";
}

void DeviceSession::ForgetListings() {
  if (camera_ != nullptr && camera_->fs != nullptr) gp_filesystem_reset(camera_->fs);
}

std::shared_ptr<DeviceSession> DeviceSession::Open(const PortableDeviceAddress& address, int* gpResult) {
  std::shared_ptr<DeviceSession> session(new DeviceSession());
  session->address_ = address;
  session->context_ = gp_context_new();
  if (session->context_ == nullptr) {
    *gpResult = GP_ERROR_NO_MEMORY;
    return nullptr;
  }
  gp_context_set_error_func(session->context_, OnContextError, session.get());
  gp_context_set_cancel_func(session->context_, OnContextCancel, session.get());

  int rc = GP_OK;
  {
    std::lock_guard<std::mutex> library(GphotoLibraryMutex());
    LibraryLists& lists = Lists(session->context_);
    if (lists.abilities == nullptr || lists.ports == nullptr) {
      rc = GP_ERROR_LIBRARY;
    }
    int modelIndex = -1;
    int portIndex = -1;
    if (rc == GP_OK) {
      modelIndex = gp_abilities_list_lookup_model(lists.abilities, address.Model.c_str());
      portIndex = gp_port_info_list_lookup_path(lists.ports, address.Port.c_str());
      if (modelIndex < 0) rc = GP_ERROR_MODEL_NOT_FOUND;
      else if (portIndex < 0) rc = GP_ERROR_UNKNOWN_PORT;
    }
    CameraAbilities abilities{};
    GPPortInfo portInfo{};
    if (rc == GP_OK) rc = gp_abilities_list_get_abilities(lists.abilities, modelIndex, &abilities);
    if (rc >= GP_OK) rc = gp_port_info_list_get_info(lists.ports, portIndex, &portInfo);
    if (rc >= GP_OK) rc = gp_camera_new(&session->camera_);
    if (rc >= GP_OK) rc = gp_camera_set_abilities(session->camera_, abilities);
    if (rc >= GP_OK) rc = gp_camera_set_port_info(session->camera_, portInfo);
    if (rc >= GP_OK) rc = gp_camera_init(session->camera_, session->context_);
    if (rc < GP_OK && session->camera_ != nullptr) {
      gp_camera_unref(session->camera_);  // never initialised: no exit needed
      session->camera_ = nullptr;
    }
  }
  if (rc < GP_OK) {
    *gpResult = rc;
    return nullptr;
  }
  ++gCamerasOpened;

  // A serial number makes the identity survive a change of USB port; not every driver has one.
  std::string serial;
  CameraText summary{};
  if (gp_camera_get_summary(session->camera_, &summary, session->context_) >= GP_OK) {
    summary.text[sizeof(summary.text) - 1] = '\0';
    serial = SerialFromSummary(summary.text);
  }
  session->deviceId_ = MakeDeviceId(address, serial);
  *gpResult = GP_OK;
  return session;
}

size_t OpenDeviceSessionCount() {
  SessionRegistry& registry = Registry();
  std::lock_guard<std::mutex> guard(registry.mutex);
  size_t open = 0;
  for (const auto& entry : registry.live) open += entry.second.expired() ? 0 : 1;
  return open;
}

std::shared_ptr<DeviceSession> AcquireDeviceSession(const PortableDeviceAddress& address, int* gpResult) {
  SessionRegistry& registry = Registry();
  std::lock_guard<std::mutex> guard(registry.mutex);
  const std::string key = AddressKey(address);
  if (auto it = registry.live.find(key); it != registry.live.end()) {
    if (auto session = it->second.lock()) {
      *gpResult = GP_OK;
      return session;
    }
  }
  auto session = DeviceSession::Open(address, gpResult);
  if (session) {
    registry.live[key] = session;
    registry.knownIds[key] = session->DeviceId();
  }
  // Drop registry entries whose sessions have closed.
  std::erase_if(registry.live, [](const auto& entry) { return entry.second.expired(); });
  return session;
}

std::shared_ptr<DeviceSession> FindDeviceSession(const std::string& deviceId, int* gpResult) {
  *gpResult = GP_OK;
  const std::string wanted = AsciiLower(deviceId);
  if (wanted.empty()) return nullptr;
  // A session that is open already answers without listing (and so without opening) devices.
  {
    SessionRegistry& registry = Registry();
    std::lock_guard<std::mutex> guard(registry.mutex);
    for (const auto& entry : registry.live) {
      auto session = entry.second.lock();
      if (session && AsciiLower(session->DeviceId()) == wanted) return session;
    }
  }
  std::vector<PortableDeviceAddress> addresses = ListPortableDeviceAddresses();
  // Devices already known to carry this id are tried first, so the others need not be opened.
  {
    SessionRegistry& registry = Registry();
    std::lock_guard<std::mutex> guard(registry.mutex);
    std::stable_partition(addresses.begin(), addresses.end(), [&](const PortableDeviceAddress& a) {
      auto it = registry.knownIds.find(AddressKey(a));
      return it != registry.knownIds.end() && AsciiLower(it->second) == wanted;
    });
  }
  for (const PortableDeviceAddress& address : addresses) {
    int rc = GP_OK;
    auto session = AcquireDeviceSession(address, &rc);
    if (!session) {
      if (*gpResult == GP_OK) *gpResult = rc;
      continue;
    }
    if (AsciiLower(session->DeviceId()) == wanted) {
      *gpResult = GP_OK;
      return session;
    }
  }
  return nullptr;
}

// --- Device locks ----------------------------------------------------------------------------
namespace {

struct LockTable {
  std::mutex mutex;
  std::unordered_map<std::string, std::shared_ptr<std::mutex>> locks;
};

LockTable& Locks() {
  static LockTable table;
  return table;
}

constexpr size_t kLockTablePruneAbove = 32;
constexpr size_t kLockTablePruneTo = 16;


std::shared_ptr<std::mutex> DeviceMutex(const std::string& key) {
  LockTable& table = Locks();
  std::lock_guard<std::mutex> guard(table.mutex);
  auto& slot = table.locks[key];
  if (!slot) slot = std::make_shared<std::mutex>();
  std::shared_ptr<std::mutex> mutex = slot;
  if (table.locks.size() > kLockTablePruneAbove) {
    // An entry nobody holds has only the table's reference.
    for (auto it = table.locks.begin(); it != table.locks.end() && table.locks.size() > kLockTablePruneTo;) {
      if (it->second.use_count() == 1) it = table.locks.erase(it);
      else ++it;
    }
  }
  return mutex;
}

// Idle sessions: every DeviceLock marks its device busy while it waits or holds the lock, and
// used when it lets go. A thread of its own closes the sessions of a device left unused for the
// idle time, under that device's lock (so never under an operation); the next operation opens
// the camera again. At process end the thread stops and every session still open is closed.
class IdleCloser {
 public:
  static IdleCloser& Instance() {
    static IdleCloser closer;
    return closer;
  }

  void Busy(const std::string& key) {
    std::lock_guard<std::mutex> guard(mutex_);
    ++devices_[key].busy;
  }

  void Used(const std::string& key) {
    {
      std::lock_guard<std::mutex> guard(mutex_);
      Activity& activity = devices_[key];
      if (activity.busy > 0) --activity.busy;
      activity.lastUse = std::chrono::steady_clock::now();
      StartThread();
    }
    wake_.notify_all();
  }

  void SetIdleTime(std::chrono::milliseconds after) {
    {
      std::lock_guard<std::mutex> guard(mutex_);
      idleTime_ = after;
    }
    wake_.notify_all();
  }

  ~IdleCloser() {
    if (::getpid() != owner_) {
      thread_.release();  // a forked child: the thread (and its sessions) belong to the parent
      return;
    }
    {
      std::lock_guard<std::mutex> guard(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    if (thread_ && thread_->joinable()) thread_->join();
    FolderCacheClear();  // the sessions close as their last holder goes
  }

 private:
  struct Activity {
    int busy = 0;
    std::chrono::steady_clock::time_point lastUse;
  };

  IdleCloser() {
    // What the closing needs is created first, so it outlives this object at process end.
    Locks();
    Registry();
    GphotoLibraryMutex();
    FolderCacheSize();
  }

  // Caller holds mutex_.
  void StartThread() {
    if (thread_ || stop_) return;
    owner_ = ::getpid();
    thread_ = std::make_unique<std::thread>([this] { Run(); });
  }

  void Run() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stop_) {
      const auto now = std::chrono::steady_clock::now();
      auto next = std::chrono::steady_clock::time_point::max();
      std::vector<std::string> idle;
      for (auto it = devices_.begin(); it != devices_.end();) {
        if (it->second.busy > 0) {
          ++it;
          continue;
        }
        const auto due = it->second.lastUse + idleTime_;
        if (due <= now) {
          idle.push_back(it->first);
          it = devices_.erase(it);
        } else {
          next = std::min(next, due);
          ++it;
        }
      }
      if (!idle.empty()) {
        lock.unlock();
        for (const std::string& key : idle) Close(key);
        lock.lock();
        continue;
      }
      if (next == std::chrono::steady_clock::time_point::max()) {
        wake_.wait(lock);
      } else {
        wake_.wait_until(lock, next);
      }
    }
  }

  void Close(const std::string& key) {
    const std::shared_ptr<std::mutex> device = DeviceMutex(key);
    std::lock_guard<std::mutex> deviceGuard(*device);
    {
      // Used again while this thread waited for the device: not idle after all.
      std::lock_guard<std::mutex> guard(mutex_);
      if (devices_.count(key) != 0) return;
    }
    FolderCacheForgetDevice(key);
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::map<std::string, Activity> devices_;  // lower-cased device id -> activity
  std::chrono::milliseconds idleTime_{5000};
  std::unique_ptr<std::thread> thread_;
  pid_t owner_ = 0;
  bool stop_ = false;
};

}  // namespace

void SetDeviceSessionIdleClose(std::chrono::milliseconds after) { IdleCloser::Instance().SetIdleTime(after); }

DeviceLock::DeviceLock(const std::string& deviceId) : key_(AsciiLower(deviceId)) {
  IdleCloser::Instance().Busy(key_);
  mutex_ = DeviceMutex(key_);
  mutex_->lock();
}

DeviceLock::~DeviceLock() {
  mutex_->unlock();
  IdleCloser::Instance().Used(key_);
}

size_t DeviceLockTableSize() {
  LockTable& table = Locks();
  std::lock_guard<std::mutex> guard(table.mutex);
  return table.locks.size();
}

// --- Folder cache ----------------------------------------------------------------------------
namespace {

struct FolderCacheState {
  std::mutex mutex;
  std::unordered_map<std::string, std::shared_ptr<PortableFolder>> folders;
};

FolderCacheState& Folders() {
  static FolderCacheState state;
  return state;
}

// Folder names keep their letter case in the key: a device may hold DCIM and dcim side by side,
// and a cached DCIM must never stand in for dcim (its files would be copied in their place).
std::string FolderKey(const std::string& deviceId, const std::string& relativePath) {
  return AsciiLower(deviceId) + "|" + relativePath;
}

}  // namespace

std::shared_ptr<PortableFolder> FolderCacheFind(const std::string& deviceId, const std::string& relativePath) {
  FolderCacheState& cache = Folders();
  std::lock_guard<std::mutex> guard(cache.mutex);
  auto it = cache.folders.find(FolderKey(deviceId, relativePath));
  return it == cache.folders.end() ? nullptr : it->second;
}

void FolderCacheStore(const std::string& deviceId, const std::string& relativePath,
                      std::shared_ptr<PortableFolder> folder) {
  FolderCacheState& cache = Folders();
  std::lock_guard<std::mutex> guard(cache.mutex);
  cache.folders[FolderKey(deviceId, relativePath)] = std::move(folder);
}

void FolderCacheClear() {
  // Sessions may close when their last folder goes; that must not happen under the cache mutex.
  std::unordered_map<std::string, std::shared_ptr<PortableFolder>> old;
  {
    FolderCacheState& cache = Folders();
    std::lock_guard<std::mutex> guard(cache.mutex);
    old.swap(cache.folders);
  }
}

void FolderCacheForgetDevice(const std::string& deviceId) {
  const std::string prefix = AsciiLower(deviceId) + "|";
  std::vector<std::shared_ptr<PortableFolder>> old;
  {
    FolderCacheState& cache = Folders();
    std::lock_guard<std::mutex> guard(cache.mutex);
    for (auto it = cache.folders.begin(); it != cache.folders.end();) {
      if (it->first.starts_with(prefix)) {
        old.push_back(std::move(it->second));
        it = cache.folders.erase(it);
      } else {
        ++it;
      }
    }
  }
}

size_t FolderCacheSize() {
  FolderCacheState& cache = Folders();
  std::lock_guard<std::mutex> guard(cache.mutex);
  return cache.folders.size();
}

// --- Counters --------------------------------------------------------------------------------

PortableDeviceCounters PortableDeviceCountersNow() {
  return {gDeviceCalls.load(), gDownloads.load(), gBytesDownloaded.load(), gCamerasOpened.load()};
}

void CountDeviceCall() { ++gDeviceCalls; }

void CountDownload(uint64_t bytes) {
  ++gDownloads;
  gBytesDownloaded += bytes;
}

}  // namespace OstrelImport
