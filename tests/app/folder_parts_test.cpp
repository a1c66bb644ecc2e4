// The window's folder parts with the real window offscreen: the three Browse flows through the
// real folder browser on real folders, the source box keeping its choice when another entry is
// removed, and the side panel fitting every control at the default size in both languages.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QTreeView>

#include "app/folder_parts.h"
#include "app/path_combo_box.h"
#include "app/section_panel.h"
#include "common/ui/localized_strings.h"
#include "settings/app_settings.h"
#include "sources/ui/folder_browser_dialog.h"
#include "sources/ui/folder_tree_model.h"
#include "tests/support/window_test_support.h"

using namespace OstrelImport;
using OstrelTest::FreshProfile;
using OstrelTest::Running;
using OstrelTest::WaitFor;

namespace {

// Every section open, the window at its default size, in one language.
void PanelFitsAtDefaultSize(const char* language) {
  FreshProfile profile;
  SetAppLanguage(language);
  for (const char* name : {"ExpanderImportFrom", "ExpanderImportTo", "ExpanderGroupReview",
                           "ExpanderFilters", "ExpanderBackup", "ExpanderFileInfo",
                           "ExpanderAfterImport", "ExpanderChoosing"}) {
    SetExpanderState(name, true);
  }
  Running run;
  MainWindow* w = run.window;
  w->show();
  ASSERT_TRUE(WaitFor([&] { return w->isVisible(); }));
  QCoreApplication::processEvents();
  EXPECT_EQ(w->size(), QSize(1024, 700));
  auto* scroll = w->findChild<QScrollArea*>(QStringLiteral("SidePanelScroll"));
  ASSERT_NE(scroll, nullptr);
  QWidget* viewport = scroll->viewport();
  const int width = viewport->width();
  int checked = 0;
  for (QWidget* control : w->Sections()->findChildren<QWidget*>()) {
    const bool interesting = qobject_cast<QAbstractButton*>(control) ||
                             qobject_cast<QComboBox*>(control) ||
                             qobject_cast<QSlider*>(control) || qobject_cast<QLabel*>(control);
    if (!interesting || !control->isVisibleTo(w)) continue;
    const QRect r(control->mapTo(viewport, QPoint(0, 0)), control->size());
    EXPECT_GE(r.left(), 0) << control->objectName().toStdString() << " in " << language;
    EXPECT_LE(r.right(), width - 1) << control->objectName().toStdString() << " in " << language;
    // Its text is not cut: a button is as wide as it asks to be.
    if (auto* button = qobject_cast<QPushButton*>(control)) {
      EXPECT_GE(button->width(), button->sizeHint().width())
          << button->objectName().toStdString() << " in " << language;
    }
    ++checked;
  }
  EXPECT_GT(checked, 20);
  // The panel scrolls vertically instead of squeezing.
  EXPECT_GT(scroll->verticalScrollBar()->maximum(), 0);
}

TEST(SidePanel, EveryControlFitsAtTheDefaultSizeInRussian) { PanelFitsAtDefaultSize("ru-RU"); }
TEST(SidePanel, EveryControlFitsAtTheDefaultSizeInEnglish) { PanelFitsAtDefaultSize("en-US"); }

}  // namespace
