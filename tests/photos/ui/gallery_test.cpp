// The gallery in the real window (offscreen) over real card folders: order, counts, selection by
// path across sort and filters, Shift ranges through the tiles' check boxes, the select-all
// button and the Import button's colours, focus and the file-information panel, keys, the
// visible-range image requests, the already-imported mark, similar-shot grouping, and the
// accessible names screen readers and GUI tests rely on.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPaintEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSlider>
#include <QToolButton>
#include <mutex>
#include <unistd.h>

#include "tests/support/gallery_test_support.h"
#include "common/ui/localized_strings.h"
#include "app/path_combo_box.h"
#include "import/ui/import_button_look.h"
#include "photos/photo_metadata.h"
#include "common/ui/localized_strings.h"
#include "photos/ui/display_text.h"
#include "photos/ui/preview_pane.h"
#include "photos/ui/display_image.h"
#include "photos/ui/file_info_panel.h"
#include "records/import_catalog.h"

using namespace OstrelImport;
using OstrelTest::FreshProfile;
using OstrelTest::GalleryOf;
using OstrelTest::Names;
using OstrelTest::PutFile;
using OstrelTest::PutJpeg;
using OstrelTest::Running;
using OstrelTest::TempDir;
using OstrelTest::UseSource;
using OstrelTest::WaitFor;
using OstrelTest::WaitForItems;

namespace {
QString Field(MainWindow* w, const char* name) {
  return w->Controls().FileInfoPanel->findChild<QLabel*>(QString::fromUtf8(name))->text();
}

std::vector<std::string> SelectedNames(Gallery* g) { return Names(g->SelectedItems()); }

// Clicks inside the tile showing row (on its check box, or in the middle of the tile).
void ClickTile(GalleryView* view, int row, bool onCheckBox, Qt::KeyboardModifiers mods = {}) {
  view->scrollTo(view->model()->index(row, 0));
  QCoreApplication::processEvents();
  const QRect tile = view->TileRect(row);
  const QPoint at = onCheckBox ? TileDelegate::CheckBoxRect(tile).center() : tile.center();
  QTest::mouseClick(view->viewport(), Qt::LeftButton, mods, at);
}

void PressKey(QWidget* target, int key, Qt::KeyboardModifiers mods = {}) {
  QTest::keyClick(target, static_cast<Qt::Key>(key), mods);
}

// The regions a widget paints while it lives.
struct PaintRecorder : QObject {
  explicit PaintRecorder(QWidget* widget) : widget(widget) { widget->installEventFilter(this); }
  ~PaintRecorder() override { widget->removeEventFilter(this); }
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) regions.push_back(static_cast<QPaintEvent*>(event)->rect());
    return false;
  }
  QWidget* widget;
  std::vector<QRect> regions;
};

// The colour painted near the middle of the left edge of a widget.
QColor EdgeColour(QWidget* widget) {
  const QImage image = widget->grab().toImage();
  return image.pixelColor(6, image.height() / 2);
}

// Twelve JPEGs IMG_00.jpg .. IMG_11.jpg, IMG_00 the oldest.
std::string TwelveJpegs(const TempDir& dir) {
  const std::string card = dir / "card";
  for (int i = 0; i < 12; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "IMG_%02d.jpg", i);
    PutFile(card + "/" + name, std::string(100 + i, 'j'), i * 60);
  }
  return card;
}

}  // namespace

TEST(Gallery, ScanShowsNewestFirstWithCountsNamesAndPlaceholders) {
  FreshProfile profile;
  TempDir dir;
  const std::string card = dir / "card";
  PutFile(card + "/DCIM/100/A.JPG", "a", 10);
  PutFile(card + "/DCIM/100/B.NEF", "bb", 30);
  PutFile(card + "/DCIM/100/C.mp4", "ccc", 20);
  PutFile(card + "/DCIM/100/line\nbreak.jpg", "d", 5);
  PutFile(card + "/DCIM/100/bad\xff\xfename.jpg", "e", 1);
  UseSource(card);
  SetIncludeSubfolders(true);
  Running run;
  MainWindow* w = run.window;
  ASSERT_TRUE(WaitForItems(w, 4));  // videos are filtered out by default
  Gallery* g = GalleryOf(w);
  EXPECT_EQ(Names(g->List().Items), (std::vector<std::string>{"B.NEF", "A.JPG", "line\nbreak.jpg",
                                                               "bad\xff\xfename.jpg"}));
  EXPECT_EQ(w->Controls().ItemCountText->text(), QStringLiteral("Снимков: 4"));
  EXPECT_FALSE(w->Controls().SelectedCountText->isVisible());
  EXPECT_FALSE(w->Controls().ImportButton->isEnabled());

  // Tiles are accessible items named by their file (escaped) and checkable.
  QAccessibleInterface* grid = QAccessible::queryAccessibleInterface(w->Controls().Filmstrip);
  ASSERT_NE(grid, nullptr);
  EXPECT_EQ(grid->text(QAccessible::Name), QStringLiteral("Лента снимков"));
  ASSERT_EQ(grid->childCount(), 4);
  QStringList names;
  for (int i = 0; i < grid->childCount(); ++i) names << grid->child(i)->text(QAccessible::Name);
  EXPECT_EQ(names, (QStringList{"B.NEF", "A.JPG", "line\\nbreak.jpg", "bad\\xFF\\xFEname.jpg"}));
  EXPECT_TRUE(grid->child(0)->state().checkable);
  EXPECT_FALSE(grid->child(0)->state().checked);

  // Painting never trips over the names: both views render their tiles.
  w->SelectViewMode(true);
  EXPECT_FALSE(w->Controls().GridView->grab().isNull());
  w->SelectViewMode(false);
  EXPECT_FALSE(w->Controls().Filmstrip->grab().isNull());

  // Showing videos adds them without losing the selection of other items.
  g->SetSelected(0, true);
  w->Controls().FilterVideoCheckBox->setChecked(true);
  EXPECT_EQ(g->List().Count(), 5);
  EXPECT_EQ(SelectedNames(g), (std::vector<std::string>{"B.NEF"}));
  EXPECT_EQ(w->Controls().SelectedCountText->text(), QStringLiteral("Выбрано: 1"));
  g->SetSelected(1, true);  // the video (20 s) sits between B.NEF and A.JPG
  EXPECT_EQ(SelectedNames(g), (std::vector<std::string>{"B.NEF", "C.mp4"}));
  w->Controls().FilterVideoCheckBox->setChecked(false);
  EXPECT_EQ(SelectedNames(g), (std::vector<std::string>{"B.NEF"}));
  EXPECT_EQ(w->Controls().SelectedCountText->text(), QStringLiteral("Выбрано: 1"));
  EXPECT_EQ(g->SelectedBytes(), 2u);
}

