/*
 * Copies files from portable devices into a cache folder limited by size, count and age, and hands
 * them out as leases that keep trims from deleting them while in use. ResolveLocalPath sends a
 * device path to MaterializePortableFile, which finds or produces the copy under a per-file mutex
 * and returns a lease; destroying the lease gives it back. Times of last use live in entries_ and
 * in an index on disk, merged with what other processes wrote. Where both are needed, mutex_ is
 * taken before the index file lock. A maintenance thread trims once at its start and then hourly.
 */
#include "sources/portable_cache.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <thread>
#include <vector>

#include "platform/app_data.h"
#include "platform/logger.h"
#include "platform/utf16.h"
#include "sources/portable_cache_index.h"
#include "sources/portable_device.h"
#include "sources/portable_path.h"

namespace OstrelImport {
namespace {

constexpr const char* kCacheFolderName = "mtp-cache";
// Beside the cache folder: the lock every process takes around the index and any trim, and one
// lock file per leased cache file, held shared by each process that has a lease on it.
constexpr const char* kIndexLockName = "mtp-cache-index.lock";
constexpr const char* kLeaseFolderName = "mtp-cache-leases";
constexpr uint64_t kFnvBasis = 0x14650FB0739D0383ull;
constexpr uint64_t kFnvPrime = 0x100000001B3ull;
constexpr size_t kFileLocksPruneAbove = 512;
constexpr size_t kFileLocksPruneTo = 256;
constexpr size_t kEntriesPruneAbove = 512;
constexpr size_t kEntriesPruneTo = 256;
constexpr int64_t kNanosPerTick = 100;
constexpr int64_t kNanosPerSecond = 1'000'000'000;
// Ages are held at a century: a damaged time far in the past must neither overflow the
// nanosecond arithmetic nor make its file look new.
constexpr uint64_t kMaxAgeTicks = 100ull * 365 * 86'400 * 10'000'000;

// Converts wall-clock ticks to steady time, so that ages can be compared without regard to later
// wall-clock changes. A time 30,000,000 ticks back (3 s) gives steadyNow - 3,000,000,000 ns; a
// time at or after wallNow counts as just now. At kMaxAgeTicks the product is about 3.15e18, which
// still fits int64_t.
int64_t SteadyFromWallTicks(uint64_t time, uint64_t wallNow, int64_t steadyNow) {
  const uint64_t age = time < wallNow ? std::min(wallNow - time, kMaxAgeTicks) : 0;
  return steadyNow - static_cast<int64_t>(age) * kNanosPerTick;
}

// Holds an exclusive flock on a file while it lives; an empty lock when the file cannot be
// opened (a folder that cannot be written has no index to protect either).
class FileLockGuard {
 public:
  explicit FileLockGuard(const std::string& path) {
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY, 0600);
    while (fd_ >= 0 && ::flock(fd_, LOCK_EX) != 0) {
      if (errno != EINTR) {
        ::close(fd_);
        fd_ = -1;
      }
    }
  }
  ~FileLockGuard() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileLockGuard(const FileLockGuard&) = delete;
  FileLockGuard& operator=(const FileLockGuard&) = delete;

