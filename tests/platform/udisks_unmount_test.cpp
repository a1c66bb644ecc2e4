// The real unmount step: a private system bus with udevd and udisksd, a loop-device file system
// mounted for real, and a file held open on it for a while. Skipped (with the reason) where the
// machine lacks root, loop devices or those programs.
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/udisks_client.h"
#include "platform/volume_labels.h"
#include "platform/volumes.h"
#include "tests/support/test_support.h"

using namespace OstrelImport;
using OstrelTest::RunProcess;
using OstrelTest::TempDir;
using OstrelTest::WriteFile;

namespace {

constexpr const char* kUdisksd = "/usr/libexec/udisks2/udisksd";
constexpr const char* kUdevd = "/lib/systemd/systemd-udevd";
constexpr const char* kDbusDaemon = "/usr/bin/dbus-daemon";

// Starts a program and returns its pid at once, without waiting for it to be ready, so SetUp polls
// for udevd and udisksd afterwards. The child appends its output to log and ends with 127 if the
// exec fails. A failed fork returns -1, which Stop passes over. argv[0] has to be a full path
// because execv does not search PATH.
pid_t Spawn(const std::vector<std::string>& argv, const std::string& busAddress,
            const std::string& log) {
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  if (fd >= 0) {
    ::dup2(fd, 1);
    ::dup2(fd, 2);
  }
  // Set in the child alone, so the test process keeps its own environment.
  if (!busAddress.empty()) ::setenv("DBUS_SYSTEM_BUS_ADDRESS", busAddress.c_str(), 1);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  ::execv(args[0], args.data());
  ::_exit(127);
}

// The guard matters: a daemon that was never started has pid -1, and kill(-1) would signal every
// process the caller may signal. Waiting for the exit means the daemon has let go of the device
// before the next teardown step, and leaves no zombie.
void Stop(pid_t pid) {
  if (pid <= 0) return;
  ::kill(pid, SIGTERM);
  ::waitpid(pid, nullptr, 0);
}

bool IsMounted(const std::string& mountPoint) {
  for (const MountEntry& m : LiveMounts()) {
    if (m.mountPoint == mountPoint) return true;
  }
  return false;
}

// Counts the calls that reach the real service.
class CountingService : public VolumeService {
 public:
  // Keeps a reference, so the wrapped service has to outlive this object.
  explicit CountingService(VolumeService& inner) : inner_(inner) {}
  int unmounts = 0;
  std::function<void()> afterUnmount;  // runs once each attempt has returned
  VolumeCallStatus Unmount(const std::string& device, std::string& message) override {
    ++unmounts;
    // The hook runs only after the real attempt has returned, so whatever it releases was still
    // held during that attempt.
    const VolumeCallStatus status = inner_.Unmount(device, message);
    if (afterUnmount) afterUnmount();
    return status;
  }
  VolumeCallStatus EjectDrive(const std::string& disk, std::string& message) override {
    return inner_.EjectDrive(disk, message);
  }

