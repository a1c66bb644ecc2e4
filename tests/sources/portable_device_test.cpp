// Device access through the real libgphoto2, with its "Directory Browse" driver presenting a
// temporary folder as a camera on a "disk:" port.
#include "sources/portable_device.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <cstdio>
#include <thread>
#include <vector>

#include "platform/hashing.h"
#include "tests/support/test_support.h"

namespace OstrelImport {
namespace {

using OstrelPhotos::FileKind;
using OstrelPhotos::ScanOptions;
using OstrelPhotos::ScanStatus;
using OstrelTest::MakeDirs;
using OstrelTest::ReadFile;
using OstrelTest::TempDir;
using OstrelTest::WriteFile;

// It serves both as the libgphoto2 driver name and as the first part of display paths, because
// Root() passes it as the device's display name.
constexpr const char* kModel = "Directory Browse";
constexpr long long kMarch2024 = 1709805600;  // 2024-03-07 10:00:00 UTC

// Converts Unix seconds to 100-nanosecond ticks counted from 1601, the unit ModifiedTime uses. The
// added constant is the number of seconds from 1601 to 1970, so kMarch2024 becomes (1709805600 +
// 11644473600) * 10000000 = 133542792000000000.
uint64_t TicksOf(long long unixSeconds) {
  return static_cast<uint64_t>(unixSeconds + 11644473600LL) * 10000000ULL;
}

// Returns names in readdir order, which is unspecified, so callers compare only empty or
// single-entry results. Dot files are included, which lets a test notice a hidden temporary file
// left behind. A folder that cannot be opened also gives an empty list, so a test that expects no
// entries creates the folder first.
std::vector<std::string> FolderEntries(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* dir = opendir(folder.c_str())) {
    while (const dirent* e = readdir(dir)) {
      const std::string name = e->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    closedir(dir);
  }
  return names;
}

// Gives each test its own temporary card folder, offered as the one configured device. The device
// list, the auto-detection switch and the folder cache live outside the fixture object, so SetUp
// sets all three, and TearDown empties the list and the cache for whatever runs next in the same
// process.
class PortableDeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    card_ = tmp_ / "card";
    MakeDirs(card_);
    // The tests assert exact device counts, so the list must hold only what is configured
    // explicitly and not a camera attached to the machine.
    SetPortableAutoDetection(false);
    SetExplicitPortableDevices({{kModel, "disk:" + card_}});
    FolderCacheClear();
  }
  void TearDown() override {
    FolderCacheClear();
    SetExplicitPortableDevices({});
  }

  // Has the "model@port" form that MakeDeviceId gives a device without a serial number. It must
  // match the id the enumeration builds, or the paths made from it would not compare equal to the
  // returned ones.
  std::string DeviceId() const { return std::string(kModel) + "@disk:" + card_; }
  // The empty relative path stands for the top folder of the device.
  std::string Root() const { return MakePortableDirPath(DeviceId(), "", kModel); }
  // Here relative is joined with backslashes, as in "DCIM\\a.jpg", while Put takes the same file
  // as "DCIM/a.jpg" because it writes to the real file system.
  std::string FilePath(const std::string& relative) const { return MakePortableFilePath(DeviceId(), relative); }

  // The time is set after the write, since writing would move it to the present. The fixed default
  // keeps the time comparisons independent of when the test runs.
  void Put(const std::string& relative, const std::string& bytes, long long mtime = kMarch2024) {
    WriteFile(card_ + "/" + relative, bytes);
    OstrelTest::SetMtime(card_ + "/" + relative, mtime);
  }

  // Holds the card folder and, beside it, the copy destinations, so that copied files never turn
  // up in a scan of the card.
  TempDir tmp_;
  std::string card_;
};

