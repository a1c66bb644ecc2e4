/*
 * Talks to udisks2 through sd-bus to unmount block devices and eject the drive behind a disk.
 * ConnectUDisks opens the bus, proves it answers and hands the connection to a UDisksService,
 * which closes it when destroyed. Each method turns a kernel name such as "sdb" into an object
 * path and calls udisks2 there, blocking until the reply or the timeout. Failures come back as a
 * status with a readable message. EjectDrive does not unmount anything itself, so callers unmount
 * first.
 */
#include "platform/udisks_client.h"

#include <cstdio>
#include <cstring>

#include <systemd/sd-bus.h>

namespace OstrelImport {
namespace {

constexpr const char* kService = "org.freedesktop.UDisks2";
constexpr const char* kBlockInterface = "org.freedesktop.UDisks2.Block";
constexpr const char* kFilesystemInterface = "org.freedesktop.UDisks2.Filesystem";
constexpr const char* kDriveInterface = "org.freedesktop.UDisks2.Drive";

// Owns one sd_bus_error.
struct BusError {
  sd_bus_error error = SD_BUS_ERROR_NULL;
  BusError() = default;
  BusError(const BusError&) = delete;
  BusError& operator=(const BusError&) = delete;
  ~BusError() { sd_bus_error_free(&error); }
  // Prefers the service's own message, then the D-Bus error name, then the errno text; sd-bus
  // returns errors as negative errno values, hence -r.
  std::string Text(int r) const {
    if (error.message != nullptr) return error.message;
    if (error.name != nullptr) return error.name;
    return std::strerror(-r);
  }
  bool Is(const char* name) const { return sd_bus_error_has_name(&error, name) != 0; }
};

// Owns one reference to a reply message. Strings read from the message point into it, so they must
// be copied before the Reply goes away.
struct Reply {
  sd_bus_message* message = nullptr;
  Reply() = default;
  Reply(const Reply&) = delete;
  Reply& operator=(const Reply&) = delete;
  ~Reply() { sd_bus_message_unref(message); }
};

// Gives plain wording for an absent or silent service and leaves other errors in their own words.
// A timeout can show up as a D-Bus error name or only as -ETIMEDOUT, so both are tested.
std::string ServiceMissingText(const BusError& e, int r) {
  if (e.Is(SD_BUS_ERROR_SERVICE_UNKNOWN) || e.Is(SD_BUS_ERROR_NAME_HAS_NO_OWNER)) {
    return "udisks2 is not running on the system bus";
  }
  if (e.Is(SD_BUS_ERROR_NO_REPLY) || r == -ETIMEDOUT) return "udisks2 did not answer in time";
  return e.Text(r);
}

// Takes over the bus reference given to the constructor; copying is disabled because two owners
// would release it twice.
class UDisksService final : public VolumeService {
 public:
  explicit UDisksService(sd_bus* bus) : bus_(bus) {}
  ~UDisksService() override { sd_bus_flush_close_unref(bus_); }
  UDisksService(const UDisksService&) = delete;
  UDisksService& operator=(const UDisksService&) = delete;

  VolumeCallStatus Unmount(const std::string& blockDevice, std::string& message) override {
    const std::string path = UDisksBlockObjectPath(blockDevice);
    BusError e;
    Reply reply;
    // Never forced: a busy file system is waited out by the caller, never torn away.
    const int r = sd_bus_call_method(bus_, kService, path.c_str(), kFilesystemInterface,
                                     "Unmount", &e.error, &reply.message, "a{sv}", 1,
                                     "auth.no_user_interaction", "b", 1);
    // The options dictionary in the call holds one entry, which forbids an authentication prompt:
    // when a password would be needed the call fails instead of waiting for a user.
    if (r >= 0) return VolumeCallStatus::Ok;
    // Already unmounted is the state the caller wants, so it counts as success.
    if (e.Is("org.freedesktop.UDisks2.Error.NotMounted")) return VolumeCallStatus::Ok;
    message = ServiceMissingText(e, r);
    // Busy is kept apart from Failed because it is the one status CarryOutEject retries. The text
    // test catches a busy report that arrives under another error name.
    if (e.Is("org.freedesktop.UDisks2.Error.DeviceBusy") ||
        message.find("target is busy") != std::string::npos) {
      return VolumeCallStatus::Busy;
    }
    return VolumeCallStatus::Failed;
  }

