#include "sources/portable_cache.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <set>
#include <thread>
#include <stdexcept>

#include "sources/portable_cache_index.h"
#include "sources/portable_device.h"
#include "tests/support/test_support.h"

namespace OstrelImport {
namespace {

using OstrelTest::MakeDirs;
using OstrelTest::PathExists;
using OstrelTest::ReadFile;
using OstrelTest::TempDir;
using OstrelTest::WriteFile;

constexpr int64_t kSecond = 1'000'000'000;

int64_t SteadyNowNanos() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

uint64_t WallTicksAgo(int64_t seconds) {
  const auto now = std::chrono::duration_cast<std::chrono::seconds>(
      std::chrono::system_clock::now().time_since_epoch()).count();
  return static_cast<uint64_t>(now - seconds + 11644473600LL) * 10000000ULL;
}

size_t CountFiles(const std::string& folder) {
  size_t n = 0;
  if (DIR* dir = opendir(folder.c_str())) {
    while (const dirent* e = readdir(dir)) n += e->d_name[0] != '.';
    closedir(dir);
  }
  return n;
}

// A file of the given size that takes no disk space.
void MakeSparse(const std::string& path, off_t size) {
  WriteFile(path, "");
  ASSERT_EQ(truncate(path.c_str(), size), 0);
}

std::string NameOf(int i) {
  char name[32];
  std::snprintf(name, sizeof(name), "%016X.jpg", i);
  return name;
}

TEST(CacheFileNameTest, HashesUtf16UnitsWithItsOwnBasis) {
  // Reference values from an independent FNV-1a over UTF-16 code units.
  EXPECT_EQ(CacheFileName("mtpfile|Directory Browse%0040disk%003A%002Ftmp%002Fcard|DCIM\\100NIKON\\DSC_0001.NEF",
                          25000000, 133540000000000000ULL, "DSC_0001.NEF"),
            "DBF7E54806CD5A80.nef");
  EXPECT_EQ(CacheFileName("mtpfile|id|caf\xC3\xA9\xF0\x9F\x93\xB7.jpg", 5, 7, "x.JPG"), "8ACB051E82B85181.jpg");
  // No extension on the name: the pseudo-path's file name gives it; neither has one: digits alone.
  EXPECT_EQ(CacheFileName("mtpfile|id|README", 0, 0, "README"), "450EC7A59BF3F155");
  EXPECT_EQ(CacheFileName("mtpfile|id|DCIM\\A.MOV", 0, 0, "noext"), CacheFileName("mtpfile|id|DCIM\\A.MOV", 0, 0, "") );
  EXPECT_EQ(CacheFileName("mtpfile|id|DCIM\\A.MOV", 0, 0, "").substr(16), ".mov");
  // Another size or time is another copy.
  EXPECT_NE(CacheFileName("mtpfile|id|a.jpg", 1, 2, "a.jpg"), CacheFileName("mtpfile|id|a.jpg", 1, 3, "a.jpg"));
  EXPECT_NE(CacheFileName("mtpfile|id|a.jpg", 1, 2, "a.jpg"), CacheFileName("mtpfile|id|a.jpg", 4, 2, "a.jpg"));
  // An extension that would lead out of the cache folder is dropped.
  EXPECT_EQ(CacheFileName("mtpfile|id|x", 1, 2, "a./../../etc/cron.d/x").size(), 16u);
}

TEST(CacheIndexTest, ReadSkipsMalformedLines) {
  TempDir data;
  const std::string longName(256, 'a');
  std::string text;
  text += "GOOD0001.jpg\t133540000000000000\r\n";
  text += "with space.jpg\t1\r\n";
  text += "empty-time.jpg\t\r\n";
  text += "letters.jpg\t12x4\r\n";
  text += "zero.jpg\t0\r\n";
  text += "no-tab.jpg 5\r\n";
  text += longName + "\t5\r\n";
  text += std::string(255, 'b') + "\t" + std::string(70, '1').substr(0, 19) + "\r\n";  // 275 chars: fine
  text += "x.jpg\t" + std::string(320, '1') + "\r\n";  // longer than 320
  text += "slash/x.jpg\t5\r\n";
  text += "\r\n";
  text += "unix_line.nef\t42\n";
  text += "last.mov\t7";  // no line end at the very end
  WriteFile(data.path() + "/mtp-cache-index.tsv", text);
  const auto entries = ReadCacheIndex(data.path());
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[0], (CacheIndexEntry{"GOOD0001.jpg", 133540000000000000ULL}));
  EXPECT_EQ(entries[1].first, std::string(255, 'b'));
  EXPECT_EQ(entries[2], (CacheIndexEntry{"unix_line.nef", 42}));
  EXPECT_EQ(entries[3], (CacheIndexEntry{"last.mov", 7}));

