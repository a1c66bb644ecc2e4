#pragma once
// The roots the folder browser starts from and the source list watches: the home folder, then
// every mounted file system that can hold photos (pseudo and system file systems left out),
// sorted removable, fixed, optical, network, other, and by label within each.
//
// The decisions read mountinfo entries and a sysfs tree handed in by the caller, so recorded
// trees can stand in for hardware this machine lacks. Labels come through a callback (see
// platform/volume_labels.h for the live one). Listing roots touches the file system (labels,
// subfolder checks): call ListBrowserRoots from a background thread.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/volumes.h"

namespace OstrelImport {

enum class DriveCategory : int32_t {
  Removable = 0,  // every drive IsEjectableDrive accepts (cards, USB sticks and disks)
  Fixed = 1,
  Optical = 2,
  Network = 3,
  Other = 4,      // no disk behind it that sysfs knows (a RAM disk, a virtual file system)
};

struct DriveRoot {
  std::string Label;
  std::string Path;         // the mount point
  DriveCategory Category = DriveCategory::Other;
  std::string BlockDevice;  // e.g. "sdb1"; empty for network and other volumes
  bool HasSubfolders = false;
  bool IsHome = false;      // the home folder, not a volume
};

// File systems that hold no user files (proc, sysfs, cgroup, overlay layers, snap images, the
// desktop's own FUSE helpers), and mount points inside the system's own folders (/proc, /sys,
// /dev, /run except /run/media, /snap). "/" itself is a root like any other.
bool IsBrowsableMount(const MountEntry& mount);

DriveCategory CategoryOf(const VolumeInfo& volume);

// Label of a volume: its file-system label when labelOf knows one, else the mount point's last
// component, else the mount point itself ("/").
std::string DriveLabel(const VolumeInfo& volume,
                       const std::function<std::string(const VolumeInfo&)>& labelOf);

// The browsable mounts, one per mount point (the one on top where several are stacked), with
// category and label, sorted by category, then label ignoring ASCII case, then path.
// HasSubfolders is left false (see ListBrowserRoots).
std::vector<DriveRoot> ListVolumeRoots(const std::vector<MountEntry>& mounts,
                                       const std::string& sysfsRoot,
                                       const std::function<std::string(const VolumeInfo&)>& labelOf);

// The browser's roots: the home folder (labelled homeLabel) when it exists, then the volume
// roots whose mount point is a folder, each with HasSubfolders filled in.
std::vector<DriveRoot> ListBrowserRoots(const std::string& home, const std::string& homeLabel,
                                        const std::vector<MountEntry>& mounts,
                                        const std::string& sysfsRoot,
                                        const std::function<std::string(const VolumeInfo&)>& labelOf);

// The live system's roots: /proc/self/mountinfo, /sys, labels from a VolumeLabelReader, $HOME.
std::vector<DriveRoot> ListLiveBrowserRoots(const std::string& homeLabel);

}  // namespace OstrelImport
