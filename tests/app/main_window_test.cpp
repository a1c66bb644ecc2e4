// The main window on the offscreen platform, against real settings files and data folders.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QGraphicsOpacityEffect>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <optional>
#include <QMouseEvent>
#include <QPushButton>
#include <QSlider>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QThreadPool>
#include <QWidgetAction>
#include <memory>

#include "app/app.h"
#include "app/main_window.h"
#include "app/path_combo_box.h"
#include "app/section_panel.h"
#include "common/ui/localized_strings.h"
#include "common/ui/message_dialogs.h"
#include "settings/app_settings.h"
#include "tests/support/gallery_test_support.h"
#include "tests/support/window_test_support.h"

using namespace OstrelImport;
using OstrelTest::FreshProfile;
using OstrelTest::Running;
using OstrelTest::WaitFor;

namespace {

// The order the sections take when no order is stored. The drag test relies on its positions too:
// index 0 is ExpanderImportFrom and index 3 is ExpanderFilters, so reordering this list changes
// what that test expects.
const std::vector<std::string> kMarkupOrder{
    "ExpanderImportFrom", "ExpanderImportTo", "ExpanderGroupReview", "ExpanderFilters",
    "ExpanderBackup",     "ExpanderFileInfo", "ExpanderAfterImport", "ExpanderChoosing"};

// Parses the settings file from disk instead of asking the getters, so a test sees what was really
// written. A file that cannot be opened gives an empty object, which makes a comparison of its
// keys fail instead of crashing.
QJsonObject StoredSettings(const FreshProfile& profile) {
  QFile file(QString::fromStdString(profile.SettingsFile()));
  if (!file.open(QIODevice::ReadOnly)) return {};
  return QJsonDocument::fromJson(file.readAll()).object();
}

// The raw bytes, so that even a rewrite with equal values but another layout would show as a
// difference. An unopened file gives an empty array, so two missing files compare as equal.
QByteArray SettingsBytes(const FreshProfile& profile) {
  QFile file(QString::fromStdString(profile.SettingsFile()));
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Lists the stored paths in box order through PathAt, not the displayed texts, so the checks do
// not depend on how an entry is shown.
std::vector<std::string> BoxPaths(PathComboBox* box) {
  std::vector<std::string> out;
  for (int i = 0; i < box->count(); ++i) out.push_back(box->PathAt(i));
  return out;
}

// Delivers one left-button event synchronously: the handlers have run when this returns, so the
// caller can check state on the next line. The position is in the target's own coordinates. The
// last argument is what is held after the event, which is why a release passes NoButton while a
// press and a drag move pass LeftButton.
void SendMouse(QWidget* target, QEvent::Type type, QPoint pos, Qt::MouseButtons buttons) {
  QMouseEvent event(type, QPointF(pos), target->mapToGlobal(QPointF(pos)), Qt::LeftButton,
                    buttons, Qt::NoModifier);
  // sendEvent does not take ownership, so the event can live on the stack; postEvent would need
  // one from the heap.
  QApplication::sendEvent(target, &event);
}

}  // namespace

// Runs on a fresh profile with no setting stored beforehand, so each value checked here is a
// default or a result of start-up itself.
TEST(MainWindowStart, FirstStartShowsDefaultsInRussianAndWritesNothing) {
  FreshProfile profile;
  Running run;
  MainWindow* w = run.window;
  EXPECT_EQ(w->size(), QSize(1024, 700));
  EXPECT_FALSE(w->Context()->IsGridView);
  EXPECT_EQ(w->Controls().GalleryViews->currentWidget(), w->Controls().PreviewView);
  EXPECT_TRUE(w->Controls().ViewModePreviewItem->isChecked());
  EXPECT_EQ(w->Sections()->SectionNames(), kMarkupOrder);
  for (auto* s : w->Sections()->Sections()) EXPECT_FALSE(s->IsExpanded()) << s->Name().toStdString();
  EXPECT_EQ(w->windowTitle(), QStringLiteral("Ostrel — импорт фото и видео"));
  // The language box holds English at index 0 and Russian at index 1; the other language tests use
  // the same numbers.
  EXPECT_EQ(w->Controls().LanguageComboBox->currentIndex(), 1);
  EXPECT_TRUE(w->Context()->CatalogAvailable());
  EXPECT_TRUE(w->Context()->Store->Journal.IsOpen());
  EXPECT_FALSE(w->Context()->ApplyingSettings);
  EXPECT_FALSE(w->Controls().ImportButton->isEnabled());  // nothing selected

  // Every control the window connects is there under its name.
  for (const char* name :
       {"SelectAllButton", "ImportButton", "LanguageComboBox", "ShortcutsButton", "AboutButton",
        "MainPreviewImage", "ViewModeSelector", "ViewModeGrid", "ViewModePreview",
        "SortOrderToggle", "EjectCardCheckBox", "DeleteAfterCopyCheckBox", "ClearCardCheckBox",
        "CloseAfterTransferCheckBox", "BackupEnabledCheckBox", "FilterRawCheckBox",
        "FilterJpegCheckBox", "FilterVideoCheckBox", "ExcludeDuplicatesCheckBox",
        "GroupSimilarCheckBox", "SimilaritySlider", "SourceComboBox", "BrowseSourceButton",
        "DestinationComboBox", "BrowseDestinationButton", "CreateSubfolderCheckBox",
        "FolderNamingButton", "BackupComboBox", "BrowseBackupButton", "DestinationFreeSpaceText",
        "LowSpaceWarning"}) {
    // findChild searches by object name through the whole widget tree, so a control may move to
    // another section without breaking this, but renaming it does.
    EXPECT_NE(w->findChild<QWidget*>(QString::fromUtf8(name)), nullptr) << name;
  }
  for (const auto& name : kMarkupOrder) {
    // A section's grip carries the section's name with "Grip" added, for example
    // ExpanderFiltersGrip.
    EXPECT_NE(w->findChild<QWidget*>(QString::fromStdString(name) + "Grip"), nullptr) << name;
  }
  // Default check boxes came from the defaults; only the start-up migration wrote anything.
  EXPECT_TRUE(w->Controls().FilterRawCheckBox->isChecked());
  EXPECT_TRUE(w->Controls().FilterJpegCheckBox->isChecked());
  EXPECT_FALSE(w->Controls().FilterVideoCheckBox->isChecked());
  // QJsonObject returns its keys sorted, so the expected list is alphabetical and a new key has to
  // be put in its sorted place. Comparing the whole list also catches a default that was written
  // without need.
  EXPECT_EQ(StoredSettings(profile).keys(),
            (QStringList{"GroupSimilar", "GroupSimilarDefaultOffMigrated",
                         "SettingsSchemaVersion"}));
}

// Stores values that differ from the first-start state where it can, starts the window, then
// checks two things: each control shows its stored value, and the file is byte for byte what it
// was before the start.
TEST(MainWindowStart, StoredSettingsReachTheControlsWithoutBeingWrittenBack) {
  FreshProfile profile;
  OstrelTest::TempDir folders;
  const std::string src1 = folders / "card", src2 = folders / "phone dump";
  OstrelTest::MakeDirs(src1);
  OstrelTest::MakeDirs(src2);
  // Has to come before the other setters. Start-up runs the migration as well, and on a fresh
  // profile that writes keys of its own, which would break the byte comparison at the end.
  // GroupSimilar is one of those keys, so the value wanted here is stored afterwards.
  MigrateSettings();
  SetSourcePaths({src1, src2});
  // The second source is the chosen one, so a box that simply selected its first entry would fail.
  SetLastDeviceId(src2);
  SetDestinationPaths({folders / "d1", folders / "d2", folders / "d3"});
  // The middle one of three: neither a first-entry nor a last-entry fallback can pass for the
  // stored choice.
  SetImportDestinationPath(folders / "d2");
  SetBackupPaths({folders / "b1", folders / "b2"});  // no BackupPath: the last entry
  SetBackupEnabled(true);
  SetCreateSubfolder(true);
  SetFilterVideo(true);
  SetFilterRaw(false);
  SetExcludeDuplicates(true);
  SetCloseAfterTransfer(true);
  SetGroupSimilar(true);
  SetSimilarity(55);
  SetSortOldestFirst(true);
  SetViewModeIndex(0);
  SetExpanderState("ExpanderBackup", true);
  SetExpanderState("ExpanderFileInfo", true);
  SetAppLanguage("en-US");
  // Taken after the last setter and before the window exists, so a later difference can only come
  // from the start-up.
  const QByteArray before = SettingsBytes(profile);

  Running run;
  MainWindow* w = run.window;
  EXPECT_EQ(w->windowTitle(), QStringLiteral("Ostrel — photo and video import"));
  EXPECT_EQ(w->Controls().LanguageComboBox->currentIndex(), 0);
  EXPECT_EQ(w->CurrentSourcePath(), src2);
  EXPECT_EQ(w->CurrentDestinationRoot(), folders / "d2");
  EXPECT_EQ(w->CurrentBackupRoot(), folders / "b2");
  EXPECT_TRUE(w->Controls().BackupComboBox->isEnabled());
  EXPECT_TRUE(w->Controls().FolderNamingButton->isEnabled());
  EXPECT_TRUE(w->Controls().FilterVideoCheckBox->isChecked());
  EXPECT_FALSE(w->Controls().FilterRawCheckBox->isChecked());
  EXPECT_TRUE(w->Controls().ExcludeDuplicatesCheckBox->isChecked());
  EXPECT_TRUE(w->Controls().CloseAfterTransferCheckBox->isChecked());
  EXPECT_TRUE(w->Controls().GroupSimilarCheckBox->isChecked());
  EXPECT_TRUE(w->Controls().SimilaritySlider->isEnabled());
  EXPECT_EQ(w->Controls().SimilaritySlider->value(), 55);
  EXPECT_TRUE(w->Controls().SortOrderToggle->isChecked());
  EXPECT_TRUE(w->Context()->IsGridView);
  EXPECT_EQ(w->Controls().GalleryViews->currentWidget(), w->Controls().GridView);
  EXPECT_TRUE(w->Section("ExpanderBackup")->IsExpanded());
  EXPECT_TRUE(w->Section("ExpanderFileInfo")->IsExpanded());
  EXPECT_FALSE(w->Section("ExpanderFilters")->IsExpanded());
  // Lets queued work run first, so that a write put off to the event loop is caught by the
  // comparison as well.
  QCoreApplication::processEvents();
  // Every control was set by code while settings were applied: nothing went back to the file.
  EXPECT_EQ(SettingsBytes(profile), before);
}

// Changes settings through the controls themselves in a first run, then starts a second one on the
// same profile. The inner block ends the first run completely before the second begins, so the
// values can only travel through the settings file.
TEST(MainWindowStart, ChangedSettingsSurviveARestart) {
  FreshProfile profile;
  {
    Running run;
    MainWindow* w = run.window;
    // click() goes the way a user's click goes, emitting clicked as well as toggled, so the test
    // does not depend on which of the two signals the window handles.
    w->Controls().FilterVideoCheckBox->click();
    w->Controls().CloseAfterTransferCheckBox->click();
    w->Controls().CreateSubfolderCheckBox->click();
    w->Controls().GroupSimilarCheckBox->click();
    w->Controls().SimilaritySlider->setValue(42);
    w->Controls().SortOrderToggle->click();
    w->Controls().ViewModeGridItem->click();
    // A section opens by a click on its header, and the open state has to be stored as well.
    w->Section("ExpanderFilters")->Header()->click();
    w->resize(1200, 820);
    EXPECT_TRUE(w->Controls().FolderNamingButton->isEnabled());
    // The window has to be closed as a user would close it, because that is when its placement is
    // saved. The relaunch for a new language, by contrast, closes the old window without saving
    // one.
    run.CloseWindow();
  }
  Running run;
  MainWindow* w = run.window;
  EXPECT_TRUE(w->Controls().FilterVideoCheckBox->isChecked());
  EXPECT_TRUE(w->Controls().CloseAfterTransferCheckBox->isChecked());
  EXPECT_TRUE(w->Controls().CreateSubfolderCheckBox->isChecked());
  EXPECT_TRUE(w->Controls().GroupSimilarCheckBox->isChecked());
  EXPECT_EQ(w->Controls().SimilaritySlider->value(), 42);
  EXPECT_TRUE(w->Controls().SortOrderToggle->isChecked());
  EXPECT_TRUE(w->Context()->IsGridView);
  EXPECT_TRUE(w->Section("ExpanderFilters")->IsExpanded());
  // A section that was not touched stays closed, so the open state is kept for each section by
  // name and not for the panel as a whole.
  EXPECT_FALSE(w->Section("ExpanderBackup")->IsExpanded());
  EXPECT_EQ(w->size(), QSize(1200, 820));
  EXPECT_FALSE(GetWindowMaximized());
  // A false from the getter alone could also mean that nothing was stored; the key's presence
  // shows that closing wrote the value.
  EXPECT_TRUE(HasKey("WindowMaximized"));
}

// Two facts are stored apart: that the window was maximized, and the size it had before. If the
// maximized size were stored as the normal one, leaving the maximized state after a restart would
// no longer bring back 1100 by 760.
TEST(MainWindowStart, MaximizedWindowReopensMaximizedWithItsNormalSize) {
  FreshProfile profile;
  {
    Running run;
    run.window->resize(1100, 760);
    run.window->showMaximized();
    // The platform may apply the maximized state later than the call, so closing has to wait until
    // it is reported.
    ASSERT_TRUE(WaitFor([&] { return run.window->isMaximized(); }));
    run.CloseWindow();
  }
  EXPECT_TRUE(GetWindowMaximized());
  EXPECT_EQ(GetWindowWidth(), 1100);  // the normal size, well under 95 % of the screen
  EXPECT_EQ(GetWindowHeight(), 760);
  Running run;
  EXPECT_TRUE(WaitFor([&] { return run.window->isMaximized(); }));
  // While the window is maximized, size() gives the maximized size; normalGeometry() gives the one
  // it would return to.
  EXPECT_EQ(run.window->normalGeometry().size(), QSize(1100, 760));
}

// A stored order is read from the front: unknown names are dropped, a repeated name counts at its
// first place, and the sections it does not name follow in their default order. Here Backup and
// Filters come first, then the other six from ImportFrom to Choosing, so no section is lost to an
// incomplete list.
TEST(Sections, StoredOrderSkipsUnknownAndRepeatedNames) {
  FreshProfile profile;
  SetSectionOrder({"ExpanderBackup", "NoSuchSection", "ExpanderFilters", "ExpanderBackup"});
  Running run;
  EXPECT_EQ(run.window->Sections()->SectionNames(),
            (std::vector<std::string>{"ExpanderBackup", "ExpanderFilters", "ExpanderImportFrom",
                                      "ExpanderImportTo", "ExpanderGroupReview",
                                      "ExpanderFileInfo", "ExpanderAfterImport",
                                      "ExpanderChoosing"}));
  EXPECT_EQ(run.window->Section("ExpanderImportTo")->Grip()->toolTip(),
            GetLocalizedString("SectionGripName"));
}

TEST(Sections, DraggingByTheGripReordersAndStoresOnlyRealMoves) {
  FreshProfile profile;
  Running run;
  SectionPanel* panel = run.window->Sections();
  // A copy of the section pointers in the order before the drag. It does not follow the
  // reordering, so sections[0] still means ExpanderImportFrom after the drop, until the list is
  // read again further down.
  auto sections = panel->Sections();
  QWidget* grip = sections[0]->Grip();
  const QPoint start = grip->rect().center();

  // A movement under six units is a click: nothing moves, nothing is stored.
  SendMouse(grip, QEvent::MouseButtonPress, start, Qt::LeftButton);
  // Two separate states: Dragging begins with the press, DragMoved only once the pointer has gone
  // far enough. The move of five units below leaves the second one false, so the release counts as
  // a click.
  EXPECT_TRUE(panel->Dragging());
  SendMouse(grip, QEvent::MouseMove, start + QPoint(0, 5), Qt::LeftButton);
  EXPECT_FALSE(panel->DragMoved());
  SendMouse(grip, QEvent::MouseButtonRelease, start + QPoint(0, 5), Qt::NoButton);
  EXPECT_FALSE(panel->Dragging());
  EXPECT_EQ(panel->SectionNames(), kMarkupOrder);
  EXPECT_FALSE(HasKey("SectionOrder"));

  // Drag the first section below the middle of the third.
  const int height = sections[0]->height();
  // Two units past the middle of the third section, in panel coordinates.
  const int third = sections[2]->y() + sections[2]->height() / 2 + 2;
  // The same point of the grip in panel coordinates. The difference between the two is how far the
  // pointer travels, and that distance means the same in the grip's coordinates.
  const int startInPanel = grip->mapTo(panel, start).y();
  // The resting positions have to be noted before the move, because the drag shifts the sections
  // themselves.
  std::vector<int> tops;
  for (auto* s : sections) tops.push_back(s->y());
  SendMouse(grip, QEvent::MouseButtonPress, start, Qt::LeftButton);
  SendMouse(grip, QEvent::MouseMove, start + QPoint(0, third - startInPanel), Qt::LeftButton);
  EXPECT_TRUE(panel->DragMoved());
  EXPECT_EQ(panel->OriginIndex(), 0);
  // The target is the index the section gets once it is dropped: 3 puts ExpanderImportFrom fourth,
  // behind ImportTo, GroupReview and Filters, as the order after the release confirms.
  EXPECT_EQ(panel->TargetIndex(), 3);
  auto* effect = qobject_cast<QGraphicsOpacityEffect*>(sections[0]->graphicsEffect());
  ASSERT_NE(effect, nullptr);
  // The dragged section is made slightly see-through by an effect that exists only during the
  // drag: after the release the effect is gone, and a section that is not dragged has none.
  EXPECT_DOUBLE_EQ(effect->opacity(), 0.88);
  // The dragged section follows the pointer; those it passed make room; the rest stay.
  EXPECT_EQ(sections[0]->y(), tops[0] + third - startInPanel);
  // The passed sections move up by exactly the height of the dragged one, which closes the place
  // it left and opens a gap of the same size at the target.
  for (int i : {1, 2, 3}) EXPECT_EQ(sections[i]->y(), tops[i] - height) << i;
  for (int i : {4, 5, 6}) EXPECT_EQ(sections[i]->y(), tops[i]) << i;
  EXPECT_EQ(sections[4]->graphicsEffect(), nullptr);
  // The grip has travelled with its section, so its own centre now lies where the pointer was
  // left. Releasing there adds no further movement.
  SendMouse(grip, QEvent::MouseButtonRelease, start, Qt::NoButton);
  EXPECT_EQ(sections[0]->graphicsEffect(), nullptr);
  // Outside a drag the origin index is -1.
  EXPECT_EQ(panel->OriginIndex(), -1);
  const std::vector<std::string> moved{"ExpanderImportTo", "ExpanderGroupReview",
                                       "ExpanderFilters", "ExpanderImportFrom",
                                       "ExpanderBackup", "ExpanderFileInfo",
                                       "ExpanderAfterImport", "ExpanderChoosing"};
  EXPECT_EQ(panel->SectionNames(), moved);
  // Both the panel and the settings have to hold the new order. A panel that was only rearranged
  // on screen would lose it at the next start.
  EXPECT_EQ(GetSectionOrder(), moved);

  // Dropping a section on its own place stores nothing new.
  SetSectionOrder({});
  // Read again because the earlier copy has the old order. Index 4 is now ExpanderBackup.
  sections = panel->Sections();
  QWidget* grip4 = sections[4]->Grip();
  SendMouse(grip4, QEvent::MouseButtonPress, QPoint(4, 2), Qt::LeftButton);
  // From 2 to -6 is eight units, enough to count as a real movement but too little to reach
  // another place. The target therefore stays 4, equal to the origin.
  SendMouse(grip4, QEvent::MouseMove, QPoint(4, -6), Qt::LeftButton);
  EXPECT_TRUE(panel->DragMoved());
  EXPECT_EQ(panel->TargetIndex(), 4);
  SendMouse(grip4, QEvent::MouseButtonRelease, QPoint(4, -6), Qt::NoButton);
  // The stored order was emptied just before this drag, so a write of the unchanged order would
  // show here.
  EXPECT_TRUE(GetSectionOrder().empty());
  EXPECT_EQ(panel->SectionNames(), moved);
}

// Follows one list down to nothing. The removed entry is first the chosen one, then another one,
// then the last one left. After each step the box, the stored list and the stored choice have to
// agree, and the paths need not exist on the disk.
TEST(Boxes, RemovingDestinationsKeepsTheChosenOne) {
  FreshProfile profile;
  SetDestinationPaths({"/media/a", "/media/b", "/media/c"});
  SetImportDestinationPath("/media/c");
  Running run;
  MainWindow* w = run.window;
  ASSERT_EQ(w->CurrentDestinationRoot(), "/media/c");

  // The selected entry was last: the new last entry.
  w->RemoveDestinationButton_Click("/media/c");
  ASSERT_TRUE(WaitFor([&] { return w->Controls().DestinationComboBox->count() == 2; }));
  // The chosen entry had index 2 and the shorter list ends at 1, so the choice moves to the new
  // last entry, /media/b, and is stored at once.
  EXPECT_EQ(w->CurrentDestinationRoot(), "/media/b");
  EXPECT_EQ(GetDestinationPaths(), (std::vector<std::string>{"/media/a", "/media/b"}));
  EXPECT_EQ(GetImportDestinationPath(), "/media/b");

  // Another entry removed: the chosen destination stays chosen and stored.
  w->Controls().DestinationComboBox->setCurrentIndex(1);
  EXPECT_EQ(GetImportDestinationPath(), "/media/b");
  w->RemoveDestinationButton_Click("/media/a");
  ASSERT_TRUE(WaitFor([&] { return w->Controls().DestinationComboBox->count() == 1; }));
  // Removing /media/a moves /media/b from index 1 to index 0. The choice has to follow the path
  // and not the number, or the import would go to a wrong folder or to none.
  EXPECT_EQ(w->CurrentDestinationRoot(), "/media/b");
  EXPECT_EQ(GetImportDestinationPath(), "/media/b");

  // Nothing left: no selection, empty stored choice.
  w->RemoveDestinationButton_Click("/media/b");
  ASSERT_TRUE(WaitFor([&] { return w->Controls().DestinationComboBox->count() == 0; }));
  EXPECT_EQ(w->Controls().DestinationComboBox->currentIndex(), -1);
  EXPECT_TRUE(GetDestinationPaths().empty());
  EXPECT_EQ(GetImportDestinationPath(), "");
}

// Removes an entry with the mouse inside the open list, so the click is taken by the list's view
// and must not also choose the entry it lands on.
TEST(Boxes, RemoveButtonInTheOpenListRemovesThatEntryOnly) {
  FreshProfile profile;
  SetBackupPaths({"/backup/one", "/backup/two", "/backup/three"});
  SetBackupPath("/backup/three");
  SetBackupEnabled(true);
  Running run;
  MainWindow* w = run.window;
  PathComboBox* box = w->Controls().BackupComboBox;
  box->showPopup();
  // The button's rectangle depends on the laid-out list, so it is asked for only after the list is
  // showing.
  ASSERT_TRUE(WaitFor([&] { return box->view()->isVisible(); }));
  const QRect button = box->RemoveButtonRect(0);
  ASSERT_TRUE(button.isValid());
  QWidget* viewport = box->view()->viewport();
  // The rectangle is relative to the view's viewport, so the events go there and not to the box or
  // to the view.
  SendMouse(viewport, QEvent::MouseButtonPress, button.center(), Qt::LeftButton);
  SendMouse(viewport, QEvent::MouseButtonRelease, button.center(), Qt::NoButton);
  ASSERT_TRUE(WaitFor([&] { return box->count() == 2; }));
  EXPECT_EQ(BoxPaths(box), (std::vector<std::string>{"/backup/two", "/backup/three"}));
  // The selected entry was another: it stays selected and stored.
  EXPECT_EQ(w->CurrentBackupRoot(), "/backup/three");
  EXPECT_EQ(GetBackupPaths(), (std::vector<std::string>{"/backup/two", "/backup/three"}));
  // /backup/three goes from index 2 to index 1 and stays the stored choice. A click that also
  // selected the row would have stored another path here.
  EXPECT_EQ(GetBackupPath(), "/backup/three");
  box->hidePopup();
}

// Three kinds of source in one list: a folder that exists, one that does not, and a portable
// device whose state is found in the background. Opening the list both colours the entries and,
// with no photos shown, starts a new scan.
TEST(Boxes, SourceListMarksAvailabilityAndRescansAnEmptyGallery) {
  FreshProfile profile;
  OstrelTest::TempDir folders;
  const std::string present = folders / "present";
  OstrelTest::MakeDirs(present);
  // A device entry and not a folder path. Whether it can be reached is asked through
  // PortableFolderReachable, which the test replaces below.
  const std::string device = "mtpdir|Camera|s1|";
  SetSourcePaths({present, folders / "unplugged", device});
  SetLastDeviceId(present);
  int scans = 0;
  // Atomic because the device check runs in the background while the test reads the number on the
  // main thread.
  std::atomic<int> deviceChecks{0};
  // The hooks are set by a callback that Running calls before the first scan, so that scan is
  // counted too. They capture the counters by reference, so the counters are declared first and
  // outlive the window.
  Running run([&](MainWindow& window) {
    OstrelTest::StandInForScans(window, [&] { ++scans; });
    window.PortableFolderReachable = [&](const std::string&) {
      ++deviceChecks;
      return false;
    };
  });
  MainWindow* w = run.window;
  EXPECT_EQ(scans, 1);  // the first scan at start-up
  PathComboBox* box = w->Controls().SourceComboBox;
  EXPECT_EQ(box->itemData(2, kRemoveTipRole).toString(), GetLocalizedString("BtnRemoveSource"));
  box->showPopup();
  // Reads the colour from the box at each call, so the same lambda can watch the device entry
  // change later. Light grey marks an available source, red one that cannot be reached.
  auto colour = [&](int i) { return box->itemData(i, Qt::ForegroundRole).value<QColor>(); };
  EXPECT_EQ(colour(0), QColor(0xF0, 0xF0, 0xF0));
  EXPECT_EQ(colour(1), QColor(0xE8, 0x11, 0x23));
  // The device is first shown available, then re-marked by the background check.
  ASSERT_TRUE(WaitFor([&] { return colour(2) == QColor(0xE8, 0x11, 0x23); }));
  // Opening the list once asks the device once.
  EXPECT_EQ(deviceChecks.load(), 1);
  box->hidePopup();
  EXPECT_EQ(scans, 2);  // usable source, empty photo list: scanned again
}

// Deleting, clearing and ejecting are not offered for a device source. The boxes then show off
// while the settings keep the user's choice, and the two may differ only as long as the device is
// chosen.
TEST(PostImportOptions, DeviceSourceForcesThemOffWithoutOverwritingTheChoice) {
  FreshProfile profile;
  OstrelTest::TempDir folders;
  const std::string device = "mtpdir|Phone|serial|DCIM";
  const std::string card = folders / "card";
  OstrelTest::MakeDirs(card);
  SetSourcePaths({device, card});
  SetLastDeviceId(device);
  // All three are stored as on, so an unchecked box can only have been forced off, and a stored
  // false could only be that forced state written back.
  SetDeleteAfterCopy(true);
  SetClearCard(true);
  SetEjectCard(true);
  int scans = 0;
  Running run([&](MainWindow& window) { OstrelTest::StandInForScans(window, [&] { ++scans; }); });
  MainWindow* w = run.window;
  const QString tip = GetLocalizedString("MtpPostActionsDisabledTooltip");
  for (QCheckBox* box : {w->Controls().DeleteAfterCopyCheckBox, w->Controls().ClearCardCheckBox, w->Controls().EjectCardCheckBox}) {
    EXPECT_FALSE(box->isChecked()) << box->objectName().toStdString();
    EXPECT_FALSE(box->isEnabled());
    EXPECT_EQ(box->toolTip(), tip);
  }
  // Another option changes: the forced-off boxes are not written over the stored choice.
  w->Controls().BackupEnabledCheckBox->click();
  EXPECT_TRUE(GetBackupEnabled());
  EXPECT_TRUE(GetDeleteAfterCopy());
  EXPECT_TRUE(GetClearCard());
  EXPECT_TRUE(GetEjectCard());

  // A folder source gives the user's choice back.
  w->Controls().SourceComboBox->setCurrentIndex(1);
  // The key for the last device also holds a plain folder path when a folder is the source.
  EXPECT_EQ(GetLastDeviceId(), card);
  // Changing the source scans again: one scan at start-up and one for the card.
  EXPECT_EQ(scans, 2);
  for (QCheckBox* box : {w->Controls().DeleteAfterCopyCheckBox, w->Controls().ClearCardCheckBox, w->Controls().EjectCardCheckBox}) {
    EXPECT_TRUE(box->isChecked());
    EXPECT_TRUE(box->isEnabled());
    EXPECT_TRUE(box->toolTip().isEmpty());
  }
  // With a folder as the source, a click on the box is the user's own choice and is stored again.
  w->Controls().EjectCardCheckBox->click();
  EXPECT_FALSE(GetEjectCard());
}

TEST(FreeSpaceLine, NoDestinationAndNoPicturesFolderAsksForOneInsteadOfWarningOfSpace) {
  FreshProfile profile;
  // Declared before the windows so that the folder exists for as long as HOME points to it.
  OstrelTest::TempDir home;  // no Pictures folder in it
  const std::string oldHome = getenv("HOME") ? getenv("HOME") : "";
  // Set before the window starts, because the fallback folder is looked for under HOME.
  setenv("HOME", home.path().c_str(), 1);
  {
    Running run;
    MainWindow* w = run.window;
    w->UpdateDestinationFreeSpace();
    // isHidden tells whether the label itself was hidden. isVisible would also be false just
    // because its section is closed or the window is not shown.
    EXPECT_FALSE(w->Controls().LowSpaceWarning->isHidden());
    EXPECT_EQ(w->Controls().LowSpaceWarning->text(), GetLocalizedString("ChooseDestinationHint"));
    // One label carries both messages, so its being shown is not enough: the text tells a missing
    // destination from a full one.
    EXPECT_NE(w->Controls().LowSpaceWarning->text(), GetLocalizedString("LowSpaceWarning"));
    EXPECT_TRUE(w->Controls().DestinationFreeSpaceText->isHidden());

    // A folder chosen: the hint goes and the free space is told.
    OstrelTest::MakeDirs(home / "photos");
    SetDestinationPaths({home / "photos"});
    SetImportDestinationPath(home / "photos");
    // The paths were stored behind the window's back, so the boxes have to be filled from the
    // settings again before the free space is asked for.
    w->ApplySettingsToControls();
    w->UpdateDestinationFreeSpace();
    EXPECT_TRUE(w->Controls().LowSpaceWarning->isHidden());
    EXPECT_FALSE(w->Controls().DestinationFreeSpaceText->isHidden());
  }
  {
    // With a Pictures folder to fall back on nothing is asked.
    OstrelTest::MakeDirs(home / "Pictures");
    // Clears the choice left by the first window, so the second one has only the Pictures folder
    // to fall back on.
    SetDestinationPaths({});
    SetImportDestinationPath("");
    Running run;
    run.window->UpdateDestinationFreeSpace();
    EXPECT_TRUE(run.window->Controls().LowSpaceWarning->isHidden());
  }
  // The environment belongs to the whole process, so later tests would otherwise run with a
  // deleted home folder.
  setenv("HOME", oldHome.c_str(), 1);
}

TEST(FreeSpaceLine, CachedQueryTextAndLowSpaceWarning) {
  FreshProfile profile;
  OstrelTest::TempDir destination;
  // The second entry is not created, which makes it behave like a folder on a drive that is gone.
  SetDestinationPaths({destination.path(), destination / "disconnected"});
  SetImportDestinationPath(destination.path());
  // One real photo, selected in the gallery; the stand-in decides how many bytes it weighs.
  OstrelTest::PutFile(destination / "card/A.JPG", "a", 1);
  OstrelTest::UseSource(destination / "card");
  // Captured by reference: assigning a new number changes the size of the selection at the next
  // refresh, with no file of that size needed.
  uint64_t selected = 0;
  Running run([&](MainWindow& window) {
    OstrelTest::StandInForSelection(window, [&] { return std::make_pair(size_t{1}, selected); });
  });
  MainWindow* w = run.window;
  // The photo has to be listed before it can be selected by its index.
  ASSERT_TRUE(OstrelTest::WaitForItems(w, 1));
  OstrelTest::GalleryOf(w)->SetSelected(0, true);
  int queries = 0;
  uint64_t now = 100'000;
  // A clock the test moves by hand, in milliseconds, so the age of the cached answer is exact and
  // the test does not wait.
  w->NowMs = [&] { return now; };
  // A new cache in place of the one used at start-up, so the count begins at zero. The query still
  // asks the real volume and only counts on the way.
  w->FreeSpace() = FreeSpaceCache([&](const std::string& path, VolumeSpace& space) {
    ++queries;
    return QueryVolumeSpace(path, space);
  });

  w->UpdateDestinationFreeSpace();
  const QString text = w->Controls().DestinationFreeSpaceText->text();
  EXPECT_TRUE(text.startsWith(QStringLiteral("Свободно: "))) << text.toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral(" ГБ из "))) << text.toStdString();
  EXPECT_TRUE(w->Controls().LowSpaceWarning->isHidden());
  EXPECT_TRUE(w->DestinationHasSpace());

  // The selection changes twice within two seconds: one volume query.
  selected = 1;
  now += 500;
  // The first update filled the cache at time 0. The two refreshes come 500 and 1500 ms later,
  // both within the two seconds an answer is kept, so the count stays at one.
  w->RefreshCommandStates();
  now += 1000;
  w->RefreshCommandStates();
  EXPECT_EQ(queries, 1);
  EXPECT_TRUE(w->Controls().ImportButton->isEnabled());

  // More selected than the volume holds: the warning shows and Import is not possible.
  selected = ~uint64_t{0};
  // The selection is now the largest 64-bit number, more than a volume can hold. A comparison that
  // added something to it would wrap round to a small sum and miss the shortage.
  w->RefreshCommandStates();
  EXPECT_FALSE(w->DestinationHasSpace());
  EXPECT_FALSE(w->Controls().LowSpaceWarning->isHidden());
  EXPECT_FALSE(w->Controls().ImportButton->isEnabled());

  // A destination on a disconnected drive: no text; with photos selected, the warning.
  selected = 10;
  // Choosing another destination is enough: the path is stored and the line, the warning and the
  // button change without an explicit update.
  w->Controls().DestinationComboBox->setCurrentIndex(1);
  EXPECT_EQ(GetImportDestinationPath(), destination / "disconnected");
  EXPECT_TRUE(w->Controls().DestinationFreeSpaceText->text().isEmpty());
  EXPECT_FALSE(w->Controls().LowSpaceWarning->isHidden());
  // Space that cannot be found out counts as too little, even for ten bytes, so an import cannot
  // start towards a missing drive.
  EXPECT_FALSE(w->DestinationHasSpace());
  EXPECT_FALSE(w->Controls().ImportButton->isEnabled());
}

