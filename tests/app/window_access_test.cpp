// The window as assistive technology and the keyboard meet it: every Tab stop has a name, the
// side panel's sections say whether they are open and move with the keys, and the splitter
// between the panel and the gallery is named and moves with the keys.
#include <QAbstractItemView>
#include <QAccessible>
#include <QComboBox>
#include <QKeyEvent>
#include <QPushButton>
#include <QSplitter>
#include <QSplitterHandle>
#include <QToolButton>

#include "app/panel_splitter.h"
#include "app/path_combo_box.h"
#include "app/section_panel.h"
#include "common/ui/localized_strings.h"
#include "settings/app_settings.h"
#include "tests/support/window_test_support.h"

using namespace OstrelImport;
using OstrelTest::Running;

namespace {

// Gives an empty string both when the widget has no accessible interface and when it has one
// without a name, so a check for an empty name catches either case.
QString NameOf(QWidget* widget) {
  QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget);
  return face ? face->text(QAccessible::Name) : QString();
}

// The widgets Tab reaches, in order, starting after from.
std::vector<QWidget*> TabStops(QWidget* root) {
  std::vector<QWidget*> stops;
  QWidget* w = root;
  // The focus chain is a ring, so the walk normally ends on coming back to root. The bound of 2000
  // steps only stops a chain that never returns there; widgets beyond it would be left out
  // silently.
  for (int guard = 0; guard < 2000; ++guard) {
    w = w->nextInFocusChain();
    if (w == root) break;
    // The chain also links hidden, disabled and click-only widgets, which Tab skips. TabFocus is
    // one bit that StrongFocus and WheelFocus contain too, hence the mask and not an equality.
    if (w->isVisible() && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus) &&
        w->window() == root->window()) {
      stops.push_back(w);
    }
  }
  return stops;
}

}  // namespace

TEST(WindowAccess, EveryTabStopHasAName) {
  OstrelTest::FreshProfile profile;
  Running run;
  MainWindow* w = run.window;
  // The controls of a collapsed section are not visible, so TabStops would pass over them and
  // their missing names would go unnoticed.
  for (SectionWidget* section : w->Sections()->Sections()) section->SetExpanded(true);
  QCoreApplication::processEvents();
  const auto stops = TabStops(w);
  // Without a lower bound the loop below would pass on an empty list.
  ASSERT_GT(stops.size(), 10u);
  for (QWidget* stop : stops) {
    EXPECT_FALSE(NameOf(stop).trimmed().isEmpty())
        << stop->metaObject()->className() << " " << stop->objectName().toStdString();
  }
}

