/*
 * Turns the mount table into the sorted list of places the folder browser offers.
 * ListLiveBrowserRoots gathers the live inputs and passes them to ListBrowserRoots, which puts the
 * home folder first and appends what ListVolumeRoots returns. That function filters mounts with
 * IsBrowsableMount, describes each one left, and gives it a category and a label. No state is kept
 * between calls, so each call reflects the mounts it was given.
 */
#include "sources/drive_roots.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string_view>

#include "platform/volume_labels.h"
#include "sources/folder_listing.h"
#include "sources/local_scan.h"

namespace OstrelImport {
namespace {

// Matches whole path components: "/dev/shm" is under "/dev", but "/devices" is not, since the
// character after the prefix is "i" and not a slash. The folder must come without a trailing
// slash.
bool Under(std::string_view path, std::string_view folder) {
  return path == folder ||
         (path.size() > folder.size() && path.substr(0, folder.size()) == folder &&
          path[folder.size()] == '/');
}

// stat() follows symbolic links, so a link to a folder counts as a folder; a path that cannot be
// examined does not.
bool IsFolder(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

// The order of the tests matters. A listed type is refused wherever it is mounted, then "/" is
// accepted before the overlay and location rules can reject it. Types not listed are judged by
// place: a tmpfs on /mnt/ram passes, while one on /dev/shm is dropped.
bool IsBrowsableMount(const MountEntry& mount) {
  static const char* const kPseudo[] = {
      "proc",        "sysfs",         "devtmpfs",    "devpts",       "securityfs",
      "cgroup",      "cgroup2",       "pstore",      "bpf",          "debugfs",
      "tracefs",     "configfs",      "fusectl",     "hugetlbfs",    "mqueue",
      "autofs",      "binfmt_misc",   "efivarfs",    "rpc_pipefs",   "nsfs",
      "selinuxfs",   "nfsd",          "squashfs",    "rootfs",       "devfs",
      "functionfs",  "fuse.gvfsd-fuse", "fuse.portal", "fuse.lxcfs",  "fuse.snapfuse",
      "none"};
  for (const char* type : kPseudo) {
    if (mount.fsType == type) return false;
  }
  const std::string& point = mount.mountPoint;
  if (point == "/") return true;
  // Overlay layers of containers are not places for photos; an overlay as "/" (above) is.
  if (mount.fsType == "overlay") return false;
  for (const char* system : {"/proc", "/sys", "/dev", "/snap"}) {
    if (Under(point, system)) return false;
  }
  // /run/media/ann/CARD is kept, /run/user/1000 is dropped.
  if (Under(point, "/run") && !Under(point, "/run/media")) return false;
  return true;
}

// The first match wins. Network and optical volumes keep their category even if they can be
// ejected, and the ejectable test comes before Fixed, so a disk typed Fixed that IsEjectableDrive
// accepts is listed as Removable.
DriveCategory CategoryOf(const VolumeInfo& volume) {
  if (volume.type == DriveType::Network) return DriveCategory::Network;
  if (volume.type == DriveType::Optical) return DriveCategory::Optical;
  if (IsEjectableDrive(volume)) return DriveCategory::Removable;
  if (volume.type == DriveType::Fixed) return DriveCategory::Fixed;
  return DriveCategory::Other;
}

std::string DriveLabel(const VolumeInfo& volume,
                       const std::function<std::string(const VolumeInfo&)>& labelOf) {
  // Both an empty callback and an empty label lead to the name taken from the mount point.
  if (labelOf) {
    std::string label = labelOf(volume);
    if (!label.empty()) return label;
  }
  const std::string& point = volume.mount.mountPoint;
  const size_t slash = point.find_last_of('/');
  // "/media/ann/CARD" gives "CARD"; "/" has nothing after its slash and is returned whole below.
  if (slash != std::string::npos && slash + 1 < point.size()) return point.substr(slash + 1);
  return point;
}

std::vector<DriveRoot> ListVolumeRoots(const std::vector<MountEntry>& mounts,
                                       const std::string& sysfsRoot,
                                       const std::function<std::string(const VolumeInfo&)>& labelOf) {
  std::vector<DriveRoot> roots;
  for (size_t i = 0; i < mounts.size(); ++i) {
    const MountEntry& mount = mounts[i];
    if (!IsBrowsableMount(mount)) continue;
    // Of several mounts on one point only the last listed (the one on top) is visible.
    const bool covered = std::any_of(mounts.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                                     mounts.end(), [&](const MountEntry& later) {
                                       return later.mountPoint == mount.mountPoint;
                                     });
    // With ext4 and later vfat both on /mnt/a, only the vfat entry goes on. The later entry hides
    // the earlier one even if it is not browsable itself.
    if (covered) continue;
    // Described against this entry alone, so a mount below it in the table cannot answer.
    const std::optional<VolumeInfo> volume = DescribeVolume(mount.mountPoint, {mount}, sysfsRoot);
    // A mount that cannot be described is left out, and the others are still listed.
    if (!volume) continue;
    DriveRoot root;
    root.Path = mount.mountPoint;
    root.Category = CategoryOf(*volume);
    root.BlockDevice = volume->blockDevice;
    root.Label = DriveLabel(*volume, labelOf);
    roots.push_back(std::move(root));
  }
  // Categories sort by their enum values, so renumbering DriveCategory reorders the browser.
  // Labels that differ only in case tie, and the path then decides, which keeps two cards named
  // "CARD" in a steady order.
  std::stable_sort(roots.begin(), roots.end(), [](const DriveRoot& a, const DriveRoot& b) {
    if (a.Category != b.Category) return a.Category < b.Category;
    const int order = OstrelPhotos::CompareNamesIgnoringCase(a.Label, b.Label);
    if (order != 0) return order < 0;
    return a.Path < b.Path;
  });
  return roots;
}

std::vector<DriveRoot> ListBrowserRoots(const std::string& home, const std::string& homeLabel,
                                        const std::vector<MountEntry>& mounts,
                                        const std::string& sysfsRoot,
                                        const std::function<std::string(const VolumeInfo&)>& labelOf) {
  std::vector<DriveRoot> roots;
  // A home that is empty or not a folder is skipped, and the list then begins with the volumes.
  if (!home.empty() && IsFolder(home)) {
    DriveRoot root;
    root.Label = homeLabel;
    root.Path = home;
    root.Category = DriveCategory::Fixed;
    root.IsHome = true;
    root.HasSubfolders = HasSubdirectories(home);
    roots.push_back(std::move(root));
  }
  // The returned vector lives until the loop ends, so its elements can be moved out one by one.
  // Their sorted order is kept, with home staying ahead of them.
  for (DriveRoot& root : ListVolumeRoots(mounts, sysfsRoot, labelOf)) {
    if (!IsFolder(root.Path)) continue;  // a file bind-mounted over a file is no drive
    root.HasSubfolders = HasSubdirectories(root.Path);
    roots.push_back(std::move(root));
  }
  return roots;
}

std::vector<DriveRoot> ListLiveBrowserRoots(const std::string& homeLabel) {
  std::string home;
  // HOME counts only as an absolute path; unset, empty or relative, it gives way to the user's
  // password entry. If that has no folder either, home stays empty and no home root is listed.
  if (const char* variable = std::getenv("HOME"); variable != nullptr && variable[0] == '/') {
    home = variable;
  } else if (const passwd* user = ::getpwuid(::getuid()); user != nullptr && user->pw_dir) {
    home = user->pw_dir;
  }
  // One reader serves all volumes of this listing. The callback holds it by reference, which works
  // because the callback is used only during the call below.
  VolumeLabelReader labels;
  return ListBrowserRoots(home, homeLabel, LiveMounts(), kLiveSysfsRoot,
                          [&labels](const VolumeInfo& volume) {
                            return labels.LabelOf(volume.blockDevice);
                          });
}

}  // namespace OstrelImport