 private:
  int fd_ = -1;
};

// True when no process holds a lease on the cache file: its lease lock (if any) could be taken
// exclusively. The caller holds the index lock, under which leases are taken.
bool LeasedElsewhere(const std::string& leaseFolder, const std::string& name) {
  if (leaseFolder.empty()) return false;
  const int fd = ::open(JoinPath(leaseFolder, name).c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return false;
  // The try-lock is refused while any open descriptor has the shared lock, including one of this
  // process, and the answer is then true. When it is granted, the close below drops it at once.
  const bool leased = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
  ::close(fd);
  return leased;
}

uint64_t WallTicksNow() {
  const auto since1970 = std::chrono::duration_cast<std::chrono::nanoseconds>(
      std::chrono::system_clock::now().time_since_epoch()).count();
  return static_cast<uint64_t>(since1970 / kNanosPerTick) + 116'444'736'000'000'000ull;
}

bool IsRegularFile(const std::string& path, uint64_t* size = nullptr) {
  struct stat st {};
  // lstat does not follow links, so a symbolic link in the cache folder is never taken for a
  // cached copy. On false, size keeps its old value.
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  if (size != nullptr) *size = static_cast<uint64_t>(st.st_size);
  return true;
}

struct FolderFile {
  std::string name;
  uint64_t size = 0;
  int64_t mtimeNanos = 0;
};

std::vector<FolderFile> RegularFiles(const std::string& folder) {
  std::vector<FolderFile> files;
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return files;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    struct stat st {};
    if (::fstatat(::dirfd(dir), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
    files.push_back({name, static_cast<uint64_t>(st.st_size),
                     static_cast<int64_t>(st.st_mtim.tv_sec) * kNanosPerSecond + st.st_mtim.tv_nsec});
  }
  ::closedir(dir);
  return files;
}

std::string ExtensionForCache(const std::string& pseudoPath, const std::string& name) {
  std::string extension = OstrelPhotos::ExtensionOf(name);
  if (extension.empty()) extension = OstrelPhotos::ExtensionOf(PortableFileName(pseudoPath));
  // The extension becomes part of a local file name: it must not lead anywhere else.
  if (extension.find('/') != std::string::npos || extension.find('\0') != std::string::npos) return {};
  return extension;
}

}  // namespace

// Derives the copy's name from the device path, size and time, so a file rewritten on the device
// gets a new name instead of hitting the old copy. The hash runs over UTF-16 units, each xored in
// before the multiply; another order would rename every copy. The number is padded to 16 digits,
// hence 17 bytes with the terminator: a hash of 0xAB for a ".nef" file gives
// "00000000000000AB.nef".
std::string CacheFileName(const std::string& pseudoPath, uint64_t size, uint64_t modifiedTime,
                          const std::string& name) {
  const std::string identity = pseudoPath + "|" + std::to_string(size) + "|" + std::to_string(modifiedTime);
  uint64_t hash = kFnvBasis;
  for (const char16_t unit : Utf8ToUtf16(identity)) {
    hash ^= unit;
    hash *= kFnvPrime;
  }
  char digits[17];
  std::snprintf(digits, sizeof(digits), "%016llX", static_cast<unsigned long long>(hash));
  return std::string(digits) + ExtensionForCache(pseudoPath, name);
}

// Keys must stay plain paths: SaveMetadata passes them to IsRegularFile, and HoldLeaseLock splits
// them at the last slash.
std::string CacheKey(const std::string& path) { return path; }

// --- Eviction --------------------------------------------------------------------------------

size_t EvictCacheFiles(const std::string& folder, const std::set<std::string>& inUseKeys,
                       const std::map<std::string, int64_t>& accessSteady, int64_t minAgeSeconds,
                       int64_t maxAgeSeconds, const std::string& leaseFolder) {
  struct Candidate {
    FolderFile file;
    std::string key;
    bool hasAccess = false;
    int64_t access = 0;
  };
  std::vector<Candidate> candidates;
  uint64_t total = 0;
  size_t count = 0;
  for (FolderFile& file : RegularFiles(folder)) {
    Candidate candidate;
    candidate.key = CacheKey(JoinPath(folder, file.name));
    if (auto it = accessSteady.find(candidate.key); it != accessSteady.end()) {
      candidate.hasAccess = true;
      candidate.access = it->second;
    }
    total += file.size;
    ++count;
    candidate.file = std::move(file);
    candidates.push_back(std::move(candidate));
  }
  if (maxAgeSeconds < 1 && total <= kCacheMaxBytes && count <= kCacheMaxFiles) return 0;

  // Deletion order: files without a recorded use first, then the longest unused, with the
  // modification time deciding ties and ordering the unrecorded files among themselves.
  std::sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
    if (a.hasAccess != b.hasAccess) return !a.hasAccess;
    if (a.hasAccess && a.access != b.access) return a.access < b.access;
    return a.file.mtimeNanos < b.file.mtimeNanos;
  });

