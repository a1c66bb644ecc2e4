// Choosing in the real window: a RAW+JPEG pair as one tile, keys after Tab, Shift ranges from
// the focused tile, picks and rejects with their filter, and shoots.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <QToolButton>

#include "common/ui/localized_strings.h"
#include "photos/ui/choosing_panel.h"
#include "settings/choosing_settings.h"
#include "tests/photos/photo_fixtures.h"
#include "tests/support/gallery_test_support.h"

using namespace OstrelImport;
using OstrelPhotos::PhotoMark;
using OstrelTest::FreshProfile;
using OstrelTest::GalleryOf;
using OstrelTest::Names;
using OstrelTest::PutFile;
using OstrelTest::Running;
using OstrelTest::TempDir;
using OstrelTest::UseSource;
using OstrelTest::WaitFor;
using OstrelTest::WaitForItems;

namespace {

// A card: a RAW+JPEG pair and three JPEGs, one an hour and a half after the others.
std::string MakeCard(const TempDir& dir) {
  const std::string card = dir / "card";
  PutFile(card + "/DSC_0001.NEF", "raw one", 0);
  PutFile(card + "/DSC_0001.JPG", "jpeg one", 0);
  PutFile(card + "/DSC_0002.JPG", "jpeg two", 60);
  PutFile(card + "/DSC_0003.JPG", "jpeg three", 120);
  PutFile(card + "/DSC_0004.JPG", "jpeg four", 120 + 90 * 60);
  return card;
}

void Key(QWidget* target, Qt::Key key, Qt::KeyboardModifiers mods = {}) {
  QTest::keyClick(target, key, mods);
}

void ClickTile(GalleryView* view, int row, Qt::KeyboardModifiers mods = {}) {
  view->scrollTo(view->model()->index(row, 0));
  QCoreApplication::processEvents();
  QTest::mouseClick(view->viewport(), Qt::LeftButton, mods, view->TileRect(row).center());
}

}  // namespace

TEST(Choosing, APairIsOneTileAndTheOptionChoosesWhatItImports) {
  FreshProfile profile;
  TempDir dir;
  UseSource(MakeCard(dir));
  Running run;
  MainWindow* w = run.window;
  ASSERT_TRUE(WaitForItems(w, 4));
  Gallery* g = GalleryOf(w);
  EXPECT_EQ(Names(g->List().Items),
            (std::vector<std::string>{"DSC_0004.JPG", "DSC_0003.JPG", "DSC_0002.JPG", "DSC_0001.JPG"}));
  const QModelIndex pair = g->FilmstripModel()->index(3);
  EXPECT_EQ(pair.data(KindBadgeRole).toString(), QStringLiteral("NEF+JPG"));
  EXPECT_EQ(g->FilmstripModel()->index(0).data(KindBadgeRole).toString(), QStringLiteral("JPEG"));
  EXPECT_EQ(w->Controls().ItemCountText->text(), FormatString1(T("ImageCountFormat"), QStringLiteral("5")));  // files
  // The panel shows the raw's facts.
  g->FocusPhoto(3);
  EXPECT_EQ(w->Controls().FileInfoPanel->findChild<QLabel*>(QStringLiteral("FileNameText"))->text(),
            QStringLiteral("DSC_0001.NEF"));
  EXPECT_EQ(w->Controls().FileInfoPanel->findChild<QLabel*>(QStringLiteral("FileKindText"))->text(),
            QStringLiteral("NEF+JPG"));

  g->SetSelected(3, true);
  EXPECT_EQ(Names(g->SelectedItems()), (std::vector<std::string>{"DSC_0001.NEF", "DSC_0001.JPG"}));
  EXPECT_EQ(w->Controls().SelectedCountText->text(), FormatString1(T("SelectedCountFormat"), QStringLiteral("2")));
  auto* pairs = w->findChild<QComboBox*>(QStringLiteral("PairImportComboBox"));
  ASSERT_NE(pairs, nullptr);
  pairs->setCurrentIndex(1);
  EXPECT_EQ(Names(g->SelectedItems()), (std::vector<std::string>{"DSC_0001.NEF"}));
  pairs->setCurrentIndex(2);
  EXPECT_EQ(Names(g->SelectedItems()), (std::vector<std::string>{"DSC_0001.JPG"}));
  EXPECT_EQ(w->Controls().SelectedCountText->text(), FormatString1(T("SelectedCountFormat"), QStringLiteral("1")));
  EXPECT_EQ(GetPairImport(), 2);  // stored
}