TEST(Gallery, SelectionAndFocusFollowPathsThroughSortChanges) {
  FreshProfile profile;
  TempDir dir;
  UseSource(TwelveJpegs(dir));
  Running run;
  MainWindow* w = run.window;
  ASSERT_TRUE(WaitForItems(w, 12));
  Gallery* g = GalleryOf(w);
  g->SetRange(2, 5, true);
  g->FocusPhoto(3);
  const auto selected = SelectedNames(g);
  const std::string focused = g->List().Items[3].Name;
  EXPECT_EQ(selected, (std::vector<std::string>{"IMG_09.jpg", "IMG_08.jpg", "IMG_07.jpg",
                                                "IMG_06.jpg"}));
  w->Controls().SortOrderToggle->click();  // oldest first
  EXPECT_EQ(g->List().Items[0].Name, "IMG_00.jpg");
  EXPECT_EQ(SelectedNames(g), (std::vector<std::string>{"IMG_06.jpg", "IMG_07.jpg", "IMG_08.jpg",
                                                        "IMG_09.jpg"}));
  EXPECT_EQ(g->List().Items[static_cast<size_t>(g->FocusedIndex())].Name, focused);
  w->Controls().SortOrderToggle->click();
  EXPECT_EQ(SelectedNames(g), selected);
  EXPECT_EQ(g->FocusedIndex(), 3);
  EXPECT_TRUE(GetSortOldestFirst() == false);

  // A rescan of the same source keeps the selection of the paths still there.
  std::remove((dir / "card/IMG_07.jpg").c_str());
  w->RequestSourceScan();
  ASSERT_TRUE(WaitForItems(w, 11));
  EXPECT_EQ(SelectedNames(g), (std::vector<std::string>{"IMG_09.jpg", "IMG_08.jpg", "IMG_06.jpg"}));
}

// The preview drops a picture made for another index: the gallery tells it where the focused
// item is whenever a rebuilt list moves it, and that none is focused once it is emptied.
TEST(Gallery, TellsWhereTheFocusedItemIsAfterEveryRebuild) {
  FreshProfile profile;
  TempDir dir;
  UseSource(TwelveJpegs(dir));
  Running run;
  MainWindow* w = run.window;
  ASSERT_TRUE(WaitForItems(w, 12));
  Gallery* g = GalleryOf(w);
  std::vector<int> told;
  QObject::connect(g, &Gallery::focusedIndexChanged, [&](int index) { told.push_back(index); });
  g->FocusPhoto(3);
  ASSERT_FALSE(told.empty());
  EXPECT_EQ(told.back(), 3);
  w->Controls().SortOrderToggle->click();  // oldest first: the same item, elsewhere
  EXPECT_EQ(told.back(), 8);
  EXPECT_EQ(g->FocusedIndex(), 8);
  w->RequestGalleryClear();
  EXPECT_EQ(told.back(), -1);
}