  VolumeCallStatus EjectDrive(const std::string& disk, std::string& message) override {
    const std::string blockPath = UDisksBlockObjectPath(disk);
    std::string drivePath;
    {
      BusError e;
      Reply reply;
      int r = sd_bus_get_property(bus_, kService, blockPath.c_str(), kBlockInterface, "Drive",
                                  &e.error, &reply.message, "o");
      const char* value = nullptr;
      if (r >= 0) r = sd_bus_message_read(reply.message, "o", &value);
      if (r < 0 || value == nullptr) {
        message = ServiceMissingText(e, r);
        return VolumeCallStatus::Failed;
      }
      // value points into reply, which is released at the end of this block, so the path is copied
      // here.
      drivePath = value;
    }
    if (drivePath == "/") return VolumeCallStatus::Ok;  // no drive behind it (a loop device)

    // sd-bus stores a D-Bus boolean as an int; a C++ bool would be too small for the write.
    int ejectable = 0;
    int canPowerOff = 0;
    {
      BusError e;
      sd_bus_get_property_trivial(bus_, kService, drivePath.c_str(), kDriveInterface, "Ejectable",
                                  &e.error, 'b', &ejectable);
    }
    {
      BusError e;
      sd_bus_get_property_trivial(bus_, kService, drivePath.c_str(), kDriveInterface,
                                  "CanPowerOff", &e.error, 'b', &canPowerOff);
    }
    // Eject is preferred when both are offered. With neither there is nothing further to ask of
    // the drive, and the call succeeds.
    const char* method = ejectable ? "Eject" : (canPowerOff ? "PowerOff" : nullptr);
    if (method == nullptr) return VolumeCallStatus::Ok;
    BusError e;
    Reply reply;
    const int r = sd_bus_call_method(bus_, kService, drivePath.c_str(), kDriveInterface, method,
                                     &e.error, &reply.message, "a{sv}", 1,
                                     "auth.no_user_interaction", "b", 1);
    if (r >= 0) return VolumeCallStatus::Ok;
    message = ServiceMissingText(e, r);
    return VolumeCallStatus::Failed;
  }

 private:
  sd_bus* bus_;
};

}  // namespace

std::string UDisksBlockObjectPath(const std::string& blockDevice) {
  // udisks2 keeps letters and digits and writes every other byte as _xx.
  std::string path = "/org/freedesktop/UDisks2/block_devices/";
  // The unsigned type matters for bytes from 0x80 up, which would otherwise print as a
  // sign-extended value. "dm-0" becomes "dm_2d0", and an underscore is itself escaped as "_5f".
  for (unsigned char ch : blockDevice) {
    if ((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9')) {
      path.push_back(static_cast<char>(ch));
    } else {
      char hex[4];
      std::snprintf(hex, sizeof hex, "_%02x", ch);
      path += hex;
    }
  }
  return path;
}

std::unique_ptr<VolumeService> ConnectUDisks(std::string& error, uint64_t callTimeoutUsec) {
  sd_bus* bus = nullptr;
  int r = sd_bus_open_system(&bus);
  if (r < 0) {
    error = std::string("the system D-Bus is not available (") + std::strerror(-r) + ")";
    return nullptr;
  }
  // Set before the first call so that the check below is bounded too.
  sd_bus_set_method_call_timeout(bus, callTimeoutUsec);
  // Connecting is lazy; one cheap call shows now whether anybody is there.
  BusError e;
  Reply reply;
  // The bus daemon itself answers GetId, so success proves the bus works, not that udisks2 is
  // running; that shows at the first call to it.
  r = sd_bus_call_method(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                         "org.freedesktop.DBus", "GetId", &e.error, &reply.message, "");
  if (r < 0) {
    error = std::string("the system D-Bus is not available (") + e.Text(r) + ")";
    // No UDisksService owns the bus yet, so this path has to release it.
    sd_bus_flush_close_unref(bus);
    return nullptr;
  }
  return std::make_unique<UDisksService>(bus);
}

}  // namespace OstrelImport