// Two entries share a model and differ only in port, so only the path can tell them apart. The
// third names a model that does not exist: it must produce one problem text and no device, without
// spoiling the other two.
TEST_F(PortableDeviceTest, ExplicitDevicesAreListedSortedAndToldApartById) {
  const std::string second = tmp_ / "second";
  MakeDirs(second + "/DCIM");
  SetExplicitPortableDevices({{kModel, "disk:" + card_}, {kModel, "disk:" + second}, {"No Such Camera", "disk:/x"}});
  std::vector<std::string> problems;
  const auto devices = EnumeratePortableDevices(&problems);
  ASSERT_EQ(devices.size(), 2u);
  EXPECT_EQ(devices[0].Name, kModel);
  EXPECT_EQ(devices[1].Name, kModel);
  EXPECT_NE(devices[0].Path, devices[1].Path);
  // With equal names the order of the pair is not something to rely on, so the card is picked out
  // by its path.
  const auto first = devices[0].Path == Root() ? devices[0] : devices[1];
  const auto other = devices[0].Path == Root() ? devices[1] : devices[0];
  EXPECT_EQ(first.Path, Root());
  EXPECT_FALSE(first.HasSubfolders);
  EXPECT_TRUE(other.HasSubfolders);
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_NE(problems[0].find("No Such Camera"), std::string::npos);
}

TEST(PortableDeviceListTest, ParsesModelAtPortEntries) {
  // Entries are split at ";" and trimmed, then divided at the first "@", so the port
  // "disk:/tmp/a@b" keeps its own "@". Dropped are "bad" (no "@"), "@disk:/x" (no model), "Cam@"
  // (no port) and the empty piece after the last ";", which leaves two of the five written
  // entries.
  const auto list = ParsePortableDeviceList(" Directory Browse@disk:/tmp/a@b ; bad;@disk:/x;Cam@;Nikon DSC D750@usb:001,004;");
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].Model, "Directory Browse");
  EXPECT_EQ(list[0].Port, "disk:/tmp/a@b");
  EXPECT_EQ(list[1].Model, "Nikon DSC D750");
  EXPECT_EQ(list[1].Port, "usb:001,004");
}

TEST(PortableDeviceListTest, SerialNumbersMakeStableIds) {
  EXPECT_EQ(SerialFromSummary("Manufacturer: Nikon\n  Serial Number: 3012345 \nVersion: 1.0\n"), "3012345");
  EXPECT_EQ(SerialFromSummary("Model: X\n"), "");
  // A serial number replaces the port in the id, because a USB port address can change when the
  // camera is plugged in again. Without one the port is all there is to tell two equal models
  // apart.
  EXPECT_EQ(MakeDeviceId({"Nikon Z 6", "usb:001,004"}, "3012345"), "Nikon Z 6#3012345");
  EXPECT_EQ(MakeDeviceId({"Nikon Z 6", "usb:001,004"}, ""), "Nikon Z 6@usb:001,004");
  // The same gphoto code has to yield both the numeric error 32 and a text that points the user to
  // another program.
  EXPECT_EQ(ErrorFromGphoto(-53), 32u);
  EXPECT_NE(DescribeGphotoFailure(-53, {"Nikon Z 6", "usb:001,004"}).find("another program"), std::string::npos);
}

TEST_F(PortableDeviceTest, SubfoldersCarryDisplayPaths) {
  MakeDirs(card_ + "/DCIM/100NIKON");
  MakeDirs(card_ + "/DCIM/101NIKON");
  MakeDirs(card_ + "/MISC");
  const auto top = EnumeratePortableSubfolders(Root());
  ASSERT_EQ(top.size(), 2u);
  EXPECT_EQ(top[0].Name, "DCIM");
  EXPECT_TRUE(top[0].HasSubfolders);
  EXPECT_FALSE(top[1].HasSubfolders);
  EXPECT_EQ(PortableDisplayPath(top[0].Path), std::string(kModel) + "\\DCIM");
  const auto inner = EnumeratePortableSubfolders(top[0].Path);
  ASSERT_EQ(inner.size(), 2u);
  // A child's path extends both the relative path and the display path of its parent by a
  // backslash and the folder name.
  EXPECT_EQ(inner[1].Path, MakePortableDirPath(DeviceId(), "DCIM\\101NIKON", std::string(kModel) + "\\DCIM\\101NIKON"));
  // A malformed path and a well-formed one to a missing folder both end in an empty list, so a
  // caller cannot tell them from a folder without subfolders here.
  EXPECT_TRUE(EnumeratePortableSubfolders("mtpdir|nothing").empty());
  EXPECT_TRUE(EnumeratePortableSubfolders(MakePortableDirPath(DeviceId(), "NOPE", "")).empty());
}