TEST(Gallery, ShiftRangesThroughTheTilesCheckBoxes) {
  FreshProfile profile;
  TempDir dir;
  UseSource(TwelveJpegs(dir));
  SetViewModeIndex(0);  // grid
  Running run;
  MainWindow* w = run.window;
  ASSERT_TRUE(WaitForItems(w, 12));
  Gallery* g = GalleryOf(w);
  GalleryView* grid = w->Controls().GridView;
  ASSERT_TRUE(w->Context()->IsGridView);

  // A click on the tile focuses it without selecting; a click on its check box selects it.
  ClickTile(grid, 7, false);
  EXPECT_EQ(g->FocusedIndex(), 7);
  EXPECT_EQ(g->SelectedCount(), 0u);
  ClickTile(grid, 3, true);
  EXPECT_EQ(g->FocusedIndex(), 3);
  EXPECT_TRUE(g->List().IsSelected(3));
  ClickTile(grid, 10, true, Qt::ShiftModifier);
  for (int i = 0; i < 12; ++i) EXPECT_EQ(g->List().IsSelected(i), i >= 3 && i <= 10) << i;
  ClickTile(grid, 5, true, Qt::ShiftModifier);  // unchecking with Shift clears anchor..5
  for (int i = 0; i < 12; ++i) EXPECT_EQ(g->List().IsSelected(i), i >= 6 && i <= 10) << i;
  EXPECT_EQ(w->Controls().SelectedCountText->text(), QStringLiteral("Выбрано: 5"));
  // Shift-click on a tile body in the grid selects from the anchor (3) to it.
  ClickTile(grid, 0, false, Qt::ShiftModifier);
  for (int i = 0; i < 12; ++i) EXPECT_EQ(g->List().IsSelected(i), i <= 3 || (i >= 6 && i <= 10)) << i;

  // The accessible state of a tile is its selection.
  QAccessibleInterface* view = QAccessible::queryAccessibleInterface(grid);
  EXPECT_TRUE(view->child(6)->state().checked);
  EXPECT_FALSE(view->child(4)->state().checked);

  // Keys: Space toggles the focused item, arrows move focus, Ctrl+A selects all.
  ClickTile(grid, 11, false);
  PressKey(grid, Qt::Key_Space);
  EXPECT_TRUE(g->List().IsSelected(11));
  PressKey(grid, Qt::Key_Right);  // past the end: nothing
  EXPECT_EQ(g->FocusedIndex(), 11);
  PressKey(grid, Qt::Key_Up);  // no row arithmetic in the grid
  EXPECT_EQ(g->FocusedIndex(), 10);
  PressKey(grid, Qt::Key_A, Qt::ControlModifier);
  EXPECT_EQ(g->SelectedCount(), 12u);

  // Double-click in the grid opens the preview view on that item.
  grid->scrollTo(grid->model()->index(2, 0));
  QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, grid->TileRect(2).center());
  EXPECT_FALSE(w->Context()->IsGridView);
  EXPECT_EQ(g->FocusedIndex(), 2);
}

TEST(Gallery, SelectAllLabelAndTheImportButtonsThreeColours) {
  FreshProfile profile;
  TempDir dir;
  UseSource(TwelveJpegs(dir));
  const std::string destination = dir / "dest";
  OstrelTest::MakeDirs(destination);
  SetDestinationPaths({destination, dir / "unplugged-drive"});
  SetImportDestinationPath(destination);
  Running run;
  MainWindow* w = run.window;
  ASSERT_TRUE(WaitForItems(w, 12));
  Gallery* g = GalleryOf(w);
  EXPECT_EQ(w->Controls().SelectAllButton->text(), QStringLiteral("Выбрать все"));
  auto look = [&] {
    QCoreApplication::processEvents();
    return std::make_pair(w->Controls().ImportButton->isEnabled(), EdgeColour(w->Controls().ImportButton));
  };
  EXPECT_EQ(look(), std::make_pair(false, QColor(0x40, 0x40, 0x40)));

  g->SetSelected(4, true);
  EXPECT_EQ(w->Controls().SelectAllButton->text(), QStringLiteral("Отменить выбор"));
  EXPECT_EQ(w->ImportLook()->State(), ImportButtonState::Importable);
  EXPECT_EQ(look(), std::make_pair(true, QColor(0xFF, 0xD1, 0x00)));

  // A destination that cannot be queried has no room for a selection: disabled and red.
  w->Controls().DestinationComboBox->setCurrentIndex(1);
  EXPECT_EQ(w->ImportLook()->State(), ImportButtonState::NoRoom);
  EXPECT_EQ(look(), std::make_pair(false, QColor(0xE8, 0x11, 0x23)));
  EXPECT_FALSE(w->Controls().LowSpaceWarning->isHidden());

  // Nothing selected: grey. The button clears the selection and its label follows.
  w->Controls().SelectAllButton->click();
  EXPECT_EQ(g->SelectedCount(), 0u);
  EXPECT_EQ(w->Controls().SelectAllButton->text(), QStringLiteral("Выбрать все"));
  EXPECT_EQ(w->ImportLook()->State(), ImportButtonState::Idle);
  EXPECT_EQ(look(), std::make_pair(false, QColor(0x40, 0x40, 0x40)));
  w->Controls().SelectAllButton->click();
  EXPECT_EQ(g->SelectedCount(), 12u);

  // Room again, then an import running: grey and disabled while it runs.
  w->Controls().DestinationComboBox->setCurrentIndex(0);
  EXPECT_EQ(look(), std::make_pair(true, QColor(0xFF, 0xD1, 0x00)));
  w->Context()->SetImportRunning(true);
  w->RefreshCommandStates();
  EXPECT_EQ(w->ImportLook()->State(), ImportButtonState::Idle);
  EXPECT_EQ(look(), std::make_pair(false, QColor(0x40, 0x40, 0x40)));
  w->Context()->SetImportRunning(false);
  w->RefreshCommandStates();
  EXPECT_TRUE(w->Controls().ImportButton->isEnabled());
}

TEST(Gallery, CommandStateTable) {
  struct Case {
    bool any, room, running;
    ImportButtonState state;
  } cases[] = {
      {true, true, false, ImportButtonState::Importable},
      {true, false, false, ImportButtonState::NoRoom},
      {true, false, true, ImportButtonState::NoRoom},  // red whatever the import does
      {true, true, true, ImportButtonState::Idle},
      {false, true, false, ImportButtonState::Idle},
      {false, false, false, ImportButtonState::Idle},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ImportButtonStateFor(c.any, c.room, c.running), c.state)
        << c.any << c.room << c.running;
  }
}

