#include "platform/device_hash.h"

#include <fcntl.h>
#include <linux/fiemap.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "platform/hashing.h"
#include "tests/support/scratch_mounts.h"
#include "tests/support/test_support.h"

namespace {

using OstrelImport::Sha256OfFile;
using OstrelImport::Sha256OfFileOnDevice;
using OstrelTest::MakeDirs;
using OstrelTest::TempDir;
using OstrelTest::WriteFile;

constexpr size_t kMiB = 1024 * 1024;

// Sizes around the page and the read size, read directly on a disk, a tmpfs and exFAT through
// FUSE, and streamed through the cache on a ramfs (no direct I/O); things that are not regular
// files give no hash, as with the plain hash.
void CheckShapes(const std::string& folder) {
  const size_t sizes[] = {0, 1, 4095, 4096, 2 * kMiB, 2 * kMiB + 1, 5 * kMiB + 17};
  for (const size_t size : sizes) {
    const std::string path = folder + "/f" + std::to_string(size);
    WriteFile(path, OstrelTest::RandomBytes(size, static_cast<unsigned>(size)));
    const std::string expected = Sha256OfFile(path);
    ASSERT_EQ(expected.size(), 64u);
    EXPECT_EQ(Sha256OfFileOnDevice(path), expected) << folder << " " << size;
  }
  MakeDirs(folder + "/folder");
  std::vector<std::string> notFiles = {"/missing", "/folder"};
  struct stat info {};
  // exFAT through FUSE makes an empty regular file instead of a FIFO.
  if (::mkfifo((folder + "/fifo").c_str(), 0600) == 0 && ::stat((folder + "/fifo").c_str(), &info) == 0 &&
      S_ISFIFO(info.st_mode)) {
    notFiles.push_back("/fifo");
  }
  for (const std::string& name : notFiles) EXPECT_EQ(Sha256OfFileOnDevice(folder + name), "") << name;
  EXPECT_EQ(Sha256OfFileOnDevice(""), "");
}

TEST(Sha256OfFileOnDevice, SameDigestAsThePlainHash) {
  TempDir dir;
  MakeDirs(dir / "disk");
  CheckShapes(dir / "disk");
  OstrelTest::ScratchTmpfs memory(dir / "memory", 32 * kMiB);
  if (!memory.Ok()) GTEST_SKIP() << memory.Why();
  CheckShapes(dir / "memory");
  OstrelTest::ScratchRamfs plainMemory(dir / "ramfs");
  if (!plainMemory.Ok()) GTEST_SKIP() << plainMemory.Why();
  CheckShapes(dir / "ramfs");
  OstrelTest::ScratchExfat card(dir / "card", 64 * kMiB);
  if (!card.Ok()) GTEST_SKIP() << card.Why();
  CheckShapes(dir / "card");
}

// Where the file's first byte lies on its device.
bool PhysicalOffset(const std::string& path, uint64_t& offset) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  // The request is a header followed by room for one extent.
  alignas(struct fiemap) unsigned char storage[sizeof(struct fiemap) + sizeof(struct fiemap_extent)] = {};
  auto* map = reinterpret_cast<struct fiemap*>(storage);
  map->fm_length = ~0ULL;
  map->fm_flags = FIEMAP_FLAG_SYNC;
  map->fm_extent_count = 1;
  const bool ok = ::ioctl(fd, FS_IOC_FIEMAP, map) == 0 && map->fm_mapped_extents == 1;
  ::close(fd);
  offset = map->fm_extents[0].fe_physical;
  return ok;
}

// A copy whose bytes on the medium went bad while the page cache still holds what was written:
// the plain hash (through the cache) sees nothing wrong; the device hash does.
TEST(Sha256OfFileOnDevice, ReadsWhatTheMediumHoldsNotWhatWasCached) {
  TempDir dir;
  OstrelTest::ScratchExt4 volume(dir / "volume", 64 * kMiB);
  if (!volume.Ok()) GTEST_SKIP() << volume.Why();
  const std::string path = dir / "volume/copy.NEF";
  std::string bytes = OstrelTest::RandomBytes(3 * kMiB, 5);
  WriteFile(path, bytes);
  const int file = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(file, 0);
  ASSERT_EQ(::fsync(file), 0);
  ::close(file);
  const std::string written = Sha256OfFile(path);  // brings every page into the cache

  uint64_t offset = 0;
  ASSERT_TRUE(PhysicalOffset(path, offset));
  const int image = ::open(volume.Image().c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(image, 0);
  bytes[100] = static_cast<char>(bytes[100] ^ 0x40);
  ASSERT_EQ(::pwrite(image, &bytes[100], 1, static_cast<off_t>(offset + 100)), 1);
  ASSERT_EQ(::fsync(image), 0);
  ::close(image);

  ASSERT_EQ(Sha256OfFile(path), written) << "the cache was expected to keep the written bytes";
  OstrelImport::Sha256Hasher onMedium;
  onMedium.Update(bytes.data(), bytes.size());
  const std::string medium = onMedium.Finish();

  {  // Someone maps the file, so its cached pages cannot be dropped: still read around them.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    void* map = ::mmap(nullptr, bytes.size(), PROT_READ, MAP_SHARED, fd, 0);
    ASSERT_NE(map, MAP_FAILED);
    volatile unsigned char sum = 0;
    for (size_t i = 0; i < bytes.size(); i += 4096) sum = sum + static_cast<const unsigned char*>(map)[i];
    EXPECT_EQ(Sha256OfFileOnDevice(path), medium);
    EXPECT_EQ(Sha256OfFile(path), written) << "the mapped pages were expected to stay cached";
    ::munmap(map, bytes.size());
    ::close(fd);
  }
  EXPECT_EQ(Sha256OfFileOnDevice(path), medium);
}

}  // namespace
