// The folder browser's roots: categories and order on a recorded mount table and sysfs tree
// (a USB card, two fixed disks, an optical drive, a network mount, a RAM disk, and the pseudo
// file systems a real table is full of), labels from udev's links, and the live system's roots
// with real loop-mounted ext4 and exFAT (FUSE) volumes whose labels come from their superblocks.
#include "sources/drive_roots.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <thread>

#include "platform/volume_labels.h"
#include "tests/platform/fake_sysfs.h"
#include "tests/support/scratch_mounts.h"
#include "tests/support/test_support.h"

using namespace OstrelImport;
using OstrelTest::FakeSysfs;
using OstrelTest::MakeDirs;
using OstrelTest::TempDir;

namespace {

// The path runs through usb1/1-2, the node that SetUp tags as USB. The bus is thus found on an
// ancestor of the disk, not on the disk itself.
const char* const kCardReader =
    "pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0/host6/target6:0:0/6:0:0:0/block/sdb";
const char* const kSata = "pci0000:00/0000:00:17.0/ata1/host0/target0:0:0/0:0:0:0/block/sda";
const char* const kNvme = "pci0000:00/0000:00:1d.0/0000:3d:00.0/nvme/nvme0/nvme0n1";
const char* const kDvd = "pci0000:00/0000:00:17.0/ata2/host1/target1:0:0/1:0:0:0/block/sr0";

// The third field is the device number that ties a mount to the fake sysfs tree: 8:17 is sdb1,
// which SetUp registers under the same number. Changing one side alone breaks the lookup.
const char* const kMountInfo =
    "21 27 0:20 / /proc rw - proc proc rw\n"
    "22 27 0:21 / /sys rw - sysfs sysfs rw\n"
    "23 22 0:22 / /sys/fs/cgroup rw - cgroup2 cgroup2 rw\n"
    "24 27 0:5 / /dev rw - devtmpfs udev rw\n"
    "25 27 0:23 / /run rw - tmpfs tmpfs rw\n"
    "26 25 0:40 / /run/user/1000/gvfs rw - fuse.gvfsd-fuse gvfsd-fuse rw\n"
    "27 1 259:2 / / rw - ext4 /dev/nvme0n1p2 rw\n"
    "28 27 7:3 / /snap/core22/1380 ro - squashfs /dev/loop3 ro\n"
    "29 27 0:60 / /var/lib/docker/overlay2/abc/merged rw - overlay overlay rw\n"
    "30 27 8:1 / /data rw - ext4 /dev/sda1 rw\n"
    "31 27 8:2 / /archive rw - ext4 /dev/sda2 rw\n"
    "32 27 8:17 / /media/user/EOS_DIGITAL rw - vfat /dev/sdb1 rw\n"
    "33 27 11:0 / /media/user/HOLIDAY_DVD ro - iso9660 /dev/sr0 ro\n"
    "34 27 0:50 / /mnt/nas rw - nfs4 nas:/photos rw\n"
    "35 27 0:31 / /tmp rw - tmpfs tmpfs rw\n"
    "36 25 0:70 / /run/media/user/SPARE rw - ext4 /dev/sda3 rw\n"
    // Something mounted over /data later: only the one on top is visible there.
    "37 30 8:4 / /data rw - ext4 /dev/sda4 rw\n";

class DriveRootsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sys.Disk(kNvme, "259:0", false);
    sys.Partition(kNvme, "nvme0n1p2", "259:2");
    sys.Disk(kSata, "8:0", false);
    for (const char* p : {"sda1", "sda2", "sda3", "sda4"}) {
      // The fourth character of the name is the partition digit, so sda4 gets the number 8:4, as
      // in the mount table.
      sys.Partition(kSata, p, std::string("8:") + p[3]);
    }
    sys.Disk(kCardReader, "8:16", true);
    sys.Partition(kCardReader, "sdb1", "8:17");
    sys.Subsystem("pci0000:00/0000:00:14.0/usb1/1-2", "usb");
    sys.Disk(kDvd, "11:0", true);
    mounts = ParseMountInfo(kMountInfo);
  }
  FakeSysfs sys;
  std::vector<MountEntry> mounts;
  // The labels udisks2 would give.
  std::map<std::string, std::string> labels = {{"sda2", "archive disk"},
                                               {"sda4", "Backups"},
                                               {"sdb1", "EOS_DIGITAL"},
                                               {"sr0", "Holiday 2023"}};
  // An empty result means no label. sda3 and nvme0n1p2 have no entry on purpose, so the tests
  // reach the fallback to the folder name or the mount point.
  std::string LabelOf(const VolumeInfo& v) {
    auto it = labels.find(v.blockDevice);
    return it == labels.end() ? std::string() : it->second;
  }
};

TEST_F(DriveRootsTest, RemovableThenFixedThenOpticalThenNetworkThenOtherEachByLabel) {
  // The label lookup is passed in as a function, which keeps the result independent of the labels
  // on the machine running the test.
  const auto roots = ListVolumeRoots(mounts, sys.root(),
                                     [this](const VolumeInfo& v) { return LabelOf(v); });
  std::vector<std::pair<std::string, DriveCategory>> seen;
  for (const auto& r : roots) seen.emplace_back(r.Label + " @ " + r.Path, r.Category);
  // Compared as a sequence, so order counts. Within a category the labels sort without regard to
  // case: "archive disk" comes before "Backups", where byte order would put the capital B first.
  // /data appears once, with the label of sda4, because the later mount hides sda1.
  const std::vector<std::pair<std::string, DriveCategory>> expected = {
      {"EOS_DIGITAL @ /media/user/EOS_DIGITAL", DriveCategory::Removable},
      {"/ @ /", DriveCategory::Fixed},                       // no label: the mount point
      {"archive disk @ /archive", DriveCategory::Fixed},
      {"Backups @ /data", DriveCategory::Fixed},             // the mount on top
      {"SPARE @ /run/media/user/SPARE", DriveCategory::Fixed},  // no label: its folder's name
      {"Holiday 2023 @ /media/user/HOLIDAY_DVD", DriveCategory::Optical},
      {"nas @ /mnt/nas", DriveCategory::Network},
      {"tmp @ /tmp", DriveCategory::Other},
  };
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(roots[0].BlockDevice, "sdb1");
}

