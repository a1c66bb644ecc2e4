/*
 * Works out which volume and disk a path lives on, and decides and carries out the ejection of a
 * source drive. ParseMountInfo turns the mount table into entries, FindMountOf picks the one
 * holding a path, and DescribeVolume follows it into sysfs to learn the disk, its bus and its
 * type. PlanEject uses these to refuse or to list the devices to unmount, without changing
 * anything; CarryOutEject then runs the plan through a VolumeService. Mounts and the sysfs root
 * are passed in as arguments, and only LiveMounts and the path form of IsEjectableDrive read the
 * running system by themselves.
 */
#include "platform/volumes.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

namespace OstrelImport {
namespace {

// mountinfo writes space, tab, newline and backslash as \ooo.
std::string DecodeMountField(std::string_view field) {
  std::string out;
  out.reserve(field.size());
  for (size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && i + 3 < field.size()) {
      const char a = field[i + 1], b = field[i + 2], c = field[i + 3];
      // Limiting the first digit to 3 keeps the value within a byte (\377 is 255). "\040" gives 4
      // * 8 = 32, a space; anything else after a backslash is copied unchanged.
      if (a >= '0' && a <= '3' && b >= '0' && b <= '7' && c >= '0' && c <= '7') {
        out.push_back(static_cast<char>((a - '0') * 64 + (b - '0') * 8 + (c - '0')));
        i += 3;
        continue;
      }
    }
    out.push_back(field[i]);
  }
  return out;
}

// The views point into line and must not outlive its text. Runs of spaces produce no empty fields.
std::vector<std::string_view> SplitSpaces(std::string_view line) {
  std::vector<std::string_view> fields;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && line[i] == ' ') ++i;
    if (i >= line.size()) break;
    size_t j = i;
    while (j < line.size() && line[j] != ' ') ++j;
    fields.push_back(line.substr(i, j - i));
    i = j;
  }
  return fields;
}

// Reads "8:17" as 8 and 17. Both sides need at least one digit and nothing else; major and minor
// are left untouched on failure.
bool ParseDeviceNumber(std::string_view text, unsigned& major, unsigned& minor) {
  const size_t colon = text.find(':');
  if (colon == std::string_view::npos || colon == 0 || colon + 1 >= text.size()) return false;
  unsigned long values[2] = {0, 0};
  const std::string_view parts[2] = {text.substr(0, colon), text.substr(colon + 1)};
  for (int k = 0; k < 2; ++k) {
    for (char ch : parts[k]) {
      if (ch < '0' || ch > '9') return false;
      values[k] = values[k] * 10 + static_cast<unsigned long>(ch - '0');
      // Tested after each digit, so a long number is rejected before it can grow further.
      if (values[k] > UINT_MAX) return false;
    }
  }
  major = static_cast<unsigned>(values[0]);
  minor = static_cast<unsigned>(values[1]);
  return true;
}

// A file that cannot be opened reads as empty. The trailing newline is cut so that callers can
// compare with plain text such as "1".
std::string ReadSmallFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

// Uses lstat(), so a link counts as existing whether or not its target does.
bool Exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

std::string RealPath(const std::string& path) {
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return {};
  std::string out(resolved);
  std::free(resolved);
  return out;
}

// Works on text alone and never returns an empty string: "/a" and "a" both give "/", which is
// where climbing loops stop.
std::string ParentOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos || slash == 0) return "/";
  return path.substr(0, slash);
}

