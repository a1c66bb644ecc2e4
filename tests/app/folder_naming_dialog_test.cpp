// The folder naming dialog offscreen with real settings and a fixed clock (7 March 2024,
// 15:30:12): first-open defaults, the digits-only number box, the enabled states, a preview that
// is no usable name, stored values out of range, a series about to restart, saving and
// cancelling, and the amber connector lines drawn again when the dialog is resized.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>

#include "naming/folder_naming.h"
#include "naming/local_clock.h"
#include "naming/ui/folder_naming_dialog.h"
#include "settings/app_settings.h"
#include "settings/ui/localized_strings.h"
#include "window_test_support.h"

using namespace OstrelImport;
using OstrelTest::FreshProfile;

namespace {

// Gives each test a fresh profile, a fixed clock and a loaded language. The profile is a member,
// so it exists before SetUp and before any dialog reads settings. TearDown hands over an empty
// clock so that the fixed time does not reach tests outside this fixture.
class NamingDialog : public ::testing::Test {
 protected:
  void SetUp() override {
    SetLocalClock([] { return LocalTime{2024, 3, 7, 15, 30, 12}; });
    ApplyLanguage();
  }
  void TearDown() override { SetLocalClock({}); }
  FreshProfile profile;
};

// With no prefix, no suffix and the number omitted, only the middle token is left, so the name is
// the bare date. The separators have a selection all the same, but nothing stands beside them to
// join.
TEST_F(NamingDialog, FirstOpenShowsTheDefaultsAndTodaysDate) {
  FolderNamingDialog d;
  EXPECT_FALSE(d.Loading());
  EXPECT_TRUE(d.PrefixNoneRadio->isChecked());
  EXPECT_TRUE(d.SuffixNoneRadio->isChecked());
  EXPECT_TRUE(d.PrefixTextBox->text().isEmpty());
  EXPECT_FALSE(d.PrefixTextBox->isEnabled());
  EXPECT_EQ(d.LeftSeparatorCombo->currentIndex(), 3);
  EXPECT_EQ(d.MiddleTokenCombo->currentIndex(), 1);
  EXPECT_EQ(d.RightSeparatorCombo->currentIndex(), 3);
  EXPECT_EQ(d.DateFormatCombo->currentIndex(), 0);
  EXPECT_EQ(d.DateFormatCombo->count(), 15);
  EXPECT_EQ(d.NumberSeparatorCombo->currentIndex(), 0);
  // The box shows its digits although the number is omitted; omitting disables the box and does
  // not empty it.
  EXPECT_EQ(d.TrailingNumberTextBox->text(), QStringLiteral("000"));
  EXPECT_EQ(d.NumberLengthBox->value(), 3);
  EXPECT_TRUE(d.OmitTrailingNumberCheckBox->isChecked());
  EXPECT_FALSE(d.IncrementTrailingNumberCheckBox->isChecked());
  EXPECT_EQ(d.NamingPreviewText->text(), QStringLiteral("2024_03_07"));
  EXPECT_EQ(d.NamingPreviewText->toolTip(), QStringLiteral("2024_03_07"));
  EXPECT_EQ(d.NamingPreviewText->accessibleName(), QStringLiteral("2024_03_07"));
  EXPECT_TRUE(d.SaveButton->isEnabled());
}

TEST_F(NamingDialog, TheNumberBoxKeepsDigitsWithTheCaretAtTheEnd) {
  FolderNamingDialog d;
  d.OmitTrailingNumberCheckBox->setChecked(false);
  // setText does not go through key presses or a validator, so the filter has to act on the
  // changed text itself. "12a3" loses the "a", and the caret ends at 3, behind the last digit.
  d.TrailingNumberTextBox->setText(QStringLiteral("12a3"));
  EXPECT_EQ(d.TrailingNumberTextBox->text(), QStringLiteral("123"));
  EXPECT_EQ(d.TrailingNumberTextBox->cursorPosition(), 3);
  EXPECT_EQ(d.PreviewText(), QStringLiteral("2024_03_07_123"));
}

TEST_F(NamingDialog, OmitAndTheNumberTokenSwitchTheirControls) {
  FolderNamingDialog d;
  // These four controls must switch together with the omit box. The loops print the object name so
  // that a failure tells which one did not follow.
  QWidget* numberControls[] = {d.NumberSeparatorCombo, d.TrailingNumberTextBox, d.NumberLengthBox,
                               d.IncrementTrailingNumberCheckBox};
  d.OmitTrailingNumberCheckBox->setChecked(false);
  for (QWidget* w : numberControls) EXPECT_TRUE(w->isEnabled()) << w->objectName().toStdString();
  EXPECT_EQ(d.PreviewText(), QStringLiteral("2024_03_07_000"));
  d.OmitTrailingNumberCheckBox->setChecked(true);
  for (QWidget* w : numberControls) EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
  EXPECT_EQ(d.PreviewText(), QStringLiteral("2024_03_07"));

  // Token 0 puts a number in the middle, so the date format has nothing to act on and is disabled.
  // The omit box is still checked here: it governs the trailing number only, and the middle one
  // shows as "001".
  d.MiddleTokenCombo->setCurrentIndex(0);
  EXPECT_FALSE(d.DateFormatCombo->isEnabled());
  EXPECT_EQ(d.PreviewText(), QStringLiteral("001"));
  // Token 2 adds the time to the date. The fixed clock's 15:30:12 becomes "153012", joined to the
  // date in the second format.
  d.MiddleTokenCombo->setCurrentIndex(2);
  d.DateFormatCombo->setCurrentIndex(1);
  EXPECT_TRUE(d.DateFormatCombo->isEnabled());
  EXPECT_EQ(d.PreviewText(), QStringLiteral("2024-03-07-153012"));
}

TEST_F(NamingDialog, APreviewEndingInASpaceCannotBeSaved) {
  FolderNamingDialog d;
  d.PrefixCustomRadio->setChecked(true);
  EXPECT_TRUE(d.PrefixTextBox->isEnabled());
  d.MiddleTokenCombo->setCurrentIndex(0);
  // Index 2 is a space. Inside the name, as in "Trip 001", it does no harm and saving stays
  // possible.
  d.LeftSeparatorCombo->setCurrentIndex(2);
  d.PrefixTextBox->setText(QStringLiteral("Trip"));
  EXPECT_EQ(d.PreviewText(), QStringLiteral("Trip 001"));
  EXPECT_TRUE(d.SaveButton->isEnabled());
  // Only the prefix, ending in a space: the name ends in a space.
  d.MiddleTokenCombo->setCurrentIndex(1);
  d.DateFormatCombo->setCurrentIndex(0);
  d.SuffixCustomRadio->setChecked(true);
  // The trailing space comes from the suffix text. The parts are "Trip", a space, the date, "_"
  // and "end ", so the whole name ends in a space and Save is disabled.
  d.SuffixTextBox->setText(QStringLiteral("end "));
  d.RightSeparatorCombo->setCurrentIndex(0);
  EXPECT_EQ(d.PreviewText(), QStringLiteral("Trip 2024_03_07_end "));
  EXPECT_FALSE(d.SaveButton->isEnabled());
}

// Writes values that no selector offers and expects the same selections as on first open. The date
// format has 15 entries with indexes 0 to 14, so 15 is the first value past the end; -1 covers the
// other side.
TEST_F(NamingDialog, StoredValuesOutOfRangeOpenAsTheirDefaults) {
  SetFolderNamingPrefixCustom(false);
  SetFolderNamingLeftSeparator(7);
  SetFolderNamingMiddleToken(3);
  SetFolderNamingRightSeparator(-1);
  SetFolderNamingDateFormat(15);
  SetFolderNamingNumberSeparator(4);
  SetFolderNamingNumberLength(9);
  FolderNamingDialog d;
  EXPECT_EQ(d.LeftSeparatorCombo->currentIndex(), 3);
  EXPECT_EQ(d.MiddleTokenCombo->currentIndex(), 1);
  EXPECT_EQ(d.RightSeparatorCombo->currentIndex(), 3);
  EXPECT_EQ(d.DateFormatCombo->currentIndex(), 0);
  EXPECT_EQ(d.NumberSeparatorCombo->currentIndex(), 0);
  EXPECT_EQ(d.NumberLengthBox->value(), 3);
}

// The stored number is 5 and incrementing is on, but both the last date and the last base differ
// from today's. The dialog then shows 1, padded to three digits in the preview as "001".
TEST_F(NamingDialog, ASeriesAboutToRestartShowsOne) {
  SetFolderNamingPrefixCustom(true);
  SetFolderNamingPrefixText("Hike");
  SetFolderNamingLeftSeparator(0);
  SetFolderNamingOmitTrailingNumber(false);
  SetFolderNamingIncrementTrailingNumber(true);
  SetFolderNamingTrailingNumber("5");
  SetFolderNamingLastSeriesDate("2024-03-06");  // another day
  SetFolderNamingLastSeriesBase("Trip|0|1|0|3|");  // another template
  FolderNamingDialog d;
  EXPECT_EQ(d.TrailingNumberTextBox->text(), QStringLiteral("1"));
  EXPECT_EQ(d.PreviewText(), QStringLiteral("Hike_2024_03_07_001"));
  // The same day continues the series.
  SetFolderNamingLastSeriesDate("2024-03-07");
  // Settings are read when a dialog is built, so a second one is needed to see the changed date.
  // The stored base still differs, which shows that a matching date alone is enough to keep the 5.
  FolderNamingDialog same;
  EXPECT_EQ(same.TrailingNumberTextBox->text(), QStringLiteral("5"));
}

// A file that cannot be opened gives a fixed text. Two reads without a file therefore compare
// equal, while a file created in between shows up as a change.
std::string SettingsBytes(const FreshProfile& profile) {
  QFile file(QString::fromStdString(profile.SettingsFile()));
  if (!file.open(QIODevice::ReadOnly)) return "<none>";
  return file.readAll().toStdString();
}

TEST_F(NamingDialog, CancelChangesNothingAndSaveStoresWhatThePreviewShows) {
  SetFolderNamingTrailingNumber("042");
  // Taken after the one setter above, so any later difference comes from the dialog. Comparing the
  // raw bytes also catches a write to a setting this test does not look at by name.
  const std::string before = SettingsBytes(profile);
  {
    FolderNamingDialog d;
    d.PrefixCustomRadio->setChecked(true);
    d.PrefixTextBox->setText(QStringLiteral("Trip"));
    d.OmitTrailingNumberCheckBox->setChecked(false);
    d.CancelButton->click();
    EXPECT_EQ(d.result(), QDialog::Rejected);
  }
  EXPECT_EQ(SettingsBytes(profile), before);

  FolderNamingDialog d;
  d.PrefixCustomRadio->setChecked(true);
  d.PrefixTextBox->setText(QStringLiteral("Trip"));
  d.LeftSeparatorCombo->setCurrentIndex(1);
  // The suffix stays switched off, so this text must be missing from the preview and yet be
  // stored, as checked below.
  d.SuffixTextBox->setText(QStringLiteral("kept though unused"));
  d.OmitTrailingNumberCheckBox->setChecked(false);
  // The length pads only the shown name: "000" becomes "0000" in the preview, while the stored
  // number stays "000".
  d.NumberLengthBox->setValue(4);
  const QString shown = d.PreviewText();
  EXPECT_EQ(shown, QStringLiteral("Trip-2024_03_07_0000"));  // no template saved: "000"
  d.SaveButton->click();
  EXPECT_EQ(d.result(), QDialog::Accepted);
  // Builds the name from the saved settings with the same fixed clock, so a match means that the
  // preview and the real import agree.
  EXPECT_EQ(BuildImportFolderName().Name, shown.toStdString());
  EXPECT_FALSE(GetFolderNamingSuffixCustom());
  EXPECT_EQ(GetFolderNamingSuffixText(), "kept though unused");
  EXPECT_EQ(GetFolderNamingNumberLength(), 4);
  EXPECT_EQ(GetFolderNamingTrailingNumber(), "000");
  EXPECT_TRUE(GetFolderNamingLastSeriesBase().empty());  // the series is not touched
}

// The amber lines: from the preview down to a bus and down to the three token selectors.
TEST_F(NamingDialog, ConnectorLinesJoinThePreviewToTheSelectorsAndFollowResizes) {
  FolderNamingDialog d;
  d.resize(640, 520);
  d.show();
  // The lines depend on where the layout puts the widgets, so the test waits until the dialog is
  // visible and has computed them.
  ASSERT_TRUE(OstrelTest::WaitFor([&] { return d.isVisible() && !d.ConnectorLines().empty(); }));
  QCoreApplication::processEvents();
  const auto lines = d.ConnectorLines();
  ASSERT_EQ(lines.size(), 5u);
  const QPointF preview = lines[0].p1();
  const double bus = lines[1].y1();
  EXPECT_GT(bus, preview.y());
  EXPECT_DOUBLE_EQ(lines[1].y1(), lines[1].y2());
  for (size_t i = 2; i < 5; ++i) EXPECT_GT(lines[i].y2(), bus);
  // The line is painted in amber.
  const QImage shot = d.grab().toImage();

  // Takes the middle of the vertical line, away from both ends. The lines are in the canvas's
  // coordinates and the grabbed image in the dialog's, hence the mapping.
  const QPoint on = d.ConnectorCanvas->mapTo(&d, QPointF(preview.x(), (preview.y() + bus) / 2).toPoint());
  bool amber = false;
  // Looks two pixels to either side, since rounding can put the sample just beside a thin line.
  for (int dx = -2; dx <= 2 && !amber; ++dx) {
    const QColor c = shot.pixelColor(on + QPoint(dx, 0));
    // The full colour is red 255, green 209, blue 0 and passes each test. White or grey fails on
    // blue or on red being greater than green.
    amber = c.red() > 150 && c.green() > 120 && c.blue() < 60 && c.red() > c.green();  // #FFD100, blended at its edges
  }
  EXPECT_TRUE(amber) << on.x() << "," << on.y() << " " << shot.width() << "x" << shot.height()
                     << " " << shot.pixelColor(on).name().toStdString();
  // Wider: the selectors move, and so do the lines.
  d.resize(d.width() + 300, d.height());
  // `lines` is a copy from before the resize. The right end of the bus is compared with it, and
  // the wait gives the layout time to run.
  ASSERT_TRUE(OstrelTest::WaitFor([&] { return d.ConnectorLines()[1].x2() != lines[1].x2(); }));
}

}  // namespace