TEST(Gallery, VisibleRangeRequestsAndTileImagesByIdentity) {
  // The rule: the visible rows widened by 4; no reported range stands for the first 24.
  EXPECT_EQ(RequestedTileRange(-1, -1, 10), std::make_pair(0, 9));
  EXPECT_EQ(RequestedTileRange(-1, -1, 100), std::make_pair(0, 27));
  EXPECT_EQ(RequestedTileRange(10, 20, 100), std::make_pair(6, 24));
  EXPECT_EQ(RequestedTileRange(97, 99, 100), std::make_pair(93, 99));
  EXPECT_EQ(RequestedTileRange(-1, -1, 0), std::make_pair(-1, -1));

  FreshProfile profile;
  TempDir dir;
  const std::string card = dir / "card";
  for (int i = 0; i < 100; ++i) {
    // Empty files give no picture at all, so every tile stays to be asked for: the first screen
    // is asked for as soon as the list is laid out, and again by the layout's settle timer.
    PutFile(card + "/F" + std::to_string(1000 + i) + ".jpg", "", i);  // F1099 is the newest
  }
  UseSource(card);
  SetViewModeIndex(0);
  Running run;
  MainWindow* w = run.window;
  Gallery* g = GalleryOf(w);
  std::vector<std::vector<TileImageRequest>> asked;
  std::vector<uint32_t> epochs;
  g->OnTileRequests = [&](const std::vector<TileImageRequest>& r, uint32_t epoch) {
    asked.push_back(r);
    epochs.push_back(epoch);
  };
  ASSERT_TRUE(WaitForItems(w, 100));
  ASSERT_TRUE(WaitFor([&] { return !asked.empty(); }));
  const auto [first, last] = w->Controls().GridView->VisibleRows();
  ASSERT_EQ(first, 0);
  ASSERT_GT(last, 4);
  ASSERT_LT(last, 60);
  // Visible tiles first, then 4 more; each once, at the grid's tile size.
  EXPECT_EQ(asked.back().size(), static_cast<size_t>(last + 1 + 4));
  EXPECT_EQ(asked.back()[0].Path, card + "/F1099.jpg");
  EXPECT_EQ(asked.back()[0].Width, 148);

  // Scrolled to the end: once scrolling stops, the end's tiles, not the start's.
  asked.clear();
  w->Controls().GridView->verticalScrollBar()->setValue(w->Controls().GridView->verticalScrollBar()->maximum());
  ASSERT_TRUE(WaitFor([&] { return !asked.empty(); }));
  EXPECT_TRUE(std::any_of(asked.back().begin(), asked.back().end(),
                          [&](const TileImageRequest& r) { return r.Path == card + "/F1000.jpg"; }));
  for (const auto& r : asked.back()) EXPECT_NE(r.Path, card + "/F1099.jpg");

  // A picture comes back by path: stale epochs and unknown paths are dropped.
  const uint32_t epoch = epochs.back();
  QImage picture(16, 12, QImage::Format_RGB32);
  picture.fill(Qt::red);
  EXPECT_FALSE(g->SetTileImage(card + "/F1000.jpg", epoch - 1, picture));
  EXPECT_FALSE(g->SetTileImage(card + "/gone.jpg", epoch, picture));
  // An arriving picture repaints its own tile, not the whole view (a full repaint per picture
  // held the UI thread while a page of pictures came in), and the tile shows it.
  WaitFor([] { return false; }, 300);  // the scroll's own repaints are done
  PaintRecorder paints(w->Controls().GridView->viewport());
  EXPECT_TRUE(g->SetTileImage(card + "/F1000.jpg", epoch, picture));
  const QModelIndex last99 = g->GridModel()->index(99);
  EXPECT_FALSE(last99.data(TileImageRole).value<QImage>().isNull());
  const QRect tile99 = w->Controls().GridView->TileRect(99);
  ASSERT_TRUE(WaitFor([&] { return !paints.regions.empty(); }));
  for (const QRect& painted : paints.regions) {
    EXPECT_TRUE(tile99.contains(painted)) << "painted " << painted.width() << "x" << painted.height();
  }
  EXPECT_EQ(w->Controls().GridView->viewport()->grab().toImage().pixelColor(tile99.center()), QColor(Qt::red));
  // A tile whose picture is shown is not asked for again.
  asked.clear();
  g->RequestVisibleThumbnailLoads();
  ASSERT_FALSE(asked.empty());
  for (const auto& r : asked.back()) EXPECT_NE(r.Path, card + "/F1000.jpg");
  // Clearing the gallery makes every earlier picture stale.
  w->RequestGalleryClear();
  EXPECT_FALSE(g->SetTileImage(card + "/F1000.jpg", epoch, picture));
}