// Of the seven files four survive: "$thumb.jpg" and everything under "$TRASH" go because of the
// leading "$", and the .tif because its type is not imported.
TEST_F(PortableDeviceTest, ScanFindsImportableFilesBreadthFirst) {
  Put("top.JPG", "top");
  Put("DCIM/100NIKON/DSC_0002.NEF", std::string(1000, 'n'), kMarch2024 + 5);
  Put("DCIM/100NIKON/DSC_0001.jpg", "jpeg");
  Put("DCIM/100NIKON/clip.MOV", "movie");
  Put("DCIM/100NIKON/$thumb.jpg", "skip");
  Put("DCIM/$TRASH/gone.jpg", "skip");
  Put("DCIM/100NIKON/photo.tif", "not importable");

  ScanOptions all;
  const auto result = ScanPortableFolder(Root(), all);
  ASSERT_EQ(result.Status, ScanStatus::Ok);
  // Files left out by these ordinary filters do not make a scan partial.
  EXPECT_FALSE(result.Partial);
  ASSERT_EQ(result.Items.size(), 4u);
  EXPECT_EQ(result.Items[0].Name, "top.JPG");  // the root's files first, then each folder by name
  // "clip.MOV" precedes "DSC_0001.jpg", so names are ordered without regard to case; a plain byte
  // comparison would put "D" before "c".
  EXPECT_EQ(result.Items[1].Name, "clip.MOV");
  EXPECT_EQ(result.Items[2].Name, "DSC_0001.jpg");
  const auto& nef = result.Items[3];
  EXPECT_EQ(nef.Path, FilePath("DCIM\\100NIKON\\DSC_0002.NEF"));
  // The extension is lowercased although the name on the card ends in ".NEF".
  EXPECT_EQ(nef.Extension, ".nef");
  EXPECT_EQ(nef.Kind, FileKind::Raw);
  EXPECT_EQ(nef.Size, 1000u);
  EXPECT_EQ(nef.ModifiedTime, TicksOf(kMarch2024 + 5));

  ScanOptions flat;
  flat.IncludeSubfolders = false;
  const auto top = ScanPortableFolder(Root(), flat);
  ASSERT_EQ(top.Items.size(), 1u);
  EXPECT_EQ(top.Items[0].Name, "top.JPG");

  ScanOptions noRaw;
  noRaw.IncludeRaw = false;
  // The folder is really "DCIM/100NIKON". The returned paths keep the spelling the caller asked
  // with, so they must also resolve without an exact case match later on.
  const auto inner = ScanPortableFolder(MakePortableDirPath(DeviceId(), "dcim\\100nikon", ""), noRaw);
  ASSERT_EQ(inner.Items.size(), 2u);  // letter case of the path does not matter on the way down
  EXPECT_EQ(inner.Items[1].Path, FilePath("dcim\\100nikon\\DSC_0001.jpg"));

  // A path that cannot be parsed gives NotADirectory, while a parsable path to a missing folder
  // gives NotFound.
  EXPECT_EQ(ScanPortableFolder("mtpdir|x", all).Status, ScanStatus::NotADirectory);
  EXPECT_EQ(ScanPortableFolder(MakePortableDirPath(DeviceId(), "NOPE", ""), all).Status, ScanStatus::NotFound);
}

