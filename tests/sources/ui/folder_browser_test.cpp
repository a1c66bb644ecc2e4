// The folder browser offscreen on real folders: its roots (a recorded table of a USB card, two
// fixed disks, a DVD and a network share over real mount-point folders, and a real Directory
// Browse camera), folders listed off the UI thread when a node opens (a loop, a folder that
// vanishes meanwhile, 5,000 subfolders), new folders and renames with their error line, the
// keys of the rename box, the include-subfolders box, and the three flows of the main window.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QCheckBox>
#include <QDir>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QThread>
#include <QTreeView>
#include <future>
#include <map>
#include <unistd.h>

#include "app/path_combo_box.h"
#include "common/ui/localized_strings.h"
#include "platform/volumes.h"
#include "settings/app_settings.h"
#include "sources/drive_roots.h"
#include "sources/portable_device_list.h"
#include "sources/ui/folder_browser_dialog.h"
#include "sources/ui/folder_tree_model.h"
#include "tests/platform/fake_sysfs.h"
#include "tests/support/window_test_support.h"

using namespace OstrelImport;
using OstrelTest::FreshProfile;
using OstrelTest::MakeDirs;
using OstrelTest::PathExists;
using OstrelTest::Running;
using OstrelTest::TempDir;
using OstrelTest::WaitFor;

