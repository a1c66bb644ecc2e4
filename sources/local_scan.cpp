#include "sources/local_scan.h"
#include "sources/sidecars.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <deque>
#include <stdexcept>
#include <unordered_set>

#include "platform/errors.h"
#include "platform/hashing.h"

namespace OstrelPhotos {

namespace {

using OstrelImport::MapErrno;

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// A folder's identity; two paths naming one folder (bind mounts, odd links) share it.
struct FolderKey {
  dev_t dev;
  ino_t ino;
  bool operator==(const FolderKey&) const = default;
};

struct FolderKeyHash {
  size_t operator()(const FolderKey& k) const noexcept {
    return std::hash<uint64_t>()(static_cast<uint64_t>(k.ino) * 0x9E3779B97F4A7C15ull ^
                                 static_cast<uint64_t>(k.dev));
  }
};

// Set once the kernel (or a sandbox) turns openat2 down, so later folders skip the attempt.
std::atomic<bool> g_openat2Unavailable{false};

// Opens a folder below the root without following a symbolic link in any component, so a link
// swapped in after the parent was listed still cannot lead the scan out of the tree.
int OpenFolderBeneath(int rootFd, const std::string& relative) {
  constexpr int kFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW;
  if (!g_openat2Unavailable.load(std::memory_order_relaxed)) {
    open_how how{};
    how.flags = static_cast<uint64_t>(kFlags);
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    int fd;
    do {
      fd = static_cast<int>(::syscall(SYS_openat2, rootFd, relative.c_str(), &how, sizeof(how)));
    } while (fd < 0 && (errno == EINTR || errno == EAGAIN));
    if (fd >= 0) return fd;
    if (errno == ENOSYS || errno == EPERM) {
      g_openat2Unavailable.store(true, std::memory_order_relaxed);
    } else if (errno == ELOOP || errno == EXDEV) {
      // A symbolic link on the way: the folder is not part of the tree as it now stands.
      errno = ENOENT;
      return -1;
    } else {
      return -1;
    }
  }
  int fd;
  do {
    fd = ::openat(rootFd, relative.c_str(), kFlags);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0 && errno == ELOOP) errno = ENOENT;
  return fd;
}

// Maps a large, about to be filled buffer in one call instead of one page fault per page, which
// on virtual machines costs more than filling it. Purely an optimisation: failure is harmless.
void PrefaultForWrite(void* data, size_t bytes) {
#ifdef MADV_POPULATE_WRITE
  const auto page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
  const auto begin = (reinterpret_cast<uintptr_t>(data) + page - 1) & ~(page - 1);
  const auto end = (reinterpret_cast<uintptr_t>(data) + bytes) & ~(page - 1);
  if (bytes >= 64 * page && end > begin) {
    ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
  }
#else
  (void)data;
  (void)bytes;
#endif
}

class Scanner {
 public:
  Scanner(const std::string& root, const ScanOptions& options) : options_(options) {
    rootPrefix_ = root;
    if (rootPrefix_.back() != '/') rootPrefix_ += '/';
  }

  ScanResult Run(int rootFd) {
    std::deque<std::string> queue;  // paths relative to the root, no trailing "/"; "" is the root
    queue.emplace_back();
    bool isRoot = true;
    while (!queue.empty()) {
      if (options_.Cancel != nullptr && options_.Cancel->load()) {
        result_.Partial = true;  // cancelled: what was found so far, marked incomplete
        break;
      }
      std::string relative = std::move(queue.front());
      queue.pop_front();
      if (isRoot) {
        // The listing owns its descriptor; the root's stays as the anchor for the others.
        const int fd = ::fcntl(rootFd, F_DUPFD_CLOEXEC, 0);
        if (fd < 0) {
          FailFolder(relative, true, MapErrno(errno));
          return std::move(result_);
        }
        ListFolder(fd, relative, true);
        isRoot = false;
        if (result_.Status != ScanStatus::Ok) return std::move(result_);
      } else {
        const int fd = OpenFolderBeneath(rootFd, relative);
        if (fd < 0) {
          RecordFailure(FolderText(relative), MapErrno(errno));
          continue;
        }
        ListFolder(fd, relative, false);
      }
      for (auto& sub : pendingFolders_) queue.push_back(std::move(sub));
      pendingFolders_.clear();
    }
    BuildItems();
    std::sort(sidecars_.begin(), sidecars_.end(), [](const SidecarFile& x, const SidecarFile& y) {
      return CompareNamesIgnoringCase(x.Name, y.Name) < 0;
    });
    result_.Sidecars = MatchSidecars(result_.Items, sidecars_);
    return std::move(result_);
  }