// Relative device paths use the backslash as separator, so a name that contains one has no
// unambiguous path. Three of the five files drop out for that, one of them through its folder. The
// Latin-1 name is kept byte for byte, since invalid UTF-8 alone does not prevent a local file
// name.
TEST_F(PortableDeviceTest, NamesThatCannotBeLocalNamesAreLeftOut) {
  Put("DCIM/ok.jpg", "fine");
  Put("DCIM/a\\b.jpg", "a backslash would read as a folder joiner");
  Put("DCIM/x\\y/inner.jpg", "inside a folder whose name has a backslash");
  Put("DCIM/b\\jpg.jpg", "sits where the folder b would be");
  const std::string notUtf8 = "caf\xE9.jpg";  // Latin-1 bytes from an old card
  Put("DCIM/" + notUtf8, "latin-1");

  const auto result = ScanPortableFolder(Root(), ScanOptions{});
  ASSERT_EQ(result.Status, ScanStatus::Ok);
  // Leaving out names like these does mark the scan as partial, unlike the filtering by type or
  // leading "$".
  EXPECT_TRUE(result.Partial);
  ASSERT_EQ(result.Items.size(), 2u);
  EXPECT_EQ(result.Items[0].Name, notUtf8);
  EXPECT_EQ(result.Items[1].Name, "ok.jpg");

  // The odd name still reaches its own bytes through its pseudo-path.
  const std::string target = tmp_ / "out.jpg";
  const auto copy = CopyPortableFileToPath(result.Items[0].Path, target, nullptr, true, {});
  ASSERT_TRUE(copy.Succeeded) << copy.ErrorCode;
  EXPECT_EQ(ReadFile(target), "latin-1");

  // A crafted pseudo-path cannot climb out either.
  EXPECT_EQ(CopyPortableFileToPath(FilePath("DCIM\\..\\..\\etc\\passwd"), tmp_ / "p", nullptr, false, {}).ErrorCode, 2u);
}

// Lookup also accepts a different letter case, as the scan of "dcim\\100nikon" shows, so an exact
// match has to win whenever both spellings exist. Each file's content names its origin, which
// exposes a mix-up.
TEST_F(PortableDeviceTest, FoldersAndFilesDifferingOnlyInCaseAreNeverMixedUp) {
  Put("DCIM/a.jpg", "upper folder");
  Put("dcim/a.jpg", "lower folder");
  Put("dcim/B.JPG", "upper name");
  Put("dcim/b.jpg", "lower name");
  const auto scan = ScanPortableFolder(Root(), ScanOptions{});
  ASSERT_EQ(scan.Items.size(), 4u);
  // Resolving one spelling (and caching it) must not answer for the other.
  MakeDirs(tmp_ / "dest");
  // The first pair is repeated at the end to ask for "DCIM" again after "dcim" has been resolved
  // in between.
  for (const auto& [relative, expected] : std::vector<std::pair<std::string, std::string>>{
           {"DCIM\\a.jpg", "upper folder"}, {"dcim\\a.jpg", "lower folder"},
           {"dcim\\B.JPG", "upper name"}, {"dcim\\b.jpg", "lower name"}, {"DCIM\\a.jpg", "upper folder"}}) {
    const std::string target = tmp_ / ("dest/" + std::to_string(std::hash<std::string>{}(relative + expected)));
    // The repeated pair hashes to the same target name, and a copy refuses an existing target, so
    // the earlier result must go first.
    std::remove(target.c_str());
    ASSERT_TRUE(CopyPortableFileToPath(FilePath(relative), target, nullptr, false, {}).Succeeded) << relative;
    EXPECT_EQ(ReadFile(target), expected) << relative;
  }
}