TEST(Language, SwitchingRelaunchesOnceInTheNewLanguage) {
  FreshProfile profile;
  Running run;
  MainWindow* first = run.window;
  ASSERT_EQ(first->windowTitle(), QStringLiteral("Ostrel — импорт фото и видео"));

  // Selecting the language already stored does nothing.
  first->Controls().LanguageComboBox->setCurrentIndex(0);
  // Both changes happen before the event loop runs again, so the relaunch queued by the first
  // finds the language of the second already stored. The new window therefore comes up in Russian.
  first->Controls().LanguageComboBox->setCurrentIndex(1);
  // (the first change above already queued a relaunch into English)
  ASSERT_TRUE(WaitFor([&] { return run.app->Window() != first; }));
  MainWindow* second = run.app->Window();
  // The new window is known to the app before its start-up is finished, so the two conditions are
  // waited for one after the other.
  ASSERT_TRUE(WaitFor([&] { return second->Initialized(); }));
  EXPECT_EQ(GetAppLanguage(), "ru-RU");  // the second change put it back before the relaunch
  EXPECT_FALSE(run.app->Relaunching);
  // The old window closed during the relaunch and saved no placement.
  EXPECT_FALSE(HasKey("WindowMaximized"));
}

// One real change into English, then two cases in which a switch must not happen: while an import
// runs, and while another relaunch is under way.
TEST(Language, EnglishRelaunchShowsEnglishAndRefusesDuringImport) {
  FreshProfile profile;
  Running run;
  MainWindow* first = run.window;
  first->Controls().LanguageComboBox->setCurrentIndex(0);
  EXPECT_EQ(GetAppLanguage(), "en-US");
  ASSERT_TRUE(WaitFor([&] { return run.app->Window() != first; }));
  MainWindow* w = run.app->Window();
  ASSERT_TRUE(WaitFor([&] { return w->Initialized(); }));
  EXPECT_EQ(w->windowTitle(), QStringLiteral("Ostrel — photo and video import"));
  EXPECT_EQ(w->Controls().LanguageComboBox->currentIndex(), 0);
  EXPECT_EQ(w->Controls().ImportButton->text(), QStringLiteral("Import"));

  // While an import runs the box goes back and nothing is stored.
  w->Context()->SetImportRunning(true);
  w->Controls().LanguageComboBox->setCurrentIndex(1);
  // The box goes back inside the call itself. Otherwise it would show a language that is neither
  // stored nor in use.
  EXPECT_EQ(w->Controls().LanguageComboBox->currentIndex(), 0);
  EXPECT_EQ(GetAppLanguage(), "en-US");
  // A relaunch is queued and not run directly, so the loop has to turn once before an unchanged
  // window proves that none was asked for.
  QCoreApplication::processEvents();
  EXPECT_EQ(run.app->Window(), w);

  // A relaunch already under way ignores another request.
  w->Context()->SetImportRunning(false);
  // Sets by hand the state the app has in the middle of a relaunch; the direct call below then has
  // to return without replacing the window.
  run.app->Relaunching = true;
  run.app->RelaunchForLanguage();
  EXPECT_EQ(run.app->Window(), w);
  run.app->Relaunching = false;
}