 private:
  VolumeService& inner_;
};

// SetUp builds a chain in which each link needs the one before: bus, udevd, loop device with a
// mounted file system, then udisksd. Where a link cannot be made the test is skipped. googletest
// still calls TearDown then, so the members keep -1 or empty until their step has succeeded.
class UdisksUnmountTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!OstrelTest::RunningAsRoot()) GTEST_SKIP() << "SKIPPED: needs root (loop devices, udevd)";
    for (const char* program : {kUdisksd, kUdevd, kDbusDaemon, "/usr/sbin/losetup",
                                "/usr/sbin/mkfs.ext4", "/usr/bin/udevadm", "/usr/bin/busctl"}) {
      if (::access(program, X_OK) != 0) {
        GTEST_SKIP() << "SKIPPED: " << program << " is not installed (udisks2, udev, dbus)";
      }
    }
    // The slash binds tighter than the plus, so the path is joined first and the prefix is put
    // before it.
    busAddress_ = "unix:path=" + tmp_ / "system_bus";
    // The policy lets any user own any name, so udisksd can claim its name on this bus without the
    // machine's installed policy files.
    WriteFile(tmp_ / "bus.conf",
              "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
              " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
              "<busconfig><type>system</type><listen>" + busAddress_ + "</listen>"
              "<auth>EXTERNAL</auth><policy context=\"default\"><allow user=\"*\"/>"
              "<allow own=\"*\"/><allow send_destination=\"*\"/><allow receive_sender=\"*\"/>"
              "</policy></busconfig>\n");
    bus_ = Spawn({kDbusDaemon, "--config-file=" + tmp_ / "bus.conf", "--nofork", "--nopidfile"}, "",
                 tmp_ / "dbus.log");
    // udisksd learns about block devices from udev; start one unless the machine runs its own.
    if (RunProcess({"/usr/bin/udevadm", "control", "--ping"}).exitCode != 0) {
      udevd_ = Spawn({kUdevd}, "", tmp_ / "udevd.log");
      // Up to 50 pings with 100 ms between them, about five seconds plus the pings themselves. If
      // udevd never answers, SetUp goes on, and the wait for udisksd below decides whether to
      // skip.
      for (int i = 0; i < 50 && RunProcess({"/usr/bin/udevadm", "control", "--ping"}).exitCode != 0;
           ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
    }

    // A small ext4 file system on a loop device, mounted for real.
    const std::string image = tmp_ / "card.img";
    { std::ofstream(image, std::ios::binary).close(); }
    // 16 << 20 is 16 MiB, made as a sparse file. -F lets mkfs work on something that is not a
    // block device, and the label is the one the last test reads back.
    if (::truncate(image.c_str(), 16 << 20) != 0 ||
        RunProcess({"/usr/sbin/mkfs.ext4", "-q", "-F", "-L", "UDISKS CARD", image}).exitCode != 0) {
      GTEST_SKIP() << "SKIPPED: cannot make a file system image";
    }
    const auto loop = RunProcess({"/usr/sbin/losetup", "-f", "--show", image});
    if (loop.exitCode != 0) GTEST_SKIP() << "SKIPPED: no loop device: " << loop.err;
    // losetup prints the device it picked and a newline: "/dev/loop7\n" becomes "/dev/loop7" here
    // and "loop7" on the next line, the form that the eject plan and the label reader take.
    loopDevice_ = loop.out.substr(0, loop.out.find('\n'));
    device_ = loopDevice_.substr(loopDevice_.find_last_of('/') + 1);
    mountPoint_ = tmp_ / "card";
    OstrelTest::MakeDirs(mountPoint_);
    if (::mount(loopDevice_.c_str(), mountPoint_.c_str(), "ext4", 0, nullptr) != 0) {
      GTEST_SKIP() << "SKIPPED: cannot mount " << loopDevice_;
    }
    WriteFile(mountPoint_ + "/DCIM/held.NEF", "raw");
    // The change event makes udev look at the loop device again now that it carries a file system.
    // Settling, for ten seconds at most, lets that finish before udisksd starts and reads what
    // udev knows.
    RunProcess({"/usr/bin/udevadm", "trigger", "--action=change", loopDevice_});
    RunProcess({"/usr/bin/udevadm", "settle", "--timeout=10"});

    udisksd_ = Spawn({kUdisksd}, busAddress_, tmp_ / "udisksd.log");
    // Wait until udisksd shows the mounted file system.
    const std::string object = UDisksBlockObjectPath(device_);
    for (int i = 0; i < 100; ++i) {
      const auto answer = RunProcess({"/usr/bin/busctl", "--system", "get-property",
                                      "org.freedesktop.UDisks2", object,
                                      "org.freedesktop.UDisks2.Filesystem", "MountPoints"},
                                     {{"DBUS_SYSTEM_BUS_ADDRESS", busAddress_}});
      // busctl prints the type, then the number of entries: "aay 0" means udisksd knows the file
      // system but sees no mount yet. rfind from position 0 is a prefix test, so an answer
      // starting "aay 1" ends the wait.
      if (answer.exitCode == 0 && answer.out.rfind("aay 0", 0) != 0) {
        ready_ = true;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (!ready_) GTEST_SKIP() << "SKIPPED: udisksd did not show " << loopDevice_;
  }

  void TearDown() override {
    Stop(udisksd_);
    // MNT_DETACH works even if a failed test left a file open. It has to come before losetup -d,
    // since a mounted loop device is still in use.
    if (!mountPoint_.empty() && IsMounted(mountPoint_)) ::umount2(mountPoint_.c_str(), MNT_DETACH);
    if (!loopDevice_.empty()) RunProcess({"/usr/sbin/losetup", "-d", loopDevice_});
    RunProcess({"/usr/bin/udevadm", "settle", "--timeout=10"});
    // udevd_ stays -1 when the machine runs its own udevd; the label links are then left alone.
    const bool ownUdevd = udevd_ > 0;
    Stop(udevd_);
    if (ownUdevd) OstrelTest::ForgetLoopLabelLinks();
  }

  // The file system lies on the whole loop device, with no partition table, so the disk and its
  // one mounted device are the same name.
  EjectPlan Plan() const {
    EjectPlan plan;
    plan.result = 0;
    plan.disk = device_;
    plan.mountedDevices = {device_};
    return plan;
  }

  TempDir tmp_;
  std::string busAddress_, loopDevice_, device_, mountPoint_;
  pid_t bus_ = -1, udevd_ = -1, udisksd_ = -1;
  bool ready_ = false;
};

TEST_F(UdisksUnmountTest, WaitsOutABrieflyHeldFileThenUnmounts) {
  ::setenv("DBUS_SYSTEM_BUS_ADDRESS", busAddress_.c_str(), 1);
  std::string error;
  // The private bus address is in the environment only while connecting, so it does not leak into
  // later tests.
  auto service = ConnectUDisks(error, 10'000'000);
  ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
  ASSERT_TRUE(service) << error;
  CountingService counting(*service);

  // An open descriptor, even a read-only one, is enough to make a normal unmount fail as busy.
  int held = ::open((mountPoint_ + "/DCIM/held.NEF").c_str(), O_RDONLY);
  ASSERT_GE(held, 0);
  // The file is let go once the first attempt has met it, however slow this machine is.
  counting.afterUnmount = [&] {
    // The hook runs after every attempt; the -1 stops a second close from hitting a descriptor
    // number that has been reused since.
    if (held >= 0) ::close(held);
    held = -1;
  };
  std::string message;
  const int32_t result = CarryOutEject(Plan(), counting, message);
  EXPECT_EQ(result, 0) << message;
  // Attempt one meets the open file, the hook closes it, and attempt two can succeed. More
  // attempts are allowed, since something else may hold the mount briefly.
  EXPECT_GE(counting.unmounts, 2) << "the first attempt should have met the open file";
  EXPECT_FALSE(IsMounted(mountPoint_));
}

TEST_F(UdisksUnmountTest, GivesUpWhileAFileStaysOpen) {
  ::setenv("DBUS_SYSTEM_BUS_ADDRESS", busAddress_.c_str(), 1);
  std::string error;
  auto service = ConnectUDisks(error, 10'000'000);
  ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
  ASSERT_TRUE(service) << error;
  CountingService counting(*service);

  const int held = ::open((mountPoint_ + "/DCIM/held.NEF").c_str(), O_RDONLY);
  ASSERT_GE(held, 0);
  std::string message;
  // No hook is set here, so the file stays open through every attempt.
  const int32_t result = CarryOutEject(Plan(), counting, message);
  ::close(held);
  EXPECT_EQ(result, 2);
  // Exactly the limit: stopping early or trying once more would both fail.
  EXPECT_EQ(counting.unmounts, kUnmountAttempts);
  EXPECT_NE(message.find("busy"), std::string::npos) << message;
  // Giving up has to leave the volume mounted; a lazy unmount would hide the mount point while the
  // file was still in use.
  EXPECT_TRUE(IsMounted(mountPoint_));
}

// The folder browser's labels come from udisks2 first when it runs.
TEST_F(UdisksUnmountTest, ReadsTheFileSystemLabelFromUdisks) {
  ::setenv("DBUS_SYSTEM_BUS_ADDRESS", busAddress_.c_str(), 1);
  // The variable stays set until LabelOf has answered, so the private bus is used whether the
  // reader connects when built or when first asked.
  VolumeLabelReader udisksOnly({true, "", ""});
  const std::string label = udisksOnly.LabelOf(device_);
  ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
  EXPECT_EQ(label, "UDISKS CARD");
}

}  // namespace