  EXPECT_TRUE(ReadCacheIndex(data.path() + "/missing").empty());

  WriteFile(data.path() + "/mtp-cache-index.tsv", "a.jpg\t18446744073709551615\r\nb.jpg\t18446744073709551616\r\n");
  EXPECT_THROW(ReadCacheIndex(data.path()), std::out_of_range);

  std::string many;
  for (int i = 0; i < 5000; ++i) many += NameOf(i) + "\t9\r\n";
  WriteFile(data.path() + "/mtp-cache-index.tsv", many);
  EXPECT_EQ(ReadCacheIndex(data.path()).size(), 4096u);
}

TEST(CacheIndexTest, WriteReplacesWholeAndACrashBeforeTheMoveKeepsTheOldIndex) {
  TempDir data;
  ASSERT_TRUE(WriteCacheIndex(data.path(), {{"A.jpg", 5}, {"bad name", 6}, {"B.nef", 0}, {"C.mov", 7}}));
  EXPECT_EQ(ReadFile(data.path() + "/mtp-cache-index.tsv"), "A.jpg\t5\r\nC.mov\t7\r\n");
  EXPECT_FALSE(PathExists(data.path() + "/mtp-cache-index.tmp"));

  // A crash after writing half of the temporary file and before the move.
  WriteFile(data.path() + "/mtp-cache-index.tmp", "D.jpg\t9\r\nE.j");
  EXPECT_EQ(ReadCacheIndex(data.path()), (std::vector<CacheIndexEntry>{{"A.jpg", 5}, {"C.mov", 7}}));
  ASSERT_TRUE(WriteCacheIndex(data.path(), {{"F.jpg", 8}}));
  EXPECT_EQ(ReadCacheIndex(data.path()), (std::vector<CacheIndexEntry>{{"F.jpg", 8}}));

  // A temporary file that cannot be written: false, the old index intact.
  MakeDirs(data.path() + "/mtp-cache-index.tmp");
  EXPECT_FALSE(WriteCacheIndex(data.path(), {{"G.jpg", 1}}));
  EXPECT_EQ(ReadCacheIndex(data.path()), (std::vector<CacheIndexEntry>{{"F.jpg", 8}}));
}

class EvictionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = data_.path() + "/mtp-cache";
    MakeDirs(folder_);
  }
  std::string Key(int i) const { return CacheKey(folder_ + "/" + NameOf(i)); }

  TempDir data_;
  std::string folder_;
};

TEST_F(EvictionTest, BeyondTheFileLimitTheLeastRecentlyUsedGo) {
  std::map<std::string, int64_t> access;
  const int64_t now = SteadyNowNanos();
  for (int i = 0; i < 300; ++i) {
    MakeSparse(folder_ + "/" + NameOf(i), 1'000'000);
    access[Key(i)] = now - (600 - i) * kSecond;  // file 0 is the least recently used
  }
  EXPECT_EQ(EvictCacheFiles(folder_, {}, access, 120, 604800), 44u);
  EXPECT_EQ(CountFiles(folder_), 256u);
  EXPECT_FALSE(PathExists(folder_ + "/" + NameOf(43)));
  EXPECT_TRUE(PathExists(folder_ + "/" + NameOf(44)));

  // The same files all used within the last minute stay, however many.
  for (int i = 300; i < 344; ++i) MakeSparse(folder_ + "/" + NameOf(i), 1'000'000);
  for (int i = 0; i < 344; ++i) access[Key(i)] = now - 30 * kSecond;
  EXPECT_EQ(EvictCacheFiles(folder_, {}, access, 120, 604800), 0u);
  EXPECT_EQ(CountFiles(folder_), 300u);
}

