// The window as assistive technology and the keyboard meet it: every Tab stop has a name, the
// side panel's sections say whether they are open and move with the keys, and the splitter
// between the panel and the gallery is named and moves with the keys.
#include <QAccessible>
#include <QKeyEvent>
#include <QSplitter>
#include <QSplitterHandle>
#include <QToolButton>

#include "app/panel_splitter.h"
#include "app/section_panel.h"
#include "settings/app_settings.h"
#include "settings/ui/localized_strings.h"
#include "window_test_support.h"

using namespace OstrelImport;
using OstrelTest::Running;

namespace {

QString NameOf(QWidget* widget) {
  QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget);
  return face ? face->text(QAccessible::Name) : QString();
}

// The widgets Tab reaches, in order, starting after from.
std::vector<QWidget*> TabStops(QWidget* root) {
  std::vector<QWidget*> stops;
  QWidget* w = root;
  for (int guard = 0; guard < 2000; ++guard) {
    w = w->nextInFocusChain();
    if (w == root) break;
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
  for (SectionWidget* section : w->Sections()->Sections()) section->SetExpanded(true);
  QCoreApplication::processEvents();
  const auto stops = TabStops(w);
  ASSERT_GT(stops.size(), 10u);
  for (QWidget* stop : stops) {
    EXPECT_FALSE(NameOf(stop).trimmed().isEmpty())
        << stop->metaObject()->className() << " " << stop->objectName().toStdString();
  }
}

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
  ASSERT_TRUE(header->actionInterface());
  header->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  EXPECT_FALSE(to->IsExpanded());

  const auto before = w->Sections()->SectionNames();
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
  EXPECT_EQ(after.size(), before.size());

  // Tab goes through the headers in the order they are shown.
  std::vector<std::string> tabbed;
  for (QWidget* stop : TabStops(w)) {
    if (stop->property("sectionHeader").toBool()) {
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
  QSplitterHandle* handle = splitter->handle(1);
  ASSERT_NE(handle, nullptr);
  QAccessibleInterface* face = QAccessible::queryAccessibleInterface(handle);
  ASSERT_NE(face, nullptr);
  EXPECT_EQ(face->text(QAccessible::Name), GetLocalizedString("MainSplitterHandleName"));
  ASSERT_NE(face->valueInterface(), nullptr);
  EXPECT_TRUE(handle->focusPolicy() & Qt::TabFocus);
  const auto stops = TabStops(w);
  EXPECT_NE(std::find(stops.begin(), stops.end(), handle), stops.end()) << "Tab reaches it";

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
  EXPECT_EQ(face->valueInterface()->currentValue().toInt(), splitter->sizes()[0]);
}