// The size is three full MiB plus 123 bytes, which makes the last chunk a short one.
TEST_F(PortableDeviceTest, CopyStreamsHashesAndKeepsTheDeviceTime) {
  const std::string bytes = OstrelTest::RandomBytes(3 * 1024 * 1024 + 123, 7);
  Put("DCIM/DSC_0001.NEF", bytes, kMarch2024);
  const std::string target = tmp_ / "dest/DSC_0001.NEF";
  MakeDirs(tmp_ / "dest");

  const auto before = PortableDeviceCountersNow();
  std::vector<uint64_t> progress;
  const auto result = CopyPortableFileToPath(FilePath("DCIM\\DSC_0001.NEF"), target, nullptr, true,
                                             [&](uint64_t done) { progress.push_back(done); });
  const auto after = PortableDeviceCountersNow();
  ASSERT_TRUE(result.Succeeded) << result.ErrorCode;
  EXPECT_EQ(result.ErrorCode, 0u);
  EXPECT_EQ(ReadFile(target), bytes);
  EXPECT_EQ(result.Sha256Hex, Sha256OfFile(target));
  struct stat st {};
  ASSERT_EQ(stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mtim.tv_sec, kMarch2024);
  // Progress reports the running total after each MiB and once more for the remainder, ending at
  // 3145728 + 123 = 3145851.
  EXPECT_EQ(progress, (std::vector<uint64_t>{1048576, 2097152, 3145728, bytes.size()}));
  // Read from the device exactly once, hash included.
  EXPECT_EQ(after.Downloads - before.Downloads, 1u);
  EXPECT_EQ(after.BytesDownloaded - before.BytesDownloaded, bytes.size());
  // The listing includes dot files, so this also proves that no temporary file remains next to the
  // target.
  EXPECT_EQ(FolderEntries(tmp_ / "dest"), std::vector<std::string>{"DSC_0001.NEF"});

  // Without a hash request there is no hash.
  const auto plain = CopyPortableFileToPath(FilePath("DCIM\\DSC_0001.NEF"), tmp_ / "dest/plain.nef", nullptr, false, {});
  ASSERT_TRUE(plain.Succeeded);
  EXPECT_TRUE(plain.Sha256Hex.empty());
}

// The codes separate three cases: 80 for a target that already exists, 87 for arguments that are
// empty or cannot be parsed, and 2 for a source missing on the device. An existing target must
// keep its content.
TEST_F(PortableDeviceTest, CopyRefusesBadArgumentsAndExistingTargets) {
  Put("DCIM/a.jpg", "device bytes");
  const std::string existing = tmp_ / "a.jpg";
  WriteFile(existing, "keep me");
  const auto exists = CopyPortableFileToPath(FilePath("DCIM\\a.jpg"), existing, nullptr, true, {});
  EXPECT_FALSE(exists.Succeeded);
  EXPECT_TRUE(exists.TargetExists);
  EXPECT_EQ(exists.ErrorCode, 80u);
  EXPECT_EQ(ReadFile(existing), "keep me");

  EXPECT_EQ(CopyPortableFileToPath("", tmp_ / "x", nullptr, true, {}).ErrorCode, 87u);
  EXPECT_EQ(CopyPortableFileToPath(FilePath("DCIM\\a.jpg"), "", nullptr, true, {}).ErrorCode, 87u);
  EXPECT_EQ(CopyPortableFileToPath("mtpfile|only-one-field", tmp_ / "x", nullptr, true, {}).ErrorCode, 87u);
  EXPECT_EQ(CopyPortableFileToPath(FilePath("DCIM\\missing.jpg"), tmp_ / "x", nullptr, true, {}).ErrorCode, 2u);
  // The failed calls above share this target, and none of them may leave even an empty file there.
  EXPECT_FALSE(OstrelTest::PathExists(tmp_ / "x"));
}

TEST_F(PortableDeviceTest, CancelMidCopyLeavesNoFile) {
  Put("DCIM/big.MOV", OstrelTest::RandomBytes(5 * 1024 * 1024, 3));
  MakeDirs(tmp_ / "dest");
  std::atomic<bool> cancel{false};
  // The flag is raised from inside the progress callback, so the cancellation falls at 2 MiB of 5
  // and does not depend on thread timing.
  const auto result = CopyPortableFileToPath(FilePath("DCIM\\big.MOV"), tmp_ / "dest/big.MOV", &cancel, true,
                                             [&](uint64_t done) {
                                               if (done >= 2 * 1024 * 1024) cancel = true;
                                             });
  EXPECT_FALSE(result.Succeeded);
  EXPECT_TRUE(result.Cancelled);
  EXPECT_EQ(result.ErrorCode, 995u);
  // Bytes had already been received at this point, so an empty folder shows that the partial copy
  // was removed, whatever name it had.
  EXPECT_TRUE(FolderEntries(tmp_ / "dest").empty());
}