  const int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(
      std::chrono::steady_clock::now().time_since_epoch()).count();
  size_t deleted = 0;
  for (const Candidate& candidate : candidates) {
    const int64_t age = now - candidate.access;
    const bool expired = maxAgeSeconds >= 1 && candidate.hasAccess && age >= maxAgeSeconds * kNanosPerSecond;
    // This is continue, not break: files without a recorded use sort first and cannot expire, so
    // expired ones may still follow even within the limits.
    if (!expired && total <= kCacheMaxBytes && count <= kCacheMaxFiles) continue;
    if (inUseKeys.count(candidate.key) != 0) continue;
    // Expiry overrides the minimum age. Otherwise a file used less than minAgeSeconds ago stays
    // even over the limits: with a minimum of 60, one used 59 s ago is kept and one used 60 s ago
    // may go.
    const bool evictable = expired || !candidate.hasAccess || minAgeSeconds < 1 ||
                           age >= minAgeSeconds * kNanosPerSecond;
    if (!evictable || LeasedElsewhere(leaseFolder, candidate.file.name)) continue;
    if (::unlink(JoinPath(folder, candidate.file.name).c_str()) != 0) continue;
    // The lock file goes only after the lease check, under the index lock that TrimPortableCache's
    // callers hold. Unlinking one in use would leave its holder with a lock on a file that other
    // processes can no longer find.
    if (!leaseFolder.empty()) ::unlink(JoinPath(leaseFolder, candidate.file.name).c_str());
    total = total >= candidate.file.size ? total - candidate.file.size : 0;
    --count;
    ++deleted;
  }
  return deleted;
}

// --- Leases ----------------------------------------------------------------------------------

LocalFileLease::~LocalFileLease() {
  // ReleaseLease locks mutex_, so a lease must not be destroyed by a thread that already holds
  // that mutex.
  if (cache_ != nullptr) cache_->ReleaseLease(*this);
}

LocalFileLease::LocalFileLease(LocalFileLease&& other) noexcept
    : LocalPath(std::move(other.LocalPath)), Leased(other.Leased), Available(other.Available), cache_(other.cache_) {
  // The source gives up cache_, so only the new object releases the lease and the count drops
  // once.
  other.Leased = false;
  other.Available = false;
  other.cache_ = nullptr;
}

LocalFileLease& LocalFileLease::operator=(LocalFileLease&& other) noexcept {
  if (this != &other) {
    if (cache_ != nullptr) cache_->ReleaseLease(*this);
    LocalPath = std::move(other.LocalPath);
    Leased = other.Leased;
    Available = other.Available;
    cache_ = other.cache_;
    other.Leased = false;
    other.Available = false;
    other.cache_ = nullptr;
  }
  return *this;
}

// --- The cache -------------------------------------------------------------------------------

PortableCache::PortableCache(std::string dataFolder) : dataFolder_(std::move(dataFolder)) {}

PortableCache::~PortableCache() {
  for (auto& [key, entry] : entries_) DropLeaseLock(entry);
}

PortableCache& PortableCache::Instance() {
  // Never destroyed: leases may still be released while the process exits.
  static PortableCache* cache = new PortableCache(AppDataFolder());
  return *cache;
}

std::string PortableCache::CacheFolder() const {
  const std::string folder = JoinPath(dataFolder_, kCacheFolderName);
  std::string partial;
  size_t pos = 0;
  while (pos != std::string::npos) {
    // Creates each parent in turn: for "/a/b/mtp-cache" the passes make "/a", "/a/b" and, once
    // find returns npos, the whole path. EEXIST is accepted at each level, even for a plain file,
    // which is why the stat below checks for a folder.
    pos = folder.find('/', pos + 1);
    partial = folder.substr(0, pos);
    if (partial.empty()) continue;
    if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) {
      throw std::runtime_error("cannot create folder " + partial);
    }
  }
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) throw std::runtime_error("not a folder: " + folder);
  return folder;
}

PortableCache::SteadyNanos PortableCache::SteadyNow() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void PortableCache::TouchEntry(const std::string& key, SteadyNanos when) {
  CacheEntry& entry = entries_[key];
  entry.Key = key;
  entry.LastAccessSteady = when;
  const SteadyNanos now = SteadyNow();
  // Turns the steady time back into wall ticks in whole seconds: a use 2.5 s ago counts as 2 s, or
  // 20,000,000 ticks, before now. A time at or after now gives 0.
  const uint64_t elapsedTicks =
      now > when ? static_cast<uint64_t>((now - when) / kNanosPerSecond) * (kNanosPerSecond / kNanosPerTick) : 0;
  const uint64_t wall = WallTicksNow();
  entry.LastAccessFileTime = wall > elapsedTicks ? wall - elapsedTicks : 0;
  entry.Known = true;
}

