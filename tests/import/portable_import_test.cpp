// The copy pass and the transfer checks with device files, through a "Directory Browse" camera.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdlib>
#include <memory>

#include "import/copy_pass.h"
#include "import/file_transfer.h"
#include "platform/hashing.h"
#include "platform/errors.h"
#include "sources/portable_device.h"
#include "tests/support/test_support.h"

namespace OstrelImport {
namespace {

using OstrelPhotos::CopyBatch;
using OstrelPhotos::CopyBatchResult;
using OstrelPhotos::CopyItem;
using OstrelPhotos::CopyOptions;
using OstrelPhotos::CopyStatus;
using OstrelTest::MakeDirs;
using OstrelTest::ReadFile;
using OstrelTest::TempDir;
using OstrelTest::WriteFile;

// Sorted because readdir returns entries in no fixed order. Everything but "." and ".." is listed,
// hidden names included, so a leftover partial file would show up. A folder that cannot be opened
// gives an empty list.
std::vector<std::string> Names(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* dir = opendir(folder.c_str())) {
    while (const dirent* e = readdir(dir)) {
      if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.push_back(e->d_name);
    }
    closedir(dir);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Lets an ordinary folder pose as a camera. Tests write into card_ directly, then scan and copy
// through the device layer, so each one can compare the copies with the bytes it put on the
// "device".
class PortableImportTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The process-wide portable cache lives under the data folder: keep it in a temporary one.
    dataHome_ = new TempDir();
    setenv("XDG_DATA_HOME", dataHome_->path().c_str(), 1);
  }

  void SetUp() override {
    card_ = tmp_ / "card";
    dest_ = tmp_ / "dest";
    MakeDirs(card_ + "/DCIM/100");
    MakeDirs(card_ + "/DCIM/101");
    MakeDirs(dest_);
    // With detection off, devices really attached to this machine cannot mix with the one set up
    // here. The folder cache is cleared as well, so a listing from an earlier test is not reused.
    SetPortableAutoDetection(false);
    SetExplicitPortableDevices({{"Directory Browse", "disk:" + card_}});
    FolderCacheClear();
  }
  // The device list outlives the fixture object, so it is emptied before the card folder goes
  // away.
  void TearDown() override { SetExplicitPortableDevices({}); }

  // Scans through the device path and not through card_, so the items carry portable paths and the
  // copy has to go through the device as well.
  std::vector<CopyItem> ScanItems() {
    std::vector<CopyItem> items;
    const auto scan = ScanPortableFolder(MakePortableDirPath("Directory Browse@disk:" + card_, "", ""),
                                         OstrelPhotos::ScanOptions{});
    for (const auto& item : scan.Items) items.push_back({item.Path, item.Name, item.Size, item.ModifiedTime});
    return items;
  }

  static CopyOptions Both() { return {true, true}; }

