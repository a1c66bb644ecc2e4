// Volume and disk decisions on recorded mountinfo text and sysfs trees: a USB card reader, an
// internal SATA disk, an NVMe system disk, a USB disk with two partitions, an SD card on an MMC
// host, a network mount and a tmpfs.
#include "platform/volumes.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <map>

#include "tests/platform/fake_sysfs.h"
#include "tests/support/test_support.h"

using namespace OstrelImport;
using OstrelTest::MakeDirs;
using OstrelTest::TempDir;
using OstrelTest::WriteFile;
using OstrelTest::FakeSysfs;

namespace {

// Paths relative to devices/, from the controller down to the disk. The last component is the
// kernel name, sdb here, and the folders in between carry the subsystem links that tell the bus.
const char* const kReaderDisk =
    "pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0/host6/target6:0:0/6:0:0:0/block/sdb";
const char* const kSataDisk = "pci0000:00/0000:00:17.0/ata1/host0/target0:0:0/0:0:0:0/block/sda";
// This path has no block/ folder. FakeSysfs takes just the last component as the name, so that
// makes no difference to the links it creates.
const char* const kNvmeDisk = "pci0000:00/0000:00:1d.0/0000:3d:00.0/nvme/nvme0/nvme0n1";
const char* const kUsbSsd =
    "pci0000:00/0000:00:14.0/usb2/2-1/2-1:1.0/host7/target7:0:0/7:0:0:0/block/sdc";
const char* const kSdCard = "platform/soc/fe340000.mmc/mmc_host/mmc0/mmc0:aaaa/block/mmcblk0";

// A laptop with everything plugged in at once.
const char* const kMountInfo =
    "21 27 0:20 / /proc rw,relatime - proc proc rw\n"
    "22 27 0:21 / /sys rw,relatime - sysfs sysfs rw\n"
    "27 1 259:2 / / rw,relatime shared:1 - ext4 /dev/nvme0n1p2 rw\n"
    "28 27 259:1 / /boot/efi rw,relatime shared:2 - vfat /dev/nvme0n1p1 rw\n"
    "29 27 0:30 / /tmp rw,nosuid,nodev shared:3 - tmpfs tmpfs rw\n"
    "30 27 8:1 / /data rw,relatime shared:4 - ext4 /dev/sda1 rw\n"
    "31 27 8:17 / /media/user/EOS\\040DIGITAL rw,nosuid,nodev shared:5 - vfat /dev/sdb1 rw\n"
    "32 27 8:33 / /media/user/PHOTOS rw,nosuid,nodev shared:6 - exfat /dev/sdc1 rw\n"
    "33 27 8:34 / /media/user/SPARE rw,nosuid,nodev shared:7 - ext4 /dev/sdc2 rw\n"
    "34 27 179:1 / /media/user/SDCARD rw,nosuid,nodev shared:8 - exfat /dev/mmcblk0p1 rw\n"
    "35 27 0:50 / /mnt/nas rw,relatime shared:9 - nfs4 nas:/photos rw,vers=4.2\n"
    "36 27 0:51 / /media/user/FUSECARD rw,nosuid,nodev - fuseblk /dev/sdc1 rw\n"
    "this line is not mountinfo\n";

// Gives each test a fresh tree and the parsed mounts that belong to it. The two are tied by device
// number: the mount of 8:17 leads through dev/block/8:17 to sdb1 and from there to its disk.
class VolumesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The numbers have to agree with those in kMountInfo, and each number and name may be added
    // once only, since a second link of the same name makes the symlink check fail.
    sys.Disk(kNvmeDisk, "259:0", false);
    sys.Partition(kNvmeDisk, "nvme0n1p1", "259:1");
    sys.Partition(kNvmeDisk, "nvme0n1p2", "259:2");
    sys.Subsystem("pci0000:00/0000:00:1d.0/0000:3d:00.0", "pci");

