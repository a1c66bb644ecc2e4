// The device watcher on a machine without udev or USB: it falls back to libgphoto2's port list,
// reports no change while the bus stays as it is, and stops at once. Also the camera-holder
// checks the source list explains a held camera with: the libgphoto2 results that mean another
// program holds a device, and the desktop's gvfs camera backend found among real processes.
#include "sources/device_watcher.h"

#include <gphoto2/gphoto2.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "sources/portable_device.h"
#include "tests/support/test_support.h"

using namespace OstrelImport;
using OstrelTest::TempDir;

namespace {

TEST(DeviceWatcher, FallsBackToThePortListWhereUdevIsAbsentAndStopsAtOnce) {
  TempDir dir;
  std::atomic<int> calls{0};
  DeviceWatcher::Options options;
  options.UdevControl = dir / "no-udev-here";
  options.PortListPeriod = std::chrono::milliseconds(50);
  const auto start = std::chrono::steady_clock::now();
  {
    DeviceWatcher watcher([&calls] { ++calls; }, options);
    EXPECT_EQ(watcher.Active(), DeviceWatcher::Mode::PortList);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // several periods
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_EQ(calls.load(), 0);  // the bus did not change

  options.Prefer = DeviceWatcher::Mode::Udev;  // asked for udev only, and it is not there
  DeviceWatcher none([] {}, options);
  EXPECT_EQ(none.Active(), DeviceWatcher::Mode::Automatic);
}

TEST(DeviceHolders, ClaimAndLockMeanAnotherProgramHoldsTheDevice) {
  EXPECT_TRUE(IsHeldByAnotherProgram(GP_ERROR_IO_USB_CLAIM));
  EXPECT_TRUE(IsHeldByAnotherProgram(GP_ERROR_IO_LOCK));
  EXPECT_FALSE(IsHeldByAnotherProgram(GP_ERROR_IO_USB_FIND));
  EXPECT_FALSE(IsHeldByAnotherProgram(GP_OK));
}

TEST(DeviceHolders, FindsTheGvfsCameraBackendAmongRunningProcesses) {
  TempDir dir;
  // A real process that carries the backend's name.
  const std::string fake = dir / "gvfsd-gphoto2";
  ASSERT_EQ(0, OstrelTest::RunProcess({"/bin/cp", "/bin/sleep", fake}).exitCode);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::execl(fake.c_str(), "gvfsd-gphoto2", "30", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ASSERT_GT(pid, 0);
  bool seen = false;
  for (int i = 0; i < 100 && !seen; ++i) {
    seen = GvfsCameraBackendRunning();
    if (!seen) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  EXPECT_TRUE(seen);
  EXPECT_FALSE(GvfsCameraBackendRunning(dir / "no-proc"));
}

// Where udev runs, its events wake the watcher. No USB here, so the watcher is pointed at block
// devices and a loop device is told to change.
TEST(DeviceWatcher, TellsOfAUdevEvent) {
  if (!OstrelTest::RunningAsRoot()) GTEST_SKIP() << "needs root (udevd, loop devices)";
  TempDir dir;
  pid_t udevd = -1;
  if (OstrelTest::RunProcess({"/usr/bin/udevadm", "control", "--ping"}).exitCode != 0) {
    udevd = ::fork();
    if (udevd == 0) {
      ::execl("/lib/systemd/systemd-udevd", "systemd-udevd", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    for (int i = 0; i < 50; ++i) {
      if (OstrelTest::RunProcess({"/usr/bin/udevadm", "control", "--ping"}).exitCode == 0) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }
  const std::string image = dir / "disk.img";
  OstrelTest::WriteFile(image, std::string(1 << 20, '\0'));
  const auto loop = OstrelTest::RunProcess({"/usr/sbin/losetup", "-f", "--show", image});
  std::atomic<int> calls{0};
  bool watched = false;
  if (loop.exitCode == 0) {
    const std::string device = loop.out.substr(0, loop.out.find('\n'));
    DeviceWatcher::Options options;
    options.Prefer = DeviceWatcher::Mode::Udev;
    options.Subsystem = "block";
    options.DeviceType = "disk";
    DeviceWatcher watcher([&calls] { ++calls; }, options);
    watched = watcher.Active() == DeviceWatcher::Mode::Udev;
    if (watched) {
      OstrelTest::RunProcess({"/usr/bin/udevadm", "trigger", "--action=change", device});
      for (int i = 0; i < 100 && calls.load() == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
    }
    OstrelTest::RunProcess({"/usr/sbin/losetup", "-d", device});
  }
  if (udevd > 0) {
    ::kill(udevd, SIGTERM);
    ::waitpid(udevd, nullptr, 0);
    OstrelTest::ForgetLoopLabelLinks();
  }
  if (loop.exitCode != 0) GTEST_SKIP() << "no loop device: " << loop.err;
  if (!watched) GTEST_SKIP() << "udevd did not start here";
  EXPECT_GE(calls.load(), 1);
}

}  // namespace