namespace {

// Labels come in row order, so comparing the result with a list checks the sorting of the roots
// too.
std::vector<std::string> RootLabels(FolderTreeModel* model) {
  std::vector<std::string> labels;
  for (int i = 0; i < model->rowCount(); ++i) {
    labels.push_back(model->index(i, 0).data().toString().toStdString());
  }
  return labels;
}

// Reads the rows the model holds at this moment and starts no listing, so call it after Expand()
// has returned.
std::vector<std::string> ChildLabels(FolderTreeModel* model, const QModelIndex& parent) {
  std::vector<std::string> labels;
  for (int i = 0; i < model->rowCount(parent); ++i) {
    labels.push_back(model->index(i, 0, parent).data().toString().toStdString());
  }
  return labels;
}

// Opens a node as the user does and waits for its listing.
void Expand(FolderBrowserDialog& dialog, const std::string& path) {
  // The ASSERTs here end this helper, not the test that called it; the failure is still recorded
  // and the test goes on.
  const QModelIndex index = dialog.Model()->IndexOfPath(path);
  ASSERT_TRUE(index.isValid()) << path;
  dialog.FoldersTree->expand(index);
  // The index is looked up again on each poll instead of reusing the one above, since a plain
  // QModelIndex must not be kept while the listing changes the model's rows.
  ASSERT_TRUE(WaitFor([&] { return dialog.Model()->IsLoaded(dialog.Model()->IndexOfPath(path)); }));
}

// A browser whose roots are only the given folder, as the home folder.
BrowserRootsLoader OnlyHome(const std::string& home) {
  // The home path is captured by value because the loader is called after this function has
  // returned. The flag asking for devices is ignored, so the roots are the same in each browser
  // mode.
  return [home](bool) {
    BrowserRoots roots;
    roots.Drives = ListBrowserRoots(home, "Home", {}, "/nonexistent", {});
    return roots;
  };
}

// GoogleTest builds a new fixture for each test, so no test sees another's profile or folders.
// Members are constructed before SetUp() runs, which puts the fresh profile in place before the
// language is applied.
class Browser : public ::testing::Test {
 protected:
  void SetUp() override { ApplyLanguage(); }  // Russian, the default
  FreshProfile profile;
  TempDir dir;
};

TEST_F(Browser, RootsAreHomeThenDrivesByCategoryAndLabelThenCameras) {
  // A recorded machine whose mount points are real folders here.
  const std::string m = dir / "mnt";
  for (const char* p : {"card", "data", "archive", "dvd", "nas"}) MakeDirs(m + "/" + p + "/DCIM");
  MakeDirs(dir / "home");
  OstrelTest::FakeSysfs sys;
  const char* usb = "pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0/host6/target6:0:0/6:0:0:0/block/sdb";
  const char* sata = "pci0000:00/0000:00:17.0/ata1/host0/target0:0:0/0:0:0:0/block/sda";
  const char* dvd = "pci0000:00/0000:00:17.0/ata2/host1/target1:0:0/1:0:0:0/block/sr0";
  sys.Disk(usb, "8:16", true);
  // The numbers tie the fake device tree to the mount table below: 8:17 here is the third field of
  // the row that mounts the card, and that is how the mount leads to the USB disk.
  sys.Partition(usb, "sdb1", "8:17");
  sys.Subsystem("pci0000:00/0000:00:14.0/usb1/1-2", "usb");
  sys.Disk(sata, "8:0", false);
  sys.Partition(sata, "sda1", "8:1");
  sys.Partition(sata, "sda2", "8:2");
  sys.Disk(dvd, "11:0", true);
  // Rows follow the mountinfo layout: ids, device number, root, mount point, options, then after
  // the dash the file system, source and its options. The proc row has to yield no root, as the
  // expected labels show.
  const std::string table = "30 1 8:1 / " + m + "/data rw - ext4 /dev/sda1 rw\n" +
                            "31 1 8:2 / " + m + "/archive rw - ext4 /dev/sda2 rw\n" +
                            "32 1 8:17 / " + m + "/card rw - vfat /dev/sdb1 rw\n" +
                            "33 1 11:0 / " + m + "/dvd ro - iso9660 /dev/sr0 ro\n" +
                            "34 1 0:50 / " + m + "/nas rw - cifs //nas/photos rw\n" +
                            "35 1 0:20 / /proc rw - proc proc rw\n";
  // The DVD and the network share have no entry here, so they are expected under the names of
  // their mount folders, "dvd" and "nas".
  const std::map<std::string, std::string> labels = {
      {"sda1", "Data"}, {"sda2", "Archive"}, {"sdb1", "EOS_DIGITAL"}};
  const std::string camera = dir / "camera";
  MakeDirs(camera + "/DCIM/100NIKON");
  // With detection off, a camera plugged into the machine running the test cannot add a root; the
  // one device is the folder given on the next line.
  SetPortableAutoDetection(false);
  SetExplicitPortableDevices({{"Directory Browse", "disk:" + camera}});
  // The flag decides whether cameras are looked up at all. It is the same loader for both dialogs
  // below, so the difference between seven and six roots comes from what each mode asks for.
  auto loader = [&](bool devices) {
    BrowserRoots roots;
    roots.Drives = ListBrowserRoots(dir / "home", "Home", ParseMountInfo(table), sys.root(),
                                    [&](const VolumeInfo& v) {
                                      auto it = labels.find(v.blockDevice);
                                      return it == labels.end() ? std::string() : it->second;
                                    });
    if (devices) roots.Devices = EnumeratePortableDevices(roots.Problems);
    return roots;
  };
  FolderBrowserDialog source(FolderBrowserMode::Source, nullptr, loader);
  source.show();
  // Roots arrive after show() has returned, so the model may be read only once this holds.
  ASSERT_TRUE(WaitFor([&] { return source.RootsLoaded(); }));
  // Archive comes before Data although Data is mounted first: fixed disks are ordered by label,
  // not by table order. The card precedes them, the DVD and the share follow, and the camera is
  // last.
  EXPECT_EQ(RootLabels(source.Model()),
            (std::vector<std::string>{"Home", "EOS_DIGITAL", "Archive", "Data", "dvd", "nas",
                                      "Directory Browse"}));
  // The camera's folders load like any other, and a camera gets no new folder.
  const std::string device = source.Model()->PathOf(source.Model()->index(6, 0));
  // Row 6 is the camera, the last of the seven roots.
  Expand(source, device);
  EXPECT_EQ(ChildLabels(source.Model(), source.Model()->IndexOfPath(device)),
            std::vector<std::string>{"DCIM"});
  source.SelectPath(device);
  EXPECT_TRUE(source.SelectButton->isEnabled());
  EXPECT_FALSE(source.NewFolderButton->isVisible());
  EXPECT_TRUE(source.IncludeSubfoldersCheckBox->isVisibleTo(&source));

  // The destination picker lists no cameras.
  FolderBrowserDialog destination(FolderBrowserMode::Destination, nullptr, loader);
  destination.show();
  ASSERT_TRUE(WaitFor([&] { return destination.RootsLoaded(); }));
  // The seven roots of the source browser without the camera.
  EXPECT_EQ(destination.Model()->rowCount(), 6);
  EXPECT_FALSE(destination.IncludeSubfoldersCheckBox->isVisibleTo(&destination));
  // These two settings live outside the dialog and the fixture, so they are put back for the tests
  // that follow.
  SetExplicitPortableDevices({});
  SetPortableAutoDetection(true);
}

TEST_F(Browser, FoldersAreListedOffTheUiThreadAndOddFoldersShowWhatTheyCan) {
  const std::string home = dir / "home";
  MakeDirs(home + "/loop-only");
  // The link points back at the home folder and is the sole entry of loop-only. Following it would
  // let the tree open without end.
  ASSERT_EQ(0, ::symlink("..", (home + "/loop-only/back-up").c_str()));
  MakeDirs(home + "/vanishing/child");
  for (int i = 0; i < 5000; ++i) MakeDirs(home + "/many/f" + std::to_string(i));
  // These bytes are not valid UTF-8. The expected label below goes through QFile::decodeName so
  // that it carries the same substitute characters as the model's.
  MakeDirs(home + "/\xff\xfe-not-utf8");

  FolderBrowserDialog dialog(FolderBrowserMode::Destination, nullptr, OnlyHome(home));
  dialog.show();
  ASSERT_TRUE(WaitFor([&] { return dialog.RootsLoaded(); }));
  // Every listing runs on a worker thread, and one may be held back while the window goes on.
  std::promise<void> release;
  // A shared_future can be copied into the lister and waited on from worker threads, which a plain
  // future does not allow.
  std::shared_future<void> gate = release.get_future().share();
  // Atomic because the lister may write it from a worker while this thread reads it.
  std::atomic<bool> onUiThread{false};
  QThread* ui = QThread::currentThread();
  // Wraps the real ListSubfolders instead of replacing it, so the results still come from the
  // disk; the wrapper just records the thread and can hold one path back.
  dialog.Model()->SetLister([&, gate](const std::string& path, const std::atomic<bool>& cancel) {
    if (QThread::currentThread() == ui) onUiThread = true;
    // Just this folder waits. If listings ran one after another, "many" below would be stuck
    // behind it and its Expand() would time out.
    if (path == home + "/vanishing") gate.wait();
    return ListSubfolders(path, &cancel);
  });
  Expand(dialog, home);
  EXPECT_EQ(ChildLabels(dialog.Model(), dialog.Model()->IndexOfPath(home)),
            (std::vector<std::string>{"loop-only", "many", "vanishing",
                                      QFile::decodeName("\xff\xfe-not-utf8").toStdString()}));
  // The loop: an expander that opens on nothing.
  const QModelIndex loop = dialog.Model()->IndexOfPath(home + "/loop-only");
  // Before it is listed, a folder is shown as having children; the answer is corrected to none
  // once the listing finds no subfolder.
  EXPECT_TRUE(dialog.Model()->hasChildren(loop));
  Expand(dialog, home + "/loop-only");
  EXPECT_FALSE(dialog.Model()->hasChildren(dialog.Model()->IndexOfPath(home + "/loop-only")));
  // The folder goes away while its listing is held; the tree stays usable meanwhile.
  dialog.FoldersTree->expand(dialog.Model()->IndexOfPath(home + "/vanishing"));
  // Loaded while the listing of "vanishing" is still waiting at the gate, which proves that one
  // slow folder does not block another.
  Expand(dialog, home + "/many");
  EXPECT_EQ(dialog.Model()->rowCount(dialog.Model()->IndexOfPath(home + "/many")), 5000);
  // Removed before the gate opens, so the held listing is sure to meet a missing folder. In the
  // opposite order it could still find "child".
  OstrelTest::RemoveTree(home + "/vanishing");
  release.set_value();
  ASSERT_TRUE(WaitFor([&] {
    return dialog.Model()->IsLoaded(dialog.Model()->IndexOfPath(home + "/vanishing"));
  }));
  // A folder that has gone counts as loaded with no rows, so its node does not stay pending.
  EXPECT_EQ(dialog.Model()->rowCount(dialog.Model()->IndexOfPath(home + "/vanishing")), 0);
  // Read last so that it covers the listings of the whole test.
  EXPECT_FALSE(onUiThread.load());
}

TEST_F(Browser, NewFolderTakesTheNextFreeNameAndOpensItsRename) {
  const std::string home = dir / "home";
  // The default name depends on the language, so it is read from the same strings the dialog uses.
  const std::string name = GetLocalizedString("NewFolderDefaultName").toStdString();
  // The plain name and "(2)" are both taken, which makes "(3)" the next free one.
  MakeDirs(home + "/photos/" + name);
  MakeDirs(home + "/photos/" + name + " (2)");
  FolderBrowserDialog dialog(FolderBrowserMode::Backup, nullptr, OnlyHome(home));
  dialog.show();
  ASSERT_TRUE(WaitFor([&] { return dialog.RootsLoaded(); }));
  Expand(dialog, home);
  dialog.SelectPath(home + "/photos");
  ASSERT_TRUE(dialog.NewFolderButton->isEnabled());
  dialog.NewFolderButton->click();
  // The click returns before the folder is made; the rename panel opening is the sign that it
  // exists.
  ASSERT_TRUE(WaitFor([&] { return dialog.Renaming(); }));
  const std::string created = home + "/photos/" + name + " (3)";
  EXPECT_TRUE(PathExists(created));
  EXPECT_EQ(dialog.RenameTextBox->text().toStdString(), name + " (3)");
  // The selection has moved from "photos" to the new folder, so accepting the dialog now would
  // return the new one.
  EXPECT_EQ(dialog.SelectedPath(), created);
  EXPECT_EQ(dialog.Model()->PathOf(dialog.FoldersTree->currentIndex()), created);
  EXPECT_FALSE(dialog.NewFolderButton->isEnabled());  // one rename at a time
  EXPECT_FALSE(dialog.ErrorLine->isVisible());
}

TEST_F(Browser, NewFolderWithEveryNameTakenShowsTheErrorLine) {
  const std::string home = dir / "home";
  const std::string name = GetLocalizedString("NewFolderDefaultName").toStdString();
  MakeDirs(home + "/full/" + name);
  // Takes the plain name and the numbers 2 to 999, 999 folders in all. " (1000)" is still free, so
  // the expected error shows that the search for a name is bounded.
  for (int n = 2; n <= 999; ++n) MakeDirs(home + "/full/" + name + " (" + std::to_string(n) + ")");
  FolderBrowserDialog dialog(FolderBrowserMode::Destination, nullptr, OnlyHome(home));
  dialog.show();
  ASSERT_TRUE(WaitFor([&] { return dialog.RootsLoaded(); }));
  Expand(dialog, home);
  dialog.SelectPath(home + "/full");
  dialog.NewFolder();
  // The rename panel does not open on this path, so the end of the work is read from Busy().
  ASSERT_TRUE(WaitFor([&] { return !dialog.Busy(); }));
  EXPECT_TRUE(dialog.ErrorLine->isVisibleTo(&dialog));
  EXPECT_EQ(dialog.ErrorLine->text(), GetLocalizedString("FolderCreateFailedMessage"));
  EXPECT_FALSE(dialog.Renaming());
}

// setText() replaces the whole text, so nothing typed in an earlier round is left. sendEvent()
// delivers the key before it returns and does not take ownership, which is why the event can live
// on the stack; work the key starts may still be running afterwards.
void Type(QLineEdit* box, const QString& text, Qt::Key key) {
  box->setText(text);
  QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
  QCoreApplication::sendEvent(box, &press);
}

TEST_F(Browser, RenameRefusesBadAndTakenNamesAndTheKeysCommitOrCancel) {
  const std::string home = dir / "home";
  const std::string name = GetLocalizedString("NewFolderDefaultName").toStdString();
  MakeDirs(home + "/trips/Taken");
  FolderBrowserDialog dialog(FolderBrowserMode::Destination, nullptr, OnlyHome(home));
  dialog.show();
  ASSERT_TRUE(WaitFor([&] { return dialog.RootsLoaded(); }));
  Expand(dialog, home);
  dialog.SelectPath(home + "/trips");
  dialog.NewFolder();
  ASSERT_TRUE(WaitFor([&] { return dialog.Renaming(); }));
  const std::string created = home + "/trips/" + name;
  const QString refused = GetLocalizedString("FolderRenameFailedMessage");
  // A reserved Windows device name, a trailing dot and a colon are refused although Linux file
  // systems accept them; "Taken" is refused because that folder stands beside the new one. The
  // rounds share one open rename panel.
  for (const char* bad : {"con.txt", "ends with a dot.", "a:b", "Taken"}) {
    Type(dialog.RenameTextBox, QString::fromUtf8(bad), Qt::Key_Return);
    // A refused name leaves the panel open, so waiting for Renaming() to change would never end.
    ASSERT_TRUE(WaitFor([&] { return !dialog.Busy(); }));
    EXPECT_TRUE(dialog.ErrorLine->isVisibleTo(&dialog)) << bad;
    EXPECT_EQ(dialog.ErrorLine->text(), refused);
    EXPECT_TRUE(dialog.Renaming()) << bad;  // the panel stays open
    EXPECT_TRUE(PathExists(created));
  }
  // The refused rename must not have replaced or merged the existing folder.
  EXPECT_TRUE(PathExists(home + "/trips/Taken"));
  // The same name: nothing moves, the rename succeeds.
  Type(dialog.RenameTextBox, QString::fromStdString(name), Qt::Key_Enter);
  ASSERT_TRUE(WaitFor([&] { return !dialog.Renaming(); }));
  EXPECT_FALSE(dialog.ErrorLine->isVisible());
  EXPECT_TRUE(PathExists(created));
  // 0 is also a QDialog's result before it is closed. Enter has committed the rename without
  // reaching the default button, which would have accepted the dialog.
  EXPECT_EQ(dialog.result(), 0);

  // A good name through the apply button: moved on disk, the node follows.
  dialog.SelectPath(home + "/trips");
  // The first round left a folder with the default name in "trips", so this one starts out as
  // "(2)" before it becomes "Alps 2024".
  dialog.NewFolder();
  ASSERT_TRUE(WaitFor([&] { return dialog.Renaming(); }));
  dialog.RenameTextBox->setText(QStringLiteral("Alps 2024"));
  dialog.RenameApplyButton->click();
  ASSERT_TRUE(WaitFor([&] { return !dialog.Renaming(); }));
  EXPECT_TRUE(PathExists(home + "/trips/Alps 2024"));
  EXPECT_EQ(dialog.SelectedPath(), home + "/trips/Alps 2024");
  // Looking the node up by its new path shows that the model follows the rename without listing
  // "trips" again.
  const QModelIndex node = dialog.Model()->IndexOfPath(home + "/trips/Alps 2024");
  ASSERT_TRUE(node.isValid());
  EXPECT_EQ(node.data().toString(), QStringLiteral("Alps 2024"));

  // Escape leaves the folder as it is and chooses it.
  dialog.SelectPath(home + "/trips");
  dialog.NewFolder();
  ASSERT_TRUE(WaitFor([&] { return dialog.Renaming(); }));
  // Read from the dialog instead of being spelled out, because the number depends on the earlier
  // rounds: "(2)" is free again after the rename to "Alps 2024".
  const std::string third = dialog.SelectedPath();
  Type(dialog.RenameTextBox, QStringLiteral("never applied"), Qt::Key_Escape);
  // No wait is needed, since cancelling touches nothing on disk and is done by the time the key
  // event returns.
  EXPECT_FALSE(dialog.Renaming());
  EXPECT_EQ(dialog.SelectedPath(), third);
  EXPECT_TRUE(PathExists(third));
  EXPECT_EQ(dialog.result(), 0);
}

// The window's source browser: the box shows the window's choice, and each change is stored at
// once and followed by the window's next scan.
TEST_F(Browser, IncludeSubfoldersIsWrittenAtOnce) {
  // Scans are replaced by an empty function, so changing the box starts no real scan.
  Running run([&](MainWindow& window) { OstrelTest::StandInForScans(window, [] {}); });
  MainWindow* w = run.window;
  emit w->browseRequested(BrowseTarget::Source);
  FolderBrowserDialog* found = nullptr;
  // The window may create the dialog later than the signal, so the child is searched for until it
  // appears. The assignment inside the lambda keeps the pointer for use below.
  ASSERT_TRUE(WaitFor([&] { return (found = w->findChild<FolderBrowserDialog*>()) != nullptr; }));
  FolderBrowserDialog& dialog = *found;
  EXPECT_FALSE(dialog.IncludeSubfoldersCheckBox->isChecked());
  dialog.IncludeSubfoldersCheckBox->setChecked(true);
  // Checked without waiting: both the stored setting and the window's options must have changed by
  // the time setChecked() returns.
  EXPECT_TRUE(GetIncludeSubfolders());
  EXPECT_TRUE(w->Context()->Options.IncludeSubfolders);
  dialog.IncludeSubfoldersCheckBox->setChecked(false);
  EXPECT_FALSE(GetIncludeSubfolders());
  EXPECT_FALSE(w->Context()->Options.IncludeSubfolders);
  // Closes the browser without choosing a folder; the box does not depend on Select, as its
  // changes are stored already.
  dialog.reject();
}

TEST_F(Browser, TheIncludeSubfoldersBoxShowsWhatItIsGivenAndReportsOnlyTheUsersChanges) {
  FolderBrowserDialog dialog(FolderBrowserMode::Source, nullptr, OnlyHome(dir.path()));
  std::vector<bool> reported;
  // Connected before the first ShowIncludeSubfolders() call, so a signal let out by either call
  // would be recorded.
  QObject::connect(&dialog, &FolderBrowserDialog::includeSubfoldersToggled,
                   [&](bool on) { reported.push_back(on); });
  dialog.ShowIncludeSubfolders(true);
  EXPECT_TRUE(dialog.IncludeSubfoldersCheckBox->isChecked());
  // The two calls change the box on and off again, so both directions are tested for silence. It
  // ends unchecked, which is why the click below reports true.
  dialog.ShowIncludeSubfolders(false);
  EXPECT_TRUE(reported.empty());
  dialog.IncludeSubfoldersCheckBox->click();
  EXPECT_EQ(reported, std::vector<bool>{true});
  EXPECT_FALSE(GetIncludeSubfolders()) << "the dialog itself stores nothing";
}

TEST_F(Browser, TheTreesOneColumnIsNamedForAssistiveTechnology) {
  FolderBrowserDialog dialog(FolderBrowserMode::Source, nullptr, OnlyHome(dir.path()));
  dialog.show();
  ASSERT_TRUE(WaitFor([&] { return dialog.RootsLoaded(); }));
  const QString name = GetLocalizedString("FolderTreeColumnName");
  EXPECT_FALSE(name.isEmpty());
  EXPECT_NE(name, QStringLiteral("FolderTreeColumnName")) << "the key has a text";
  EXPECT_EQ(dialog.Model()->headerData(0, Qt::Horizontal).toString(), name);
  // The header is hidden, yet a screen reader reads the column by its name, never as "1".
  QAccessibleInterface* tree = QAccessible::queryAccessibleInterface(dialog.FoldersTree);
  // Fatal checks, as the pointers are used on the following lines.
  ASSERT_NE(tree, nullptr);
  ASSERT_NE(tree->tableInterface(), nullptr);
  EXPECT_EQ(tree->tableInterface()->columnDescription(0), name);
  // The name belongs to the horizontal header alone; a row must not be announced by the column's
  // name.
  EXPECT_NE(dialog.Model()->headerData(0, Qt::Vertical).toString(), name);
}

TEST_F(Browser, APathTypedInTheFieldIsChosenWhenItIsAFolderAndRefusedOtherwise) {
  const std::string home = dir / "home";
  MakeDirs(home + "/photos/2024");
  OstrelTest::WriteFile(home + "/notes.txt", "x");
  // Selecting the old text first makes the typed keys replace it. Real key events are used because
  // setText() does not emit textEdited, so the field could tell it from a user's typing.
  auto typeAndEnter = [](FolderBrowserDialog& dialog, const QString& text) {
    dialog.PathTextBox->setFocus();
    dialog.PathTextBox->selectAll();
    QTest::keyClicks(dialog.PathTextBox, text);
    QTest::keyClick(dialog.PathTextBox, Qt::Key_Return);
  };
  const QString notFound = GetLocalizedString("FolderPathNotFound");
  {
    FolderBrowserDialog dialog(FolderBrowserMode::Destination, nullptr, OnlyHome(home));
    dialog.show();
    ASSERT_TRUE(WaitFor([&] { return dialog.RootsLoaded(); }));
    // Named by its label, and Tab reaches it before the tree, as laid out.
    EXPECT_EQ(dialog.PathTextBox->accessibleName(), GetLocalizedString("FolderPathLabel"));
    EXPECT_EQ(dialog.findChild<QLabel*>(QStringLiteral("PathLabel"))->buddy(), dialog.PathTextBox);
    EXPECT_EQ(dialog.PathTextBox->nextInFocusChain(), dialog.FoldersTree);
    // The field follows the tree.
    Expand(dialog, home);
    dialog.SelectPath(home + "/photos");
    EXPECT_EQ(dialog.PathTextBox->text().toStdString(), home + "/photos");

    // Refused, and the dialog stays: a missing folder, a file, a relative path.
    for (const QString& bad : {QString::fromStdString(home + "/missing"),
                               QString::fromStdString(home + "/notes.txt"), QStringLiteral("photos")}) {
      // The relative path "photos" is refused even though home/photos exists: the field does not
      // resolve it against the home folder or the selection.
      typeAndEnter(dialog, bad);
      ASSERT_TRUE(WaitFor([&] { return dialog.ErrorLine->isVisible(); })) << bad.toStdString();
      EXPECT_EQ(dialog.ErrorLine->text(), notFound);
      EXPECT_TRUE(dialog.isVisible());
      // Rejected is 0, the result a dialog starts with, so together with isVisible() this says
      // that it has been neither accepted nor closed.
      EXPECT_EQ(dialog.result(), QDialog::Rejected);
      // Hidden by hand so that the wait in the next round cannot be satisfied by this round's
      // message.
      dialog.ErrorLine->setVisible(false);
    }
    // A folder the tree has not loaded yet, with a trailing slash: chosen.
    typeAndEnter(dialog, QString::fromStdString(home + "/photos/2024/"));
    ASSERT_TRUE(WaitFor([&] { return !dialog.isVisible(); }));
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    // The trailing slash is gone, so the stored path has the same form as one picked in the tree.
    // "photos" was never expanded, so the choice did not depend on a loaded node.
    EXPECT_EQ(dialog.SelectedPath(), home + "/photos/2024");
  }
  {
    // "~" is the home folder; the Select button takes the typed path too.
    FolderBrowserDialog dialog(FolderBrowserMode::Source, nullptr, OnlyHome(home));
    dialog.show();
    ASSERT_TRUE(WaitFor([&] { return dialog.RootsLoaded(); }));
    // With nothing selected and nothing typed there is no folder to return; the first typed
    // character enables the button.
    EXPECT_FALSE(dialog.SelectButton->isEnabled());
    QTest::keyClicks(dialog.PathTextBox, QStringLiteral("~"));
    ASSERT_TRUE(dialog.SelectButton->isEnabled());
    dialog.SelectButton->click();
    ASSERT_TRUE(WaitFor([&] { return !dialog.isVisible(); }));
    // Compared with the process's real home folder, not with the test's "home" that serves as the
    // root of the tree.
    EXPECT_EQ(dialog.SelectedPath(), QDir::homePath().toStdString());
  }
}

// Runs one Browse flow of the window: waits for its dialog, picks path, clicks Select.
void Browse(MainWindow* w, BrowseTarget target, const std::string& path) {
  // The signal is emitted directly, which starts the same flow without going through the button
  // that normally sends it.
  emit w->browseRequested(target);
  FolderBrowserDialog* dialog = nullptr;
  // Waits for the roots as well as the dialog, so that SelectPath() has a tree to work on.
  ASSERT_TRUE(WaitFor([&] {
    dialog = w->findChild<FolderBrowserDialog*>();
    return dialog != nullptr && dialog->RootsLoaded();
  }));
  dialog->SelectPath(path);
  ASSERT_TRUE(dialog->SelectButton->isEnabled());
  dialog->SelectButton->click();
  // Waits until the dialog is gone from the window's children. Otherwise a second Browse() could
  // find this one and act on it.
  ASSERT_TRUE(WaitFor([&] { return w->findChild<FolderBrowserDialog*>() == nullptr; }));
  // Lets events posted by the choice run before the caller checks the result.
  QCoreApplication::processEvents();
}

TEST_F(Browser, TheThreeFlowsStoreTheChoiceAndAPathAlreadyListedIsSelected) {
  const std::string home = dir / "home";
  MakeDirs(home);
  // Copied into a string because the pointer from getenv() may not survive the setenv() below, and
  // it is null when HOME is unset.
  const std::string savedHome = std::getenv("HOME") ? std::getenv("HOME") : "";
  ::setenv("HOME", home.c_str(), 1);
  OstrelImport::SetDialogResponder({});
  // The test folder is already listed, but second, so choosing it has to move the selection
  // without adding a third entry.
  SetSourcePaths({"/elsewhere/Photos", home});
  SetDestinationPaths({"/elsewhere/Archive"});
  SetImportDestinationPath("/elsewhere/Archive");
  SetBackupEnabled(true);
  int scans = 0;
  Running run([&](MainWindow& window) { OstrelTest::StandInForScans(window, [&] { ++scans; }); });
  MainWindow* w = run.window;
  ASSERT_EQ(w->CurrentSourcePath(), "/elsewhere/Photos");
  // Opening the window may scan by itself, so the later check counts from here instead of from
  // zero.
  const int scansBefore = scans;

  // Source already listed (exactly): selected, not added again, and scanned.
  Browse(w, BrowseTarget::Source, home);
  EXPECT_EQ(GetSourcePaths(), (std::vector<std::string>{"/elsewhere/Photos", home}));
  EXPECT_EQ(w->Controls().SourceComboBox->count(), 2);
  EXPECT_EQ(w->CurrentSourcePath(), home);
  EXPECT_EQ(GetLastDeviceId(), home);
  EXPECT_EQ(scans, scansBefore + 1);

  // Destination not listed yet: appended, stored as the current one, selected.
  Browse(w, BrowseTarget::Destination, home);
  // The new path goes to the end and the earlier entry is kept.
  EXPECT_EQ(GetDestinationPaths(), (std::vector<std::string>{"/elsewhere/Archive", home}));
  EXPECT_EQ(GetImportDestinationPath(), home);
  EXPECT_EQ(w->CurrentDestinationRoot(), home);

  // No backup path was stored before, so the chosen one becomes the whole list.
  Browse(w, BrowseTarget::Backup, home);
  EXPECT_EQ(GetBackupPaths(), std::vector<std::string>{home});
  EXPECT_EQ(GetBackupPath(), home);
  EXPECT_EQ(w->CurrentBackupRoot(), home);
  ::setenv("HOME", savedHome.c_str(), 1);
}

TEST_F(Browser, RemovingAnotherSourceKeepsTheChosenOneWithoutARescan) {
  SetSourcePaths({"/media/a", "/media/b", "/media/c", "/media/d"});
  // Makes the window open on the fourth source instead of the first.
  SetLastDeviceId("/media/d");
  int scans = 0;
  Running run([&](MainWindow& window) { OstrelTest::StandInForScans(window, [&] { ++scans; }); });
  MainWindow* w = run.window;
  ASSERT_EQ(w->CurrentSourcePath(), "/media/d");
  const int before = scans;
  // Removing the first entry moves "/media/d" from index 3 to index 2, so a selection remembered
  // by index would no longer point at it.
  w->RemoveSourceButton_Click("/media/a");
  ASSERT_TRUE(WaitFor([&] { return w->Controls().SourceComboBox->count() == 3; }));
  EXPECT_EQ(w->CurrentSourcePath(), "/media/d");
  EXPECT_EQ(GetLastDeviceId(), "/media/d");
  EXPECT_EQ(GetSourcePaths(), (std::vector<std::string>{"/media/b", "/media/c", "/media/d"}));
  // The chosen folder is the same as before, so its photos need no new scan.
  EXPECT_EQ(scans, before);
  // Removing the chosen one follows the rule: the entry now in its place (the last).
  w->RemoveSourceButton_Click("/media/d");
  ASSERT_TRUE(WaitFor([&] { return w->Controls().SourceComboBox->count() == 2; }));
  // "/media/d" stood at index 2 of b, c, d. With two entries left that index is past the end, so
  // the choice falls back to the last one, "/media/c".
  EXPECT_EQ(w->CurrentSourcePath(), "/media/c");
  EXPECT_EQ(GetLastDeviceId(), "/media/c");
  // This time the chosen source did change, which costs exactly one scan.
  EXPECT_EQ(scans, before + 1);
}

}  // namespace