    sys.Disk(kSataDisk, "8:0", false);
    sys.Partition(kSataDisk, "sda1", "8:1");
    // The one subsystem above this disk is scsi, with no usb further up, so its bus is expected to
    // be Other.
    sys.Subsystem("pci0000:00/0000:00:17.0/ata1/host0/target0:0:0/0:0:0:0", "scsi");

    sys.Disk(kReaderDisk, "8:16", true);
    sys.Partition(kReaderDisk, "sdb1", "8:17");
    // The nearest subsystem of a USB reader is scsi as well. The usb links sit higher up, so
    // stopping at the first link found would miss the bus.
    sys.Subsystem("pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0/host6/target6:0:0/6:0:0:0", "scsi");
    sys.Subsystem("pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0", "usb");
    sys.Subsystem("pci0000:00/0000:00:14.0/usb1/1-2", "usb");

    sys.Disk(kUsbSsd, "8:32", false);  // an external SSD reports itself as not removable
    sys.Partition(kUsbSsd, "sdc1", "8:33");
    sys.Partition(kUsbSsd, "sdc2", "8:34");
    // Just the usb device has a link here. The interface, host and target folders below it have
    // none, and the search has to get past them.
    sys.Subsystem("pci0000:00/0000:00:14.0/usb2/2-1", "usb");

    // The card is marked as not removable, so it counts as ejectable through its bus alone.
    sys.Disk(kSdCard, "179:0", false);
    sys.Partition(kSdCard, "mmcblk0p1", "179:1");
    sys.Subsystem("platform/soc/fe340000.mmc/mmc_host/mmc0/mmc0:aaaa", "mmc");
    // The type file beside the subsystem link says what kind of card it is; with "SD" in it the
    // volume is expected on BusType::Sd.
    WriteFile(sys.root() + "/devices/platform/soc/fe340000.mmc/mmc_host/mmc0/mmc0:aaaa/type",
              "SD\n");
    mounts = ParseMountInfo(kMountInfo);
  }

  FakeSysfs sys;
  std::vector<MountEntry> mounts;
};

TEST_F(VolumesTest, ParsesMountInfoDecodingEscapesAndSkippingJunk) {
  // kMountInfo has thirteen lines and the last is junk. Index 6 is the reader's card, where the
  // kernel's octal escape \040 stands for a space.
  ASSERT_EQ(mounts.size(), 12u);
  const MountEntry& card = mounts[6];
  EXPECT_EQ(card.mountPoint, "/media/user/EOS DIGITAL");
  EXPECT_EQ(card.major, 8u);
  EXPECT_EQ(card.minor, 17u);
  EXPECT_EQ(card.fsType, "vfat");
  EXPECT_EQ(card.source, "/dev/sdb1");
  EXPECT_EQ(mounts[10].fsType, "nfs4");
  EXPECT_EQ(mounts[10].source, "nas:/photos");
  // The lone "-" ends the optional fields, and without it there is no telling where the file
  // system type begins.
  EXPECT_TRUE(ParseMountInfo("1 2 8:1 / /x rw shared:1\n").empty());  // no "-" part
  EXPECT_TRUE(ParseMountInfo("").empty());
}

TEST_F(VolumesTest, FindsTheInnermostMountByWholeFolderNames) {
  // "EOS DIGITALX" begins with the card's mount point but is a different folder name, so it
  // belongs to "/". The mount point itself counts as lying on its own mount.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/media/user/EOS DIGITAL/DCIM/100EOS/a.cr2", "/media/user/EOS DIGITAL"},
      {"/media/user/EOS DIGITAL", "/media/user/EOS DIGITAL"},
      {"/media/user/EOS DIGITALX/a.jpg", "/"},
      {"/boot/efi/EFI", "/boot/efi"},
      {"/home/user/Pictures", "/"},
      {"/", "/"},
  };
  for (const auto& [path, mountPoint] : cases) {
    const auto m = FindMountOf(mounts, path);
    ASSERT_TRUE(m) << path;
    EXPECT_EQ(m->mountPoint, mountPoint) << path;
  }
  // A relative path finds nothing, although "/" is in the table.
  EXPECT_FALSE(FindMountOf(mounts, "relative/path"));
  EXPECT_FALSE(FindMountOf({}, "/x"));

  // A mount stacked on the same point hides the one below it.
  auto stacked = ParseMountInfo(
      "1 0 8:1 / / rw - ext4 /dev/sda1 rw\n"
      "2 1 8:17 / /media/c rw - vfat /dev/sdb1 rw\n"
      "3 2 0:40 / /media/c rw - tmpfs tmpfs rw\n");
  // Both mounts have the same mount point, so length cannot decide; the later line wins.
  EXPECT_EQ(FindMountOf(stacked, "/media/c/x")->fsType, "tmpfs");
}