// Whether or not imported files are skipped, the ones the catalog confirms look imported: a
// badge, a grey border, a dimmed picture and a tooltip that says where and when.
TEST(Gallery, ImportedFilesLookImportedWhetherOrNotTheyAreSkipped) {
  FreshProfile profile;
  TempDir dir;
  const std::string card = dir / "card";
  PutFile(card + "/OLD.JPG", "imported before", 10);
  PutFile(card + "/NEW.JPG", "new content", 20);
  UseSource(card);
  Running run;
  MainWindow* w = run.window;
  ASSERT_TRUE(WaitForItems(w, 2));
  Gallery* g = GalleryOf(w);
  {
    const auto& item = g->List().Items[1];
    ASSERT_TRUE(w->Context()->Store->Catalog.RecordImportedFileByHashing(item.Path, item.Name, item.Size,
                                            item.ModifiedTime));
  }
  auto border = [&](int row) {
    const QRect tile = w->Controls().Filmstrip->TileRect(row);
    const QImage shot = w->Controls().Filmstrip->viewport()->grab().toImage();
    return shot.pixelColor(tile.center().x(), tile.top());
  };
  w->RequestSourceScan();  // a rescan with the skip option off
  ASSERT_TRUE(WaitFor([&] { return g->List().Count() == 2 && g->List().Items[1].AlreadyImported; }));
  EXPECT_FALSE(g->List().Items[0].AlreadyImported);
  const QModelIndex old = g->FilmstripModel()->index(1);
  EXPECT_TRUE(old.data(ImportedMarkRole).toBool());
  EXPECT_EQ(old.data(ImportedBadgeRole).toString(), OstrelImport::GetLocalizedString("TileImportedBadge"));
  EXPECT_TRUE(old.data(Qt::ToolTipRole).toString().contains(QString::fromStdString(card + "/OLD.JPG")))
      << old.data(Qt::ToolTipRole).toString().toStdString();
  EXPECT_TRUE(g->FilmstripModel()->index(0).data(ImportedBadgeRole).toString().isEmpty());
  EXPECT_EQ(border(1), TileDelegate::ImportedBorder());
  w->Controls().ExcludeDuplicatesCheckBox->setChecked(true);  // rescans; the marks stay
  ASSERT_TRUE(WaitFor([&] { return g->List().Count() == 2 && g->List().Items[1].AlreadyImported; }));
  EXPECT_FALSE(g->List().Items[0].AlreadyImported);
  EXPECT_TRUE(g->FilmstripModel()->index(1).data(ImportedMarkRole).toBool());
  EXPECT_EQ(border(1), TileDelegate::ImportedBorder());
  EXPECT_EQ(border(0), TileDelegate::PlainBorder());
  g->SetSelected(1, true);
  EXPECT_EQ(border(1), TileDelegate::SelectedBorder());
  g->SetSelected(1, false);
  g->FocusPhoto(0);
  EXPECT_EQ(border(0), TileDelegate::FocusedBorder());

  // The focused tile that is also selected keeps a mark of its own besides the selection's.
  g->SetSelected(0, true);
  EXPECT_EQ(border(0), TileDelegate::SelectedBorder());
  const QRect tile = w->Controls().Filmstrip->TileRect(0);
  const QImage shot = w->Controls().Filmstrip->viewport()->grab().toImage();
  bool ring = false;
  for (int x = tile.left() + 8; x < tile.right() - 8 && !ring; ++x) {
    ring = shot.pixelColor(x, tile.top() + 4) == TileDelegate::FocusedBorder();
  }
  EXPECT_TRUE(ring);
  g->SetSelected(0, false);

  w->Controls().ExcludeDuplicatesCheckBox->setChecked(false);
  QTest::qWait(100);
  ASSERT_TRUE(WaitFor([&] { return g->List().Count() == 2 && g->List().Items[1].AlreadyImported; }));
  EXPECT_TRUE(g->FilmstripModel()->index(1).data(ImportedMarkRole).toBool());
  EXPECT_EQ(border(1), TileDelegate::ImportedBorder());
}

TEST(Gallery, FocusFillsTheFileInfoPanelWithTheLatestFocusOnly) {
  FreshProfile profile;
  TempDir dir;
  const std::string card = dir / "card";
  const std::string samples = OSTREL_SAMPLES;
  OstrelTest::WriteFile(card + "/NIKON.JPG", OstrelTest::ReadFile(samples + "/exiftool-Nikon.jpg"));
  OstrelTest::SetMtime(card + "/NIKON.JPG", OstrelTest::kBaseTime + 100);
  OstrelTest::WriteFile(card + "/D70.JPG", OstrelTest::ReadFile(samples + "/exiftool-NikonD70.jpg"));
  OstrelTest::SetMtime(card + "/D70.JPG", OstrelTest::kBaseTime);
  PutFile(card + "/EMPTY.NEF", "not a tiff", 50);
  UseSource(card);
  setenv("TZ", "UTC", 1);
  tzset();
  Running run;
  MainWindow* w = run.window;
  ASSERT_TRUE(WaitForItems(w, 3));
  Gallery* g = GalleryOf(w);
  const auto expected0 = OstrelPhotos::ReadPhotoMetadata(card + "/NIKON.JPG");
  const auto expected2 = OstrelPhotos::ReadPhotoMetadata(card + "/D70.JPG");
  ASSERT_FALSE(expected0.model.empty());
  ASSERT_FALSE(expected2.model.empty());
  ASSERT_NE(expected0.model, expected2.model);

  // Focus moves on before the first read returns: only the latest focus fills the panel.
  g->FocusPhoto(0);
  g->FocusPhoto(2);
  EXPECT_EQ(Field(w, "FileNameText"), QStringLiteral("D70.JPG"));
  EXPECT_EQ(Field(w, "FileDateText"), QStringLiteral("07.03.2024 10:00"));
  EXPECT_EQ(Field(w, "FileKindText"), QStringLiteral("JPEG"));
  EXPECT_EQ(Field(w, "ModelText"), QString(QChar(0x2014)));  // until the read returns
  ASSERT_TRUE(WaitFor([&] { return Field(w, "ModelText") != QString(QChar(0x2014)); }));
  QTest::qWait(100);
  EXPECT_EQ(Field(w, "ModelText"), QString::fromStdString(expected2.model));
  EXPECT_EQ(Field(w, "MakeText"), QString::fromStdString(expected2.make));
  QStringList summary;
  if (!expected2.exposure.empty()) summary << QString::fromStdString(expected2.exposure);
  if (!expected2.aperture.empty()) summary << QString::fromStdString(expected2.aperture);
  if (!expected2.iso.empty()) summary << "ISO " + QString::fromStdString(expected2.iso);
  EXPECT_EQ(w->Controls().ExposureSummaryText->text(), summary.join("    "));

  // A file without metadata: every field an em dash, no summary.
  g->FocusPhoto(1);
  EXPECT_EQ(Field(w, "FileKindText"), QStringLiteral("NEF"));
  EXPECT_EQ(Field(w, "FileSizeText"), QStringLiteral("10 Б")) << "a small file in bytes, not 0.0 MB";
  QTest::qWait(200);
  for (const char* name : {"ExposureText", "ApertureText", "IsoText", "FocalLengthText",
                           "MakeText", "ModelText", "SerialText"}) {
    EXPECT_EQ(Field(w, name), QString(QChar(0x2014))) << name;
  }
  EXPECT_TRUE(w->Controls().ExposureSummaryText->text().isEmpty());
  unsetenv("TZ");
  tzset();
}

