#pragma once
// Which mounted volume and which physical disk a path lives on, whether that disk may be ejected,
// and the unmount-then-eject sequence.
//
// The decisions read mountinfo text and a sysfs tree handed in by the caller, so they can be
// checked against recorded trees; the Live* helpers read /proc/self/mountinfo and /sys.
// Nothing here resolves symbolic links in the paths it is given: callers pass resolved paths.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace OstrelImport {

// One line of mountinfo, with the escapes (\040 and friends) decoded.
struct MountEntry {
  unsigned major = 0;
  unsigned minor = 0;
  std::string root;        // the folder of the file system that is mounted
  std::string mountPoint;  // where it is mounted
  std::string fsType;
  std::string source;      // e.g. "/dev/sdb1", "server:/export"
};

// Malformed lines are skipped.
std::vector<MountEntry> ParseMountInfo(std::string_view text);

// The mount that holds an absolute path: the longest mount point that is the path itself or a
// folder above it; of several mounts on one point the last listed (the one on top).
std::optional<MountEntry> FindMountOf(const std::vector<MountEntry>& mounts,
                                      const std::string& path);

// The platform's drive categories, numbered as the drive types they stand for.
enum class DriveType : int32_t {
  Unknown = 0,    // no block device behind it (tmpfs, overlay, a pseudo file system)
  Removable = 2,  // sysfs "removable" = 1
  Fixed = 3,
  Network = 4,
  Optical = 5,
};

// The bus a disk hangs on, numbered as the storage bus types they stand for.
enum class BusType : int32_t {
  Other = 0,
  Ieee1394 = 4,
  Usb = 7,
  Sd = 12,
  Mmc = 13,
};

struct VolumeInfo {
  MountEntry mount;
  std::string blockDevice;  // the mounted block device, e.g. "sdb1"; empty when there is none
  std::string disk;         // its whole disk, e.g. "sdb" (the device itself when unpartitioned)
  std::string diskNumber;   // the disk's "major:minor"
  DriveType type = DriveType::Unknown;
  BusType bus = BusType::Other;
};

// Describes the volume holding path. nullopt when no mount holds it.
std::optional<VolumeInfo> DescribeVolume(const std::string& path,
                                         const std::vector<MountEntry>& mounts,
                                         const std::string& sysfsRoot);

// A removable disk, or a fixed one on USB, SD, MMC or IEEE 1394, may be ejected.
bool IsEjectableDrive(DriveType type, BusType bus);
bool IsEjectableDrive(const VolumeInfo& volume);
// The live system's answer for the volume holding path (a mount point or anything on it).
bool IsEjectableDrive(const std::string& path);

// What an eject of the source's disk would do.
struct EjectPlan {
  int32_t result = 1;   // 0 go ahead, 1 not applicable, 2 refused
  std::string reason;   // why it is not going ahead
  std::string disk;     // e.g. "sdb"
  std::vector<std::string> mountedDevices;  // every mounted block device of that disk, once each
};

// Decides about ejecting the disk under sourceRoot while the copies live under destination.
// Both paths must already be resolved. Not applicable (1): empty source, no block device, not an
// ejectable drive, the disk that holds "/". Refused (2): the destination's disk cannot be
// identified or is the source's disk.
EjectPlan PlanEject(const std::string& sourceRoot, const std::string& destination,
                    const std::vector<MountEntry>& mounts, const std::string& sysfsRoot);

// The narrow door to the service that really unmounts and ejects.
enum class VolumeCallStatus { Ok, Busy, Failed };

class VolumeService {
 public:
  virtual ~VolumeService() = default;
  // Unmounts the file system on a block device ("sdb1"). Busy when files on it are still open.
  virtual VolumeCallStatus Unmount(const std::string& blockDevice, std::string& message) = 0;
  // Ejects the medium of a disk ("sdb") or powers the drive off. Ok when the drive offers
  // neither (its file systems are unmounted, so it may be pulled).
  virtual VolumeCallStatus EjectDrive(const std::string& disk, std::string& message) = 0;
};

constexpr int kUnmountAttempts = 5;
constexpr int kUnmountRetryDelayMs = 100;

// Unmounts every device of a go-ahead plan (up to 5 attempts each, 100 ms apart, while busy),
// then ejects the disk. 0 ejected, 2 failed (message says why). Stops at the first failure.
int32_t CarryOutEject(const EjectPlan& plan, VolumeService& service, std::string& message);

// The live system's mount table.
std::vector<MountEntry> LiveMounts();
constexpr const char* kLiveSysfsRoot = "/sys";

}  // namespace OstrelImport