TEST_F(VolumesTest, DescribesEachKindOfVolume) {
  struct Case {
    std::string path;
    DriveType type;
    BusType bus;
    std::string device;
    std::string disk;
    bool ejectable;
  };
  // Type and bus are judged separately. The type follows the disk's removable flag, so just the
  // reader is Removable, while the USB disk and the SD card are Fixed and become ejectable by
  // their bus.
  const std::vector<Case> cases = {
      {"/media/user/EOS DIGITAL/DCIM", DriveType::Removable, BusType::Usb, "sdb1", "sdb", true},
      {"/data/photos", DriveType::Fixed, BusType::Other, "sda1", "sda", false},
      {"/home/user", DriveType::Fixed, BusType::Other, "nvme0n1p2", "nvme0n1", false},
      {"/boot/efi", DriveType::Fixed, BusType::Other, "nvme0n1p1", "nvme0n1", false},
      {"/media/user/PHOTOS", DriveType::Fixed, BusType::Usb, "sdc1", "sdc", true},
      {"/media/user/SPARE/x", DriveType::Fixed, BusType::Usb, "sdc2", "sdc", true},
      {"/media/user/SDCARD/DCIM", DriveType::Fixed, BusType::Sd, "mmcblk0p1", "mmcblk0", true},
      // A FUSE file system has an anonymous device number; its source names the device.
      {"/media/user/FUSECARD", DriveType::Fixed, BusType::Usb, "sdc1", "sdc", true},
      {"/mnt/nas/2024", DriveType::Network, BusType::Other, "", "", false},
      {"/tmp/x", DriveType::Unknown, BusType::Other, "", "", false},
  };
  for (const Case& c : cases) {
    const auto v = DescribeVolume(c.path, mounts, sys.root());
    // Network and tmpfs mounts are described too, with empty device and disk names, instead of
    // giving no result.
    ASSERT_TRUE(v) << c.path;
    EXPECT_EQ(v->type, c.type) << c.path;
    EXPECT_EQ(v->bus, c.bus) << c.path;
    EXPECT_EQ(v->blockDevice, c.device) << c.path;
    EXPECT_EQ(v->disk, c.disk) << c.path;
    EXPECT_EQ(IsEjectableDrive(*v), c.ejectable) << c.path;
  }
}

// Removable is enough on any of the buses, Fixed needs an external bus, and Network or Optical do
// not qualify even on USB.
TEST(IsEjectableDrive, ByTypeAndBus) {
  EXPECT_TRUE(IsEjectableDrive(DriveType::Removable, BusType::Other));
  EXPECT_TRUE(IsEjectableDrive(DriveType::Fixed, BusType::Usb));
  EXPECT_TRUE(IsEjectableDrive(DriveType::Fixed, BusType::Sd));
  EXPECT_TRUE(IsEjectableDrive(DriveType::Fixed, BusType::Mmc));
  EXPECT_TRUE(IsEjectableDrive(DriveType::Fixed, BusType::Ieee1394));
  EXPECT_FALSE(IsEjectableDrive(DriveType::Fixed, BusType::Other));
  EXPECT_FALSE(IsEjectableDrive(DriveType::Network, BusType::Usb));
  EXPECT_FALSE(IsEjectableDrive(DriveType::Optical, BusType::Usb));
  EXPECT_FALSE(IsEjectableDrive(DriveType::Unknown, BusType::Other));
  // This machine's root file system is never an ejectable drive.
  EXPECT_FALSE(IsEjectableDrive(std::string("/")));
  EXPECT_FALSE(IsEjectableDrive(std::string("/no/such/path")));
}

