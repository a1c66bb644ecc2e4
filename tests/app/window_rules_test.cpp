// Rules of the window that need no widgets, and the localized-string primitives.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <string>
#include <vector>

#include "app/window_rules.h"
#include "common/ui/localized_strings.h"
#include "settings/app_settings.h"
#include "tests/support/window_test_support.h"

using namespace OstrelImport;

TEST(WindowPlacement, RestoredSizeFollowsStoredSizeWorkAreaAndScale) {
  struct Case {
    int w, h;
    double s;
    int workW, workH;
    int expectW, expectH;
  } cases[] = {
      {1024, 700, 1.0, 1600, 1000, 1024, 700},    // first start
      {1300, 900, 1.0, 1600, 1000, 1300, 900},    // stored size
      {3000, 2000, 1.0, 1600, 1000, 1600, 1000},  // never above the work area
      {800, 500, 1.0, 1600, 1000, 1024, 700},     // stored below the minimum is raised
      {1024, 700, 1.0, 900, 600, 900, 600},       // small screen: the work area
      {1024, 700, 2.0, 3000, 2000, 2048, 1400},   // scaled to pixels
  };
  for (const auto& c : cases) {
    const WindowSize size = RestoredWindowSize(c.w, c.h, c.s, c.workW, c.workH);
    EXPECT_EQ(size.Width, c.expectW) << c.w << "x" << c.h << " on " << c.workW;
    EXPECT_EQ(size.Height, c.expectH) << c.w << "x" << c.h << " on " << c.workW;
  }
  const WindowSize minimum = MinimumWindowSize(1.0, 900, 600);
  EXPECT_EQ(minimum.Width, 900);
  EXPECT_EQ(minimum.Height, 600);
  EXPECT_EQ(MinimumWindowSize(1.0, 1920, 1080).Width, 1024);
}

TEST(WindowPlacement, ClosingStoresSizeUnlessMaximizedNearlyFullScreen) {
  // Maximized on a small screen whose normal rectangle covers 95 %: the flag only.
  PlacementToSave p = PlacementOnClose(true, 780, 580, 1.0, 800, 600);
  EXPECT_TRUE(p.Maximized);
  EXPECT_FALSE(p.StoreSize);
  // Maximized with a smaller normal rectangle: the size is kept (raised to the minimum).
  p = PlacementOnClose(true, 1200, 800, 1.0, 1920, 1080);
  EXPECT_TRUE(p.StoreSize);
  EXPECT_EQ(p.Width, 1200);
  EXPECT_EQ(p.Height, 800);
  // Covering 95 % one way only still stores it.
  EXPECT_TRUE(PlacementOnClose(true, 1900, 800, 1.0, 1920, 1080).StoreSize);
  // Normal window: stored in device-independent units, never below 1024 x 700.
  p = PlacementOnClose(false, 900, 650, 1.0, 1920, 1080);
  EXPECT_FALSE(p.Maximized);
  EXPECT_EQ(p.Width, 1024);
  EXPECT_EQ(p.Height, 700);
  p = PlacementOnClose(false, 2600, 1600, 2.0, 3840, 2160);
  EXPECT_EQ(p.Width, 1300);
  EXPECT_EQ(p.Height, 800);
  // Degenerate sizes store nothing but the flag.
  EXPECT_FALSE(PlacementOnClose(false, 99, 500, 1.0, 1920, 1080).StoreSize);
}

TEST(SectionOrder, NamedSectionsFirstUnknownAndRepeatedSkipped) {
  const std::vector<std::string> markup{"A", "B", "C", "D", "E", "F", "G"};
  EXPECT_EQ(ReorderSections(markup, {"E", "B"}),
            (std::vector<std::string>{"E", "B", "A", "C", "D", "F", "G"}));
  EXPECT_EQ(ReorderSections(markup, {"X", "C", "C", "Y", "A"}),
            (std::vector<std::string>{"C", "A", "B", "D", "E", "F", "G"}));
  EXPECT_EQ(ReorderSections(markup, {}), markup);
}