TEST(Language, HandWrittenTagShowsRussianAndTheRussianBoxIndex) {
  FreshProfile profile;
  SetAppLanguage("de-DE");
  Running run;
  EXPECT_EQ(run.window->Controls().LanguageComboBox->currentIndex(), 1);
  EXPECT_EQ(run.window->windowTitle(), QStringLiteral("Ostrel — импорт фото и видео"));
  // The fallback is for display only. The unknown tag stays in the settings and is not overwritten
  // by a start.
  EXPECT_EQ(GetAppLanguage(), "de-DE");
}

TEST(Catalog, UnavailableDataFolderShowsTheMessageAndTheWindowStillRuns) {
  FreshProfile profile;
  // The data folder's place is taken by a file: neither store can open.
  OstrelTest::WriteFile(profile.Dir() / "data/Halvorn", "not a folder");
  Running run;
  MainWindow* w = run.window;
  EXPECT_FALSE(w->Context()->CatalogAvailable());
  EXPECT_FALSE(w->Context()->Store->Journal.IsOpen());
  // The dialog can be found as soon as start-up has returned, so it was opened without waiting for
  // an answer and did not hold up the rest of the start.
  auto* box = w->findChild<QMessageBox*>(QStringLiteral("CatalogOpenFailedDialog"));
  ASSERT_NE(box, nullptr);
  EXPECT_TRUE(box->isVisible());
  EXPECT_EQ(box->windowTitle(), GetLocalizedString("CatalogOpenFailedTitle"));
  EXPECT_EQ(box->text(), GetLocalizedString("CatalogOpenFailedMessage"));
  ASSERT_EQ(box->buttons().size(), 1);
  EXPECT_EQ(box->buttons()[0]->text(), GetLocalizedString("CatalogOpenFailedClose"));
  // Start-up has to reach its end in spite of the failed stores. If this flag stayed set, later
  // changes would still be taken for settings being applied.
  EXPECT_FALSE(w->Context()->ApplyingSettings);
  box->buttons()[0]->click();
}