void PortableCache::LoadMetadata() {
  // SaveMetadata does nothing until this has been set. The index is read here once; later changes
  // by other processes come in through direct calls of MergeIndexFromDisk.
  saveAllowed_ = true;
  if (loaded_) return;
  loaded_ = true;
  MergeIndexFromDisk();
}

// Takes in what the index on disk knows: lines another process (or an earlier run) wrote, and
// later uses than the ones known here. Lines whose file is gone are dropped.
void PortableCache::MergeIndexFromDisk() {
  try {
    const std::string folder = CacheFolder();
    const auto index = ReadCacheIndex(dataFolder_);
    const uint64_t wallNow = WallTicksNow();
    const SteadyNanos steadyNow = SteadyNow();
    for (const auto& [name, time] : index) {
      const std::string path = JoinPath(folder, name);
      const std::string key = CacheKey(path);
      auto it = entries_.find(key);
      if (it != entries_.end() && it->second.Known && it->second.LastAccessFileTime >= time) continue;
      if (!IsRegularFile(path)) continue;  // its file is gone: the line is dropped
      CacheEntry& entry = entries_[key];
      entry.Key = key;
      entry.LastAccessFileTime = time;
      entry.LastAccessSteady = SteadyFromWallTicks(time, wallNow, steadyNow);
      entry.Known = true;
    }
  } catch (const std::exception& e) {
    LogCatch("PortableCache/LoadMetadata", e);
  }
}

void PortableCache::SaveMetadata() {
  if (!saveAllowed_) return;
  try {
    // The index is shared with other processes: what they recorded stays in it.
    MergeIndexFromDisk();
    const std::string folder = CacheFolder();
    const std::string prefix = CacheKey(folder) + "/";
    std::vector<CacheIndexEntry> list;
    for (const auto& [key, entry] : entries_) {
      // The slash in prefix limits the list to files of this folder; a sibling such as
      // "mtp-cache2" would pass without it. Leased paths outside the cache are left out too.
      if (!entry.Known || entry.LastAccessFileTime == 0 || !key.starts_with(prefix)) continue;
      if (!IsRegularFile(key)) continue;
      list.emplace_back(key.substr(key.find_last_of('/') + 1), entry.LastAccessFileTime);
    }
    WriteCacheIndex(dataFolder_, list);
  } catch (const std::exception& e) {
    LogCatch("PortableCache/SaveMetadata", e);
  }
}

// Drops idle records only, those without a known time first and then the longest unused; leased
// ones carry the count and the lock descriptor. With 600 entries of which 500 are idle, 344 go and
// 256 stay; with 200 idle, all of those go and 400 stay.
void PortableCache::PruneMetadata() {
  if (entries_.size() <= kEntriesPruneAbove) return;
  std::vector<const CacheEntry*> idle;
  for (const auto& [key, entry] : entries_) {
    if (entry.LeaseCount == 0) idle.push_back(&entry);
  }
  std::sort(idle.begin(), idle.end(), [](const CacheEntry* a, const CacheEntry* b) {
    if (a->Known != b->Known) return !a->Known;
    return a->LastAccessSteady < b->LastAccessSteady;
  });
  // Keys are copied because idle points into entries_, and an erase would destroy the very string
  // passed to it.
  std::vector<std::string> doomed;
  for (const CacheEntry* entry : idle) {
    if (entries_.size() - doomed.size() <= kEntriesPruneTo) break;
    doomed.push_back(entry->Key);
  }
  for (const auto& key : doomed) entries_.erase(key);
}