TEST_F(EvictionTest, SizeLimitAgeLimitUnknownTimesAndFilesInUse) {
  const int64_t now = SteadyNowNanos();
  std::map<std::string, int64_t> access;
  // Six files of 100 MiB: 600 MiB is over the 512 MiB bound.
  for (int i = 0; i < 6; ++i) {
    MakeSparse(folder_ + "/" + NameOf(i), 100 << 20);
    access[Key(i)] = now - (1000 - i) * kSecond;
  }
  std::set<std::string> inUse{Key(0)};
  EXPECT_EQ(EvictCacheFiles(folder_, inUse, access, 120, 604800), 1u);
  EXPECT_TRUE(PathExists(folder_ + "/" + NameOf(0)));   // in use, though least recent
  EXPECT_FALSE(PathExists(folder_ + "/" + NameOf(1)));  // next in line

  // Within the bounds, only what is older than 7 days goes; a file in use never does.
  access[Key(0)] = now - 8 * 86400 * kSecond;
  access[Key(2)] = now - 8 * 86400 * kSecond;
  EXPECT_EQ(EvictCacheFiles(folder_, inUse, access, 120, 604800), 1u);
  EXPECT_TRUE(PathExists(folder_ + "/" + NameOf(0)));
  EXPECT_FALSE(PathExists(folder_ + "/" + NameOf(2)));

  // Over the bounds, a file with no known use goes first, even if it is new.
  for (int i = 10; i < 17; ++i) MakeSparse(folder_ + "/" + NameOf(i), 50 << 20);
  for (int i = 10; i < 17; ++i) access[Key(i)] = now - (500 - i) * kSecond;
  access.erase(Key(16));
  EXPECT_GE(EvictCacheFiles(folder_, inUse, access, 120, 604800), 1u);
  EXPECT_FALSE(PathExists(folder_ + "/" + NameOf(16)));
}

TEST_F(EvictionTest, TrimUsesTheIndexAcrossRestarts) {
  std::vector<CacheIndexEntry> index;
  for (int i = 0; i < 300; ++i) {
    MakeSparse(folder_ + "/" + NameOf(i), 1'000'000);
    index.emplace_back(NameOf(i), WallTicksAgo(3600 - i));
  }
  index.emplace_back("GONE.jpg", WallTicksAgo(10));  // its file is missing: dropped on load
  ASSERT_TRUE(WriteCacheIndex(data_.path(), index));
  {
    PortableCache cache(data_.path());
    cache.TrimForMaintenance();
  }
  EXPECT_EQ(CountFiles(folder_), 256u);
  EXPECT_FALSE(PathExists(folder_ + "/" + NameOf(43)));
  EXPECT_TRUE(PathExists(folder_ + "/" + NameOf(44)));
  const auto saved = ReadCacheIndex(data_.path());
  EXPECT_EQ(saved.size(), 256u);

  // Files found without a record count as just used: the oldest recorded ones make room.
  for (int i = 0; i < 20; ++i) MakeSparse(folder_ + "/" + NameOf(1000 + i), 10);
  PortableCache restarted(data_.path());
  restarted.TrimForMaintenance();
  EXPECT_EQ(CountFiles(folder_), 256u);
  EXPECT_FALSE(PathExists(folder_ + "/" + NameOf(63)));
  EXPECT_TRUE(PathExists(folder_ + "/" + NameOf(64)));
  for (int i = 0; i < 20; ++i) EXPECT_TRUE(PathExists(folder_ + "/" + NameOf(1000 + i)));
}

// A damaged index line far in the past ("NAME\t1") makes that file the first to expire; it never
// stands in for a recent one.
TEST_F(EvictionTest, ALastUseFarInThePastExpiresThatFileAndNoRecentOne) {
  std::vector<CacheIndexEntry> index;
  for (int i = 0; i < 256; ++i) {
    MakeSparse(folder_ + "/" + NameOf(i), 10);
    index.emplace_back(NameOf(i), WallTicksAgo(3600 - i));
  }
  MakeSparse(folder_ + "/ANCIENT.jpg", 10);
  index.emplace_back("ANCIENT.jpg", 1);
  ASSERT_TRUE(WriteCacheIndex(data_.path(), index));
  PortableCache cache(data_.path());
  cache.TrimForMaintenance();
  EXPECT_FALSE(PathExists(folder_ + "/ANCIENT.jpg"));
  EXPECT_EQ(CountFiles(folder_), 256u) << "the ancient file alone made room";
  for (int i = 0; i < 256; ++i) EXPECT_TRUE(PathExists(folder_ + "/" + NameOf(i))) << i;
}