// Tab into the grid, arrows and Space: the keys act on the focused tile, which is the view's
// current item; Shift+click reaches from the focused tile when no tick set an anchor.
TEST(Choosing, KeysAfterTabAndShiftRangesFromTheFocusedTile) {
  FreshProfile profile;
  TempDir dir;
  UseSource(MakeCard(dir));
  Running run;
  MainWindow* w = run.window;
  w->show();
  ASSERT_TRUE(WaitForItems(w, 4));
  Gallery* g = GalleryOf(w);
  w->SelectViewMode(true);
  QCoreApplication::processEvents();
  ASSERT_EQ(g->FocusedIndex(), -1);
  w->activateWindow();
  w->Controls().GridView->setFocus(Qt::TabFocusReason);
  QCoreApplication::processEvents();
  EXPECT_EQ(g->FocusedIndex(), 0);
  EXPECT_EQ(w->Controls().GridView->currentIndex().row(), 0);
  Key(w->Controls().GridView, Qt::Key_Space);
  Key(w->Controls().GridView, Qt::Key_Right);
  Key(w->Controls().GridView, Qt::Key_Right);
  Key(w->Controls().GridView, Qt::Key_Space);
  EXPECT_EQ(Names(g->List().SelectedItems()), (std::vector<std::string>{"DSC_0004.JPG", "DSC_0002.JPG"}));
  EXPECT_EQ(w->Controls().GridView->currentIndex().row(), 2);
  EXPECT_EQ(g->GridModel()->index(2).data(FocusedRole).toBool(), true);
  EXPECT_EQ(g->GridModel()->index(0).data(FocusedRole).toBool(), false);

  // A click focuses without setting an anchor; Shift+click selects from there.
  g->SelectAllClicked();  // none selected now
  ASSERT_EQ(g->SelectedCount(), 0u);
  ClickTile(w->Controls().GridView, 1);
  ClickTile(w->Controls().GridView, 3, Qt::ShiftModifier);
  EXPECT_EQ(Names(g->List().SelectedItems()),
            (std::vector<std::string>{"DSC_0003.JPG", "DSC_0002.JPG", "DSC_0001.JPG"}));
}

TEST(Choosing, PicksAndRejectsWithTheirFilterAndAcrossRescans) {
  FreshProfile profile;
  TempDir dir;
  UseSource(MakeCard(dir));
  Running run;
  MainWindow* w = run.window;
  ASSERT_TRUE(WaitForItems(w, 4));
  Gallery* g = GalleryOf(w);
  g->FocusPhoto(0);
  Key(w->Controls().Filmstrip, Qt::Key_P);
  EXPECT_EQ(g->List().MarkOf(0), PhotoMark::Pick);
  EXPECT_EQ(g->FocusedIndex(), 0);  // no advance by default
  w->findChild<QCheckBox*>(QStringLiteral("AdvanceAfterMarkCheckBox"))->setChecked(true);
  g->FocusPhoto(1);
  Key(w->Controls().Filmstrip, Qt::Key_X);
  EXPECT_EQ(g->List().MarkOf(1), PhotoMark::Reject);
  EXPECT_EQ(g->FocusedIndex(), 2);
  // The preview's buttons do the same.
  w->findChild<QToolButton*>(QStringLiteral("PickButton"))->click();
  EXPECT_EQ(g->List().MarkOf(2), PhotoMark::Pick);
  EXPECT_EQ(g->FocusedIndex(), 3);
  g->FocusPhoto(2);
  Key(w->Controls().Filmstrip, Qt::Key_U);
  EXPECT_EQ(g->List().MarkOf(2), PhotoMark::None);
  g->FocusPhoto(2);
  Key(w->Controls().Filmstrip, Qt::Key_P);
  EXPECT_EQ(g->FilmstripModel()->index(2).data(PhotoMarkRole).toInt(), static_cast<int>(PhotoMark::Pick));

  // A rescan finds the marks again.
  w->RequestSourceScan();
  ASSERT_TRUE(WaitFor([&] { return OstrelTest::ScansOf(w)->InFlight() == 0; }));
  ASSERT_EQ(g->List().Count(), 4);
  EXPECT_EQ(g->List().MarkOf(0), PhotoMark::Pick);
  EXPECT_EQ(g->List().MarkOf(1), PhotoMark::Reject);

  auto* filter = w->findChild<QComboBox*>(QStringLiteral("MarkFilterComboBox"));
  filter->setCurrentIndex(2);  // no rejects
  EXPECT_EQ(Names(g->List().Items), (std::vector<std::string>{"DSC_0004.JPG", "DSC_0002.JPG", "DSC_0001.JPG"}));
  filter->setCurrentIndex(1);  // picks only
  EXPECT_EQ(Names(g->List().Items), (std::vector<std::string>{"DSC_0004.JPG", "DSC_0002.JPG"}));
  filter->setCurrentIndex(0);
  ASSERT_EQ(g->List().Count(), 4);
  g->SetSelected(3, true);
  w->findChild<QPushButton*>(QStringLiteral("SelectPicksButton"))->click();
  EXPECT_EQ(Names(g->List().SelectedItems()),
            (std::vector<std::string>{"DSC_0004.JPG", "DSC_0002.JPG", "DSC_0001.JPG"}));
}