// Callers hold mutex_ and the index lock. The order matters: uses by other processes are merged
// before ages are judged, eviction runs before stale lock files are looked for, and saving comes
// last so that lines of evicted files are left out.
void PortableCache::TrimPortableCache() {
  LoadMetadata();
  MergeIndexFromDisk();  // uses by other processes count too
  const std::string folder = CacheFolder();
  const SteadyNanos now = SteadyNow();
  for (const FolderFile& file : RegularFiles(folder)) {
    const std::string key = CacheKey(JoinPath(folder, file.name));
    auto it = entries_.find(key);
    if (it == entries_.end() || !it->second.Known) TouchEntry(key, now);  // found without a record: just used
  }
  std::set<std::string> inUse;
  std::map<std::string, int64_t> access;
  for (const auto& [key, entry] : entries_) {
    if (entry.LeaseCount > 0) inUse.insert(key);
    if (entry.Known) access[key] = entry.LastAccessSteady;
  }
  const std::string leaseFolder = JoinPath(dataFolder_, kLeaseFolderName);
  EvictCacheFiles(folder, inUse, access, kCacheMinAgeSeconds, kCacheMaxAgeSeconds, leaseFolder);
  RemoveStaleLeaseFiles(folder, leaseFolder);
  PruneMetadata();
  SaveMetadata();
}

// Lease lock files whose cache file is gone and that nobody holds.
void PortableCache::RemoveStaleLeaseFiles(const std::string& cacheFolder, const std::string& leaseFolder) {
  for (const FolderFile& file : RegularFiles(leaseFolder)) {
    if (IsRegularFile(JoinPath(cacheFolder, file.name))) continue;
    // A copy still being produced has a lock file but perhaps no cache file yet; its holder's
    // shared lock keeps the lock file here.
    if (!LeasedElsewhere(leaseFolder, file.name)) ::unlink(JoinPath(leaseFolder, file.name).c_str());
  }
}

std::string PortableCache::IndexLockPath() const {
  try {
    CacheFolder();  // creates the data folder the lock lives in
  } catch (const std::exception&) {
    // No folder, no index to protect: the lock is simply not taken.
  }
  return JoinPath(dataFolder_, kIndexLockName);
}

// A lease this process holds on a file of the cache folder is shown to other processes as a
// shared lock on the file's lease lock; the caller holds both locks.
void PortableCache::HoldLeaseLock(CacheEntry& entry) {
  // One descriptor serves all of this process's leases on the file: the first lease opens it and
  // the last release closes it.
  if (entry.LeaseFd >= 0) return;
  std::string folder;
  try {
    folder = CacheFolder();
  } catch (const std::exception&) {
    return;  // the lease still protects the file within this process
  }
  const size_t slash = entry.Key.find_last_of('/');
  if (slash == std::string::npos || entry.Key.substr(0, slash) != folder) return;
  const std::string leaseFolder = JoinPath(dataFolder_, kLeaseFolderName);
  if (::mkdir(leaseFolder.c_str(), 0700) != 0 && errno != EEXIST) return;
  const int fd = ::open(JoinPath(leaseFolder, entry.Key.substr(slash + 1)).c_str(),
                        O_RDONLY | O_CREAT | O_CLOEXEC | O_NOCTTY, 0600);
  if (fd < 0) return;
  // Does not wait: when the shared lock is refused, the lease goes on without one and guards the
  // file within this process only.
  if (::flock(fd, LOCK_SH | LOCK_NB) != 0) {
    ::close(fd);
    return;
  }
  entry.LeaseFd = fd;
}

void PortableCache::DropLeaseLock(CacheEntry& entry) {
  if (entry.LeaseFd < 0) return;
  ::close(entry.LeaseFd);
  entry.LeaseFd = -1;
}

void PortableCache::TrimForMaintenance() {
  // The mutex keeps this process's threads apart, the index lock other processes. Taking them in
  // the same order everywhere keeps two threads from waiting on each other.
  std::lock_guard<std::mutex> guard(mutex_);
  const FileLockGuard index(IndexLockPath());
  TrimPortableCache();
}