TEST(Commands, ShortcutsFlyoutAndAboutDialogs) {
  FreshProfile profile;
  Running run;
  MainWindow* w = run.window;
  QMenu* flyout = w->Controls().ShortcutsButton->menu();
  ASSERT_NE(flyout, nullptr);
  auto* help = flyout->findChild<QWidget*>(QStringLiteral("ShortcutsHelp"));
  ASSERT_NE(help, nullptr);
  QStringList lines;
  // Only direct children, so a label nested inside another widget is not counted. They come in the
  // order they were added, so the comparison covers the order of the lines as well as their texts.
  for (auto* label : help->findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly)) {
    lines << label->text();
  }
  QStringList expected;
  for (const char* key : {"ShortcutsTitle", "ShortcutNavigate", "ShortcutNavigateGroups",
                          "ShortcutToggleSelect", "ShortcutSelectAll", "ShortcutResetZoom",
                          "ShortcutZoom", "ShortcutOpenViewer", "ShortcutRangeSelect", "ShortcutMarks"}) {
    expected << GetLocalizedString(key);
  }
  EXPECT_EQ(lines, expected);

  const QString body = w->AboutDialogBody();
  // The project's version, as the package and ostrel --version have it.
  EXPECT_TRUE(body.startsWith(QString::fromUtf8("Ostrel, версия " OSTREL_VERSION "\n\n"))) << body.toStdString();
  // Paragraphs are separated by an empty line. Only the first two and the last have a fixed place,
  // so text in between can grow without breaking the test.
  QStringList parts = body.split(QStringLiteral("\n\n"));
  ASSERT_GE(parts.size(), 6);
  EXPECT_EQ(parts[1], GetLocalizedString("AboutDialogCopyright"));
  EXPECT_EQ(parts.last(), GetLocalizedString("AboutDialogTrademarks"));

  // The About dialog's primary button opens the licences; both close with their close button.
  {
    // Answers dialogs in place of a user: true presses the primary button, false closes. About
    // gets true and so leads on to the licences, which get false. The block ends this, so the
    // dialogs after it open for real.
    OstrelTest::DialogAnswers answers([](QDialog* d) {
      return d->windowTitle() == GetLocalizedString("AboutDialogTitle");
    });
    w->ShowAboutDialog();
    // The second dialog is opened from the continuation of the first, which runs from the event
    // loop, so both have to be waited for.
    ASSERT_TRUE(OstrelTest::WaitFor([&] { return answers.All().size() == 2; }));
    EXPECT_EQ(answers.All()[0].Title, GetLocalizedString("AboutDialogTitle"));
    EXPECT_EQ(answers.All()[0].Text, body);
    EXPECT_EQ(answers.All()[1].Title, GetLocalizedString("AboutLicensesTitle"));
    EXPECT_TRUE(answers.All()[1].Text.contains(QStringLiteral("GNU General Public License")));
    for (const char* library : {"libgphoto2", "libexiv2", "libheif", "libavformat"}) {
      EXPECT_TRUE(answers.All()[1].Text.contains(QLatin1String(library))) << library;
    }
  }
  // For real: the dialog opens without a nested event loop, the call returns at once, and the
  // licences follow only once the first dialog is finished with its primary button.
  w->ShowAboutDialog();
  // Both dialogs have the same object name; only the title tells them apart.
  auto* about = w->findChild<QDialog*>(QStringLiteral("ScrollableTextDialog"));
  ASSERT_NE(about, nullptr);
  EXPECT_TRUE(about->isVisible());
  for (auto* b : about->findChild<QDialogButtonBox*>()->buttons()) {
    if (b->text() == GetLocalizedString("AboutDialogLicenses")) b->click();
  }
  // The search may still find the first dialog, or none, while one closes and the other opens.
  // Checking the title as well keeps the wait from ending too early.
  ASSERT_TRUE(OstrelTest::WaitFor([&] {
    auto* d = w->findChild<QDialog*>(QStringLiteral("ScrollableTextDialog"));
    return d && d->windowTitle() == GetLocalizedString("AboutLicensesTitle");
  }));
  w->findChild<QDialog*>(QStringLiteral("ScrollableTextDialog"))->reject();
}