// Runs through a renamed file, a vanished device and its return in one sequence, because each
// stage depends on the folder cache the previous one left behind.
TEST_F(PortableDeviceTest, VanishedDeviceOrFileIsNotFoundAndTheNextOperationResolvesAfresh) {
  Put("DCIM/a.jpg", "one");
  ASSERT_EQ(ScanPortableFolder(Root(), ScanOptions{}).Items.size(), 1u);
  // The later check for an empty cache proves something only if the scan has filled it first.
  EXPECT_GT(FolderCacheSize(), 0u);
  EXPECT_TRUE(IsPortableFolderReachable(Root()));

  // The file is renamed on the device after the scan: the copy fails with 2 and writes nothing.
  ASSERT_EQ(rename((card_ + "/DCIM/a.jpg").c_str(), (card_ + "/DCIM/b.jpg").c_str()), 0);
  MakeDirs(tmp_ / "dest");
  EXPECT_EQ(CopyPortableFileToPath(FilePath("DCIM\\a.jpg"), tmp_ / "dest/a.jpg", nullptr, true, {}).ErrorCode, 2u);
  EXPECT_TRUE(FolderEntries(tmp_ / "dest").empty());

  // The whole device goes away.
  const std::string unplugged = tmp_ / "unplugged";
  // Renaming the folder behind the "disk:" port stands in for pulling the cable.
  ASSERT_EQ(rename(card_.c_str(), unplugged.c_str()), 0);
  EXPECT_FALSE(IsPortableFolderReachable(Root()));
  // The failed reachability check itself drops the cached folders, before any scan or copy has
  // run.
  EXPECT_EQ(FolderCacheSize(), 0u);
  const auto gone = ScanPortableFolder(Root(), ScanOptions{});
  EXPECT_EQ(gone.Status, ScanStatus::NotFound);
  // A missing device is reported through the status alone, with no error code beside it.
  EXPECT_EQ(gone.ErrorCode, 0u);
  EXPECT_EQ(FolderCacheSize(), 0u);
  EXPECT_EQ(CopyPortableFileToPath(FilePath("DCIM\\b.jpg"), tmp_ / "dest/b.jpg", nullptr, true, {}).ErrorCode, 2u);

  // Plugged back in, with new content: nothing stale is used.
  ASSERT_EQ(rename(unplugged.c_str(), card_.c_str()), 0);
  Put("DCIM/c.jpg", "three");
  const auto back = ScanPortableFolder(Root(), ScanOptions{});
  ASSERT_EQ(back.Status, ScanStatus::Ok);
  // The copy of "b.jpg" failed while the device was away, yet the file is found again, together
  // with the one added since.
  ASSERT_EQ(back.Items.size(), 2u);
  EXPECT_EQ(back.Items[0].Name, "b.jpg");
  EXPECT_EQ(back.Items[1].Name, "c.jpg");
  EXPECT_TRUE(CopyPortableFileToPath(back.Items[1].Path, tmp_ / "dest/c.jpg", nullptr, true, {}).Succeeded);
}

TEST_F(PortableDeviceTest, AFolderThatCannotBeListedMakesTheScanPartial) {
  Put("DCIM/100/a.jpg", "a");
  Put("DCIM/101/b.jpg", "b");
  Put("DCIM/102/c.jpg", "c");
  // The other user has to pass through the temporary folder to reach the card inside it.
  ASSERT_EQ(chmod(tmp_.path().c_str(), 0755), 0);
  ASSERT_EQ(chmod((card_ + "/DCIM/101").c_str(), 0), 0);
  // As root every folder is readable, so the scan runs as an ordinary user.
  const int code = OstrelTest::RunAsNobody([&] {
    // Cached folders from an earlier listing could otherwise stand in for reading the card under
    // the new user.
    FolderCacheClear();
    const auto result = ScanPortableFolder(Root(), ScanOptions{});
    // Each failed check has its own code, so the comparison with 0 at the end tells which one
    // broke: 10 for the status, 11 for the partial flag, 12 for the items.
    if (result.Status != ScanStatus::Ok) return 10;
    if (!result.Partial) return 11;
    if (result.Items.size() != 2 || result.Items[0].Name != "a.jpg" || result.Items[1].Name != "c.jpg") return 12;
    return 0;
  });
  // Access is given back before the test ends, because a folder with mode 0 could not be listed by
  // an ordinary user when the temporary tree is removed.
  chmod((card_ + "/DCIM/101").c_str(), 0755);
  EXPECT_EQ(code, 0);
}