LocalFileLease PortableCache::AcquireLease(const std::string& cachePath) {
  std::lock_guard<std::mutex> guard(mutex_);
  const FileLockGuard index(IndexLockPath());
  LoadMetadata();
  PruneMetadata();
  const std::string key = CacheKey(cachePath);
  CacheEntry& entry = entries_[key];
  entry.Key = key;
  ++entry.LeaseCount;
  // Taken while the index lock is held, so the lease cannot fall between another process's lease
  // check and its unlink.
  HoldLeaseLock(entry);
  TouchEntry(key, SteadyNow());
  SaveMetadata();
  LocalFileLease lease;
  lease.LocalPath = cachePath;
  lease.Leased = true;
  lease.cache_ = this;
  return lease;
}

void PortableCache::ReleaseLease(LocalFileLease& lease) {
  if (lease.Leased && !lease.LocalPath.empty()) {
    try {
      std::lock_guard<std::mutex> guard(mutex_);
      const FileLockGuard index(IndexLockPath());
      auto it = entries_.find(CacheKey(lease.LocalPath));
      if (it != entries_.end()) {
        if (it->second.LeaseCount > 0) --it->second.LeaseCount;
        if (it->second.LeaseCount == 0) DropLeaseLock(it->second);
        // A release counts as a use, so the minimum age runs from the end of the use, not its
        // start.
        TouchEntry(it->first, SteadyNow());
        PruneMetadata();
        SaveMetadata();
      }
    } catch (...) {
      // Releasing never fails the caller; the entry ages out like any other.
    }
  }
  lease.Leased = false;
  lease.cache_ = nullptr;
}

std::shared_ptr<std::mutex> PortableCache::FileLock(const std::string& key) {
  std::lock_guard<std::mutex> guard(fileLocksMutex_);
  auto& slot = fileLocks_[key];
  if (!slot) slot = std::make_shared<std::mutex>();
  // This copy raises the use count to at least 2, so the pruning below cannot erase the slot being
  // returned.
  auto lock = slot;
  if (fileLocks_.size() > kFileLocksPruneAbove) {
    for (auto it = fileLocks_.begin(); it != fileLocks_.end() && fileLocks_.size() > kFileLocksPruneTo;) {
      // A count of 1 means only the map has it, and copies are handed out under fileLocksMutex_,
      // so nobody can be about to lock it. Erasing one in use would give the next caller a
      // different mutex and let two threads write the same file.
      if (it->second.use_count() == 1) it = fileLocks_.erase(it);
      else ++it;
    }
  }
  return lock;
}

LocalFileLease PortableCache::MaterializePortableFile(const std::string& pseudoPath, uint64_t size,
                                                      uint64_t modifiedTime, const std::string& name) {
  LocalFileLease unavailable;
  std::string deviceId;
  std::string relativePath;
  if (!ParsePortableFilePath(pseudoPath, deviceId, relativePath)) return unavailable;

  const std::string cachePath = JoinPath(CacheFolder(), CacheFileName(pseudoPath, size, modifiedTime, name));
  {
    // Scoped so that both locks are free again before AcquireLease, which takes them itself;
    // std::mutex is not recursive.
    std::lock_guard<std::mutex> guard(mutex_);
    const FileLockGuard index(IndexLockPath());
    LoadMetadata();
  }
  const auto fileMutex = FileLock(CacheKey(cachePath));
  // Threads asking for the same file queue here, and once the first has produced it the others
  // pass the size check below instead of copying again. mutex_ is not held during the copy, so
  // other files are not blocked.
  std::lock_guard<std::mutex> fileGuard(*fileMutex);

  uint64_t cachedSize = 0;
  if (IsRegularFile(cachePath, &cachedSize) && cachedSize == size) {
    LocalFileLease hit = AcquireLease(cachePath);
    hit.Available = true;
    return hit;
  }

  // The lease keeps the trim below (and any other) from removing the file being produced.
  LocalFileLease lease = AcquireLease(cachePath);
  {
    std::lock_guard<std::mutex> guard(mutex_);
    const FileLockGuard index(IndexLockPath());
    TrimPortableCache();
  }

  try {
    // A cache file of the wrong size (a truncated copy) is replaced.
    ::unlink(cachePath.c_str());
    const PortableCopyResult copy = CopyPortableFileToPath(pseudoPath, cachePath, nullptr, false, {});
    // An existing target is not a failure here, since the size check at the end decides whether it
    // is usable. Returning unavailable destroys the local lease, which releases it.
    if (!copy.Succeeded && !copy.TargetExists) return unavailable;
  } catch (const std::exception& e) {
    LogCatch("MaterializePortableFile/CopyAsync", e);
    FolderCacheForgetDevice(deviceId);
    return unavailable;
  }

  {
    std::lock_guard<std::mutex> guard(mutex_);
    const FileLockGuard index(IndexLockPath());
    TouchEntry(CacheKey(cachePath), SteadyNow());
    TrimPortableCache();
  }
  // With any other size Available is not set, yet the lease is still returned, so callers must
  // check it.
  if (IsRegularFile(cachePath, &cachedSize) && cachedSize == size) lease.Available = true;
  return lease;
}