TEST_F(DriveRootsTest, PseudoAndSystemFileSystemsAreLeftOut) {
  for (const MountEntry& m : mounts) {
    // rfind with position 0 tests for a prefix. Both mounts on /data count as browsable here,
    // since this check judges one entry at a time; dropping the hidden one is left to
    // ListVolumeRoots.
    const bool expected = m.mountPoint == "/" || m.mountPoint == "/data" ||
                          m.mountPoint == "/archive" || m.mountPoint.rfind("/media/", 0) == 0 ||
                          m.mountPoint == "/mnt/nas" || m.mountPoint == "/tmp" ||
                          m.mountPoint == "/run/media/user/SPARE";
    EXPECT_EQ(IsBrowsableMount(m), expected) << m.mountPoint;
  }
}

TEST(VolumeLabels, UdevLinksGiveTheLabelWithItsEscapesDecoded) {
  TempDir dir;
  const std::string byLabel = dir / "by-label";
  MakeDirs(byLabel);
  // The link's name is the label and the last part of its target is the device, so the lookup
  // searches by target. The targets do not exist here, so the links must be read rather than
  // followed.
  ASSERT_EQ(0, ::symlink("../../sdc1", (byLabel + "/Other").c_str()));
  // The doubled backslashes put a literal \x20 and \x2f into the file name. They stand for a space
  // and a slash, and a file name cannot contain a slash itself.
  ASSERT_EQ(0, ::symlink("../../sdb1", (byLabel + "/My\\x20Card\\x2fA").c_str()));
  EXPECT_EQ(LabelFromByLabelLinks(byLabel, "sdb1"), "My Card/A");
  EXPECT_EQ(LabelFromByLabelLinks(byLabel, "sdd1"), "");
  EXPECT_EQ(DecodeUdevEscapes("a\\x2"), "a\\x2");  // cut short: kept as it is

  VolumeLabelReader reader({false, byLabel, ""});
  EXPECT_EQ(reader.LabelOf("sdc1"), "Other");
  EXPECT_EQ(reader.LabelOf("../sdc1"), "");  // not a device name
}

// Returns end() when no root has the path, so callers check before dereferencing. The iterator is
// valid only as long as the caller's vector.
std::vector<DriveRoot>::const_iterator FindRoot(const std::vector<DriveRoot>& roots,
                                                const std::string& path) {
  return std::find_if(roots.begin(), roots.end(),
                      [&](const DriveRoot& r) { return r.Path == path; });
}

TEST(LiveDriveRoots, HomeFirstThenRealVolumesWithTheirLabels) {
  TempDir dir;
  const std::string home = dir / "home";
  MakeDirs(home + "/Pictures");
  const char* oldHome = std::getenv("HOME");
  const std::string savedHome = oldHome ? oldHome : "";
  ::setenv("HOME", home.c_str(), 1);

  OstrelTest::ScratchExt4 disk(dir / "disk", 32ull << 20, "PHOTOS2024");
  OstrelTest::ScratchExfat card(dir / "card", 16ull << 20, "NIKON D750");
  OstrelTest::ScratchExt4 unlabelled(dir / "plain", 32ull << 20);
  // udisks learns of a new file system on a loop device a moment after it is made, and until then
  // may still answer with the label of the one that used the same device before (another test's).
  auto labelled = [&](const std::vector<DriveRoot>& listed) {
    auto d = FindRoot(listed, dir / "disk");
    auto c = FindRoot(listed, dir / "card");
    return (!disk.Ok() || (d != listed.end() && d->Label == "PHOTOS2024")) &&
           (!card.Ok() || (c != listed.end() && c->Label == "NIKON D750"));
  };
  auto roots = ListLiveBrowserRoots("Home");
  for (int i = 0; i < 50 && !labelled(roots); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    roots = ListLiveBrowserRoots("Home");
  }
  ::setenv("HOME", savedHome.c_str(), 1);

  ASSERT_FALSE(roots.empty());
  EXPECT_EQ(roots[0].Path, home);
  EXPECT_EQ(roots[0].Label, "Home");
  EXPECT_TRUE(roots[0].HasSubfolders);
  if (!disk.Ok()) GTEST_SKIP() << disk.Why();
  auto it = FindRoot(roots, dir / "disk");
  ASSERT_NE(it, roots.end());
  EXPECT_EQ(it->Label, "PHOTOS2024");
  EXPECT_TRUE(it->HasSubfolders);  // ext4 has its lost+found
  auto plain = FindRoot(roots, dir / "plain");
  ASSERT_NE(plain, roots.end());
  EXPECT_EQ(plain->Label, "plain");
  if (card.Ok()) {
    auto c = FindRoot(roots, dir / "card");
    ASSERT_NE(c, roots.end());
    EXPECT_EQ(c->Label, "NIKON D750");
    EXPECT_FALSE(c->HasSubfolders);
  }
}

}  // namespace