TEST(DragRules, DropTargetAndShifts) {
  const std::vector<int> tops{0, 40, 80, 120};
  const std::vector<int> heights{40, 40, 40, 40};
  EXPECT_EQ(DropTargetIndex(tops, heights, 10), 0);
  EXPECT_EQ(DropTargetIndex(tops, heights, 59), 1);
  EXPECT_EQ(DropTargetIndex(tops, heights, 61), 2);
  EXPECT_EQ(DropTargetIndex(tops, heights, 500), 3);  // below all: the last
  // Dragging 0 down to 2: sections 1 and 2 move up by its height; 3 stays.
  EXPECT_EQ(DragShift(1, 0, 2, 40), -40);
  EXPECT_EQ(DragShift(2, 0, 2, 40), -40);
  EXPECT_EQ(DragShift(3, 0, 2, 40), 0);
  // Dragging 3 up to 1: sections 1 and 2 move down.
  EXPECT_EQ(DragShift(1, 3, 1, 40), 40);
  EXPECT_EQ(DragShift(2, 3, 1, 40), 40);
  EXPECT_EQ(DragShift(0, 3, 1, 40), 0);
}

TEST(RemovalSelection, KeepsTheSelectedEntryUnlessItWasRemoved) {
  struct Case {
    int selected, removed, remaining, expect;
  } cases[] = {
      {2, 2, 2, 1},    // removed the selected last entry: the new last entry
      {1, 1, 3, 1},    // removed the selected middle entry: the one now in its place
      {0, 2, 3, 0},    // an entry after the selection went: the selection stays
      {3, 0, 3, 2},    // a, b, c, d with d selected, a removed: still d, one place up
      {3, 1, 3, 2},    // an entry before the selection went: the same entry
      {0, 0, 0, -1},   // nothing left
      {-1, 0, 2, 0},   // no selection before: still a valid entry
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SelectionAfterRemoval(c.selected, c.removed, c.remaining), c.expect)
        << c.selected << " " << c.removed << " " << c.remaining;
  }
}