  static TempDir* dataHome_;
  TempDir tmp_;
  std::string card_;
  std::string dest_;
};

TempDir* PortableImportTest::dataHome_ = nullptr;

TEST_F(PortableImportTest, DeviceFilesAreStreamedOnceVerifiedAndFoundAgainOnTheNextPass) {
  const std::string first = OstrelTest::RandomBytes(2 * 1024 * 1024 + 1, 1);
  const std::string second = OstrelTest::RandomBytes(700000, 2);
  // The same name in two folders collides in the flat destination, so the second file has to
  // become IMG_0001_2.JPG.
  WriteFile(card_ + "/DCIM/100/IMG_0001.JPG", first);
  WriteFile(card_ + "/DCIM/101/IMG_0001.JPG", second);
  OstrelTest::SetMtime(card_ + "/DCIM/100/IMG_0001.JPG", 1709805600);
  const auto items = ScanItems();
  ASSERT_EQ(items.size(), 2u);

  std::atomic<bool> cancel{false};
  // The counters keep adding up across tests, so only the difference between two readings says
  // anything about this copy.
  const auto before = PortableDeviceCountersNow();
  const CopyBatchResult r = CopyBatch(dest_, items, cancel, {}, {}, Both(), {});
  const auto after = PortableDeviceCountersNow();
  ASSERT_EQ(r.Copied, 2u);
  EXPECT_EQ(ReadFile(dest_ + "/IMG_0001.JPG"), first);
  EXPECT_EQ(ReadFile(dest_ + "/IMG_0001_2.JPG"), second);
  EXPECT_EQ(r.Results[0].ContentSha256, Sha256OfFile(dest_ + "/IMG_0001.JPG"));
  EXPECT_EQ(r.Results[1].Status, CopyStatus::Copied);
  struct stat st {};
  ASSERT_EQ(stat((dest_ + "/IMG_0001.JPG").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtim.tv_sec, 1709805600);
  // Verified by the hash of the streamed bytes: each file was read from the device once.
  EXPECT_EQ(after.Downloads - before.Downloads, 2u);
  // Exactly 2,097,153 + 700,000 = 2,797,153 bytes may be downloaded. Reading a file from the
  // device again to verify it would push the sum higher.
  EXPECT_EQ(after.BytesDownloaded - before.BytesDownloaded, first.size() + second.size());

  // Both names are now taken by identical files: the next pass takes them as they are, comparing
  // through the portable cache, and writes nothing.
  const CopyBatchResult again = CopyBatch(dest_, items, cancel, {}, {}, Both(), {});
  EXPECT_EQ(again.Copied, 2u);
  EXPECT_EQ(again.Results[0].Status, CopyStatus::AlreadyPresent);
  EXPECT_EQ(again.Results[1].Status, CopyStatus::AlreadyPresent);
  EXPECT_EQ(again.Results[1].ContentSha256, r.Results[1].ContentSha256);
  EXPECT_EQ(Names(dest_), (std::vector<std::string>{"IMG_0001.JPG", "IMG_0001_2.JPG"}));

  // The copies match their device files as scanned (read through the cache).
  EXPECT_TRUE(SourceAndCopyConsistent(items[0], dest_ + "/IMG_0001.JPG"));
  // Both device files share a name but not their content, so pairing the first one with the second
  // one's copy must fail.
  EXPECT_FALSE(SourceAndCopyConsistent(items[0], dest_ + "/IMG_0001_2.JPG"));
}

TEST_F(PortableImportTest, ANameTakenByAnotherFileGetsTheNextCandidate) {
  WriteFile(card_ + "/DCIM/100/A.NEF", "device raw");
  WriteFile(dest_ + "/A.NEF", "something else");
  std::atomic<bool> cancel{false};
  const CopyBatchResult r = CopyBatch(dest_, ScanItems(), cancel, {}, {}, Both(), {});
  ASSERT_EQ(r.Copied, 1u);
  // The suffix goes before the extension, and the unrelated A.NEF is left as it was.
  EXPECT_EQ(r.Results[0].DestinationPath, dest_ + "/A_2.NEF");
  EXPECT_EQ(ReadFile(dest_ + "/A.NEF"), "something else");
  EXPECT_EQ(ReadFile(dest_ + "/A_2.NEF"), "device raw");
}

TEST_F(PortableImportTest, CancelDuringADeviceCopyLeavesNothingPartial) {
  for (int i = 1; i <= 3; ++i) {
    WriteFile(card_ + "/DCIM/100/F" + std::to_string(i) + ".MOV", OstrelTest::RandomBytes(3 * 1024 * 1024, i));
  }
  const auto items = ScanItems();
  std::atomic<bool> cancel{false};
  const CopyBatchResult r = CopyBatch(dest_, items, cancel, {}, {}, Both(), [&](uint64_t done, uint64_t total) {
    // This condition picks out the second file. While F1 is copied the folder lists no name, and
    // once F1 is complete it lists one, so the cancel falls after at least 1 MiB of F2. It depends
    // on an unfinished copy not appearing in the folder.
    if (total == 3u * 1024 * 1024 && done >= 1024 * 1024 && Names(dest_).size() == 1) cancel = true;
  });
  EXPECT_EQ(r.Copied, 1u);
  // The interrupted F2 and the unstarted F3.
  EXPECT_EQ(r.Skipped, 2u);
  EXPECT_EQ(r.Results[1].Status, CopyStatus::Skipped);
  EXPECT_EQ(r.Results[1].Win32Error, 0u);
  EXPECT_EQ(Names(dest_), std::vector<std::string>{"F1.MOV"});
}

TEST_F(PortableImportTest, AFileGoneFromTheDeviceFails) {
  WriteFile(card_ + "/DCIM/100/a.jpg", "a");
  WriteFile(card_ + "/DCIM/100/b.jpg", "b");
  const auto items = ScanItems();
  // Removed after the scan, so the item is still in the list and the loss is noticed during the
  // copy.
  ASSERT_EQ(std::remove((card_ + "/DCIM/100/a.jpg").c_str()), 0);
  std::atomic<bool> cancel{false};
  const CopyBatchResult r = CopyBatch(dest_, items, cancel, {}, {}, Both(), {});
  // A file missing from a device counts as failed, while a missing local source is skipped. The
  // pass still goes on to b.jpg.
  EXPECT_EQ(r.Results[0].Status, CopyStatus::Failed);
  EXPECT_EQ(r.Results[0].Win32Error, kErrorNotFound);
  EXPECT_EQ(r.Results[1].Status, CopyStatus::Copied);
  EXPECT_EQ(Names(dest_), std::vector<std::string>{"b.jpg"});
}

}  // namespace
}  // namespace OstrelImport