std::string BaseName(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Sysfs tells what kind of device a folder is by a link, so a target "../../bus/usb" is reduced to
// "usb". Not a link, or no such entry, gives an empty string.
std::string LinkTargetName(const std::string& link) {
  std::array<char, PATH_MAX> buffer{};
  const ssize_t n = ::readlink(link.c_str(), buffer.data(), buffer.size() - 1);
  if (n <= 0) return {};
  return BaseName(std::string(buffer.data(), static_cast<size_t>(n)));
}

// Whole names are compared, so each variant, such as "nfs" and "nfs4", needs its own entry.
bool IsNetworkFs(const std::string& type) {
  static const char* const kNetwork[] = {"nfs",   "nfs4",       "cifs",        "smb3",
                                         "smbfs", "sshfs",      "fuse.sshfs",  "davfs",
                                         "fuse.davfs", "fuse.davfs2", "9p", "ceph",
                                         "glusterfs", "fuse.glusterfs", "afs", "ncpfs"};
  return std::any_of(std::begin(kNetwork), std::end(kNetwork),
                     [&](const char* t) { return type == t; });
}

// The sysfs folder of the block device behind a mount, resolved; empty when there is none.
std::string BlockDeviceDir(const MountEntry& mount, const std::string& sysfsRoot) {
  // Major 0 marks an anonymous device number with no block device under it, so the lookup goes
  // straight to the source name.
  if (mount.major != 0) {
    const std::string byNumber = sysfsRoot + "/dev/block/" + std::to_string(mount.major) + ":" +
                                 std::to_string(mount.minor);
    if (Exists(byNumber)) return RealPath(byNumber);
  }
  // File systems with anonymous device numbers (btrfs, FUSE block file systems) still name
  // their device as the source.
  if (mount.source.rfind("/dev/", 0) == 0) {
    const std::string name = BaseName(mount.source);
    // Refusing ".." keeps the name from leading out of the class/block folder.
    if (!name.empty() && name.find("..") == std::string::npos) {
      const std::string byName = sysfsRoot + "/class/block/" + name;
      if (Exists(byName)) return RealPath(byName);
    }
  }
  return {};
}

// Climbs from the disk towards the sysfs devices folder and returns the first bus it recognises,
// the one nearest the disk. diskDir must already be resolved, because parents are taken from the
// text. A USB stick passes its block and SCSI levels, which match nothing, before it reaches
// "usb".
BusType BusOf(const std::string& diskDir, const std::string& sysfsRoot) {
  const std::string top = RealPath(sysfsRoot + "/devices");
  std::string dir = diskDir;
  // The length test also ends the climb for a folder that does not lie under top.
  while (!dir.empty() && dir != "/" && dir != top && dir.size() > top.size()) {
    const std::string subsystem = LinkTargetName(dir + "/subsystem");
    if (subsystem == "usb") return BusType::Usb;
    if (subsystem == "firewire" || subsystem == "ieee1394") return BusType::Ieee1394;
    if (subsystem == "mmc") {
      // Cards and soldered chips share the mmc subsystem; the type file tells them apart, and
      // anything but "MMC" counts as Sd.
      return ReadSmallFile(dir + "/type") == "MMC" ? BusType::Mmc : BusType::Sd;
    }
    dir = ParentOf(dir);
  }
  return BusType::Other;
}

}  // namespace

// Lines that do not parse are dropped and the others keep their order, which FindMountOf relies
// on. In "30 1 8:17 / /media/My\040Card rw - vfat /dev/sdb1 rw" the dash is field 6, so the type
// is field 7 and the source field 8.
std::vector<MountEntry> ParseMountInfo(std::string_view text) {
  std::vector<MountEntry> mounts;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::vector<std::string_view> f = SplitSpaces(text.substr(start, end - start));
    // Advanced before the checks, so that a skipped line cannot stall the loop.
    start = end + 1;
    // id parent major:minor root mountpoint options [optional...] - fstype source superoptions
    if (f.size() < 7) continue;
    // Optional fields begin at index 6 and vary in number, so the type and source can only be
    // found relative to the dash.
    size_t dash = 6;
    while (dash < f.size() && f[dash] != "-") ++dash;
    if (dash + 2 >= f.size()) continue;  // no "-" separator, or nothing after it
    MountEntry entry;
    if (!ParseDeviceNumber(f[2], entry.major, entry.minor)) continue;
    // Decoding comes after the split; done earlier, an escaped space would break a field in two.
    entry.root = DecodeMountField(f[3]);
    entry.mountPoint = DecodeMountField(f[4]);
    entry.fsType = DecodeMountField(f[dash + 1]);
    entry.source = DecodeMountField(f[dash + 2]);
    if (entry.mountPoint.empty() || entry.mountPoint[0] != '/') continue;
    mounts.push_back(std::move(entry));
  }
  return mounts;
}