TEST_F(PortableDeviceTest, ConcurrentCopiesFromOneDeviceAreSerialisedAndCorrect) {
  std::vector<std::string> contents;
  for (int i = 0; i < 6; ++i) {
    // Size and seed differ for each file, so bytes delivered to the wrong copy would show up in
    // the comparison.
    contents.push_back(OstrelTest::RandomBytes(300000 + i * 1000, 100 + i));
    Put("DCIM/f" + std::to_string(i) + ".jpg", contents.back());
  }
  MakeDirs(tmp_ / "dest");
  // The vector has its full size before the threads start. Each thread writes only its own
  // element, so no lock is needed and nothing is reallocated meanwhile.
  std::vector<PortableCopyResult> results(contents.size());
  std::vector<std::thread> threads;
  for (size_t i = 0; i < contents.size(); ++i) {
    // The index is captured by value because the loop goes on changing it while the thread runs.
    threads.emplace_back([&, i] {
      const std::string name = "f" + std::to_string(i) + ".jpg";
      results[i] = CopyPortableFileToPath(FilePath("DCIM\\" + name), tmp_ / ("dest/" + name), nullptr, true, {});
    });
  }
  for (auto& t : threads) t.join();
  for (size_t i = 0; i < contents.size(); ++i) {
    ASSERT_TRUE(results[i].Succeeded) << i << " " << results[i].ErrorCode;
    EXPECT_EQ(ReadFile(tmp_ / ("dest/f" + std::to_string(i) + ".jpg")), contents[i]);
  }
}

// Two threads scan and enumerate for five rounds each while four others copy three times each,
// every copier from its own folder "100" to "103". Failures are counted in an atomic and checked
// once after the join, so the worker threads make no test assertions themselves.
TEST_F(PortableDeviceTest, ScansListingsAndCopiesAtOnceStayConsistent) {
  const std::string bytes = OstrelTest::RandomBytes(1500000, 9);
  for (int i = 0; i < 4; ++i) Put("DCIM/10" + std::to_string(i) + "/f.jpg", bytes);
  MakeDirs(tmp_ / "dest");
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 2; ++t) {
    threads.emplace_back([&] {
      for (int round = 0; round < 5; ++round) {
        const auto result = ScanPortableFolder(Root(), ScanOptions{});
        if (result.Status != ScanStatus::Ok || result.Items.size() != 4) ++failures;
        if (EnumeratePortableDevices().size() != 1) ++failures;
      }
    });
  }
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 3; ++round) {
        // Thread and round make the target name unique, as a copy onto an existing file would be
        // refused.
        const std::string target = tmp_ / ("dest/" + std::to_string(t) + "_" + std::to_string(round) + ".jpg");
        const auto copy = CopyPortableFileToPath(FilePath("DCIM\\10" + std::to_string(t) + "\\f.jpg"), target,
                                                 nullptr, true, {});
        if (!copy.Succeeded || ReadFile(target) != bytes) ++failures;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);
}

// What a scan leaves out on purpose is named with its reason, apart from folders that could not
// be listed.
TEST_F(PortableDeviceTest, EntriesLeftOutForTheirNamesAreNamedWithTheReason) {
  Put("DCIM/ok.jpg", "fine");
  Put("DCIM/a\\b.jpg", "x");
  Put("DCIM/x\\y/inner.jpg", "y");
  const auto result = ScanPortableFolder(Root(), ScanOptions{});
  ASSERT_EQ(result.Status, ScanStatus::Ok);
  EXPECT_TRUE(result.Partial);
  EXPECT_TRUE(result.FailedFolders.empty());
  // The folder "x\\y" is reported once and not entered, so "inner.jpg" gets no entry of its own.
  ASSERT_EQ(result.Skipped.size(), 2u);
  EXPECT_EQ(result.Skipped[0].Path, std::string(kModel) + "\\DCIM\\x\\y");
  EXPECT_EQ(result.Skipped[1].Path, std::string(kModel) + "\\DCIM\\a\\b.jpg");
  for (const auto& skipped : result.Skipped) {
    // The reason must quote the offending character, that is, contain a backslash between double
    // quotes.
    EXPECT_NE(skipped.Reason.find("\"\\\""), std::string::npos) << skipped.Reason;
  }
}