 private:
  std::string FolderText(const std::string& relative) const {
    return relative.empty() ? rootPrefix_ : rootPrefix_ + relative + '/';
  }

  void RecordFailure(const std::string& folder, uint32_t code) {
    result_.Partial = true;
    if (code != 0) result_.ErrorCode = code;
    if (result_.FailedFolders.size() < kMaxFailedFolders) {
      result_.FailedFolders.push_back(folder);
    }
  }

  bool Wanted(FileKind kind) const {
    switch (kind) {
      case FileKind::Raw: return options_.IncludeRaw;
      case FileKind::Jpeg: return options_.IncludeJpeg;
      case FileKind::Video: return options_.IncludeVideo;
      default: return false;
    }
  }

  // Takes ownership of fd. For the root, a folder that cannot be listed ends the scan.
  void ListFolder(int fd, const std::string& relative, bool isRoot) {
    struct stat folderStat {};
    if (::fstat(fd, &folderStat) != 0) {
      const uint32_t code = MapErrno(errno);
      ::close(fd);
      FailFolder(relative, isRoot, code);
      return;
    }
    if (!visited_.insert(FolderKey{folderStat.st_dev, folderStat.st_ino}).second) {
      ::close(fd);
      return;
    }
    DIR* dir = ::fdopendir(fd);
    if (dir == nullptr) {
      const uint32_t code = MapErrno(errno);
      ::close(fd);
      FailFolder(relative, isRoot, code);
      return;
    }
    const std::string folder = FolderText(relative);
    uint32_t folderIndex = kNoFolder;  // entered in folders_ with its first item
    bool failed = false;
    const auto entryFailed = [&](int err) {
      if (!failed) RecordFailure(folder, MapErrno(err));
      failed = true;
    };
    for (;;) {
      errno = 0;
      const dirent* entry = ::readdir(dir);
      if (entry == nullptr) {
        if (errno != 0) entryFailed(errno);
        break;
      }
      const char* name = entry->d_name;
      if (name[0] == '$') continue;  // recycle bins and system folders on cards
      if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;

      unsigned char type = entry->d_type;
      if (type == DT_DIR) {
        if (options_.IncludeSubfolders) QueueSubfolder(relative, name);
        continue;
      }
      if (type != DT_REG && type != DT_UNKNOWN) continue;  // links, devices, pipes, sockets

      const std::string_view nameView(name);
      const std::string extension = ExtensionOf(nameView);
      const FileKind kind = KindOfExtension(extension);
      const bool wanted = Wanted(kind);
      const bool sidecar = kind == FileKind::Unknown && IsSidecarExtension(extension);
      if (!wanted && !sidecar && (type == DT_REG || !options_.IncludeSubfolders)) continue;

      // The listing gives no size or time here, so each wanted file costs one stat.
      struct stat st {};
      if (::fstatat(::dirfd(dir), name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno != ENOENT) entryFailed(errno);  // a file gone since the listing is just gone
        continue;
      }
      if (S_ISDIR(st.st_mode)) {
        if (options_.IncludeSubfolders) QueueSubfolder(relative, name);
        continue;
      }
      if (!S_ISREG(st.st_mode) || (!wanted && !sidecar)) continue;
      if (sidecar) {
        sidecars_.push_back({folder + std::string(nameView), std::string(nameView), static_cast<uint64_t>(st.st_size),
                             OstrelImport::FileTicksFromTimespec(st.st_mtim)});
        continue;
      }

      if (folderIndex == kNoFolder) {
        folderIndex = static_cast<uint32_t>(folders_.size());
        folders_.push_back(folder);
      }
      if (names_.size() > UINT32_MAX - NAME_MAX) throw std::length_error("scan: too many names");
      found_.push_back(Found{static_cast<uint64_t>(st.st_size),
                             OstrelImport::FileTicksFromTimespec(st.st_mtim), folderIndex,
                             static_cast<uint32_t>(names_.size()),
                             static_cast<uint16_t>(nameView.size()), kind});
      names_.append(nameView);
    }
    ::closedir(dir);
  }