// Every control is read by its role (two separator boxes never sound alike) and Tab walks the
// dialog the way it is laid out.
TEST_F(NamingDialog, ControlsAreNamedByTheirRolesAndTabFollowsTheLayout) {
  FolderNamingDialog dialog;
  dialog.show();
  QCoreApplication::processEvents();
  std::vector<QWidget*> stops;
  std::vector<QString> names;
  QWidget* w = dialog.PrefixNoneRadio;
  // The focus chain is a ring, so the walk ends when it is back at the first radio button. The
  // empty check lets it start there, and the guard stops it if the chain never returns.
  for (int guard = 0; guard < 200 && (stops.empty() || w != dialog.PrefixNoneRadio); ++guard) {
    // Enabled state is not asked for, so controls that are disabled on first open still take their
    // place in the order.
    if (w->isVisible() && (w->focusPolicy() & Qt::TabFocus)) {
      stops.push_back(w);
      QAccessibleInterface* face = QAccessible::queryAccessibleInterface(w);
      names.push_back(face ? face->text(QAccessible::Name) : QString());
    }
    w = w->nextInFocusChain();
  }
  const std::vector<QWidget*> expected = {
      dialog.PrefixNoneRadio,       dialog.PrefixCustomRadio,   dialog.PrefixTextBox,
      dialog.LeftSeparatorCombo,    dialog.MiddleTokenCombo,    dialog.RightSeparatorCombo,
      dialog.SuffixNoneRadio,       dialog.SuffixCustomRadio,   dialog.SuffixTextBox,
      dialog.DateFormatCombo,       dialog.OmitTrailingNumberCheckBox,
      dialog.NumberSeparatorCombo,  dialog.TrailingNumberTextBox, dialog.NumberLengthBox,
      dialog.IncrementTrailingNumberCheckBox, dialog.SaveButton, dialog.CancelButton};
  // Tab reaches one radio button of each pair (the arrows move within it).
  std::vector<QWidget*> ours, present;
  // `ours` holds the known controls in the order Tab meets them, and `present` holds the same
  // controls in layout order. They are equal only if the two orders agree. Other stops are ignored
  // here but still need a name below.
  for (QWidget* stop : stops) {
    if (std::find(expected.begin(), expected.end(), stop) != expected.end()) ours.push_back(stop);
  }
  for (QWidget* want : expected) {
    if (std::find(stops.begin(), stops.end(), want) != stops.end()) present.push_back(want);
  }
  EXPECT_EQ(ours, present);
  // At most one radio button of each of the two pairs may be missing, so at least 15 of the 17
  // controls must be reached. Without this, an almost empty walk would pass the comparison above.
  EXPECT_GE(present.size(), expected.size() - 2);
  for (size_t i = 0; i < stops.size(); ++i) {
    EXPECT_FALSE(names[i].isEmpty()) << stops[i]->objectName().toStdString();
  }
  EXPECT_EQ(QAccessible::queryAccessibleInterface(dialog.LeftSeparatorCombo)->text(QAccessible::Name),
            GetLocalizedString("NamingLeftSeparatorName"));
  EXPECT_NE(QAccessible::queryAccessibleInterface(dialog.LeftSeparatorCombo)->text(QAccessible::Name),
            QAccessible::queryAccessibleInterface(dialog.RightSeparatorCombo)->text(QAccessible::Name));
}
