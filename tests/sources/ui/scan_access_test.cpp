// Folders the scan may not read, with the program running as an unprivileged user (the test
// main drops root before anything starts): an unreadable source shows the access dialog and an
// empty gallery; an unreadable subfolder shows the rest, then the partial-scan warning.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "tests/support/gallery_test_support.h"

using namespace OstrelImport;
using OstrelTest::DialogAnswers;
using OstrelTest::FreshProfile;
using OstrelTest::GalleryOf;
using OstrelTest::PutFile;
using OstrelTest::Running;
using OstrelTest::TempDir;
using OstrelTest::WaitFor;
using OstrelTest::WaitForItems;

TEST(ScanAccess, UnreadableSourceAndUnreadableSubfolder) {
  ASSERT_NE(::geteuid(), 0u) << "must run without root's override of permissions";
  FreshProfile profile;
  TempDir dir;
  const std::string locked = dir / "locked";
  PutFile(locked + "/A.JPG", "a", 1);
  const std::string card = dir / "card";
  PutFile(card + "/DCIM/100/B.JPG", "b", 2);
  PutFile(card + "/DCIM/101/C.JPG", "c", 3);
  ASSERT_EQ(::chmod(locked.c_str(), 0), 0);
  ASSERT_EQ(::chmod((card + "/DCIM/101").c_str(), 0), 0);
  SetSourcePaths({locked, card});
  SetLastDeviceId(card);
  SetIncludeSubfolders(true);
  DialogAnswers answers([](QDialog*) { return true; });
  Running run;
  MainWindow* w = run.window;
  ASSERT_TRUE(WaitFor([&] { return !answers.All().empty(); }));
  EXPECT_EQ(answers.All()[0].Name, QStringLiteral("ScanPartialWarningDialog"));
  EXPECT_EQ(GalleryOf(w)->List().Count(), 1);  // the list was shown before the warning

  w->RequestGalleryClear();
  OstrelImport::SetLastDeviceId(locked);
  OstrelImport::SetSourcePaths({locked, card});
  w->ApplySettingsToControls();
  w->RequestSourceScan();
  ASSERT_TRUE(WaitFor([&] { return answers.All().size() == 2; }));
  EXPECT_EQ(answers.All()[1].Name, QStringLiteral("ScanAccessDeniedDialog"));
  EXPECT_EQ(GalleryOf(w)->List().Count(), 0);
  ::chmod(locked.c_str(), 0755);
  ::chmod((card + "/DCIM/101").c_str(), 0755);
}