// A session left idle closes by itself (the camera is free for other programs) and the next
// operation opens it again; a session in use is never closed under the operation.
TEST_F(PortableDeviceTest, AnIdleSessionClosesAndReopensOnDemand) {
  Put("DCIM/a.jpg", "a");
  // The limit applies beyond this test, so the last line sets it to five seconds again.
  SetDeviceSessionIdleClose(std::chrono::milliseconds(200));
  // Polls every 10 ms for up to 500 rounds, about five seconds, and returns as soon as the
  // condition holds. That avoids a fixed sleep on slow and fast machines alike.
  const auto wait = [](const std::function<bool()>& done) {
    for (int i = 0; i < 500 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return done();
  };
  ASSERT_EQ(ScanPortableFolder(Root(), ScanOptions{}).Items.size(), 1u);
  EXPECT_EQ(OpenDeviceSessionCount(), 1u);
  EXPECT_TRUE(wait([] { return OpenDeviceSessionCount() == 0; })) << "the idle session stayed open";

  const auto opened = PortableDeviceCountersNow().CamerasOpened;
  const auto scan = ScanPortableFolder(Root(), ScanOptions{});
  ASSERT_EQ(scan.Items.size(), 1u);
  // One opening serves the whole scan, although it lists several folders.
  EXPECT_EQ(PortableDeviceCountersNow().CamerasOpened, opened + 1);
  {
    DeviceLock busy(DeviceId());  // an operation in progress
    // The wait is four times the idle limit, so only the held lock can explain a session that is
    // still open.
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    EXPECT_EQ(OpenDeviceSessionCount(), 1u);
  }
  EXPECT_TRUE(wait([] { return OpenDeviceSessionCount() == 0; }));
  SetDeviceSessionIdleClose(std::chrono::seconds(5));
}

TEST(DeviceLockTableTest, IdleEntriesArePruned) {
  // Held for the whole test, so pruning meets one entry in use throughout.
  DeviceLock held("kept-device");
  for (int i = 0; i < 100; ++i) {
    DeviceLock lock("device-" + std::to_string(i));
    // Measured while the current lock is still held. Without pruning the table would reach 101
    // entries by the last round.
    EXPECT_LE(DeviceLockTableSize(), 33u);
  }
  EXPECT_GE(DeviceLockTableSize(), 1u);
}

}  // namespace
}  // namespace OstrelImport

namespace OstrelImport {
namespace {

// Reading part of a device file: the "Directory Browse" driver cannot (most PTP cameras can), and
// says so; the caller then goes without, having fetched nothing. Bad paths read nothing.
TEST_F(PortableDeviceTest, PartOfAFileIsReadOnlyWhereTheDriverCan) {
  Put("DCIM/100NIKON/CLIP.MOV", std::string(4096, 'm'));
  const auto before = PortableDeviceCountersNow();
  // The old content shows that a failed read empties the output instead of leaving earlier bytes
  // to be mistaken for a result.
  std::string bytes = "stale";
  EXPECT_FALSE(ReadPortableFileRange(FilePath("DCIM\\100NIKON\\CLIP.MOV"), 0, 16, bytes));
  EXPECT_TRUE(bytes.empty());
  EXPECT_EQ(PortableDeviceCountersNow().BytesDownloaded, before.BytesDownloaded);
  EXPECT_FALSE(ReadPortableFileRange(FilePath("DCIM\\100NIKON\\NONE.MOV"), 0, 16, bytes));
  EXPECT_FALSE(ReadPortableFileRange(FilePath("DCIM\\..\\..\\etc\\passwd"), 0, 16, bytes));
  EXPECT_FALSE(ReadPortableFileRange(FilePath("DCIM\\100NIKON\\CLIP.MOV"), 0, 2 << 20, bytes));  // over 1 MiB
}

}  // namespace
}  // namespace OstrelImport