int32_t PortableCache::LeaseCountOf(const std::string& cachePath) {
  std::lock_guard<std::mutex> guard(mutex_);
  auto it = entries_.find(CacheKey(cachePath));
  return it == entries_.end() ? 0 : it->second.LeaseCount;
}

// --- Callers' entry points -------------------------------------------------------------------

LocalFileLease ResolveLocalPath(const std::string& path, uint64_t size, uint64_t modifiedTime,
                                const std::string& name) {
  if (IsPortableFilePath(path)) {
    try {
      return PortableCache::Instance().MaterializePortableFile(path, size, modifiedTime, name);
    } catch (const std::exception& e) {
      LogCatch("ResolveLocalPath", e);
      return {};
    }
  }
  // A local path is passed through without checking that the file exists. No cache is set, so
  // there is nothing to release.
  LocalFileLease lease;
  lease.LocalPath = path;
  lease.Available = true;
  return lease;
}

LocalFileLease ResolveLocalPath(const OstrelPhotos::PhotoItem& item) {
  return ResolveLocalPath(item.Path, item.Size, item.ModifiedTime, item.Name);
}

// --- Maintenance thread ----------------------------------------------------------------------
namespace {

// State shared by start, stop and the worker. The stop has to run before static destruction,
// because destroying a std::thread that is still joinable ends the program.
struct Maintenance {
  std::mutex mutex;  // guards the thread and the stop flag; never the cache itself
  std::condition_variable wake;
  bool stopRequested = false;
  std::thread thread;
};

Maintenance& MaintenanceState() {
  static Maintenance state;
  return state;
}

// Catches everything, as an exception leaving the worker's function would end the program.
void TrimPortableCacheForMaintenance() {
  try {
    PortableCache::Instance().TrimForMaintenance();
  } catch (const std::exception& e) {
    LogCatch("TrimPortableCacheForMaintenance", e);
  } catch (...) {
    LogCatchUnknown("TrimPortableCacheForMaintenance");
  }
}

}  // namespace

void StartPortableCacheMaintenance() {
  try {
    Maintenance& state = MaintenanceState();
    std::lock_guard<std::mutex> guard(state.mutex);
    if (state.thread.joinable()) return;
    state.stopRequested = false;
    state.thread = std::thread([&state] {
      std::unique_lock<std::mutex> lock(state.mutex);
      while (!state.stopRequested) {
        lock.unlock();
        TrimPortableCacheForMaintenance();
        lock.lock();
        // The predicate is tested before sleeping, so a stop requested during the unlocked trim is
        // not missed, and a spurious wakeup does not cause an extra trim.
        state.wake.wait_for(lock, std::chrono::hours(1), [&state] { return state.stopRequested; });
      }
    });
  } catch (const std::exception& e) {
    LogCatch("StartPortableCacheMaintenance", e);
  }
}

void StopPortableCacheMaintenance() {
  try {
    Maintenance& state = MaintenanceState();
    std::thread thread;
    {
      std::lock_guard<std::mutex> guard(state.mutex);
      state.stopRequested = true;
      // The thread is moved out and joined after the mutex is free: the worker needs that mutex to
      // see the flag, so joining under it would hang. The join also waits for a trim already
      // running to end.
      thread = std::move(state.thread);
    }
    state.wake.notify_all();
    if (thread.joinable()) thread.join();
  } catch (const std::exception& e) {
    LogCatch("StopPortableCacheMaintenance", e);
  }
}

}  // namespace OstrelImport
