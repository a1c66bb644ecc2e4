// Sources that come and go while the real window runs offscreen: a loop-device ext4 image
// mounted for real appears in the source list by its label, marked as just connected, becomes
// the source and is scanned, without being stored; unmounted, it is marked unavailable and the
// gallery is cleared. A Directory Browse camera comes and goes the same way, and a camera another
// program holds (a stand-in listing: no USB here) is explained instead of scanned.
#include <gtest/gtest.h>

#include <gphoto2/gphoto2.h>

#include <QComboBox>

#include "app/path_combo_box.h"
#include "common/ui/localized_strings.h"
#include "settings/app_settings.h"
#include "sources/portable_device_list.h"
#include "sources/portable_path.h"
#include "sources/ui/source_watch.h"
#include "tests/support/scratch_mounts.h"
#include "tests/support/window_test_support.h"

using namespace OstrelImport;
using OstrelTest::FreshProfile;
using OstrelTest::Running;
using OstrelTest::TempDir;
using OstrelTest::WaitFor;

namespace {

const QColor kRed(0xE8, 0x11, 0x23);

struct Counts {
  int scans = 0;
  int clears = 0;
};

std::function<void(MainWindow&)> Counting(Counts& counts) {
  return [&counts](MainWindow& window) {
    OstrelTest::StandInForScans(window, [&counts] { ++counts.scans; });
    OstrelTest::StandInForGalleryClear(window, [&counts] { ++counts.clears; });
  };
}

SourceWatch* WatchOf(MainWindow* w) {
  SourceWatch* watch = w->findChild<SourceWatch*>();
  EXPECT_NE(watch, nullptr);
  EXPECT_TRUE(WaitFor([&] { return watch != nullptr && watch->Idle(); }, 15000));
  return watch;
}

class Watch : public ::testing::Test {
 protected:
  void SetUp() override {
    SetPortableAutoDetection(false);
    SetExplicitPortableDevices({});
    // Other tests mount things at the same time: watch only this test's folder.
    SourceWatch::WindowOptions().MountFilter = [root = dir.path()](const std::string& point) {
      return point.rfind(root + "/", 0) == 0;
    };
  }
  void TearDown() override {
    SetExplicitPortableDevices({});
    SetPortableAutoDetection(true);
    SourceWatch::WindowOptions() = SourceWatch::Options{};
  }
  FreshProfile profile;
  TempDir dir;
};

TEST_F(Watch, ALoopDeviceMountedWhileTheWindowRunsIsListedScannedAndThenMarkedUnavailable) {
  Counts counts;
  Running run(Counting(counts));
  MainWindow* w = run.window;
  PathComboBox* box = w->Controls().SourceComboBox;
  WatchOf(w);
  ASSERT_EQ(box->count(), 0);
  const int scansBefore = counts.scans;

  const std::string card = dir / "card";
  OstrelTest::ScratchExt4 volume(card, 32ull << 20, "EOS_CARD");
  if (!volume.Ok()) GTEST_SKIP() << volume.Why();
  ASSERT_TRUE(WaitFor([&] { return box->IndexOfPath(card) >= 0; }, 10000));
  const int index = box->IndexOfPath(card);
  EXPECT_EQ(box->itemText(index), FormatString1(GetLocalizedString("SourceNewlyConnectedFormat"),
                                                QStringLiteral("EOS_CARD")));
  // Nothing usable was selected: the card is now the source and was scanned, not stored.
  EXPECT_EQ(w->CurrentSourcePath(), card);
  EXPECT_EQ(counts.scans, scansBefore + 1);
  EXPECT_TRUE(GetSourcePaths().empty());
  EXPECT_EQ(GetLastDeviceId(), "");

  // Unmounted: marked unavailable, and the gallery of the selected source is cleared.
  const int clearsBefore = counts.clears;
  ASSERT_TRUE(volume.Unmount());
  ASSERT_TRUE(WaitFor([&] {
    return box->itemData(box->IndexOfPath(card), Qt::ForegroundRole).value<QColor>() == kRed;
  }, 10000));
  EXPECT_EQ(counts.clears, clearsBefore + 1);
  EXPECT_EQ(box->itemData(box->IndexOfPath(card), Qt::ToolTipRole).toString(),
            FormatString1(GetLocalizedString("SourceUnavailableTooltip"), QString::fromStdString(card)));
  // Opening the list keeps the mark although the empty mount point is still a folder.
  box->showPopup();
  EXPECT_EQ(box->itemData(box->IndexOfPath(card), Qt::ForegroundRole).value<QColor>(), kRed);
  box->hidePopup();
}

TEST_F(Watch, ANewCardDoesNotTakeOverAUsableSourceAndIsStoredOnceChosen) {
  const std::string folder = dir / "photos";
  OstrelTest::MakeDirs(folder);
  SetSourcePaths({folder});
  SetLastDeviceId(folder);
  Counts counts;
  Running run(Counting(counts));
  MainWindow* w = run.window;
  PathComboBox* box = w->Controls().SourceComboBox;
  WatchOf(w);
  const int scansBefore = counts.scans;

  const std::string card = dir / "card";
  OstrelTest::ScratchExfat volume(card, 16ull << 20, "NIKON");
  if (!volume.Ok()) GTEST_SKIP() << volume.Why();
  ASSERT_TRUE(WaitFor([&] { return box->IndexOfPath(card) >= 0; }, 10000));
  EXPECT_EQ(w->CurrentSourcePath(), folder);  // the user's source stays
  EXPECT_EQ(counts.scans, scansBefore);

  // The user picks it: now it is an ordinary stored source.
  const int index = box->IndexOfPath(card);
  box->setCurrentIndex(index);
  emit box->activated(index);
  EXPECT_EQ(GetSourcePaths(), (std::vector<std::string>{folder, card}));
  EXPECT_EQ(GetLastDeviceId(), card);
  // Chosen, it still reads as the card, with its mount point as the tip.
  EXPECT_EQ(box->itemText(index), QStringLiteral("NIKON"));
  EXPECT_EQ(box->itemData(index, Qt::ToolTipRole).toString(), QString::fromStdString(card));
  EXPECT_EQ(counts.scans, scansBefore + 1);
}

TEST_F(Watch, CardsAndCamerasThereBeforeTheWindowOpensAreListedByTheirLabels) {
  // Loop devices are no removable drives: the test counts its own as cards.
  SourceWatch::WindowOptions().PresentAtStart = [](const SourceChange&) { return true; };
  const std::string first = dir / "first";
  const std::string second = dir / "second";
  OstrelTest::ScratchExt4 a(first, 32ull << 20, "EOS_DIGITAL");
  if (!a.Ok()) GTEST_SKIP() << a.Why();
  OstrelTest::ScratchExt4 b(second, 32ull << 20, "EOS_DIGITAL");
  if (!b.Ok()) GTEST_SKIP() << b.Why();
  const std::string camera = dir / "camera";
  OstrelTest::MakeDirs(camera + "/DCIM/100NIKON");
  SetExplicitPortableDevices({{"Directory Browse", "disk:" + camera}});
  // The first card was chosen in an earlier session: stored by its mount point.
  SetSourcePaths({first});
  SetLastDeviceId(first);

  Counts counts;
  Running run(Counting(counts));
  MainWindow* w = run.window;
  PathComboBox* box = w->Controls().SourceComboBox;
  WatchOf(w);
  auto entries = [box] {
    std::string all;
    for (int i = 0; i < box->count(); ++i) all += box->itemText(i).toStdString() + "; ";
    return all;
  };
  ASSERT_TRUE(WaitFor([&] { return box->count() == 3; }, 10000)) << entries();
  const int one = box->IndexOfPath(first);
  const int two = box->IndexOfPath(second);
  ASSERT_GE(one, 0);
  ASSERT_GE(two, 0);
  // One label twice: each is told apart by its device, and its mount point is its tip.
  const QString textOne = box->itemText(one);
  const QString textTwo = box->itemText(two);
  EXPECT_TRUE(textOne.startsWith(QStringLiteral("EOS_DIGITAL (loop"))) << textOne.toStdString();
  EXPECT_TRUE(textTwo.startsWith(QStringLiteral("EOS_DIGITAL (loop"))) << textTwo.toStdString();
  EXPECT_NE(textOne, textTwo);
  EXPECT_EQ(box->itemData(one, Qt::ToolTipRole).toString(), QString::fromStdString(first));
  EXPECT_EQ(box->itemData(two, Qt::ToolTipRole).toString(), QString::fromStdString(second));
  // Present before the start: listed by name, not as just connected, and not stored.
  int cameraIndex = -1;
  for (int i = 0; i < box->count(); ++i) {
    if (IsPortableDirPath(box->PathAt(i))) cameraIndex = i;
  }
  ASSERT_GE(cameraIndex, 0);
  EXPECT_EQ(box->itemText(cameraIndex), QStringLiteral("Directory Browse"));
  EXPECT_EQ(GetSourcePaths(), std::vector<std::string>{first});
  // The stored card stays the source; the box's own tip names the choice in full.
  EXPECT_EQ(w->CurrentSourcePath(), first);
  EXPECT_TRUE(box->toolTip().contains(textOne));
  EXPECT_TRUE(box->toolTip().contains(QString::fromStdString(first)));

  // With the second card gone, the first one's label is enough again.
  ASSERT_TRUE(b.Unmount());
  ASSERT_TRUE(WaitFor([&] { return box->itemText(box->IndexOfPath(first)) == "EOS_DIGITAL"; },
                      10000))
      << box->itemText(box->IndexOfPath(first)).toStdString();
}

TEST_F(Watch, ACardPresentAtStartWithNothingElseChosenBecomesTheSourceUnstored) {
  SourceWatch::WindowOptions().PresentAtStart = [](const SourceChange&) { return true; };
  SourceWatch::WindowOptions().WatchDevices = false;
  const std::string card = dir / "card";
  OstrelTest::ScratchExt4 volume(card, 32ull << 20, "EOS_CARD");
  if (!volume.Ok()) GTEST_SKIP() << volume.Why();
  Counts counts;
  Running run(Counting(counts));
  MainWindow* w = run.window;
  WatchOf(w);
  ASSERT_TRUE(WaitFor([&] { return w->CurrentSourcePath() == card; }, 10000));
  EXPECT_EQ(w->Controls().SourceComboBox->currentText(), QStringLiteral("EOS_CARD"));
  EXPECT_GE(counts.scans, 1);
  EXPECT_TRUE(GetSourcePaths().empty()) << "stored only once the user chooses it";
}

SourceChange Volume(const char* path, const char* label, const char* device, bool removable) {
  SourceChange volume;
  volume.Path = path;
  volume.Label = QString::fromUtf8(label);
  volume.BlockDevice = device;
  volume.Removable = removable;
  return volume;
}

TEST(SourceListText, AVolumeReadsAsItsLabelAndTwoAlikeAreToldApart) {
  const SourceChange sd = Volume("/media/u/EOS_DIGITAL", "EOS_DIGITAL", "sdb1", true);
  const SourceChange sd2 = Volume("/media/u/EOS_DIGITAL1", "EOS_DIGITAL", "sdc1", true);
  const SourceChange net = Volume("/mnt/share", "share", "", false);
  const SourceChange net2 = Volume("/mnt/other/share", "share", "", false);
  EXPECT_EQ(VolumeText(sd, {sd, net}), "EOS_DIGITAL");
  EXPECT_EQ(VolumeText(sd, {sd, sd2}), "EOS_DIGITAL (sdb1)");
  EXPECT_EQ(VolumeText(sd2, {sd, sd2}), "EOS_DIGITAL (sdc1)");
  EXPECT_EQ(VolumeText(net, {net, net2}), "share (/mnt/share)") << "no device: the mount point";

  // What counts as a card at start: removable drives, the desktop's media folders, cameras.
  EXPECT_TRUE(IsCardOrCamera(sd));
  EXPECT_FALSE(IsCardOrCamera(net));
  EXPECT_TRUE(IsCardOrCamera(Volume("/run/media/u/X", "X", "loop3", false)));
  EXPECT_FALSE(IsCardOrCamera(Volume("/boot/efi", "efi", "nvme0n1p1", false)));
  SourceChange phone = Volume("mtpdir|id|", "Pixel", "", false);
  phone.Device = true;
  EXPECT_TRUE(IsCardOrCamera(phone));
}

TEST_F(Watch, ACameraThatComesAndGoesIsListedAndThenLeftOut) {
  const std::string camera = dir / "camera";
  OstrelTest::MakeDirs(camera + "/DCIM/100NIKON");
  const std::string folder = dir / "photos";
  OstrelTest::MakeDirs(folder);
  SetSourcePaths({folder});
  SetLastDeviceId(folder);
  Counts counts;
  Running run(Counting(counts));
  MainWindow* w = run.window;
  PathComboBox* box = w->Controls().SourceComboBox;
  SourceWatch* watch = WatchOf(w);

  // Plugged in: udev would tell; here the test does, after naming the camera.
  SetExplicitPortableDevices({{"Directory Browse", "disk:" + camera}});
  watch->RefreshDevices();
  auto cameraIndex = [&] {
    for (int i = 0; i < box->count(); ++i) {
      if (IsPortableDirPath(box->PathAt(i))) return i;
    }
    return -1;
  };
  ASSERT_TRUE(WaitFor([&] { return cameraIndex() >= 0; }, 10000));
  EXPECT_EQ(box->itemText(cameraIndex()),
            FormatString1(GetLocalizedString("SourceNewlyConnectedFormat"),
                          QStringLiteral("Directory Browse")));
  // Unplugged before anyone chose it: it leaves the list.
  SetExplicitPortableDevices({});
  watch->RefreshDevices();
  ASSERT_TRUE(WaitFor([&] { return cameraIndex() < 0; }, 10000));
  EXPECT_EQ(w->CurrentSourcePath(), folder);
}

TEST_F(Watch, ACameraHeldByTheDesktopIsExplainedInsteadOfScanned) {
  // No USB here: the listing stands in for a camera that gvfs holds.
  auto held = std::make_shared<std::atomic<bool>>(false);
  SourceWatch::WindowOptions().WatchMounts = false;
  SourceWatch::WindowOptions().ListDevices = [held] {
    DeviceListing listing;
    if (held->load()) {
      listing.Problems.push_back({{"Nikon DSC D750", "usb:001,007"}, GP_ERROR_IO_USB_CLAIM,
                                  IsHeldByAnotherProgram(GP_ERROR_IO_USB_CLAIM), "held"});
      listing.GvfsRunning = true;
    }
    return listing;
  };
  Counts counts;
  OstrelTest::DialogAnswers answers([](QDialog*) { return true; });
  Running run(Counting(counts));
  MainWindow* w = run.window;
  PathComboBox* box = w->Controls().SourceComboBox;
  SourceWatch* watch = WatchOf(w);
  held->store(true);
  watch->RefreshDevices();
  ASSERT_TRUE(WaitFor([&] { return box->count() == 1; }, 10000));
  const QString advice = box->itemData(0, Qt::ToolTipRole).toString();
  EXPECT_EQ(advice, FormatString1(GetLocalizedString("DeviceHeldByGvfsMessage"),
                                  QStringLiteral("Nikon DSC D750")));
  EXPECT_TRUE(advice.contains(QStringLiteral("gio mount -u")));
  EXPECT_EQ(box->itemData(0, Qt::ForegroundRole).value<QColor>(), kRed);
  // A held camera never becomes the source by itself.
  EXPECT_EQ(box->currentIndex(), -1);

  // Chosen anyway: the dialog says what to do, and nothing is scanned.
  const int scansBefore = counts.scans;
  box->setCurrentIndex(0);
  ASSERT_TRUE(WaitFor([&] { return !answers.All().empty(); }));
  EXPECT_EQ(answers.All().back().Name, QStringLiteral("DeviceHeldByGvfsDialog"));
  EXPECT_TRUE(answers.All().back().Text.contains(QStringLiteral("Nikon DSC D750")));
  EXPECT_EQ(counts.scans, scansBefore);
  EXPECT_TRUE(GetSourcePaths().empty());
}

}  // namespace