  void FailFolder(const std::string& relative, bool isRoot, uint32_t code) {
    if (isRoot) {
      result_ = ScanResult{};
      result_.Status = ScanStatusFromError(code);
      result_.ErrorCode = code;
      return;
    }
    RecordFailure(FolderText(relative), code);
  }

  void QueueSubfolder(const std::string& relative, const char* name) {
    if (relative.empty()) {
      pendingFolders_.emplace_back(name);
    } else {
      pendingFolders_.push_back(relative + '/' + name);
    }
  }

  // Builds Items once, in name order and at their final size: large cards give tens of thousands
  // of items, and growing and sorting the full records would cost far more than the listing.
  void BuildItems() {
    std::sort(found_.begin(), found_.end(), [this](const Found& a, const Found& b) {
      return CompareNamesIgnoringCase(NameOf(a), NameOf(b)) < 0;
    });
    auto& items = result_.Items;
    items.reserve(found_.size());
    PrefaultForWrite(items.data(), items.capacity() * sizeof(PhotoItem));
    for (const Found& f : found_) {
      const std::string_view name = NameOf(f);
      const std::string& folder = folders_[f.folder];
      PhotoItem& item = items.emplace_back();
      item.Path.reserve(folder.size() + name.size());
      item.Path.append(folder).append(name);
      item.Name.assign(name);
      item.Extension = ExtensionOf(name);
      item.Size = f.size;
      item.ModifiedTime = f.modifiedTime;
      item.Kind = f.kind;
    }
  }

  // One found file, its name held in names_ and its folder in folders_. Kept small: a card's
  // worth of these is built up before anything else is allocated.
  struct Found {
    uint64_t size;
    uint64_t modifiedTime;
    uint32_t folder;
    uint32_t nameOffset;
    uint16_t nameSize;  // names are at most 255 bytes (NAME_MAX)
    FileKind kind;
  };
  static constexpr uint32_t kNoFolder = UINT32_MAX;

  std::string_view NameOf(const Found& f) const {
    return std::string_view(names_).substr(f.nameOffset, f.nameSize);
  }