TEST(Choosing, ShootsSplitByTheGapAndSelectFromTheirHeaders) {
  FreshProfile profile;
  TempDir dir;
  UseSource(MakeCard(dir));
  Running run;
  MainWindow* w = run.window;
  ASSERT_TRUE(WaitForItems(w, 4));
  Gallery* g = GalleryOf(w);
  // "Newest shoot" works with shoots off too: DSC_0004 stands alone an hour and a half later.
  w->findChild<QPushButton*>(QStringLiteral("NewestShootButton"))->click();
  EXPECT_EQ(Names(g->List().SelectedItems()), (std::vector<std::string>{"DSC_0004.JPG"}));

  auto* slider = w->findChild<QSlider*>(QStringLiteral("ShootGapSlider"));
  auto* list = w->findChild<QListWidget*>(QStringLiteral("ShootList"));
  slider->setValue(slider->maximum());  // four hours: one shoot
  EXPECT_EQ(g->List().Shoots.size(), 1u);
  slider->setValue(3);  // 15 minutes
  ASSERT_EQ(g->List().Shoots.size(), 2u);
  ASSERT_EQ(list->count(), 2);
  EXPECT_TRUE(g->FilmstripModel()->index(1).data(ShootStartRole).toBool());
  EXPECT_FALSE(g->FilmstripModel()->index(2).data(ShootStartRole).toBool());
  list->item(1)->setCheckState(Qt::Checked);
  EXPECT_EQ(g->SelectedCount(), 4u);
  EXPECT_EQ(list->item(0)->checkState(), Qt::Checked);
  list->item(0)->setCheckState(Qt::Unchecked);
  EXPECT_EQ(Names(g->List().SelectedItems()),
            (std::vector<std::string>{"DSC_0003.JPG", "DSC_0002.JPG", "DSC_0001.JPG"}));
  EXPECT_EQ(GetShootGapMinutes(), 15);
}

namespace {

// A JPEG saying it was taken at `exifTime` ("YYYY:MM:DD HH:MM:SS", UTC), its file time elsewhere.
void PutShot(const std::string& path, const std::string& exifTime, long long secondsAfterBase) {
  OstrelPhotoTest::TiffBuilder t(false);
  const uint32_t exif = t.AddDirectory({t.Ascii(0x9003, exifTime + std::string(1, '\0')),
                                        t.Ascii(0x9011, std::string("+00:00\0", 7))});
  t.SetFirstDirectory(t.AddDirectory({t.Long(0x8769, exif)}));
  PutFile(path, OstrelPhotoTest::WithExif(OstrelPhotoTest::FakeJpeg(400, static_cast<char>('a' + path.size() % 20)), t.bytes()),
          secondsAfterBase);
}

}  // namespace

