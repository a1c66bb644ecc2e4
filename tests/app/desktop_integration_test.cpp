// What the desktop hands the window: a folder or file:// URI on the command line, and a folder
// dropped onto the window, with real folders and the real window offscreen.
#include <gtest/gtest.h>

#include <signal.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <cstdio>
#include <cstdlib>

#include "app/folder_drop.h"
#include "app/single_instance.h"
#include "app/path_combo_box.h"
#include "app/startup_arguments.h"
#include "settings/app_settings.h"
#include "window_test_support.h"

using namespace OstrelImport;
using OstrelTest::FreshProfile;
using OstrelTest::Running;
using OstrelTest::TempDir;
using OstrelTest::WaitFor;

namespace {

// Runs a table of command lines through the parser, then checks options and the round trip between
// paths and URIs. Relative arguments are resolved against `here`, which is passed in, so the test
// does not depend on the process's working folder.
TEST(StartupArguments, PathsAndFileUrisNameLocalFolders) {
  TempDir dir;
  OstrelTest::MakeDirs(dir / "card 1/DCIM");
  // These bytes are legal in a file name but cannot pass through a UTF-8 conversion unchanged, so
  // the cases with this folder fail if the parser goes through decoded text.
  const std::string odd = "n\xff\xfe";  // not UTF-8
  OstrelTest::MakeDirs(dir / odd);
  OstrelTest::WriteFile(dir / "file.jpg", "x");
  const std::string here = dir / "card 1";
  struct Case {
    std::vector<std::string> arguments;
    std::string folder;
    size_t refused;
  };
  // Each row gives the arguments, the expected folder and the number refused. In the row with
  // three arguments the missing path is refused, "card 1" is taken, and the third is neither used
  // nor counted, hence 1. In the last row "--" ends the options, so "-x" is a path that does not
  // exist instead of an unknown option. "card%001" reads as "card", a NUL and "1".
  const std::vector<Case> cases = {
      {{dir / "card 1"}, dir / "card 1", 0},
      {{"DCIM"}, dir / "card 1/DCIM", 0},                          // relative to the working folder
      {{"../card 1/./DCIM/"}, dir / "card 1/DCIM", 0},
      {{"file://" + dir.path() + "/card%201"}, dir / "card 1", 0},  // as the desktop passes %U
      {{"file://localhost" + dir.path() + "/card%201"}, dir / "card 1", 0},
      {{"FILE://" + dir.path() + "/n%FF%fe"}, dir / odd, 0},        // exact bytes
      {{dir / "file.jpg"}, "", 1},                                  // a file is no source
      {{dir / "missing"}, "", 1},
      {{"file://otherhost/card"}, "", 1},                           // another machine's file
      {{"gphoto2://[usb:001,004]/"}, "", 1},
      {{"file://" + dir.path() + "/card%001"}, "", 1},              // an embedded NUL
      {{dir / "missing", dir / "card 1", dir / odd}, dir / "card 1", 1},  // the first folder wins
      {{"--", "-x"}, "", 1},
  };
  for (const Case& c : cases) {
    const StartupArguments parsed = ParseStartupArguments(c.arguments, here);
    EXPECT_EQ(parsed.Folder, c.folder) << c.arguments.front();
    EXPECT_EQ(parsed.Refused.size(), c.refused) << c.arguments.front();
    EXPECT_TRUE(parsed.UnknownOption.empty());
  }
  EXPECT_TRUE(ParseStartupArguments({"--help"}, here).Help);
  EXPECT_TRUE(ParseStartupArguments({"-v"}, here).Version);
  // An unknown option is reported even though a usable folder follows it.
  EXPECT_EQ(ParseStartupArguments({"--frobnicate", here}, here).UnknownOption, "--frobnicate");
  // What one process writes for another reads back as the same bytes.
  for (const std::string& path : {dir / "card 1", dir / odd, std::string("/a%b?c#d")}) {
    const std::string uri = FileUriFromLocalPath(path);
    // Everything outside this set has to be percent-encoded. For "/a%b?c#d" that covers "%", "?"
    // and "#", which would otherwise read as an escape, a query and a fragment.
    EXPECT_EQ(uri.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-._~/:%"),
              std::string::npos) << uri;
    EXPECT_EQ(LocalPathFromFileUri(uri), path);
  }
}

TEST(StartupArguments, TheStartupFolderBecomesTheSourceOfTheFirstScan) {
  FreshProfile profile;
  TempDir card;
  SetSourcePaths({"/somewhere/else"});
  // The startup folder is added after the source already stored, which stays in the list. The
  // second call must not add it again.
  ChooseStartupSource(card.path());
  ChooseStartupSource(card.path());  // listed once
  EXPECT_EQ(GetSourcePaths(), (std::vector<std::string>{"/somewhere/else", card.path()}));
  int scans = 0;
  std::string scanned;
  Running run([&](WindowHooks& hooks) {
    // The hook stands in for the real scan and only counts, so the test sees that a scan was asked
    // for without loading photos.
    hooks.LoadPhotosFromSource = [&] { ++scans; };
  });
  scanned = run.window->CurrentSourcePath();
  EXPECT_EQ(scanned, card.path());
  EXPECT_TRUE(WaitFor([&] { return scans >= 1; }));
}

// Sends the enter and drop events straight to the window, without a real drag. `accepted` reports
// the enter event only. The drop is sent even after a refusal, so the tests also show that a
// refused drop has no effect. `data` stays owned by the caller.
void Drop(MainWindow* window, QMimeData* data, bool* accepted) {
  const QPoint at(window->width() / 2, window->height() / 2);
  QDragEnterEvent enter(at, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(window, &enter);
  *accepted = enter.isAccepted();
  QDropEvent drop(QPointF(at), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(window, &drop);
}

TEST(FolderDrop, ADroppedFolderBecomesTheSourceAndIsScanned) {
  FreshProfile profile;
  TempDir dir;
  OstrelTest::MakeDirs(dir / "card");
  OstrelTest::WriteFile(dir / "photo.jpg", "x");
  int scans = 0;
  Running run([&](WindowHooks& hooks) { hooks.LoadPhotosFromSource = [&] { ++scans; }; });
  MainWindow* w = run.window;
  w->show();
  ASSERT_TRUE(WaitFor([&] { return w->isVisible(); }));
  // Opening the window may already have asked for scans, so later checks compare with this count
  // and not with zero.
  const int before = scans;

  // A file, or a place that is not local, is refused and changes nothing.
  for (const QList<QUrl>& urls : {QList<QUrl>{QUrl::fromLocalFile(QString::fromStdString(dir / "photo.jpg"))},
                                  QList<QUrl>{QUrl(QStringLiteral("sftp://host/card"))}}) {
    QMimeData data;
    data.setUrls(urls);
    // Starts as the opposite of the expected result, so the check below cannot pass on the initial
    // value.
    bool accepted = true;
    Drop(w, &data, &accepted);
    EXPECT_FALSE(accepted);
  }
  EXPECT_EQ(scans, before);
  EXPECT_TRUE(GetLastDeviceId().empty() || GetLastDeviceId() != dir / "card");

  QMimeData data;
  // The photo comes first on purpose: the window has to pass over it and take the folder behind
  // it.
  data.setUrls({QUrl::fromLocalFile(QString::fromStdString(dir / "photo.jpg")),
                QUrl::fromLocalFile(QString::fromStdString(dir / "card"))});
  bool accepted = false;
  Drop(w, &data, &accepted);
  EXPECT_TRUE(accepted);
  EXPECT_EQ(w->CurrentSourcePath(), dir / "card");
  EXPECT_EQ(GetLastDeviceId(), dir / "card");
  EXPECT_EQ(scans, before + 1);

  // Not while an import runs: the source stays what the import reads.
  OstrelTest::MakeDirs(dir / "other");
  w->ImportRunning = true;
  QMimeData later;
  later.setUrls({QUrl::fromLocalFile(QString::fromStdString(dir / "other"))});
  // `accepted` is still true from the drop before, so false here must come from this one.
  Drop(w, &later, &accepted);
  EXPECT_FALSE(accepted);
  EXPECT_EQ(w->CurrentSourcePath(), dir / "card");
  w->ImportRunning = false;
}

// A language restart gives the name up for the new process and takes it back when none starts.
TEST(SingleInstanceName, ARestartGivesTheNameUpAndTakesItBack) {
  // A private bus keeps the test away from the user's session. With --fork the started process
  // exits once the daemon runs, so the pipe yields the address line, then the pid line, and pclose
  // does not wait for the daemon itself.
  FILE* out = ::popen("dbus-daemon --session --fork --print-address=1 --print-pid=1", "r");
  ASSERT_NE(out, nullptr);
  char address[512] = {}, pid[32] = {};
  ASSERT_NE(std::fgets(address, sizeof address, out), nullptr);
  ASSERT_NE(std::fgets(pid, sizeof pid, out), nullptr);
  ::pclose(out);
  // The forked daemon is no child that ends with the pipe, so it is killed by pid. A destructor
  // does this even when a later ASSERT leaves the test early, and being declared before `instance`
  // it runs after that object is gone.
  struct Stop {
    int pid;
    ~Stop() { ::kill(pid, SIGTERM); }
  } stop{std::atoi(pid)};
  ::setenv("DBUS_SESSION_BUS_ADDRESS", QString::fromUtf8(address).trimmed().toUtf8().constData(), 1);
  // Qt connects to the session bus on first use and keeps that connection, so the address has to
  // be in the environment before this call.
  ASSERT_TRUE(QDBusConnection::sessionBus().isConnected());
  const QString name = QString::fromLatin1(kInstanceService);
  // Asks the bus itself who owns the name, not the object under test.
  const auto owned = [&] { return QDBusConnection::sessionBus().interface()->isServiceRegistered(name).value(); };

  SingleInstance instance;
  ASSERT_EQ(instance.Start({}), InstanceRole::First);
  EXPECT_TRUE(owned());
  ReleaseInstanceName();
  EXPECT_FALSE(owned());
  ReclaimInstanceName();
  EXPECT_TRUE(owned());
  // The session connection belongs to the process and not to `instance`, so the object path is
  // taken off it explicitly.
  QDBusConnection::sessionBus().unregisterObject(QString::fromLatin1(kInstancePath));
}

}  // namespace