// The sequence depends on its order: the section starts closed, Space opens it, the accessible
// press closes it again, and only then is it moved. The same header interface is read throughout,
// so it must report the state of the moment and not the one it was obtained in.
TEST(WindowAccess, SectionHeadersAreExpandableButtonsThatOpenAndMoveByKeys) {
  OstrelTest::FreshProfile profile;
  Running run;
  MainWindow* w = run.window;
  SectionWidget* to = w->Section(QStringLiteral("ExpanderImportTo"));
  ASSERT_NE(to, nullptr);
  QAccessibleInterface* header = QAccessible::queryAccessibleInterface(to->Header());
  ASSERT_NE(header, nullptr);
  EXPECT_EQ(header->role(), QAccessible::Button) << "not a check box";
  EXPECT_EQ(header->text(QAccessible::Name), to->Header()->text());
  EXPECT_TRUE(header->state().expandable);
  EXPECT_TRUE(header->state().collapsed);
  EXPECT_FALSE(header->state().checkable);

  to->Header()->setFocus();
  QTest::keyClick(to->Header(), Qt::Key_Space);
  EXPECT_TRUE(to->IsExpanded());
  EXPECT_TRUE(header->state().expanded);
  EXPECT_FALSE(header->state().collapsed);
  EXPECT_TRUE(GetExpanderState("ExpanderImportTo"));
  // Fatal, because the next line calls through this pointer.
  ASSERT_TRUE(header->actionInterface());
  header->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  EXPECT_FALSE(to->IsExpanded());

  const auto before = w->Sections()->SectionNames();
  // The moves below count from index 1: Alt+Down takes the section to 2, then three Alt+Up take it
  // to 1, to 0, and leave it at 0.
  ASSERT_EQ(before[1], "ExpanderImportTo");
  QTest::keyClick(to->Header(), Qt::Key_Down, Qt::AltModifier);
  auto after = w->Sections()->SectionNames();
  EXPECT_EQ(after[2], "ExpanderImportTo");
  EXPECT_EQ(GetSectionOrder(), after) << "a key move is stored like a drag";
  QTest::keyClick(to->Header(), Qt::Key_Up, Qt::AltModifier);
  QTest::keyClick(to->Header(), Qt::Key_Up, Qt::AltModifier);
  QTest::keyClick(to->Header(), Qt::Key_Up, Qt::AltModifier);  // already first: stays
  after = w->Sections()->SectionNames();
  EXPECT_EQ(after[0], "ExpanderImportTo");
  // A move at the edge must neither drop a section nor list one twice.
  EXPECT_EQ(after.size(), before.size());

  // Tab goes through the headers in the order they are shown.
  std::vector<std::string> tabbed;
  for (QWidget* stop : TabStops(w)) {
    if (stop->property("sectionHeader").toBool()) {
      // The section's name sits two parents above its header; another widget level between them
      // would make this collect the wrong names.
      tabbed.push_back(stop->parentWidget()->parentWidget()->objectName().toStdString());
    }
  }
  EXPECT_EQ(tabbed, after);
}

TEST(WindowAccess, TheSplitterIsNamedAndMovesByKeys) {
  OstrelTest::FreshProfile profile;
  Running run;
  MainWindow* w = run.window;
  auto* splitter = w->findChild<QSplitter*>(QStringLiteral("MainSplitter"));
  ASSERT_NE(splitter, nullptr);
  EXPECT_FALSE(NameOf(splitter).isEmpty());
  // Handle 0 of a QSplitter is always hidden; handle 1 is the one between the first two widgets.
  QSplitterHandle* handle = splitter->handle(1);
  ASSERT_NE(handle, nullptr);
  QAccessibleInterface* face = QAccessible::queryAccessibleInterface(handle);
  ASSERT_NE(face, nullptr);
  EXPECT_EQ(face->text(QAccessible::Name), GetLocalizedString("MainSplitterHandleName"));
  ASSERT_NE(face->valueInterface(), nullptr);
  EXPECT_TRUE(handle->focusPolicy() & Qt::TabFocus);
  const auto stops = TabStops(w);
  EXPECT_NE(std::find(stops.begin(), stops.end(), handle), stops.end()) << "Tab reaches it";

  // Later widths are measured from this one, so the test doesn't depend on the starting layout,
  // only on room for two steps to the right.
  const int width = splitter->sizes()[0];
  EXPECT_EQ(face->valueInterface()->currentValue().toInt(), width);
  handle->setFocus();
  QTest::keyClick(handle, Qt::Key_Right);
  QTest::keyClick(handle, Qt::Key_Right);
  EXPECT_EQ(splitter->sizes()[0], width + 2 * kSplitterKeyStep);
  QTest::keyClick(handle, Qt::Key_Left);
  EXPECT_EQ(splitter->sizes()[0], width + kSplitterKeyStep);
  QTest::keyClick(handle, Qt::Key_Home);
  EXPECT_EQ(splitter->sizes()[0], splitter->widget(0)->minimumWidth()) << "never below the panel";
  // The accessible value must follow a key move too, not just match at the start.
  EXPECT_EQ(face->valueInterface()->currentValue().toInt(), splitter->sizes()[0]);
}