// The result is 0 to go ahead, 1 when the source is nothing to eject, and 2 when ejecting is
// refused.
TEST_F(VolumesTest, PlansEjectOnlyForAnExternalDiskThatHoldsNoCopy) {
  struct Case {
    std::string source;
    std::string destination;
    int32_t result;
    std::vector<std::string> devices;
  };
  // The disk sdc appears in three mounts: sdc1, sdc2 and the FUSE mount whose source is sdc1
  // again, yet sdc1 is listed once. PHOTOS to SPARE is refused although the partitions differ,
  // because both are on sdc. The source is judged first: "/tmp" as source gives 1, but as
  // destination of a card it gives 2.
  const std::vector<Case> cases = {
      {"/media/user/EOS DIGITAL", "/home/user/Pictures/2024-05-01", 0, {"sdb1"}},
      {"/media/user/EOS DIGITAL/DCIM", "/data/import", 0, {"sdb1"}},
      {"/media/user/SDCARD", "/home/user/Pictures", 0, {"mmcblk0p1"}},
      // Every mounted partition of the disk goes, each once.
      {"/media/user/PHOTOS", "/home/user/Pictures", 0, {"sdc1", "sdc2"}},
      // Not applicable: nothing ejectable there.
      {"", "/home/user/Pictures", 1, {}},
      {"/home/user/card-copy", "/data/import", 1, {}},  // the system volume
      {"/boot/efi", "/data/import", 1, {}},              // another partition of the system disk
      {"/data/card-copy", "/home/user/Pictures", 1, {}}, // internal SATA disk
      {"/mnt/nas/card", "/home/user/Pictures", 1, {}},
      {"/tmp/card", "/home/user/Pictures", 1, {}},
      // Refused: the copies would go with the disk, or their disk is unknown.
      {"/media/user/EOS DIGITAL", "/media/user/EOS DIGITAL/imported", 2, {}},
      {"/media/user/PHOTOS", "/media/user/SPARE/imported", 2, {}},
      {"/media/user/FUSECARD", "/media/user/SPARE", 2, {}},
      {"/media/user/EOS DIGITAL", "/mnt/nas/imports", 2, {}},
      {"/media/user/EOS DIGITAL", "/tmp/imports", 2, {}},
      {"/media/user/EOS DIGITAL", "", 2, {}},
  };
  for (const Case& c : cases) {
    const EjectPlan plan = PlanEject(c.source, c.destination, mounts, sys.root());
    EXPECT_EQ(plan.result, c.result) << c.source << " -> " << c.destination << ": " << plan.reason;
    // The device list has to be empty for results 1 and 2 as well, so such a plan names nothing to
    // unmount.
    EXPECT_EQ(plan.mountedDevices, c.devices) << c.source << " -> " << c.destination;
    if (c.result != 0) {
      EXPECT_FALSE(plan.reason.empty());
    }
  }
}

// Stands in for udisks2, which cannot run here; it scripts answers per device.
class ScriptedService : public VolumeService {
 public:
  // Answers are used up from the front, one per call. A device with none left, or never listed,
  // answers Ok.
  std::map<std::string, std::vector<VolumeCallStatus>> unmountAnswers;
  VolumeCallStatus ejectAnswer = VolumeCallStatus::Ok;
  // One list for both kinds of call, so a test can check their order relative to each other.
  std::vector<std::string> calls;

