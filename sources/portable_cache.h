#pragma once
// Local copies of device files, for everything that needs a real file: previews, metadata,
// visual hashes and duplicate checks. Copies live in <data folder>/mtp-cache, named after the
// device file's identity (pseudo-path, size, modification time), and are kept within 512 MiB and
// 256 files (never touching a file in use or used in the last 2 minutes); a file unused for
// 7 days goes regardless. Last-use times survive restarts through the index (see
// portable_cache_index.h). A copy in use is protected by a lease held by a LocalFileLease.
//
// The window and ostrel-cli share the folder: every read-modify-write of the index and every
// trim happens under an exclusive flock on <data folder>/mtp-cache-index.lock, the index keeps
// what either process recorded, and a lease is shown to the other process as a shared flock on
// <data folder>/mtp-cache-leases/<cache file name>, which a trim must be able to take
// exclusively before it deletes that file. Locks die with their process, so a crash never
// leaves a file leased for ever.
//
// Lock order: a cache file's own mutex, then (briefly) the cache mutex and the index lock, then
// the device's lock for the device copy, then (briefly) the cache mutex and index lock again. The cache mutex is never held
// while waiting on a device.
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>

#include "sources/local_scan.h"

namespace OstrelImport {

class PortableCache;

// A readable local path for an item; for a cached device file, a lease that keeps the copy from
// being evicted while this object lives. Moved, never copied.
class LocalFileLease {
 public:
  LocalFileLease() = default;
  ~LocalFileLease();
  LocalFileLease(LocalFileLease&& other) noexcept;
  LocalFileLease& operator=(LocalFileLease&& other) noexcept;
  LocalFileLease(const LocalFileLease&) = delete;
  LocalFileLease& operator=(const LocalFileLease&) = delete;

  std::string LocalPath;
  bool Leased = false;     // a lease on a cache entry is held
  bool Available = false;  // LocalPath may be read

 private:
  friend class PortableCache;
  PortableCache* cache_ = nullptr;
};

// The cache file's name: 16 upper-case hex digits of a 64-bit FNV-1a (basis 0x14650FB0739D0383)
// over the UTF-16 code units of "<pseudo-path>|<size>|<modified time>", then the extension of
// name (or of the pseudo-path's file name), lower-cased. An extension that could leave the cache
// folder (holding "/" or NUL) is dropped.
std::string CacheFileName(const std::string& pseudoPath, uint64_t size, uint64_t modifiedTime,
                          const std::string& name);

// The metadata key of a cache file path. Paths here are case-sensitive, so the key is the path
// as it is (folding case would make the names in the index miss their files after a restart).
std::string CacheKey(const std::string& path);

struct CacheEntry {
  std::string Key;
  int32_t LeaseCount = 0;
  int64_t LastAccessSteady = 0;     // steady clock, nanoseconds since its epoch
  uint64_t LastAccessFileTime = 0;  // wall clock, 100-ns ticks since 1601
  bool Known = false;
  int LeaseFd = -1;  // while LeaseCount > 0: the shared lock that shows the lease to other processes
};

constexpr uint64_t kCacheMaxBytes = 536'870'912;  // 512 MiB
constexpr size_t kCacheMaxFiles = 256;
constexpr int64_t kCacheMinAgeSeconds = 120;
constexpr int64_t kCacheMaxAgeSeconds = 604'800;  // 7 days

// Deletes files of folder: every file unused for maxAge (when maxAge >= 1 s); beyond 512 MiB or
// 256 files the least recently used first, but never one in use or (with minAge >= 1 s) used
// within minAge. accessSteady maps keys to last use (steady clock ns). With a lease folder, a
// file whose lease lock there is held by any process is in use too (the caller holds the index
// lock), and an evicted file's lease lock goes with it. Returns the number deleted.
size_t EvictCacheFiles(const std::string& folder, const std::set<std::string>& inUseKeys,
                       const std::map<std::string, int64_t>& accessSteady, int64_t minAgeSeconds,
                       int64_t maxAgeSeconds, const std::string& leaseFolder = {});

// The cache over one data folder. The program uses the one from Instance(); tests make their own.
class PortableCache {
 public:
  explicit PortableCache(std::string dataFolder);
  ~PortableCache();
  PortableCache(const PortableCache&) = delete;
  PortableCache& operator=(const PortableCache&) = delete;

  // The process-wide cache over AppDataFolder(), created on first use.
  static PortableCache& Instance();

  // <data folder>/mtp-cache, created with its parents; throws when that fails.
  std::string CacheFolder() const;

  // A leased local copy of the device file, copied from the device on a miss (a hit is a cache
  // file of exactly Size bytes and makes no device call). Available false on any failure.
  LocalFileLease MaterializePortableFile(const std::string& pseudoPath, uint64_t size, uint64_t modifiedTime,
                                         const std::string& name);
  LocalFileLease AcquireLease(const std::string& cachePath);
  void ReleaseLease(LocalFileLease& lease);

  // Takes the cache mutex and trims (what the maintenance thread runs).
  void TrimForMaintenance();

  // Introspection for tests and diagnostics.
  int32_t LeaseCountOf(const std::string& cachePath);

 private:
  using SteadyNanos = int64_t;
  static SteadyNanos SteadyNow();

  // All below: the caller holds mutex_ and (but for TouchEntry and PruneMetadata) the index lock.
  void LoadMetadata();
  void MergeIndexFromDisk();
  void SaveMetadata();
  void TrimPortableCache();
  void RemoveStaleLeaseFiles(const std::string& cacheFolder, const std::string& leaseFolder);
  void PruneMetadata();
  void TouchEntry(const std::string& key, SteadyNanos when);
  void HoldLeaseLock(CacheEntry& entry);
  void DropLeaseLock(CacheEntry& entry);

  std::string IndexLockPath() const;

  std::shared_ptr<std::mutex> FileLock(const std::string& key);

  std::string dataFolder_;
  std::mutex mutex_;
  bool loaded_ = false;
  bool saveAllowed_ = false;
  std::unordered_map<std::string, CacheEntry> entries_;
  std::mutex fileLocksMutex_;
  std::unordered_map<std::string, std::shared_ptr<std::mutex>> fileLocks_;
};

// For a device file ("mtpfile|"), a leased cached copy (Available false when it cannot be had,
// also when copying throws); for anything else, the path itself, available and not leased.
LocalFileLease ResolveLocalPath(const OstrelPhotos::PhotoItem& item);
LocalFileLease ResolveLocalPath(const std::string& path, uint64_t size, uint64_t modifiedTime,
                                const std::string& name);

// The hourly trim on a thread of its own; the first trim runs at once. Stop wakes the thread and
// waits for it. Both are safe to call more than once.
void StartPortableCacheMaintenance();
void StopPortableCacheMaintenance();

}  // namespace OstrelImport