  ScanOptions options_;
  std::string rootPrefix_;
  std::vector<SidecarFile> sidecars_;  // candidates; matched to the items once all are listed
  std::vector<Found> found_;
  std::vector<std::string> folders_;  // with trailing "/"
  std::string names_;
  ScanResult result_;
  std::unordered_set<FolderKey, FolderKeyHash> visited_;
  std::vector<std::string> pendingFolders_;
};

}  // namespace

std::string ExtensionOf(std::string_view name) {
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return {};
  std::string extension(name.substr(dot));
  for (char& c : extension) c = LowerAscii(c);
  return extension;
}

namespace {

struct KindOfExt {
  std::string_view extension;
  FileKind kind;
};

// Every camera's raw format, the still formats phones and cameras write, and camcorder, phone
// and action-camera video containers.
constexpr KindOfExt kImportable[] = {
    {".nef", FileKind::Raw},   {".nrw", FileKind::Raw},   {".cr2", FileKind::Raw},    {".cr3", FileKind::Raw},
    {".crw", FileKind::Raw},   {".arw", FileKind::Raw},   {".sr2", FileKind::Raw},    {".srf", FileKind::Raw},
    {".raf", FileKind::Raw},   {".orf", FileKind::Raw},   {".rw2", FileKind::Raw},    {".pef", FileKind::Raw},
    {".dng", FileKind::Raw},   {".srw", FileKind::Raw},   {".3fr", FileKind::Raw},    {".iiq", FileKind::Raw},
    {".erf", FileKind::Raw},   {".mrw", FileKind::Raw},   {".mos", FileKind::Raw},    {".x3f", FileKind::Raw},
    {".jpg", FileKind::Jpeg},  {".jpeg", FileKind::Jpeg}, {".jpe", FileKind::Jpeg},   {".heif", FileKind::Jpeg},
    {".heic", FileKind::Jpeg}, {".hif", FileKind::Jpeg},  {".avif", FileKind::Jpeg},  {".mp4", FileKind::Video},
    {".mov", FileKind::Video}, {".m4v", FileKind::Video}, {".mts", FileKind::Video},  {".m2ts", FileKind::Video},
    {".m2t", FileKind::Video}, {".3gp", FileKind::Video}, {".avi", FileKind::Video},  {".mpg", FileKind::Video},
    {".mod", FileKind::Video}, {".tod", FileKind::Video},
};

}  // namespace

FileKind KindOfExtension(std::string_view e) {
  for (const KindOfExt& k : kImportable) {
    if (k.extension == e) return k.kind;
  }
  return FileKind::Unknown;
}

bool IsHeifExtension(std::string_view e) { return e == ".heif" || e == ".heic" || e == ".hif" || e == ".avif"; }

ScanStatus ScanStatusFromError(uint32_t code) {
  switch (code) {
    case OstrelImport::kErrorAccessDenied:
    case OstrelImport::kErrorSharingViolation: return ScanStatus::AccessDenied;
    case OstrelImport::kErrorNotFound:
    case OstrelImport::kErrorPathNotFound: return ScanStatus::NotFound;
    default: return ScanStatus::Failed;
  }
}

ScanResult ScanLocalFolder(const std::string& root, const ScanOptions& options) {
  ScanResult result;
  if (root.empty()) {
    result.Status = ScanStatus::EmptyPath;
    return result;
  }
  // The root itself may be reached through a link (a card's mount alias); only what lies
  // below it is held to "never follow".
  struct stat st {};
  if (::stat(root.c_str(), &st) != 0) {
    result.ErrorCode = MapErrno(errno);
    result.Status = ScanStatusFromError(result.ErrorCode);
    return result;
  }
  if (!S_ISDIR(st.st_mode)) {
    result.Status = ScanStatus::NotADirectory;
    return result;
  }
  int rootFd;
  do {
    rootFd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } while (rootFd < 0 && errno == EINTR);
  if (rootFd < 0) {
    result.ErrorCode = MapErrno(errno);
    result.Status = ScanStatusFromError(result.ErrorCode);
    return result;
  }
  // Subfolders are opened relative to this descriptor, so it stays open for the whole scan.
  struct RootGuard {
    int fd;
    ~RootGuard() { ::close(fd); }
  } guard{rootFd};
  return Scanner(root, options).Run(rootFd);
}

int CompareNamesIgnoringCase(std::string_view a, std::string_view b) {
  const size_t n = std::min(a.size(), b.size());
  size_t i = 0;
  // Names on a card share long prefixes ("DSC_0"), so equal stretches are skipped a word at a
  // time; bytes that are equal are equal after folding too.
  for (; i + 8 <= n; i += 8) {
    uint64_t wa;
    uint64_t wb;
    std::memcpy(&wa, a.data() + i, 8);
    std::memcpy(&wb, b.data() + i, 8);
    if (wa != wb) break;
  }
  for (; i < n; ++i) {
    const auto ca = static_cast<unsigned char>(LowerAscii(a[i]));
    const auto cb = static_cast<unsigned char>(LowerAscii(b[i]));
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

bool ComparePhotoItems(const PhotoItem& a, const PhotoItem& b, bool oldestFirst) {
  if (a.ModifiedTime == b.ModifiedTime) return CompareNamesIgnoringCase(a.Name, b.Name) < 0;
  return oldestFirst ? a.ModifiedTime < b.ModifiedTime : a.ModifiedTime > b.ModifiedTime;
}

std::string KindBadge(const PhotoItem& item) {
  switch (item.Kind) {
    case FileKind::Raw:
      if (item.Extension == ".nef") return "NEF";
      if (item.Extension == ".nrw") return "NRW";
      return "RAW";
    case FileKind::Jpeg:
      if (item.Extension == ".avif") return "AVIF";
      if (IsHeifExtension(item.Extension)) return "HEIF";
      return "JPEG";
    case FileKind::Video: return "VIDEO";
    default: return "\xE2\x80\x94";  // em dash
  }
}

const char* FileKindName(FileKind kind) {
  switch (kind) {
    case FileKind::Raw: return "Raw";
    case FileKind::Jpeg: return "Jpeg";
    case FileKind::Video: return "Video";
    default: return "Unknown";
  }
}

const char* ScanStatusName(ScanStatus status) {
  switch (status) {
    case ScanStatus::Ok: return "Ok";
    case ScanStatus::EmptyPath: return "EmptyPath";
    case ScanStatus::NotFound: return "NotFound";
    case ScanStatus::NotADirectory: return "NotADirectory";
    case ScanStatus::AccessDenied: return "AccessDenied";
    default: return "Failed";
  }
}

}  // namespace OstrelPhotos
