/*
 * Finds devices through libgphoto2, turns stored device paths into live folders and files, and
 * walks a device folder to build a scan result. Calls that take a pseudo-path parse it, lock the
 * device and then resolve the folder, which finds or opens a session and descends from the root
 * one name at a time through the shared folder cache. A resolved folder holds its session, so
 * keeping one keeps the camera open. When a listing fails during a walk or scan, the device's
 * cached folders are dropped, so the next resolve starts from the device again.
 */
#include "sources/portable_device.h"

#include <gphoto2/gphoto2.h>

#include <dirent.h>

#include <algorithm>
#include <climits>
#include <fstream>
#include <string>

#include "platform/errors.h"
#include "platform/hashing.h"
#include "sources/sidecars.h"

namespace OstrelImport {
namespace {

// Per thread, so one thread's failure never shows up as another's. Operations clear it on entry,
// and the scan relies on that: text found here after a failed resolve means the device is held or
// busy, not gone.
thread_local std::string gLastProblem;

void SetProblem(std::string text) { gLastProblem = std::move(text); }

// Lists the folder's subfolders or files on the device.
int ListNames(DeviceSession& session, const std::string& cameraPath, bool folders,
              std::vector<std::string>& names) {
  // Callers reuse one vector for several folders, so it is emptied before anything can fail; a
  // failed listing leaves no names of the previous folder behind.
  names.clear();
  CountDeviceCall();
  CameraList* list = nullptr;
  int rc = gp_list_new(&list);
  if (rc < GP_OK) return rc;
  rc = folders ? gp_camera_folder_list_folders(session.Camera(), cameraPath.c_str(), list, session.Context())
               : gp_camera_folder_list_files(session.Camera(), cameraPath.c_str(), list, session.Context());
  if (rc >= GP_OK) {
    const int count = gp_list_count(list);
    for (int i = 0; i < count; ++i) {
      const char* name = nullptr;
      // The name belongs to the list and goes with it, so it is copied before gp_list_free. An
      // entry whose name cannot be read is dropped without failing the whole listing.
      if (gp_list_get_name(list, i, &name) >= GP_OK && name != nullptr) names.emplace_back(name);
    }
  }
  gp_list_free(list);
  return rc;
}

std::string ChildCameraPath(const std::string& parent, const std::string& name) {
  // The root already ends in a slash: "/" and "DCIM" give "/DCIM", while "/DCIM" and "100" give
  // "/DCIM/100".
  return parent == "/" ? "/" + name : parent + "/" + name;
}

std::string JoinRelative(const std::string& parent, const std::string& name) {
  return parent.empty() ? name : parent + kPortableJoiner + name;
}

// Empty parts are dropped, so a doubled, leading or trailing joiner does no harm, and the device
// root's empty path yields no parts at all.
std::vector<std::string> SplitRelative(const std::string& relativePath) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= relativePath.size()) {
    size_t end = relativePath.find(kPortableJoiner, start);
    if (end == std::string::npos) end = relativePath.size();
    if (end > start) parts.push_back(relativePath.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

// The listed name matching wanted: the exact name first, so that on a device that tells letter
// case apart the file asked for is the file copied; otherwise the first one equal ignoring case.
const std::string* MatchName(const std::vector<std::string>& names, const std::string& wanted) {
  // The result points into names, so it must be used before that vector is changed or filled
  // again.
  for (const auto& name : names) {
    if (name == wanted) return &name;
  }
  for (const auto& name : names) {
    if (OstrelPhotos::CompareNamesIgnoringCase(name, wanted) == 0) return &name;
  }
  return nullptr;
}

bool NameLess(const std::string& a, const std::string& b) {
  const int order = OstrelPhotos::CompareNamesIgnoringCase(a, b);
  // The byte comparison settles names that differ only in case: "IMG.JPG" comes before "img.jpg"
  // because "I" is 0x49 and "i" is 0x69. The order then does not depend on how the device lists
  // them.
  return order != 0 ? order < 0 : a < b;
}

void SortEntries(std::vector<PortableFolderEntry>& entries) {
  // Two devices can share a name; a stable sort leaves them in the order they were detected.
  std::stable_sort(entries.begin(), entries.end(), [](const PortableFolderEntry& a, const PortableFolderEntry& b) {
    return NameLess(a.Name, b.Name);
  });
}

// Why IsUsableDeviceName refuses a name, in words for the user.
std::string UnusableNameReason(const std::string& name) {
  if (name.empty()) return "its name is empty";
  if (name == "." || name == "..") return "its name is \"" + name + "\"";
  if (name.find('/') != std::string::npos) return "its name contains \"/\"";
  if (name.find('\\') != std::string::npos) return "its name contains \"\\\"";
  if (name.find('\0') != std::string::npos) return "its name contains a NUL byte";
  // Reached by elimination: a new ground for refusal in IsUsableDeviceName needs its own test
  // above, or it would be reported as a name that is too long.
  return "its name is longer than " + std::to_string(NAME_MAX) + " bytes";
}

bool HasUsableSubfolder(DeviceSession& session, const std::string& cameraPath) {
  std::vector<std::string> names;
  // A folder that cannot be listed counts as having no subfolders, so the folder itself still
  // appears in its parent's list.
  if (ListNames(session, cameraPath, true, names) < GP_OK) return false;
  return std::any_of(names.begin(), names.end(), [](const std::string& n) { return IsUsableDeviceName(n); });
}

}  // namespace

std::string LastPortableDeviceProblem() { return gLastProblem; }

std::vector<PortableFolderEntry> EnumeratePortableDevices(std::vector<std::string>* problems) {
  std::vector<PortableDeviceProblem> detail;
  std::vector<PortableFolderEntry> entries = EnumeratePortableDevices(detail);
  if (problems != nullptr) {
    for (const PortableDeviceProblem& problem : detail) problems->push_back(problem.Text);
  }
  return entries;
}

std::vector<PortableFolderEntry> EnumeratePortableDevices(std::vector<PortableDeviceProblem>& problems) {
  SetProblem({});
  // Cached folders keep their sessions alive. Letting them go allows sessions nobody else holds to
  // close, so those cameras are opened again below.
  FolderCacheClear();
  std::vector<PortableFolderEntry> entries;
  for (const PortableDeviceAddress& address : ListPortableDeviceAddresses()) {
    int rc = GP_OK;
    // The session comes before the lock because the lock is keyed by the device id, which is known
    // only once the camera has been opened.
    auto session = AcquireDeviceSession(address, &rc);
    if (!session) {
      problems.push_back({address, rc, IsHeldByAnotherProgram(rc), DescribeGphotoFailure(rc, address)});
      continue;
    }
    const std::string id = session->DeviceId();
    if (id.empty()) continue;
    DeviceLock lock(id);
    // The session may have been open already and remember old listings; without this the subfolder
    // check could answer from them.
    session->ForgetListings();
    PortableFolderEntry entry;
    entry.Name = session->Name();
    entry.HasSubfolders = HasUsableSubfolder(*session, "/");
    entry.Path = MakePortableDirPath(id, "", entry.Name);
    entries.push_back(std::move(entry));
  }
  SortEntries(entries);
  return entries;
}

bool IsHeldByAnotherProgram(int gpResult) {
  // Narrower than the sharing violation of ErrorFromGphoto, which also covers
  // GP_ERROR_CAMERA_BUSY: a busy camera is not counted as held by another program.
  return gpResult == GP_ERROR_IO_USB_CLAIM || gpResult == GP_ERROR_IO_LOCK;
}

bool GvfsCameraBackendRunning(const std::string& procRoot) {
  DIR* dir = ::opendir(procRoot.c_str());
  if (dir == nullptr) return false;
  bool found = false;
  while (const dirent* entry = ::readdir(dir)) {
    const char* name = entry->d_name;
    // Process directories are named by number; the other entries of /proc are passed over.
    if (name[0] < '0' || name[0] > '9') continue;
    std::ifstream comm(procRoot + "/" + name + "/comm");
    std::string command;
    // A process may end between readdir and the open; its file then fails to open and the search
    // goes on. The name has 13 characters, so it fits within the 15 that Linux keeps in comm.
    if (comm && std::getline(comm, command) && command == "gvfsd-gphoto2") {
      found = true;
      break;
    }
  }
  ::closedir(dir);
  return found;
}

std::shared_ptr<PortableFolder> ResolvePortableFolder(const std::string& deviceId,
                                                      const std::string& relativePath, bool useCache) {
  if (deviceId.empty()) return nullptr;
  if (useCache) {
    // A hit on the full path answers without any device call, so the folder may have vanished
    // since it was cached.
    if (auto cached = FolderCacheFind(deviceId, relativePath)) return cached;
  }
  std::shared_ptr<PortableFolder> folder = useCache ? FolderCacheFind(deviceId, "") : nullptr;
  if (!folder) {
    int rc = GP_OK;
    auto session = FindDeviceSession(deviceId, &rc);
    if (!session) {
      FolderCacheForgetDevice(deviceId);
      // Only a held or busy device leaves a text. If no device carries the id and none failed to
      // open, rc is still GP_OK, which maps to 0, and the caller sees a plain null.
      if (ErrorFromGphoto(rc) == kErrorSharingViolation) {
        SetProblem(DescribeGphotoFailure(rc, {deviceId, ""}));
      }
      return nullptr;
    }
    // Resolving afresh: whatever the library remembers of earlier listings may be stale, and a
    // device that no longer answers at its root is as good as gone.
    session->ForgetListings();
    std::vector<std::string> rootNames;
    // The names are not used; the listing only proves that the device still answers.
    if (ListNames(*session, "/", true, rootNames) < GP_OK) {
      FolderCacheForgetDevice(deviceId);
      return nullptr;
    }
    folder = std::make_shared<PortableFolder>(PortableFolder{session, "/"});
    // Stored even when useCache is false: a fresh resolve skips reading the cache but renews it
    // for later callers.
    FolderCacheStore(deviceId, "", folder);
  }
  std::string accumulated;
  std::vector<std::string> names;
  for (const std::string& component : SplitRelative(relativePath)) {
    // The cache key follows the caller's spelling, while the camera path takes the device's.
    // Asking for "dcim" where only "DCIM" exists stores the key "dcim" with the camera path
    // "/DCIM".
    accumulated = JoinRelative(accumulated, component);
    if (useCache) {
      if (auto cached = FolderCacheFind(deviceId, accumulated)) {
        folder = cached;
        continue;
      }
    }
    const std::string* match = nullptr;
    // An unusable name is refused before the device is asked.
    if (IsUsableDeviceName(component) && ListNames(*folder->Session, folder->CameraPath, true, names) >= GP_OK) {
      match = MatchName(names, component);
    }
    // A missing step means the cached parents may be out of date too, so the whole device is
    // forgotten, not just this path.
    if (match == nullptr) {
      FolderCacheForgetDevice(deviceId);
      return nullptr;
    }
    // The new folder shares its parent's session, so the whole walk uses one open camera.
    folder = std::make_shared<PortableFolder>(
        PortableFolder{folder->Session, ChildCameraPath(folder->CameraPath, *match)});
    FolderCacheStore(deviceId, accumulated, folder);
  }
  return folder;
}

std::shared_ptr<PortableFile> ResolvePortableFile(const std::string& deviceId, const std::string& relativePath) {
  // Splits at the last joiner: "DCIM\100\a.jpg" gives the parent "DCIM\100" and the name "a.jpg".
  // Without a joiner the file lies in the device root; a trailing joiner leaves an empty name,
  // which is refused.
  const size_t joiner = relativePath.rfind(kPortableJoiner);
  const std::string parent = joiner == std::string::npos ? std::string() : relativePath.substr(0, joiner);
  const std::string name = joiner == std::string::npos ? relativePath : relativePath.substr(joiner + 1);
  if (!IsUsableDeviceName(name)) return nullptr;
  auto folder = ResolvePortableFolder(deviceId, parent, true);
  if (!folder) return nullptr;
  std::vector<std::string> names;
  const int rc = ListNames(*folder->Session, folder->CameraPath, false, names);
  if (rc < GP_OK) {
    FolderCacheForgetDevice(deviceId);
    return nullptr;
  }
  const std::string* match = MatchName(names, name);
  // The folder answered and merely lacks this file, so its cache entries stay, unlike after a
  // failed listing.
  if (match == nullptr) return nullptr;
  return std::make_shared<PortableFile>(PortableFile{folder->Session, folder->CameraPath, *match});
}

PortableFileInfo GetPortableFileInfo(const PortableFile& file) {
  PortableFileInfo result;
  CountDeviceCall();
  CameraFileInfo info{};
  result.GpResult = gp_camera_file_get_info(file.Session->Camera(), file.FolderPath.c_str(), file.Name.c_str(),
                                            &info, file.Session->Context());
  if (result.GpResult < GP_OK) return result;
  // The driver flags the fields it filled in. A size is required, so its absence counts as failure
  // even though the call succeeded; a missing modification time only leaves ModifiedTime at 0.
  if ((info.file.fields & GP_FILE_INFO_SIZE) == 0) {
    result.GpResult = GP_ERROR_NOT_SUPPORTED;
    return result;
  }
  result.Ok = true;
  result.Size = info.file.size;
  if ((info.file.fields & GP_FILE_INFO_MTIME) != 0) {
    timespec time{};
    time.tv_sec = info.file.mtime;
    result.ModifiedTime = FileTicksFromTimespec(time);
    result.HasModifiedTime = true;
  }
  return result;
}

std::vector<PortableFolderEntry> EnumeratePortableSubfolders(const std::string& dirPath) {
  SetProblem({});
  const PortableDirPath parsed = ParsePortableDirPath(dirPath);
  if (!parsed.Valid) return {};
  DeviceLock lock(parsed.DeviceId);
  auto folder = ResolvePortableFolder(parsed.DeviceId, parsed.RelativePath, true);
  if (!folder) return {};
  std::vector<std::string> names;
  if (ListNames(*folder->Session, folder->CameraPath, true, names) < GP_OK) {
    FolderCacheForgetDevice(parsed.DeviceId);
    return {};
  }
  // Children extend the text shown for their parent: below "Camera\DCIM", the folder "100" is
  // shown as "Camera\DCIM\100".
  const std::string parentDisplay = parsed.DisplayPath.empty() ? parsed.DeviceName : parsed.DisplayPath;
  std::vector<PortableFolderEntry> entries;
  for (const std::string& name : names) {
    if (!IsUsableDeviceName(name)) continue;
    PortableFolderEntry entry;
    entry.Name = name;
    // Costs one more device listing for each subfolder, so a folder with many children is slow to
    // open.
    entry.HasSubfolders = HasUsableSubfolder(*folder->Session, ChildCameraPath(folder->CameraPath, name));
    entry.Path = MakePortableDirPath(parsed.DeviceId, JoinRelative(parsed.RelativePath, name),
                                     parentDisplay + kPortableJoiner + name);
    entries.push_back(std::move(entry));
  }
  SortEntries(entries);
  return entries;
}

bool IsPortableFolderReachable(const std::string& dirPath) {
  SetProblem({});
  const PortableDirPath parsed = ParsePortableDirPath(dirPath);
  if (!parsed.Valid) return false;
  DeviceLock lock(parsed.DeviceId);
  // Bypasses the cache, since a remembered folder would say nothing about whether the device is
  // still there.
  auto folder = ResolvePortableFolder(parsed.DeviceId, parsed.RelativePath, false);
  if (!folder) return false;
  std::vector<std::string> names;
  // Resolving found the last name in its parent's listing but did not open the folder itself; this
  // listing does.
  if (ListNames(*folder->Session, folder->CameraPath, true, names) < GP_OK) {
    FolderCacheForgetDevice(parsed.DeviceId);
    return false;
  }
  return true;
}

OstrelPhotos::ScanResult ScanPortableFolder(const std::string& dirPath, const OstrelPhotos::ScanOptions& options) {
  using OstrelPhotos::FileKind;
  using OstrelPhotos::ScanStatus;
  SetProblem({});
  OstrelPhotos::ScanResult result;
  // Empties the cache so that the resolve below, though it may use the cache, does not start from
  // folders remembered from an earlier operation.
  FolderCacheClear();
  const PortableDirPath parsed = ParsePortableDirPath(dirPath);
  if (!parsed.Valid) {
    result.Status = ScanStatus::NotADirectory;
    return result;
  }
  DeviceLock lock(parsed.DeviceId);
  auto root = ResolvePortableFolder(parsed.DeviceId, parsed.RelativePath, true);
  if (!root) {
    if (!gLastProblem.empty()) {
      // Present but held by another program: not the same as gone.
      result.Status = ScanStatus::AccessDenied;
      result.ErrorCode = kErrorSharingViolation;
    } else {
      result.Status = ScanStatus::NotFound;
    }
    return result;
  }

  // The folder carries the camera path for device calls; relative is the same place in stored
  // form, used for item paths and messages.
  struct Pending {
    std::shared_ptr<PortableFolder> folder;
    std::string relative;
  };
  std::vector<Pending> queue{{root, parsed.RelativePath}};
  // Shown as the device's name and the names below it, joined with "\".
  const auto shown = [&](const std::string& relative) {
    return relative.empty() ? parsed.DeviceName : parsed.DeviceName + kPortableJoiner + relative;
  };
  // Records one entry that was left out and lets the scan go on; the result is then marked
  // incomplete.
  const auto skip = [&](const std::string& relative, std::string reason) {
    result.Partial = true;
    result.Skipped.push_back({shown(relative), std::move(reason)});
  };
  bool listedAny = false;
  std::vector<OstrelPhotos::SidecarFile> sidecars;
  std::vector<std::string> folders;
  std::vector<std::string> files;
  for (size_t next = 0; next < queue.size(); ++next) {
    // A copy, not a reference: the push_back below can reallocate the queue. The copy also keeps
    // the session alive for the reference taken next.
    const Pending current = queue[next];
    DeviceSession& session = *current.folder->Session;
    int rc = ListNames(session, current.folder->CameraPath, true, folders);
    // If the folder listing fails, files still holds the previous folder's names; the check below
    // leaves this folder before they are read.
    if (rc >= GP_OK) rc = ListNames(session, current.folder->CameraPath, false, files);
    if (rc < GP_OK) {
      FolderCacheForgetDevice(parsed.DeviceId);
      // The first folder listed is the one asked for, so its failure ends the scan. Later failures
      // cost only their own folder, and ErrorCode keeps the last of them.
      if (!listedAny) {
        result.Status = ScanStatus::AccessDenied;
        return result;
      }
      result.Partial = true;
      result.ErrorCode = ErrorFromGphoto(rc);
      // The list of names is capped, but Partial is set above regardless, so failures beyond the
      // cap still show.
      if (result.FailedFolders.size() < OstrelPhotos::kMaxFailedFolders) {
        result.FailedFolders.push_back(shown(current.relative) + kPortableJoiner);
      }
      continue;
    }
    listedAny = true;
    std::sort(folders.begin(), folders.end(), NameLess);
    std::sort(files.begin(), files.end(), NameLess);

    if (options.IncludeSubfolders) {
      for (const std::string& name : folders) {
        // Tested before the name check, so a "$" folder is passed over silently, while an empty
        // name goes on to be reported as skipped.
        if (!name.empty() && name[0] == '$') continue;
        if (!IsUsableDeviceName(name)) {
          skip(JoinRelative(current.relative, name), UnusableNameReason(name));
          continue;
        }
        queue.push_back({std::make_shared<PortableFolder>(
                             PortableFolder{current.folder->Session, ChildCameraPath(current.folder->CameraPath, name)}),
                         JoinRelative(current.relative, name)});
      }
    }
    for (const std::string& name : files) {
      if (name.empty() || name[0] == '$') continue;
      const std::string extension = OstrelPhotos::ExtensionOf(name);
      const FileKind kind = OstrelPhotos::KindOfExtension(extension);
      if (kind == FileKind::Unknown) {
        // A sidecar is listed only to travel with its photo; one that cannot be read is left be.
        if (!OstrelPhotos::IsSidecarExtension(extension) || !IsUsableDeviceName(name)) continue;
        const PortableFileInfo info =
            GetPortableFileInfo(PortableFile{current.folder->Session, current.folder->CameraPath, name});
        if (!info.Ok) continue;
        sidecars.push_back({MakePortableFilePath(parsed.DeviceId, JoinRelative(current.relative, name)), name,
                            info.Size, info.ModifiedTime});
        continue;
      }
      // Unwanted kinds leave before the name check and the info call, so they cost no device
      // traffic and never make the result partial.
      if ((kind == FileKind::Raw && !options.IncludeRaw) || (kind == FileKind::Jpeg && !options.IncludeJpeg) ||
          (kind == FileKind::Video && !options.IncludeVideo)) {
        continue;
      }
      if (!IsUsableDeviceName(name)) {
        skip(JoinRelative(current.relative, name), UnusableNameReason(name));
        continue;
      }
      const PortableFileInfo info = GetPortableFileInfo(PortableFile{current.folder->Session, current.folder->CameraPath, name});
      if (!info.Ok) {
        skip(JoinRelative(current.relative, name),
             "its size and date could not be read (error " + std::to_string(ErrorFromGphoto(info.GpResult)) + ")");
        continue;
      }
      OstrelPhotos::PhotoItem item;
      item.Path = MakePortableFilePath(parsed.DeviceId, JoinRelative(current.relative, name));
      item.Name = name;
      item.Extension = extension;
      item.Size = info.Size;
      item.ModifiedTime = info.ModifiedTime;
      item.Kind = kind;
      result.Items.push_back(std::move(item));
    }
  }
  // Matched only after the walk, because a sidecar can be listed before the photo it belongs to.
  result.Sidecars = OstrelPhotos::MatchSidecars(result.Items, sidecars);
  // Ok is given even when folders or files were left out; callers must look at Partial to know
  // whether the scan is complete.
  result.Status = ScanStatus::Ok;
  return result;
}

}  // namespace OstrelImport