  VolumeCallStatus Unmount(const std::string& device, std::string& message) override {
    calls.push_back("unmount " + device);
    auto& answers = unmountAnswers[device];
    if (answers.empty()) return VolumeCallStatus::Ok;
    const VolumeCallStatus answer = answers.front();
    answers.erase(answers.begin());
    // The text is set so that tests can see whether the service's own words reach the caller of
    // CarryOutEject.
    message = answer == VolumeCallStatus::Busy ? "target is busy" : "no such device";
    return answer;
  }
  VolumeCallStatus EjectDrive(const std::string& disk, std::string& message) override {
    calls.push_back("eject " + disk);
    // Unlike the unmount answers, this one is not used up and stays the same for each call.
    if (ejectAnswer != VolumeCallStatus::Ok) message = "not permitted";
    return ejectAnswer;
  }
};

// A go-ahead plan for one disk with two mounted partitions. Their order here is the order in which
// the tests expect the unmount calls.
EjectPlan GoPlan() {
  EjectPlan plan;
  plan.result = 0;
  plan.disk = "sdc";
  plan.mountedDevices = {"sdc1", "sdc2"};
  return plan;
}

TEST(CarryOutEject, UnmountsEveryPartitionThenEjects) {
  ScriptedService service;
  // Two busy answers and then the default Ok make three attempts on sdc2, while sdc1 succeeds at
  // the first.
  service.unmountAnswers["sdc2"] = {VolumeCallStatus::Busy, VolumeCallStatus::Busy};
  std::string message;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(CarryOutEject(GoPlan(), service, message), 0) << message;
  // Three attempts have two pauses between them, which together must last at least 200 ms.
  // Retrying without a pause would give the program that holds the file no time to let go.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200));
  const std::vector<std::string> expected = {"unmount sdc1", "unmount sdc2", "unmount sdc2",
                                             "unmount sdc2", "eject sdc"};
  EXPECT_EQ(service.calls, expected);
}

TEST(CarryOutEject, GivesUpAfterFiveBusyAttemptsWithoutEjecting) {
  ScriptedService service;
  // Nine answers are more than the five attempts allowed, so the script cannot run out and turn
  // into Ok before the limit.
  service.unmountAnswers["sdc1"] = std::vector<VolumeCallStatus>(9, VolumeCallStatus::Busy);
  std::string message;
  EXPECT_EQ(CarryOutEject(GoPlan(), service, message), 2);
  // Neither sdc2 nor the eject shows up: giving up on one partition ends the whole run.
  EXPECT_EQ(service.calls, std::vector<std::string>(5, "unmount sdc1"));
  EXPECT_NE(message.find("busy"), std::string::npos) << message;
}

TEST(CarryOutEject, StopsAtOnceOnOtherFailures) {
  ScriptedService failing;
  // Only Busy is worth another try. One Failed answer ends the run after a single call.
  failing.unmountAnswers["sdc1"] = {VolumeCallStatus::Failed};
  std::string message;
  EXPECT_EQ(CarryOutEject(GoPlan(), failing, message), 2);
  EXPECT_EQ(failing.calls, std::vector<std::string>{"unmount sdc1"});

  // Both unmounts succeed here and the eject itself fails, which still counts as result 2.
  ScriptedService ejectFails;
  ejectFails.ejectAnswer = VolumeCallStatus::Failed;
  EXPECT_EQ(CarryOutEject(GoPlan(), ejectFails, message), 2);
  // message still held the text of the case before; "not permitted" comes from EjectDrive alone,
  // so finding it shows that the new text arrived.
  EXPECT_NE(message.find("not permitted"), std::string::npos);

  // A plan that is not a go-ahead touches nothing.
  ScriptedService untouched;
  EjectPlan refused;
  refused.result = 2;
  refused.reason = "the destination is on the source volume";
  // The plan's own result comes back, and the empty call list shows that the service was not asked
  // at all.
  EXPECT_EQ(CarryOutEject(refused, untouched, message), 2);
  EXPECT_TRUE(untouched.calls.empty());
}

}  // namespace