// A video's rotation from its container, read in the decoder pool, in a row only videos show.
// (Focusing a video in the window starts its player, which this offscreen session cannot make,
// so the panel and the read are checked on their own.)
TEST(Gallery, TheFileInfoPanelShowsAVideosRotation) {
  FreshProfile profile;
  ApplyLanguage();  // the default, Russian
  const std::string formats = OSTREL_FORMATS;
  TempDir dir;
  PutFile(dir / "BROKEN.MOV", "not a movie", 10);
  EXPECT_EQ(ReadIsolatedVideoRotation(formats + "/made-rotated-90.mp4"), 90);
  EXPECT_EQ(ReadIsolatedVideoRotation(formats + "/exiv2-small_video.mp4"), 0);
  EXPECT_EQ(ReadIsolatedVideoRotation(dir / "BROKEN.MOV"), -1);

  QWidget host;
  auto* panel = new FileInformationPanel(&host);
  auto* rotation = panel->findChild<QLabel*>(QStringLiteral("VideoRotationText"));
  ASSERT_NE(rotation, nullptr);
  OstrelPhotos::PhotoItem clip;
  clip.Name = "CLIP.MP4";
  clip.Kind = OstrelPhotos::FileKind::Video;
  OstrelPhotos::PhotoItem photo;
  photo.Name = "A.JPG";
  photo.Kind = OstrelPhotos::FileKind::Jpeg;
  panel->ShowFile(clip);
  EXPECT_TRUE(rotation->isVisibleTo(panel));
  EXPECT_EQ(rotation->text(), QString(QChar(0x2014)));  // until the read returns, or when it fails
  panel->ShowVideoRotation(90);
  EXPECT_EQ(rotation->text(), QString::fromUtf8("90°"));
  EXPECT_EQ(rotation->accessibleDescription(), QStringLiteral("Поворот"));
  panel->ShowFile(photo);
  EXPECT_FALSE(rotation->isVisibleTo(panel));
  panel->Clear();
  EXPECT_FALSE(rotation->isVisibleTo(panel));
}

TEST(Gallery, TheEmptyPreviewSaysWhatToDo) {
  FreshProfile profile;
  TempDir dir;
  const std::string card = dir / "card";
  OstrelTest::PutJpeg(card + "/A.JPG", 1, 20);
  OstrelTest::PutJpeg(card + "/B.JPG", 2, 10);
  PutFile(card + "/BROKEN.JPG", "not a picture at all", 0);
  Running run;
  MainWindow* w = run.window;
  w->SelectViewMode(false);
  // No source: choose one.
  EXPECT_EQ(w->Controls().MainPreviewImage->text(), GetLocalizedString("GalleryEmpty"));

  UseSource(card);
  w->ApplySettingsToControls();
  w->RequestSourceScan();
  ASSERT_TRUE(WaitForItems(w, 3));
  // Photos listed, none shown yet: choose one, not a source.
  EXPECT_EQ(w->Controls().MainPreviewImage->text(), GetLocalizedString("PreviewNothingFocused"));
  Gallery* g = GalleryOf(w);
  auto indexOf = [g](const std::string& name) {
    for (int i = 0; i < g->List().Count(); ++i) {
      if (g->List().Items[static_cast<size_t>(i)].Name == name) return i;
    }
    return -1;
  };
  auto* pane = w->findChild<PreviewPane*>();
  ASSERT_NE(pane, nullptr);
  // Undecodable: a picture says it cannot be shown (the text under it never asks for a source).
  g->FocusPhoto(indexOf("BROKEN.JPG"));
  ASSERT_TRUE(WaitFor([&] { return pane->HasImage(); }));
  EXPECT_NE(w->Controls().MainPreviewImage->text(), GetLocalizedString("GalleryEmpty"));
  // Gone since the scan, so nothing at all to decode: the text says it cannot be shown.
  ASSERT_EQ(::unlink((card + "/A.JPG").c_str()), 0);
  g->FocusPhoto(indexOf("A.JPG"));
  ASSERT_TRUE(WaitFor([&] {
    return w->Controls().MainPreviewImage->text() == GetLocalizedString("PreviewCannotShow");
  })) << w->Controls().MainPreviewImage->text().toStdString();
  EXPECT_FALSE(pane->HasImage());

  // The source emptied: back to choosing one.
  w->RequestGalleryClear();
  ASSERT_TRUE(WaitFor(
      [&] { return w->Controls().MainPreviewImage->text() == GetLocalizedString("GalleryEmpty"); }));
}