TEST(Commands, MessageDialogsFromAKeyStemWithPlaceholders) {
  FreshProfile profile;
  // No application is started in this test, so the texts have to be loaded here before a dialog
  // looks them up.
  ApplyLanguage();
  QWidget owner;
  owner.show();
  // Opened for real: the call returns at once, the continuation runs on the click.
  bool closed = false;
  // The stem gives all the names: ImportSummaryTitle for the title and ImportSummaryDialog for the
  // object name. The values fill the places in the text in order, and the third contains tags to
  // check that they come through as plain characters.
  ShowMessageDialog(&owner, "ImportSummary", {"12", "2", "<b>3</b>"}, [&] { closed = true; });
  auto* box = owner.findChild<QMessageBox*>(QStringLiteral("ImportSummaryDialog"));
  ASSERT_NE(box, nullptr);
  EXPECT_TRUE(box->isVisible());
  EXPECT_EQ(box->windowTitle(), GetLocalizedString("ImportSummaryTitle"));
  EXPECT_EQ(box->text(), QStringLiteral("Скопировано: 12. С ошибкой: 2. Пропущено: <b>3</b>."));
  EXPECT_FALSE(closed);
  box->buttons()[0]->click();
  EXPECT_TRUE(OstrelTest::WaitFor([&] { return closed; }));

  // A question: accept, cancel and Escape.
  struct Case {
    const char* button;  // nullptr: Escape
    bool expected;
  } cases[] = {{"ClearCardConfirmAccept", true}, {"ClearCardConfirmCancel", false}, {nullptr, false}};
  for (const auto& c : cases) {
    // Optional, so that "not answered yet" differs from "answered no". With a plain bool the two
    // cancelling cases would pass without a callback. A new one for each round also keeps an
    // earlier answer out.
    std::optional<bool> answer;
    ShowConfirmDialog(&owner, "ClearCardConfirm", {}, [&](bool accepted) { answer = accepted; });
    auto* question = owner.findChild<QMessageBox*>(QStringLiteral("ClearCardConfirmDialog"));
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(question->windowTitle(), GetLocalizedString("ClearCardConfirmTitle"));
    if (c.button) {
      // The button is found by its localized text, since the platform's style decides the order in
      // which buttons are placed.
      for (auto* b : question->buttons()) {
        if (b->text() == GetLocalizedString(c.button)) b->click();
      }
    } else {
      // Escape has to count as a refusal and still call the continuation, or the caller would wait
      // for an answer that does not come.
      QTest::keyClick(question, Qt::Key_Escape);
    }
    ASSERT_TRUE(OstrelTest::WaitFor([&] { return answer.has_value(); })) << (c.button ? c.button : "Escape");
    EXPECT_EQ(*answer, c.expected) << (c.button ? c.button : "Escape");
    // A closed box is deleted later and stays a child of the owner until then. Without this step
    // the next round's search by the same name could find the old box instead of the new one.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  // The test seam answers at once and still continues from the event loop.
  OstrelTest::DialogAnswers answers([](QDialog*) { return true; });
  std::optional<bool> answer;
  ShowConfirmDialog(&owner, "ClearCardConfirm", {}, [&](bool accepted) { answer = accepted; });
  // Even an automatic answer is not given inside the call, so code after the call runs before the
  // continuation, just as with a real dialog.
  EXPECT_FALSE(answer.has_value());
  ASSERT_TRUE(OstrelTest::WaitFor([&] { return answer.has_value(); }));
  EXPECT_TRUE(*answer);
  ASSERT_EQ(answers.All().size(), 1u);
  EXPECT_EQ(answers.All()[0].Name, QStringLiteral("ClearCardConfirmDialog"));
}

// Worker pools belong to the application and not to the window. A pool made anew for each window
// would stay behind after each change of language.
TEST(Threads, RebuiltWindowsShareTheApplicationsNamedPools) {
  FreshProfile profile;
  OstrelTest::TempDir card;
  OstrelTest::PutFile(card / "A.JPG", "a", 1);
  OstrelTest::UseSource(card.path());
  Running run;
  ASSERT_TRUE(OstrelTest::WaitForItems(run.window, 1));
  // Looks up the pools afresh at each call, and only direct children of the application, which is
  // where shared pools are attached.
  auto pools = [] {
    return QCoreApplication::instance()->findChildren<QThreadPool*>(Qt::FindDirectChildrenOnly);
  };
  // Counted after the first window has listed its photo, so pools created on first use are already
  // included.
  const qsizetype before = pools().size();
  for (int rebuild = 0; rebuild < 3; ++rebuild) {
    // Taken anew in each round, because the window from the round before has been replaced.
    MainWindow* old = run.app->Window();
    run.app->RelaunchForLanguage();
    ASSERT_TRUE(WaitFor([&] { return run.app->Window() != old && run.app->Window()->Initialized(); }));
    // Waiting for the photo makes each new window do its background work before the next rebuild.
    // A window that only opened might not have asked for its pools yet.
    ASSERT_TRUE(OstrelTest::WaitForItems(run.app->Window(), 1));
  }
  // Three rebuilds with even one extra pool each would give three more than before.
  EXPECT_EQ(pools().size(), before);
  for (const QThreadPool* pool : pools()) EXPECT_FALSE(pool->objectName().isEmpty());
}