// Returns a copy of the entry with the longest mount point that holds path. The comparison is by
// text, so links must be resolved beforehand, and a relative path belongs to no mount.
std::optional<MountEntry> FindMountOf(const std::vector<MountEntry>& mounts,
                                      const std::string& path) {
  if (path.empty() || path[0] != '/') return std::nullopt;
  const MountEntry* best = nullptr;
  for (const MountEntry& m : mounts) {
    const std::string& mp = m.mountPoint;
    bool holds = false;
    if (mp == "/") {
      holds = true;
    } else if (path.size() >= mp.size() && path.compare(0, mp.size(), mp) == 0) {
      // The match must end at a slash or at the end of path: "/media/cardX" is not on
      // "/media/card".
      holds = path.size() == mp.size() || path[mp.size()] == '/';
    }
    // With >= the later of two equal mount points wins, since a newer mount covers the older one.
    if (holds && (best == nullptr || mp.size() >= best->mountPoint.size())) best = &m;
  }
  if (best == nullptr) return std::nullopt;
  return *best;
}

// Empty only when no mount holds path. Otherwise the mount is filled in, and the disk fields stay
// empty for network file systems and for mounts without a block device.
std::optional<VolumeInfo> DescribeVolume(const std::string& path,
                                         const std::vector<MountEntry>& mounts,
                                         const std::string& sysfsRoot) {
  std::optional<MountEntry> mount = FindMountOf(mounts, path);
  if (!mount) return std::nullopt;
  VolumeInfo info;
  info.mount = *mount;
  if (IsNetworkFs(mount->fsType)) {
    info.type = DriveType::Network;
    return info;
  }
  const std::string deviceDir = BlockDeviceDir(*mount, sysfsRoot);
  if (deviceDir.empty()) return info;  // Unknown: nothing physical behind it
  // A partition's sysfs folder lies inside its disk's folder and contains a "partition" file: for
  // .../sdb/sdb1 the disk is sdb. A file system on the whole disk has the same name as device and
  // disk.
  const std::string diskDir = Exists(deviceDir + "/partition") ? ParentOf(deviceDir) : deviceDir;
  info.blockDevice = BaseName(deviceDir);
  info.disk = BaseName(diskDir);
  info.diskNumber = ReadSmallFile(diskDir + "/dev");
  info.bus = BusOf(diskDir, sysfsRoot);
  // Tested before the removable flag, so that a disc drive which sets it is still Optical.
  if (info.disk.rfind("sr", 0) == 0) {
    info.type = DriveType::Optical;
  } else if (ReadSmallFile(diskDir + "/removable") == "1") {
    info.type = DriveType::Removable;
  } else {
    info.type = DriveType::Fixed;
  }
  return info;
}

// External hard disks usually report themselves as fixed, so a Fixed drive also qualifies when its
// bus is one for external devices or cards. Optical, network and unknown types do not.
bool IsEjectableDrive(DriveType type, BusType bus) {
  if (type == DriveType::Removable) return true;
  if (type != DriveType::Fixed) return false;
  return bus == BusType::Usb || bus == BusType::Sd || bus == BusType::Mmc ||
         bus == BusType::Ieee1394;
}

bool IsEjectableDrive(const VolumeInfo& volume) {
  return IsEjectableDrive(volume.type, volume.bus);
}

bool IsEjectableDrive(const std::string& path) {
  // A path that does not exist cannot be resolved and is reported as not ejectable.
  std::string resolved = RealPath(path);
  if (resolved.empty()) return false;
  const std::optional<VolumeInfo> volume = DescribeVolume(resolved, LiveMounts(), kLiveSysfsRoot);
  return volume && volume->mount.mountPoint != "/" && IsEjectableDrive(*volume);
}