TEST(WindowAccess, ThePathAndLanguageBoxesAreNamedByTheirRoleAndTabFollowsTheTopBar) {
  OstrelTest::FreshProfile profile;
  // Two boxes showing one folder: each still says what it is for.
  SetDestinationPaths({"/srv/photos"});
  // The settings are stored before Running starts the window, so that it comes up with them.
  SetImportDestinationPath("/srv/photos");
  SetBackupPaths({"/srv/photos"});
  SetBackupPath("/srv/photos");
  SetBackupEnabled(true);
  Running run;
  MainWindow* w = run.window;
  const std::pair<QComboBox*, const char*> boxes[] = {
      {w->Controls().SourceComboBox, "LblSource"},
      {w->Controls().DestinationComboBox, "LblDestination"},
      {w->Controls().BackupComboBox, "LblBackupFolder"},
      {w->Controls().LanguageComboBox, "LblLanguage"}};
  for (const auto& [box, key] : boxes) {
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(box);
    ASSERT_NE(face, nullptr) << key;
    EXPECT_EQ(face->role(), QAccessible::ComboBox) << key;
    EXPECT_EQ(face->text(QAccessible::Name), GetLocalizedString(key));
    EXPECT_EQ(face->text(QAccessible::Value), box->currentText()) << key;
  }
  // Equal values prove that the names alone tell the two boxes apart.
  EXPECT_EQ(QAccessible::queryAccessibleInterface(w->Controls().BackupComboBox)->text(QAccessible::Value),
            QAccessible::queryAccessibleInterface(w->Controls().DestinationComboBox)->text(QAccessible::Value));

  // In the top bar Tab goes from left to right, the Import button (at the right end) last.
  QWidget* bar = w->findChild<QWidget*>(QStringLiteral("TopBar"));
  ASSERT_NE(bar, nullptr);
  // TabStops leaves out disabled widgets, so a disabled button could not be the last stop.
  w->Controls().ImportButton->setEnabled(true);  // as with photos selected
  std::vector<QWidget*> barStops;
  for (QWidget* stop : TabStops(w)) {
    if (bar->isAncestorOf(stop)) barStops.push_back(stop);
  }
  ASSERT_GE(barStops.size(), 5u);
  for (size_t i = 1; i < barStops.size(); ++i) {
    // Positions are mapped to the bar because x() is relative to each widget's own parent. The
    // comparison is strict: two stops with the same left edge fail.
    EXPECT_LT(barStops[i - 1]->mapTo(bar, QPoint()).x(), barStops[i]->mapTo(bar, QPoint()).x())
        << barStops[i - 1]->objectName().toStdString() << " before "
        << barStops[i]->objectName().toStdString();
  }
  EXPECT_EQ(barStops.back(), static_cast<QWidget*>(w->Controls().ImportButton));
}

TEST(WindowAccess, ALongSourceEntryIsShownWholeInTheOpenListAndInTheBoxTip) {
  OstrelTest::FreshProfile profile;
  Running run;
  PathComboBox* box = run.window->Controls().SourceComboBox;
  const QString text = FormatString1(GetLocalizedString("SourceNewlyConnectedFormat"),
                                     QStringLiteral("NIKON_D850_CARD_WITH_A_LONG_LABEL"));
  box->AddPath("/media/u/NIKON_D850", text, QStringLiteral("remove"));
  // Index 0 is taken to be the entry just added; the tip and the selection below rely on that.
  box->setItemData(0, QStringLiteral("/media/u/NIKON_D850"), Qt::ToolTipRole);
  box->setCurrentIndex(0);
  // Called once the entry's text, tip and selection are all set, since the box's tip is expected
  // to hold both the text and the path.
  box->RefreshToolTip();
  box->setFixedWidth(120);  // far narrower than the entry
  box->showPopup();
  // Measured in the list's own font, which may differ from the box's.
  const QFontMetrics metrics(box->view()->font());
  EXPECT_GE(box->view()->width(), metrics.horizontalAdvance(text)) << "the open list is not cut";
  EXPECT_EQ(box->view()->textElideMode(), Qt::ElideMiddle) << "if it must be, not at its end";
  box->hidePopup();
  EXPECT_TRUE(box->toolTip().contains(text));
  EXPECT_TRUE(box->toolTip().contains(QStringLiteral("/media/u/NIKON_D850")));
}
