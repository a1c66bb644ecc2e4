#pragma once
// A sysfs tree laid out the way the kernel lays it out, for volume and eject decisions.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "tests/support/test_support.h"

namespace OstrelTest {

// Builds a sysfs tree the way the kernel lays it out: devices under devices/, reached through
// relative links in dev/block and class/block.
class FakeSysfs {
 public:
  const std::string& root() const { return root_; }

  // diskPath is relative to devices/ and ends in block/<disk>.
  void Disk(const std::string& diskPath, const std::string& number, bool removable) {
    const std::string dir = root_ + "/devices/" + diskPath;
    OstrelTest::MakeDirs(dir);
    OstrelTest::WriteFile(dir + "/dev", number + "\n");
    OstrelTest::WriteFile(dir + "/removable", removable ? "1\n" : "0\n");
    Link(diskPath, number);
  }
  void Partition(const std::string& diskPath, const std::string& name, const std::string& number) {
    const std::string path = diskPath + "/" + name;
    const std::string dir = root_ + "/devices/" + path;
    OstrelTest::MakeDirs(dir);
    OstrelTest::WriteFile(dir + "/dev", number + "\n");
    OstrelTest::WriteFile(dir + "/partition", "1\n");
    Link(path, number);
  }
  // devicePath relative to devices/; the link points at bus/<bus> like the kernel's.
  void Subsystem(const std::string& devicePath, const std::string& bus) {
    const std::string dir = root_ + "/devices/" + devicePath;
    OstrelTest::MakeDirs(dir);
    OstrelTest::MakeDirs(root_ + "/bus/" + bus);
    EXPECT_EQ(0, ::symlink((Ups(devicePath) + "bus/" + bus).c_str(), (dir + "/subsystem").c_str()));
  }

 private:
  static std::string Ups(const std::string& path) {
    std::string ups = "../";  // out of devices/
    for (char ch : path) {
      if (ch == '/') ups += "../";
    }
    return ups + "../";
  }
  void Link(const std::string& devicePath, const std::string& number) {
    const std::string name = devicePath.substr(devicePath.find_last_of('/') + 1);
    OstrelTest::MakeDirs(root_ + "/dev/block");
    OstrelTest::MakeDirs(root_ + "/class/block");
    EXPECT_EQ(0, ::symlink(("../../devices/" + devicePath).c_str(),
                           (root_ + "/dev/block/" + number).c_str()));
    EXPECT_EQ(0, ::symlink(("../../devices/" + devicePath).c_str(),
                           (root_ + "/class/block/" + name).c_str()));
  }

  OstrelTest::TempDir dir_;
  std::string root_ = dir_.path() + "/sys";
};

}  // namespace OstrelTest