// Result 0 means go ahead, 1 that the source cannot be ejected, and 2 that the destination stands
// in the way; source checks come first, so 1 wins when both apply. Paths are matched to mounts by
// text, so a symbolic link is judged by where the link lies.
EjectPlan PlanEject(const std::string& sourceRoot, const std::string& destination,
                    const std::vector<MountEntry>& mounts, const std::string& sysfsRoot) {
  EjectPlan plan;
  // Returns a copy of the plan with no devices listed, so a refused plan carries nothing to
  // unmount.
  auto stop = [&](int32_t result, const std::string& reason) {
    plan.result = result;
    plan.reason = reason;
    plan.mountedDevices.clear();
    return plan;
  };
  if (sourceRoot.empty()) return stop(1, "no source");
  const std::optional<VolumeInfo> source = DescribeVolume(sourceRoot, mounts, sysfsRoot);
  if (!source) return stop(1, "the source is on no mounted volume");
  if (source->mount.mountPoint == "/") return stop(1, "the source is on the system volume");
  if (source->disk.empty()) return stop(1, "the source is not on a disk");

  // The disk that holds "/" is never ejected, whichever of its partitions the source is on.
  const std::optional<VolumeInfo> system = DescribeVolume("/", mounts, sysfsRoot);
  if (system && !system->disk.empty() && system->disk == source->disk) {
    return stop(1, "the source is on the system disk");
  }
  if (!IsEjectableDrive(*source)) return stop(1, "the source is not a removable or external drive");

  if (destination.empty()) return stop(2, "no destination folder");
  const std::optional<VolumeInfo> dest = DescribeVolume(destination, mounts, sysfsRoot);
  // Without a known disk there is no way to rule out that it is the source's own. A network
  // destination stops here too, as DescribeVolume leaves its disk empty.
  if (!dest || dest->disk.empty()) {
    return stop(2, "the destination's disk cannot be identified");
  }
  // Equal device numbers show one volume mounted at two places, which the mount points alone would
  // not reveal.
  if (dest->mount.major == source->mount.major && dest->mount.minor == source->mount.minor) {
    return stop(2, "the destination is on the source volume");
  }
  // Catches two partitions of one disk: sdb1 and sdb2 have different device numbers but share the
  // disk sdb.
  if (dest->disk == source->disk || (!dest->diskNumber.empty() &&
                                     dest->diskNumber == source->diskNumber)) {
    return stop(2, "the destination is on the same disk as the source");
  }

  plan.result = 0;
  plan.disk = source->disk;
  // Collects the mounted devices of the whole disk, not just the source's, because the other
  // partitions disappear with it. If sdb1 is mounted twice and sdb2 once, the list is sdb1, sdb2.
  for (const MountEntry& m : mounts) {
    const std::string deviceDir = BlockDeviceDir(m, sysfsRoot);
    if (deviceDir.empty()) continue;
    const std::string diskDir =
        Exists(deviceDir + "/partition") ? ParentOf(deviceDir) : deviceDir;
    if (BaseName(diskDir) != plan.disk) continue;
    const std::string device = BaseName(deviceDir);
    if (std::find(plan.mountedDevices.begin(), plan.mountedDevices.end(), device) ==
        plan.mountedDevices.end()) {
      plan.mountedDevices.push_back(device);
    }
  }
  return plan;
}

// Blocks the calling thread through the bus calls and the waits between attempts. The first
// failure ends the work with 2, and devices unmounted before it stay unmounted. The drive is
// ejected only after all listed devices are unmounted.
int32_t CarryOutEject(const EjectPlan& plan, VolumeService& service, std::string& message) {
  if (plan.result != 0) {
    message = plan.reason;
    return plan.result;
  }
  for (const std::string& device : plan.mountedDevices) {
    std::string detail;
    VolumeCallStatus status = VolumeCallStatus::Failed;
    for (int attempt = 1; attempt <= kUnmountAttempts; ++attempt) {
      detail.clear();
      status = service.Unmount(device, detail);
      // Only Busy is worth another try; success and other failures leave the loop at once.
      if (status != VolumeCallStatus::Busy) break;
      // No wait after the last attempt: three attempts would mean two pauses.
      if (attempt < kUnmountAttempts) {
        std::this_thread::sleep_for(std::chrono::milliseconds(kUnmountRetryDelayMs));
      }
    }
    if (status == VolumeCallStatus::Busy) {
      message = "cannot unmount " + device + ": still busy (" + detail + ")";
      return 2;
    }
    if (status != VolumeCallStatus::Ok) {
      message = "cannot unmount " + device + ": " + detail;
      return 2;
    }
  }
  std::string detail;
  if (service.EjectDrive(plan.disk, detail) != VolumeCallStatus::Ok) {
    message = "cannot eject " + plan.disk + ": " + detail;
    return 2;
  }
  // Clears whatever text the caller's string held before, so an empty message goes with success.
  message.clear();
  return 0;
}

// Takes a fresh snapshot at each call. If the table cannot be opened the list is empty, and
// DescribeVolume then finds no volume for a path.
std::vector<MountEntry> LiveMounts() {
  std::ifstream in("/proc/self/mountinfo", std::ios::binary);
  if (!in) return {};
  std::ostringstream text;
  text << in.rdbuf();
  return ParseMountInfo(text.str());
}

}  // namespace OstrelImport