TEST(Gallery, ControlsHaveAccessibleNamesInTheChosenLanguage) {
  FreshProfile profile;
  Running run;
  MainWindow* w = run.window;
  EXPECT_EQ(w->Controls().ViewModeGridItem->accessibleName(), QStringLiteral("Сетка"));
  EXPECT_EQ(w->Controls().ViewModePreviewItem->accessibleName(), QStringLiteral("Просмотр"));
  // Every control a user can operate, and every view, says what it is.
  const QList<QWidget*> widgets = w->findChildren<QWidget*>();
  int checked = 0;
  for (QWidget* widget : widgets) {
    const bool control = qobject_cast<QAbstractButton*>(widget) ||
                         qobject_cast<QComboBox*>(widget) || qobject_cast<QSlider*>(widget) ||
                         qobject_cast<QAbstractItemView*>(widget);
    if (!control || widget->objectName().isEmpty()) continue;
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(widget);
    ASSERT_NE(a, nullptr);
    const QString name = a->text(QAccessible::Name);
    EXPECT_FALSE(name.isEmpty()) << widget->objectName().toStdString();
    EXPECT_NE(name, widget->objectName()) << widget->objectName().toStdString();
    ++checked;
  }
  EXPECT_GT(checked, 25);
  // The panel's values read as their text, described by their field's label.
  auto* date = w->Controls().FileInfoPanel->findChild<QLabel*>(QStringLiteral("FileDateText"));
  QAccessibleInterface* dateA = QAccessible::queryAccessibleInterface(date);
  date->setText(QStringLiteral("07.03.2024 10:00"));
  EXPECT_EQ(dateA->text(QAccessible::Name), date->text());
  EXPECT_EQ(dateA->text(QAccessible::Description), QStringLiteral("Дата"));
  // Qt's own texts are Russian too.
  EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Отмена"));
}