// Runs body in a child process (another program sharing the cache) and returns its exit code.
int InChild(const std::function<int()>& body) {
  const pid_t pid = ::fork();
  if (pid < 0) return -1;
  if (pid == 0) ::_exit(body());
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// The window and ostrel-cli share one cache: a file one of them has leased survives the other's
// trim, however old its recorded use; and neither loses the other's index lines.
TEST_F(EvictionTest, LeasesAndTheIndexAreSharedBetweenProcesses) {
  const std::string leased = folder_ + "/" + NameOf(1);
  MakeSparse(leased, 10);
  PortableCache window(data_.path());
  const auto makeOld = [&] { ASSERT_TRUE(WriteCacheIndex(data_.path(), {{NameOf(1), WallTicksAgo(8 * 86400)}})); };
  const auto trimElsewhere = [&] {
    return InChild([&] {
      PortableCache cli(data_.path());
      cli.TrimForMaintenance();
      return 0;
    });
  };
  {
    LocalFileLease lease = window.AcquireLease(leased);
    makeOld();  // as if the lease had been held for a week
    ASSERT_EQ(trimElsewhere(), 0);
    EXPECT_TRUE(PathExists(leased)) << "another process's trim deleted a leased file";
  }
  makeOld();
  ASSERT_EQ(trimElsewhere(), 0);
  EXPECT_FALSE(PathExists(leased)) << "released and a week old: expired";

  // Both processes touch files of their own at the same time: the index ends with every one.
  constexpr int kEach = 40;
  for (int i = 0; i < 2 * kEach; ++i) MakeSparse(folder_ + "/" + NameOf(100 + i), 10);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  const auto touch = [&](PortableCache& cache, int first) {
    for (int i = first; i < first + kEach; ++i) LocalFileLease lease = cache.AcquireLease(folder_ + "/" + NameOf(100 + i));
  };
  if (pid == 0) {
    PortableCache cli(data_.path());
    touch(cli, kEach);
    ::_exit(0);
  }
  touch(window, 0);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  std::set<std::string> names;
  for (const auto& [name, time] : ReadCacheIndex(data_.path())) names.insert(name);
  for (int i = 0; i < 2 * kEach; ++i) EXPECT_EQ(names.count(NameOf(100 + i)), 1u) << NameOf(100 + i);
  EXPECT_FALSE(PathExists(data_.path() + "/mtp-cache-index.tmp"));

  // A trim waits while another process holds the index lock.
  const int lockFd = ::open((data_.path() + "/mtp-cache-index.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(lockFd, 0);
  ASSERT_EQ(::flock(lockFd, LOCK_EX), 0);
  const pid_t trimmer = ::fork();
  ASSERT_GE(trimmer, 0);
  if (trimmer == 0) {
    ::close(lockFd);  // the lock belongs to the parent's open file
    PortableCache cli(data_.path());
    cli.TrimForMaintenance();
    ::_exit(0);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_EQ(::waitpid(trimmer, &status, WNOHANG), 0) << "the trim did not wait for the index lock";
  ::close(lockFd);
  ASSERT_EQ(::waitpid(trimmer, &status, 0), trimmer);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

class MaterializeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    card_ = tmp_ / "card";
    MakeDirs(card_ + "/DCIM");
    SetPortableAutoDetection(false);
    SetExplicitPortableDevices({{"Directory Browse", "disk:" + card_}});
    id_ = "Directory Browse@disk:" + card_;
    FolderCacheClear();
  }
  void TearDown() override { SetExplicitPortableDevices({}); }

  OstrelPhotos::PhotoItem Item(const std::string& name) {
    OstrelPhotos::ScanOptions options;
    for (const auto& item : ScanPortableFolder(MakePortableDirPath(id_, "", ""), options).Items) {
      if (item.Name == name) return item;
    }
    ADD_FAILURE() << name << " not scanned";
    return {};
  }

  TempDir tmp_;
  std::string card_;
  std::string id_;
};

TEST_F(MaterializeTest, MissCopiesOnceAndHitsMakeNoDeviceCall) {
  const std::string bytes = OstrelTest::RandomBytes(2 * 1024 * 1024 + 5, 11);
  WriteFile(card_ + "/DCIM/DSC_0001.NEF", bytes);
  const auto item = Item("DSC_0001.NEF");
  PortableCache cache(tmp_ / "data");

  const auto before = PortableDeviceCountersNow();
  std::string cachedPath;
  {
    LocalFileLease first = cache.MaterializePortableFile(item.Path, item.Size, item.ModifiedTime, item.Name);
    ASSERT_TRUE(first.Available);
    EXPECT_TRUE(first.Leased);
    cachedPath = first.LocalPath;
    EXPECT_EQ(cachedPath, cache.CacheFolder() + "/" + CacheFileName(item.Path, item.Size, item.ModifiedTime, item.Name));
    EXPECT_EQ(ReadFile(cachedPath), bytes);
    EXPECT_EQ(cache.LeaseCountOf(cachedPath), 1);
  }
  EXPECT_EQ(cache.LeaseCountOf(cachedPath), 0);
  const auto afterMiss = PortableDeviceCountersNow();
  EXPECT_EQ(afterMiss.Downloads - before.Downloads, 1u);

  for (int i = 0; i < 3; ++i) {
    LocalFileLease hit = cache.MaterializePortableFile(item.Path, item.Size, item.ModifiedTime, item.Name);
    ASSERT_TRUE(hit.Available);
    EXPECT_EQ(hit.LocalPath, cachedPath);
  }
  const auto afterHits = PortableDeviceCountersNow();
  EXPECT_EQ(afterHits.DeviceCalls, afterMiss.DeviceCalls);  // no round trip at all
  EXPECT_EQ(afterHits.Downloads, afterMiss.Downloads);

  // The index remembers the copy for the next start.
  const auto index = ReadCacheIndex(tmp_ / "data");
  ASSERT_EQ(index.size(), 1u);
  EXPECT_EQ(index[0].first, CacheFileName(item.Path, item.Size, item.ModifiedTime, item.Name));

  // A truncated cache file is copied again.
  ASSERT_EQ(truncate(cachedPath.c_str(), 100), 0);
  LocalFileLease again = cache.MaterializePortableFile(item.Path, item.Size, item.ModifiedTime, item.Name);
  ASSERT_TRUE(again.Available);
  EXPECT_EQ(ReadFile(cachedPath), bytes);
  EXPECT_EQ(PortableDeviceCountersNow().Downloads - afterHits.Downloads, 1u);
}

TEST_F(MaterializeTest, ChangedDeviceFileGetsANewNameAndFailuresAreUnavailable) {
  WriteFile(card_ + "/DCIM/a.jpg", "first");
  OstrelTest::SetMtime(card_ + "/DCIM/a.jpg", 1700000000);
  const auto oldItem = Item("a.jpg");
  PortableCache cache(tmp_ / "data");
  const auto oldLease = cache.MaterializePortableFile(oldItem.Path, oldItem.Size, oldItem.ModifiedTime, oldItem.Name);
  ASSERT_TRUE(oldLease.Available);

  OstrelTest::SetMtime(card_ + "/DCIM/a.jpg", 1700000100);
  const auto newItem = Item("a.jpg");
  const auto newLease = cache.MaterializePortableFile(newItem.Path, newItem.Size, newItem.ModifiedTime, newItem.Name);
  ASSERT_TRUE(newLease.Available);
  EXPECT_NE(newLease.LocalPath, oldLease.LocalPath);
  EXPECT_TRUE(PathExists(oldLease.LocalPath));  // the old copy ages out later

  // Asked for a size the device file does not have: nothing usable, and no lease kept.
  const std::string wrongPath =
      cache.CacheFolder() + "/" + CacheFileName(newItem.Path, newItem.Size + 1, newItem.ModifiedTime, newItem.Name);
  {
    const auto wrong = cache.MaterializePortableFile(newItem.Path, newItem.Size + 1, newItem.ModifiedTime, newItem.Name);
    EXPECT_FALSE(wrong.Available);
  }
  EXPECT_EQ(cache.LeaseCountOf(wrongPath), 0);

  EXPECT_FALSE(cache.MaterializePortableFile("mtpfile|x", 1, 1, "x.jpg").Available);
  EXPECT_FALSE(cache.MaterializePortableFile(MakePortableFilePath(id_, "DCIM\\gone.jpg"), 1, 1, "gone.jpg").Available);
}

TEST(ResolveLocalPathTest, LocalItemsAreTheirOwnPath) {
  OstrelPhotos::PhotoItem item;
  item.Path = "/media/card/DCIM/a.jpg";
  const LocalFileLease lease = ResolveLocalPath(item);
  EXPECT_EQ(lease.LocalPath, item.Path);
  EXPECT_TRUE(lease.Available);
  EXPECT_FALSE(lease.Leased);
}

TEST(PortableCacheMaintenanceTest, StopWakesTheHourlyThreadAtOnce) {
  TempDir data;
  setenv("XDG_DATA_HOME", data.path().c_str(), 1);
  StartPortableCacheMaintenance();
  StartPortableCacheMaintenance();  // a second start keeps the one thread
  // The first trim runs at start: it creates the cache folder and writes the index.
  for (int i = 0; i < 200 && !PathExists(data.path() + "/Halvorn/Ostrel/mtp-cache-index.tsv"); ++i) usleep(10000);
  EXPECT_TRUE(PathExists(data.path() + "/Halvorn/Ostrel/mtp-cache"));
  const auto start = std::chrono::steady_clock::now();
  StopPortableCacheMaintenance();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::minutes(1));  // not the hour
  StopPortableCacheMaintenance();
}

}  // namespace
}  // namespace OstrelImport