TEST(FreeSpace, CachedForTwoSecondsPerExactPath) {
  OstrelTest::TempDir a, b;
  int queries = 0;
  FreeSpaceCache cache([&](const std::string& path, VolumeSpace& space) {
    ++queries;
    return QueryVolumeSpace(path, space);
  });
  VolumeSpace space;
  ASSERT_TRUE(cache.Get(a.path(), 10'000, space));
  EXPECT_GT(space.Total, 0u);
  EXPECT_LE(space.Free, space.Total);
  EXPECT_TRUE(cache.Get(a.path(), 11'999, space));  // within two seconds: no new query
  EXPECT_EQ(queries, 1);
  EXPECT_TRUE(cache.Get(a.path(), 12'000, space));  // two seconds old: asked again
  EXPECT_EQ(queries, 2);
  EXPECT_TRUE(cache.Get(b.path(), 12'001, space));  // another path
  EXPECT_EQ(queries, 3);
  EXPECT_FALSE(cache.Get(a.path() + "/missing/drive", 12'002, space));  // failure invalidates
  EXPECT_TRUE(cache.Get(b.path(), 12'003, space));
  EXPECT_EQ(queries, 5);
}

TEST(FreeSpace, WarningAndRoomRule) {
  OstrelTest::TempDir dir;
  FreeSpaceCache cache;
  FreeSpaceState s = CheckFreeSpace(cache, dir.path(), 0, 0);
  EXPECT_TRUE(s.Known);
  EXPECT_TRUE(s.HasSpace);
  EXPECT_FALSE(s.ShowWarning);
  s = CheckFreeSpace(cache, dir.path(), s.Space.Free + 1, 1);
  EXPECT_TRUE(s.Known);
  EXPECT_FALSE(s.HasSpace);
  EXPECT_TRUE(s.ShowWarning);
  // A disconnected drive: no text; with something selected no room and the warning.
  s = CheckFreeSpace(cache, dir / "gone/away", 5, 2);
  EXPECT_FALSE(s.Known);
  EXPECT_FALSE(s.HasSpace);
  EXPECT_TRUE(s.ShowWarning);
  s = CheckFreeSpace(cache, dir / "gone/away", 0, 3);
  EXPECT_TRUE(s.HasSpace);
  EXPECT_FALSE(s.ShowWarning);
  // No root at all: room assumed, nothing shown.
  s = CheckFreeSpace(cache, "", 5, 4);
  EXPECT_FALSE(s.Known);
  EXPECT_TRUE(s.HasSpace);
  EXPECT_FALSE(s.ShowWarning);
  EXPECT_EQ(GigabyteNumber(1073741824ull * 3 / 2), "1.50");
  EXPECT_EQ(GigabyteNumber(0), "0.00");
}

TEST(LocalizedStrings, PlaceholdersReplaceFirstOccurrenceInOrder) {
  EXPECT_EQ(FormatString1("{0} and {0}", "x"), "x and {0}");
  EXPECT_EQ(FormatString1("no placeholder", "x"), "no placeholder");
  EXPECT_EQ(ReplaceFirst("a{1}b", "{1}", ""), "ab");
  // A value holding the next placeholder is replaced by the next step.
  EXPECT_EQ(FormatString3("{0}|{1}|{2}", "A{1}", "B", "C"), "AB|{1}|C");
  EXPECT_EQ(FormatString3("{2}{1}{0}", "a", "b", "c"), "cba");
}

TEST(LocalizedStrings, LanguageFromSettingsWithKeyFallback) {
  OstrelTest::FreshProfile profile;
  ApplyLanguage();  // AppLanguage absent: Russian
  EXPECT_EQ(AppliedLanguage(), "ru-RU");
  EXPECT_EQ(GetLocalizedString("UnitGigabyte"), QStringLiteral("ГБ"));
  EXPECT_EQ(GetLocalizedString("NoSuchKeyAnywhere"), QStringLiteral("NoSuchKeyAnywhere"));

  SetAppLanguage("en-US");
  ApplyLanguage();
  EXPECT_EQ(AppliedLanguage(), "en-US");
  EXPECT_EQ(GetLocalizedString("UnitGigabyte"), QStringLiteral("GB"));
  EXPECT_EQ(GetLocalizedString(QStringLiteral("MisspeltKey")), QStringLiteral("MisspeltKey"));

  SetAppLanguage("de-DE");  // written by hand: no texts of its own, so the interface's Russian
  ApplyLanguage();
  EXPECT_EQ(AppliedLanguage(), "ru-RU");
  EXPECT_EQ(GetLocalizedString("WindowTitle"), QStringLiteral("Ostrel — импорт фото и видео"));
}

TEST(LocalizedStrings, EveryKeyHasBothLanguagesAndPlaceholdersMatch) {
  // Each <name>_ru.ts has an <name>_en.ts with the same ids, and no id is in two pairs.
  auto load = [](const QString& path) {
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return QString::fromUtf8(file.readAll());
  };
  QRegularExpression idPattern(QStringLiteral("<message id=\"([A-Za-z0-9]+)\">"));
  const QDir folder(QStringLiteral(OSTREL_TRANSLATIONS));
  QStringList ids;
  for (const QString& ruFile : folder.entryList({QStringLiteral("*_ru.ts")})) {
    const QString ru = load(folder.filePath(ruFile));
    const QString en = load(folder.filePath(QString(ruFile).replace("_ru.ts", "_en.ts")));
    QStringList ruIds, enIds;
    for (auto it = idPattern.globalMatch(ru); it.hasNext();) ruIds << it.next().captured(1);
    for (auto it = idPattern.globalMatch(en); it.hasNext();) enIds << it.next().captured(1);
    EXPECT_EQ(ruIds, enIds) << ruFile.toStdString();
    for (const QString& id : ruIds) EXPECT_FALSE(ids.contains(id)) << id.toStdString() << " twice";
    ids << ruIds;
  }
  ASSERT_GT(ids.size(), 50);

  OstrelTest::FreshProfile profile;
  for (const char* tag : {"ru-RU", "en-US"}) {
    SetAppLanguage(tag);
    ApplyLanguage();
    for (const QString& id : ids) {
      const QString text = GetLocalizedString(id);
      EXPECT_NE(text, id) << tag << " lacks " << id.toStdString();
      EXPECT_FALSE(text.trimmed().isEmpty()) << tag << " " << id.toStdString();
    }
  }
  // The formats keep their placeholders in both languages.
  for (const char* tag : {"ru-RU", "en-US"}) {
    SetAppLanguage(tag);
    ApplyLanguage();
    const QString freeSpace = GetLocalizedString("TxtDestinationFreeSpaceFormat");
    EXPECT_TRUE(freeSpace.contains("{0}") && freeSpace.contains("{1}")) << tag;
    const QString summary = GetLocalizedString("ImportSummaryMessage");
    EXPECT_TRUE(summary.contains("{0}") && summary.contains("{1}") && summary.contains("{2}"));
    EXPECT_TRUE(GetLocalizedString("AboutDialogVersionFormat").contains("{1}")) << tag;
    for (const char* key : {"ImageCountFormat", "SelectedCountFormat",
                            "ImportCopyFailedDetailMessage", "CatalogRecordFailedMessage"}) {
      EXPECT_TRUE(GetLocalizedString(key).contains("{0}")) << tag << " " << key;
    }
  }
}