TEST(Gallery, SimilarShotsGroupWithDebouncedSliderAndKeysStayInsideTheirGroups) {
  FreshProfile profile;
  TempDir dir;
  const std::string card = dir / "card";
  PutJpeg(card + "/G1a.jpg", 1, 60);
  PutJpeg(card + "/G1b.jpg", 1, 50, 12);
  PutJpeg(card + "/S.jpg", 2, 40);
  PutJpeg(card + "/G3a.jpg", 3, 30);
  PutJpeg(card + "/G3b.jpg", 3, 20, -10);
  PutJpeg(card + "/G3c.jpg", 3, 10, 6);
  PutFile(card + "/BROKEN.jpg", "\xff\xd8\xff not really a jpeg", 0);
  UseSource(card);
  Running run;
  MainWindow* w = run.window;
  ASSERT_TRUE(WaitForItems(w, 7));
  Gallery* g = GalleryOf(w);
  GalleryModel* film = g->FilmstripModel();
  EXPECT_EQ(film->rowCount(), 7);
  EXPECT_FALSE(w->Controls().SimilaritySlider->isEnabled());

  w->Controls().GroupSimilarCheckBox->setChecked(true);
  EXPECT_TRUE(w->Controls().SimilaritySlider->isEnabled());
  ASSERT_TRUE(WaitFor([&] { return g->List().GroupingActive; }, 20000));
  // The broken photo can never be hashed: it stands alone and no further run starts for it.
  QTest::qWait(300);
  EXPECT_EQ(g->HashingRuns(), 1);
  EXPECT_FALSE(g->HashingRunning());
  ASSERT_EQ(film->rowCount(), 4);
  EXPECT_EQ(film->index(0).data(GroupCountRole).toInt(), 2);
  EXPECT_EQ(film->index(2).data(GroupCountRole).toInt(), 3);
  EXPECT_EQ(film->index(3).data(GroupCountRole).toInt(), 1);
  EXPECT_EQ(film->index(2).data(Qt::DisplayRole).toString(), QStringLiteral("G3a.jpg"));

  // A group tile opens the review of its group; keys move between groups and inside one.
  GalleryView* strip = w->Controls().Filmstrip;
  ClickTile(strip, 0, false);
  EXPECT_EQ(g->FocusedIndex(), 0);
  EXPECT_TRUE(w->Controls().GroupReviewStrip->isVisibleTo(w->Controls().GroupReviewStrip->parentWidget()));
  EXPECT_EQ(g->ReviewModel()->rowCount(), 2);
  PressKey(strip, Qt::Key_Down);
  EXPECT_EQ(g->FocusedIndex(), 2);
  EXPECT_FALSE(w->Controls().GroupReviewStrip->isVisibleTo(w->Controls().GroupReviewStrip->parentWidget()));
  PressKey(strip, Qt::Key_Down);
  EXPECT_EQ(g->FocusedIndex(), 3);
  EXPECT_EQ(g->ReviewModel()->rowCount(), 3);
  PressKey(strip, Qt::Key_Right);
  PressKey(strip, Qt::Key_Right);
  EXPECT_EQ(g->FocusedIndex(), 5);
  PressKey(strip, Qt::Key_Right);  // the group's last item: nothing
  EXPECT_EQ(g->FocusedIndex(), 5);
  EXPECT_TRUE(film->index(2).data(FocusedRole).toBool());
  PressKey(strip, Qt::Key_Down);
  EXPECT_EQ(g->FocusedIndex(), 6);
  PressKey(strip, Qt::Key_Down);  // the last group: nothing
  EXPECT_EQ(g->FocusedIndex(), 6);
  PressKey(strip, Qt::Key_Up);
  EXPECT_EQ(g->FocusedIndex(), 3);

  // Moving the slider quickly regroups once, 150 ms after the last move.
  QSignalSpy resets(film, &QAbstractItemModel::modelReset);
  for (int v : {70, 60, 40, 0}) w->Controls().SimilaritySlider->setValue(v);
  EXPECT_EQ(w->Controls().SimilarityValueText->text(), QStringLiteral("0%"));
  QTest::qWait(60);
  EXPECT_EQ(resets.count(), 0);
  ASSERT_TRUE(WaitFor([&] { return resets.count() > 0; }, 2000));
  QTest::qWait(250);
  EXPECT_EQ(resets.count(), 1);
  ASSERT_EQ(film->rowCount(), 2);  // at 0 every hashed photo joins; the broken one stays apart
  EXPECT_EQ(film->index(0).data(GroupCountRole).toInt(), 6);
  EXPECT_EQ(GetSimilarity(), 0.0);

  // A new order keeps the hashes: grouped again at once, no new run.
  w->Controls().SimilaritySlider->setValue(80);
  QTest::qWait(250);
  w->Controls().SortOrderToggle->click();
  EXPECT_TRUE(g->List().GroupingActive);
  EXPECT_EQ(film->rowCount(), 4);
  EXPECT_EQ(g->HashingRuns(), 1);

  // Off with the review open: the review hides and the filmstrip shows every photo.
  ClickTile(strip, 0, false);  // oldest first now: BROKEN, then G3c's group
  ClickTile(strip, 1, false);
  EXPECT_EQ(g->ReviewModel()->rowCount(), 3);
  w->Controls().GroupSimilarCheckBox->setChecked(false);
  EXPECT_FALSE(w->Controls().GroupReviewStrip->isVisibleTo(w->Controls().GroupReviewStrip->parentWidget()));
  EXPECT_EQ(film->rowCount(), 7);
  EXPECT_EQ(film->index(0).data(GroupCountRole).toInt(), 0);

  // On again: the hashes are complete, so it regroups without hashing.
  w->Controls().GroupSimilarCheckBox->setChecked(true);
  EXPECT_EQ(film->rowCount(), 4);
  EXPECT_EQ(g->HashingRuns(), 1);

  // A changed file loses its hash (same path, new fingerprint): one run for it alone.
  OstrelTest::SetMtime(card + "/S.jpg", OstrelTest::kBaseTime + 45);
  w->RequestSourceScan();
  ASSERT_TRUE(WaitFor([&] { return g->HashingRuns() == 2 && g->List().GroupingActive; }, 20000));
  EXPECT_EQ(film->rowCount(), 4);
}

TEST(GalleryTexts, NamesDatesSizesAndTheExposureLine) {
  const std::pair<std::string, QString> names[] = {
      {"DSC_0001.NEF", "DSC_0001.NEF"},
      {"Снимок 1.jpg", "Снимок 1.jpg"},
      {"a\nb\rc\td.jpg", "a\\nb\\rc\\td.jpg"},
      {std::string("nul\x01.jpg"), "nul\\x01.jpg"},
      {"\xff\xfe.jpg", "\\xFF\\xFE.jpg"},
      {"\xc3(.jpg", "\\xC3(.jpg"},          // a lead byte without its continuation
      {"\xe0\x80\xaf.jpg", "\\xE0\\x80\\xAF.jpg"},  // an overlong form
      {"back\\slash.jpg", "back\\slash.jpg"},
  };
  for (const auto& [bytes, shown] : names) EXPECT_EQ(DisplayFileName(bytes), shown) << bytes;

  setenv("TZ", "UTC", 1);
  tzset();
  const uint64_t ticks = (1709820300ULL + 11644473600ULL) * 10000000ULL;  // 2024-03-07 14:05 UTC
  EXPECT_EQ(FormatPanelDate(ticks), QStringLiteral("07.03.2024 14:05"));
  EXPECT_EQ(FormatPanelDate(0), QString(QChar(0x2014)));
  unsetenv("TZ");
  tzset();
  EXPECT_EQ(FormatMegabytes(25480396, QStringLiteral("MB")), QStringLiteral("24.3 MB"));
  EXPECT_EQ(ExposureSummary("1/250", "F5.6", "400"), QStringLiteral("1/250    F5.6    ISO 400"));
  EXPECT_EQ(ExposureSummary("", "F8", ""), QStringLiteral("F8"));
  EXPECT_EQ(ExposureSummary("", "", ""), QString());
}