// File times say one shoot and a straggler; the photos say two shoots of two. The photos win,
// once their times have been read in the background, and the grid shows a header per shoot.
TEST(Choosing, ShootsFollowCaptureTimesAndTheGridHeadersSelectThem) {
  FreshProfile profile;
  TempDir dir;
  const std::string card = dir / "card";
  PutShot(card + "/A.JPG", "2024:03:07 10:00:00", 0);
  PutShot(card + "/B.JPG", "2024:03:07 10:01:00", 10);
  PutShot(card + "/C.JPG", "2024:03:07 14:00:00", 20);
  PutShot(card + "/D.JPG", "2024:03:07 14:01:00", 5 * 3600);
  UseSource(card);
  SetShootGapMinutes(60);
  Running run;
  MainWindow* w = run.window;
  w->show();
  w->SelectViewMode(true);
  ASSERT_TRUE(WaitForItems(w, 4));
  Gallery* g = GalleryOf(w);
  auto sizes = [&] {
    std::vector<size_t> out;
    for (const auto& s : g->List().Shoots) out.push_back(s.Count);
    return out;
  };
  ASSERT_TRUE(WaitFor([&] { return sizes() == std::vector<size_t>{2, 2}; }, 10000)) << sizes().size();
  EXPECT_EQ(Names(g->List().Items), (std::vector<std::string>{"D.JPG", "C.JPG", "B.JPG", "A.JPG"}));

  // The grid: a header row before each shoot, tiles after it.
  GalleryModel* grid = g->GridModel();
  ASSERT_EQ(grid->rowCount(), 6);
  EXPECT_EQ(grid->ShootOfRow(0), 0);
  EXPECT_EQ(grid->ShootOfRow(3), 1);
  EXPECT_EQ(grid->ItemOfRow(4), 2);
  EXPECT_EQ(grid->RowOfItem(3), 5);
  auto* view = w->findChild<GalleryView*>(QStringLiteral("GridView"));
  ASSERT_NE(view, nullptr);
  auto boxes = view->ShootHeaders();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_TRUE(boxes[1]->text().contains(QStringLiteral("10:00"))) << boxes[1]->text().toStdString();
  EXPECT_TRUE(boxes[1]->text().contains(QStringLiteral("10:01")));
  // A header has the grid's width to itself: the tiles after it start a new row.
  QCoreApplication::processEvents();
  EXPECT_GT(view->TileRect(4).top(), view->TileRect(3).bottom());
  EXPECT_GT(view->TileRect(3).top(), view->TileRect(2).bottom());
  EXPECT_EQ(boxes[0]->geometry(), view->TileRect(0));

  // Clicking a header selects its shoot; one tile of the other makes that one partly checked.
  ASSERT_TRUE(boxes[1]->isVisible());
  QTest::mouseClick(boxes[1], Qt::LeftButton);  // the row's middle, far from the box itself
  EXPECT_EQ(Names(g->List().SelectedItems()), (std::vector<std::string>{"B.JPG", "A.JPG"}));
  EXPECT_EQ(boxes[1]->checkState(), Qt::Checked);
  g->SetSelected(0, true);
  EXPECT_EQ(boxes[0]->checkState(), Qt::PartiallyChecked);
  EXPECT_EQ(boxes[0]->accessibleName(), boxes[0]->text());
  // From the keyboard: Space on a partly checked header takes the whole shoot, again clears it.
  boxes[0]->setFocus();
  Key(boxes[0], Qt::Key_Space);
  EXPECT_EQ(g->SelectedCount(), 4u);
  EXPECT_EQ(boxes[0]->checkState(), Qt::Checked);
  Key(boxes[0], Qt::Key_Space);
  EXPECT_EQ(Names(g->List().SelectedItems()), (std::vector<std::string>{"B.JPG", "A.JPG"}));
  EXPECT_EQ(boxes[0]->checkState(), Qt::Unchecked);

  // Tab from the grid reaches the headers in order.
  view->setFocus();
  Key(view, Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), boxes[0]);
  Key(boxes[0], Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), boxes[1]);

  // Shoots off: no headers, rows are the tiles again.
  g->SetShootGap(0);
  EXPECT_EQ(grid->rowCount(), 4);
  EXPECT_TRUE(view->ShootHeaders().empty());
}

// A video's badge says how long it runs, read in the background from its container.
TEST(Choosing, AVideoBadgeCarriesItsRunningTime) {
  FreshProfile profile;
  TempDir dir;
  const std::string card = dir / "card";
  OstrelTest::WriteFile(card + "/CLIP.MOV", OstrelTest::ReadFile(std::string(OSTREL_FORMATS) + "/exiftool-QuickTime.mov"));
  UseSource(card);
  SetFilterVideo(true);
  Running run;
  MainWindow* w = run.window;
  w->show();
  ASSERT_TRUE(WaitForItems(w, 1));
  Gallery* g = GalleryOf(w);
  g->RequestVisibleThumbnailLoads();
  EXPECT_TRUE(WaitFor([&] {
    return g->FilmstripModel()->index(0).data(KindBadgeRole).toString() == QStringLiteral("VIDEO 0:05");
  })) << g->FilmstripModel()->index(0).data(KindBadgeRole).toString().toStdString();
}
