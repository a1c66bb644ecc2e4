/*
 * Edits the folder name template and hosts the panel for file names, with a live preview of both.
 * FillControls loads the settings into the controls, TemplateFromControls reads them back as an
 * unsaved template, and SaveTemplate writes them when Save is clicked. Between those, changes lead
 * to UpdatePreview, which composes the folder name, passes it to the panel's example, decides
 * whether Save is enabled and moves the connector lines. The example photo's facts are read by a
 * worker and arrive later through a future watcher.
 */
#include "naming/ui/folder_naming_dialog.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>
#include <cstdio>
#include <exception>

#include <QtConcurrent/QtConcurrentRun>

#include "import/import_targets.h"
#include "naming/capture_date.h"

#include "common/ui/combo_box_access.h"
#include "common/ui/localized_strings.h"
#include "common/ui/message_dialogs.h"
#include "common/ui/worker_pools.h"
#include "naming/local_clock.h"
#include "naming/ui/file_naming_panel.h"
#include "platform/logger.h"
#include "settings/app_settings.h"
#include "settings/settings_store.h"

namespace OstrelImport {
namespace {

const QColor kConnectorColour(0xFF, 0xD1, 0x00);
constexpr double kConnectorWidth = 1.5;

// Paints the connector lines the dialog computed; lets every click through.
class ConnectorCanvasWidget : public QWidget {
 public:
  // Keeps a reference to the dialog's vector, not a copy. UpdateConnectorLines refills that vector
  // and a repaint is then enough to show the new lines.
  ConnectorCanvasWidget(const std::vector<QLineF>& lines, QWidget* parent)
      : QWidget(parent), lines_(lines) {
    // The canvas covers the whole content, so without this no control under it would receive a
    // click.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // Keeps Qt from filling a background, which would hide the controls below.
    setAttribute(Qt::WA_NoSystemBackground);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(kConnectorColour, kConnectorWidth, Qt::SolidLine, Qt::FlatCap));
    for (const QLineF& line : lines_) painter.drawLine(line);
  }

 private:
  const std::vector<QLineF>& lines_;
};

// Adding the items already selects index 0. That happens before the dialog connects its handlers,
// so it raises no preview.
QComboBox* NewCombo(const char* name, const QStringList& items, QWidget* parent) {
  auto* combo = new QComboBox(parent);
  combo->setObjectName(QString::fromUtf8(name));
  combo->addItems(items);
  return combo;
}

// The index is the stored separator number: 0 underscore, 1 hyphen, 2 space, 3 none. Fallbacks of
// 3 elsewhere in this dialog therefore mean no separator.
QStringList SeparatorItems() {
  return {T("FolderNamingSeparatorUnderscore"), T("FolderNamingSeparatorHyphen"),
          T("FolderNamingSeparatorSpace"), T("FolderNamingSeparatorNone")};
}

// The stored value when it is a valid index below `count`, else the fallback. Compared
// unsigned, so a negative stored value counts as large.
int Clamp(int32_t stored, int count, int fallback) {
  // An index out of range goes to the fallback, not to the nearest end: with count 3 and fallback
  // 1, a stored 7 gives 1, and so does -1.
  return static_cast<uint32_t>(stored) < static_cast<uint32_t>(count) ? stored : fallback;
}

// A point of a widget in the canvas's coordinates.
QPointF At(const QWidget* widget, const QWidget* canvas, double xFraction, bool bottom) {
  // The point lies on the top or bottom edge. A width of 101 at fraction 0.5 gives 50.5, rounded
  // to 51.
  const QPoint local(static_cast<int>(std::lround(widget->width() * xFraction)),
                     bottom ? widget->height() : 0);
  // mapTo works towards an ancestor, and the canvas is no ancestor of the widgets it points at.
  // Both are mapped to the common window and subtracted.
  return QPointF(widget->mapTo(canvas->window(), local) - canvas->mapTo(canvas->window(), QPoint(0, 0)));
}

}  // namespace

// Builds the controls, connects them, starts reading the example photo and fills in the settings
// last. The fill relies on the preview label, the panel and the canvas existing, because the
// signals it raises reach UpdatePreview.
FolderNamingDialog::FolderNamingDialog(QWidget* parent, std::optional<OstrelPhotos::CopyItem> example)
    : QDialog(parent) {
  setObjectName(QStringLiteral("FolderNamingDialog"));
  setWindowTitle(T("FolderNamingTitle"));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  // Holds all the content in one widget, so that the canvas can be a child of it, lie over
  // everything and follow its size.
  LayoutRoot = new QWidget(this);
  LayoutRoot->setObjectName(QStringLiteral("LayoutRoot"));
  outer->addWidget(LayoutRoot, 1);
  auto* root = new QVBoxLayout(LayoutRoot);
  root->setContentsMargins(16, 12, 16, 12);
  root->setSpacing(8);

  auto* previewLabel = new QLabel(T("FolderNamingPreviewLabel"), LayoutRoot);
  previewLabel->setAlignment(Qt::AlignHCenter);
  root->addWidget(previewLabel);
  NamingPreviewText = new QLabel(LayoutRoot);
  NamingPreviewText->setObjectName(QStringLiteral("NamingPreviewText"));
  NamingPreviewText->setAlignment(Qt::AlignHCenter);
  NamingPreviewText->setTextInteractionFlags(Qt::TextSelectableByMouse);
  NamingPreviewText->setStyleSheet(QStringLiteral("font-size: 16pt; font-weight: 600;"));
  root->addWidget(NamingPreviewText, 0, Qt::AlignHCenter);

  // Two panels between the preview and the selectors bound the connector lines' height.
  auto* guides = new QWidget(LayoutRoot);
  auto* guideRow = new QHBoxLayout(guides);
  guideRow->setContentsMargins(0, 0, 0, 0);
  GuidePanelA = new QWidget(guides);
  GuidePanelA->setObjectName(QStringLiteral("GuidePanelA"));
  GuidePanelB = new QWidget(guides);
  GuidePanelB->setObjectName(QStringLiteral("GuidePanelB"));
  GuidePanelA->setFixedHeight(6);
  GuidePanelB->setFixedHeight(6);
  guideRow->addWidget(GuidePanelA, 1);
  guideRow->addWidget(GuidePanelB, 1);
  root->addWidget(guides);
  root->addSpacing(14);

  // Prefix, left separator, middle token, right separator, suffix: one column each.
  auto* grid = new QGridLayout;
  grid->setHorizontalSpacing(10);
  // The four radio buttons share one parent, and Qt would make them exclude each other as one set.
  // A group for each pair keeps the prefix choice apart from the suffix choice.
  auto* prefixGroup = new QButtonGroup(this);
  PrefixNoneRadio = new QRadioButton(T("FolderNamingNone"), LayoutRoot);
  PrefixNoneRadio->setObjectName(QStringLiteral("PrefixNoneRadio"));
  PrefixCustomRadio = new QRadioButton(T("FolderNamingCustom"), LayoutRoot);
  PrefixCustomRadio->setObjectName(QStringLiteral("PrefixCustomRadio"));
  prefixGroup->addButton(PrefixNoneRadio);
  prefixGroup->addButton(PrefixCustomRadio);
  PrefixTextBox = new QLineEdit(LayoutRoot);
  PrefixTextBox->setObjectName(QStringLiteral("PrefixTextBox"));
  PrefixTextBox->setAccessibleName(T("FolderNamingPrefixLabel"));
  auto* suffixGroup = new QButtonGroup(this);
  SuffixNoneRadio = new QRadioButton(T("FolderNamingNone"), LayoutRoot);
  SuffixNoneRadio->setObjectName(QStringLiteral("SuffixNoneRadio"));
  SuffixCustomRadio = new QRadioButton(T("FolderNamingCustom"), LayoutRoot);
  SuffixCustomRadio->setObjectName(QStringLiteral("SuffixCustomRadio"));
  suffixGroup->addButton(SuffixNoneRadio);
  suffixGroup->addButton(SuffixCustomRadio);
  SuffixTextBox = new QLineEdit(LayoutRoot);
  SuffixTextBox->setObjectName(QStringLiteral("SuffixTextBox"));
  SuffixTextBox->setAccessibleName(T("FolderNamingSuffixLabel"));

  LeftSeparatorCombo = NewCombo("LeftSeparatorCombo", SeparatorItems(), LayoutRoot);
  // The index is the stored token: 0 number, 1 date, 2 date and time. UpdateEnabledStates and
  // SaveAllowed depend on these values.
  MiddleTokenCombo = NewCombo("MiddleTokenCombo",
                              {T("FolderNamingTokenNumber"), T("FolderNamingTokenDate"),
                               T("FolderNamingTokenDateTime")},
                              LayoutRoot);
  RightSeparatorCombo = NewCombo("RightSeparatorCombo", SeparatorItems(), LayoutRoot);
  // The forms of the date-format table, in its order (the stored value is the index).
  DateFormatCombo = NewCombo("DateFormatCombo",
                             {"YYYY_MM_DD", "YYYY-MM-DD", "YYYYMMDD", "YY_MM_DD", "YY-MM-DD",
                              "YYMMDD", "MM_DD_YYYY", "MM-DD-YYYY", "MMDDYYYY", "MM_DD_YY",
                              "MM-DD-YY", "MMDDYY", "MM_DD", "MM-DD", "MMDD"},
                             LayoutRoot);
  DateFormatCombo->setAccessibleName(T("FolderNamingDateFormatLabel"));

  // Row 0 holds the two headings, row 1 the parts of the name from left to right, and row 2 the
  // date form under the middle token it belongs to.
  grid->addWidget(new QLabel(T("FolderNamingPrefixLabel"), LayoutRoot), 0, 0);
  grid->addWidget(LeftSeparatorCombo, 1, 1, Qt::AlignTop);
  grid->addWidget(MiddleTokenCombo, 1, 2, Qt::AlignTop);
  grid->addWidget(RightSeparatorCombo, 1, 3, Qt::AlignTop);
  grid->addWidget(new QLabel(T("FolderNamingSuffixLabel"), LayoutRoot), 0, 4);
  auto* prefixColumn = new QVBoxLayout;
  prefixColumn->addWidget(PrefixNoneRadio);
  prefixColumn->addWidget(PrefixCustomRadio);
  prefixColumn->addWidget(PrefixTextBox);
  grid->addLayout(prefixColumn, 1, 0);
  auto* suffixColumn = new QVBoxLayout;
  suffixColumn->addWidget(SuffixNoneRadio);
  suffixColumn->addWidget(SuffixCustomRadio);
  suffixColumn->addWidget(SuffixTextBox);
  grid->addLayout(suffixColumn, 1, 4);
  auto* dateColumn = new QVBoxLayout;
  dateColumn->addWidget(new QLabel(T("FolderNamingDateFormatLabel"), LayoutRoot));
  dateColumn->addWidget(DateFormatCombo);
  grid->addLayout(dateColumn, 2, 2);
  root->addLayout(grid);

  // The trailing number.
  auto* number = new QGridLayout;
  NumberSeparatorCombo = NewCombo("NumberSeparatorCombo", SeparatorItems(), LayoutRoot);
  TrailingNumberTextBox = new QLineEdit(LayoutRoot);
  TrailingNumberTextBox->setObjectName(QStringLiteral("TrailingNumberTextBox"));
  TrailingNumberTextBox->setAccessibleName(T("FolderNamingTrailingNumberLabel"));
  // A hint for on-screen keyboards that stops nothing typed or pasted; OnTextChanged removes what
  // is not a digit.
  TrailingNumberTextBox->setInputMethodHints(Qt::ImhDigitsOnly);
  NumberLengthBox = new QSpinBox(LayoutRoot);
  NumberLengthBox->setObjectName(QStringLiteral("NumberLengthBox"));
  NumberLengthBox->setAccessibleName(T("FolderNamingNumberLengthLabel"));
  // FillControls checks a stored length against the same 1 to 6, so a new range has to be changed
  // there too.
  NumberLengthBox->setRange(1, 6);
  OmitTrailingNumberCheckBox = new QCheckBox(T("FolderNamingOmitNumber"), LayoutRoot);
  OmitTrailingNumberCheckBox->setObjectName(QStringLiteral("OmitTrailingNumberCheckBox"));
  IncrementTrailingNumberCheckBox = new QCheckBox(T("FolderNamingIncrementNumber"), LayoutRoot);
  IncrementTrailingNumberCheckBox->setObjectName(QStringLiteral("IncrementTrailingNumberCheckBox"));
  TrailingNumberTextBox->setMaximumWidth(140);
  NumberLengthBox->setMaximumWidth(80);
  number->addWidget(OmitTrailingNumberCheckBox, 0, 0, 1, 4);
  number->addWidget(NumberSeparatorCombo, 1, 0);
  auto* numberLabel = new QLabel(T("FolderNamingTrailingNumberLabel"), LayoutRoot);
  numberLabel->setBuddy(TrailingNumberTextBox);
  number->addWidget(numberLabel, 1, 1, Qt::AlignRight);
  number->addWidget(TrailingNumberTextBox, 1, 2);
  auto* lengthLabel = new QLabel(T("FolderNamingNumberLengthLabel"), LayoutRoot);
  lengthLabel->setBuddy(NumberLengthBox);
  number->addWidget(lengthLabel, 1, 3, Qt::AlignRight);
  number->addWidget(NumberLengthBox, 1, 4);
  number->setColumnStretch(5, 1);
  number->addWidget(IncrementTrailingNumberCheckBox, 2, 0, 1, 6);
  root->addLayout(number);

  // Folders by capture date, named by the template above.
  DateFoldersCheckBox = new QCheckBox(T("NamingDateFolders"), LayoutRoot);
  DateFoldersCheckBox->setObjectName(QStringLiteral("DateFoldersCheckBox"));
  DateFoldersCheckBox->setToolTip(T("NamingDateFoldersHelp"));
  DateFoldersCheckBox->setAccessibleDescription(T("NamingDateFoldersHelp"));
  YearFolderCheckBox = new QCheckBox(T("NamingYearFolder"), LayoutRoot);
  YearFolderCheckBox->setObjectName(QStringLiteral("YearFolderCheckBox"));
  root->addSpacing(6);
  root->addWidget(DateFoldersCheckBox);
  auto* yearRow = new QHBoxLayout;
  yearRow->addSpacing(22);
  yearRow->addWidget(YearFolderCheckBox, 1);
  root->addLayout(yearRow);

  auto* renameTitle = new QLabel(T("NamingFilesTitle"), LayoutRoot);
  renameTitle->setStyleSheet(QStringLiteral("font-weight: 600;"));
  root->addSpacing(6);
  root->addWidget(renameTitle);
  NamingPanel = new FileNamingPanel(LayoutRoot);
  root->addWidget(NamingPanel);
  root->addStretch(1);

  auto* buttons = new QDialogButtonBox(LayoutRoot);
  SaveButton = buttons->addButton(T("FolderNamingSave"), QDialogButtonBox::AcceptRole);
  SaveButton->setObjectName(QStringLiteral("SaveButton"));
  // Enter in a text field saves. The panel's token buttons give up auto-default so that they do
  // not take this over.
  SaveButton->setDefault(true);
  CancelButton = buttons->addButton(T("FolderNamingCancel"), QDialogButtonBox::RejectRole);
  CancelButton->setObjectName(QStringLiteral("CancelButton"));
  root->addWidget(buttons);

  // Over the whole content, on top, drawing only the lines.
  ConnectorCanvas = new ConnectorCanvasWidget(lines_, LayoutRoot);
  ConnectorCanvas->setObjectName(QStringLiteral("ConnectorCanvas"));
  // The canvas is in no layout, so its geometry is set by hand, here and in eventFilter at each
  // resize.
  ConnectorCanvas->setGeometry(LayoutRoot->rect());
  ConnectorCanvas->raise();
  LayoutRoot->installEventFilter(this);

  // A box is read by its role, not by its current value (two separators would sound alike).
  const std::pair<QComboBox*, const char*> roles[] = {
      {LeftSeparatorCombo, "NamingLeftSeparatorName"},
      {MiddleTokenCombo, "NamingMiddleTokenName"},
      {RightSeparatorCombo, "NamingRightSeparatorName"},
      {NumberSeparatorCombo, "NamingNumberSeparatorName"},
      {DateFormatCombo, "FolderNamingDateFormatLabel"},
  };
  for (const auto& [box, key] : roles) NameComboBoxByRole(box, T(key));
  PrefixTextBox->setAccessibleName(T("FolderNamingPrefixLabel"));
  SuffixTextBox->setAccessibleName(T("FolderNamingSuffixLabel"));
  // The spin box's own text field is what Tab reaches.
  if (auto* field = NumberLengthBox->findChild<QLineEdit*>()) {
    field->setAccessibleName(NumberLengthBox->accessibleName());
  }
  // Tab follows the layout: the name's parts left to right, the date form under them, then the
  // number's row and the buttons.
  QWidget* order[] = {PrefixNoneRadio,      PrefixCustomRadio,    PrefixTextBox,
                      LeftSeparatorCombo,   MiddleTokenCombo,     RightSeparatorCombo,
                      SuffixNoneRadio,      SuffixCustomRadio,    SuffixTextBox,
                      DateFormatCombo,      OmitTrailingNumberCheckBox, NumberSeparatorCombo,
                      TrailingNumberTextBox, NumberLengthBox, IncrementTrailingNumberCheckBox,
                      DateFoldersCheckBox,  YearFolderCheckBox};
  std::vector<QWidget*> chain(std::begin(order), std::end(order));
  // The panel reports its own order, so a control added there joins the chain through its
  // TabOrder.
  for (QWidget* w : NamingPanel->TabOrder()) chain.push_back(w);
  chain.push_back(SaveButton);
  chain.push_back(CancelButton);
  // Each call links just two widgets, so every pair has to start with the widget that ended the
  // one before.
  for (size_t i = 1; i < chain.size(); ++i) QWidget::setTabOrder(chain[i - 1], chain[i]);

  connect(SaveButton, &QPushButton::clicked, this, [this] {
    if (!SaveButton->isEnabled()) return;
    // Settings are written before accept, because accepting leads to the caller's saved callback,
    // which may read them.
    SaveTemplate();
    accept();
  });
  connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
  for (QComboBox* combo : {LeftSeparatorCombo, MiddleTokenCombo, RightSeparatorCombo,
                           DateFormatCombo, NumberSeparatorCombo}) {
    connect(combo, &QComboBox::currentIndexChanged, this, [this] { ChoiceChanged(); });
  }
  for (QCheckBox* box : {OmitTrailingNumberCheckBox, IncrementTrailingNumberCheckBox,
                         DateFoldersCheckBox, YearFolderCheckBox}) {
    connect(box, &QCheckBox::toggled, this, [this] { ChoiceChanged(); });
  }
  for (QRadioButton* radio : {PrefixNoneRadio, PrefixCustomRadio, SuffixNoneRadio, SuffixCustomRadio}) {
    // Switching a pair toggles both buttons, one off and one on. Reacting to the one switched on
    // gives a single update.
    connect(radio, &QRadioButton::toggled, this, [this](bool checked) {
      if (checked) ChoiceChanged();
    });
  }
  for (QLineEdit* edit : {PrefixTextBox, SuffixTextBox, TrailingNumberTextBox}) {
    connect(edit, &QLineEdit::textChanged, this, [this, edit] { OnTextChanged(edit); });
  }
  connect(NumberLengthBox, &QSpinBox::valueChanged, this, [this] { UpdatePreview(); });
  // UpdatePreview sets the panel's example, which emits Changed as well. This handler must
  // therefore not call UpdatePreview, or the two would call each other without end.
  connect(NamingPanel, &FileNamingPanel::Changed, this, [this] { SaveButton->setEnabled(SaveAllowed()); });

  // The example: a photo's own capture date is read off the UI thread (it opens the file).
  example_.FileName = "DSC_0042.NEF";
  example_.Capture = CurrentLocalTime();
  if (example) {
    example_.SourcePath = example->SourcePath;
    example_.FileName = example->FileName;
    example_.Size = example->Size;
    // The file's modified time stands in as the capture time until the photo itself has been read.
    example_.Capture = ChooseCaptureTime(std::nullopt, LocalTimeFromFileTicks(example->ModifiedTime));
    exampleRead_ = false;
    // Connected before the future is set, so that a read that finishes at once is not missed.
    connect(&exampleWatcher_, &QFutureWatcher<PlanFile>::finished, this,
            [this] { ExampleFactsRead(exampleWatcher_.result()); });
    // The closure owns a copy of the item and touches no member, so it does not depend on the
    // dialog still being open.
    exampleWatcher_.setFuture(QtConcurrent::run(WorkerPool("NamingExamplePool", 1), [item = *example] {
      const std::vector<PlanFile> files = ReadPlanFiles({item});
      // The empty record has no file name, which is how ExampleFactsRead recognises that nothing
      // was read.
      return files.empty() ? PlanFile{} : files.front();
    }));
  }

  // The first fill: the events it raises find Loading set and change nothing half-way.
  FillControls();
  // Called directly, because a control that already had the value it was filled with raised no
  // signal.
  UpdateEnabledStates();
  UpdatePreview();
  // Up to here OnTextChanged returned at once and UpdatePreview left the lines alone. They are
  // computed once, now that all the controls are filled.
  loading_ = false;
  UpdateConnectorLines();
}

// The watcher is a member and goes with the dialog, so a read still running then finishes without
// calling back.
FolderNamingDialog::~FolderNamingDialog() = default;

// The watcher delivers the result on the UI thread, so widgets may be used here. After a failed
// read the example keeps its name and modified time, though exampleRead_ is set in both cases.
void FolderNamingDialog::ExampleFactsRead(const PlanFile& file) {
  exampleRead_ = true;
  if (file.FileName.empty()) return;
  example_ = file;
  UpdatePreview();
}

FileNamingSettings FolderNamingDialog::FileNamingFromControls() const {
  // Starts from the settings loaded by FillControls, so values without a control here are written
  // back as they were.
  FileNamingSettings s = NamingPanel->SettingsFromControls(stored_);
  s.DateFolders = DateFoldersCheckBox->isChecked();
  s.YearFolder = YearFolderCheckBox->isChecked();
  return s;
}

std::string FolderNamingDialog::ExampleFolder() const {
  const NamingTemplate tmpl = TemplateFromControls();
  if (!DateFoldersCheckBox->isChecked()) {
    return ComposeFolderName(tmpl, CurrentLocalTime(), LoadNamingSeries());
  }
  // Two times are in use: the trailing number follows the series as of now, while the folder's
  // date comes from the photo's capture time.
  const std::string number = ResolveTrailingNumber(tmpl, LoadNamingSeries(), CurrentLocalTime());
  std::string folder = DateFolderName(tmpl, example_.Capture, number);
  if (YearFolderCheckBox->isChecked()) {
    char year[8];
    // The remainder keeps the year to four digits, which fit the buffer with the terminator. A
    // photo of 2024 gives "2024/" before its date folder.
    std::snprintf(year, sizeof year, "%04u", example_.Capture.Year % 10000u);
    folder = std::string(year) + "/" + folder;
  }
  return folder;
}

void FolderNamingDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // The first focus is set once. Showing the dialog again leaves the focus where the user had it.
  if (shown_) return;
  shown_ = true;
  UpdateConnectorLines();
  PrefixTextBox->setFocus(Qt::OtherFocusReason);
  // Once more after the first layout pass.
  QTimer::singleShot(0, this, [this] { UpdateConnectorLines(); });
}

bool FolderNamingDialog::eventFilter(QObject* watched, QEvent* event) {
  if (watched == LayoutRoot && event->type() == QEvent::Resize) {
    // The canvas is resized first, because the lines are computed in its coordinates.
    ConnectorCanvas->setGeometry(LayoutRoot->rect());
    UpdateConnectorLines();
  }
  // The event is passed on, not consumed, so LayoutRoot still handles its own resize.
  return QDialog::eventFilter(watched, event);
}

void FolderNamingDialog::FillControls() {
  // One key tells whether a template was ever saved, since SaveTemplate writes it on each save.
  // Without it the other folder name keys are not trusted and the fixed defaults below apply.
  const bool saved = HasKey(SettingsKeys::kFolderNamingPrefixCustom);
  const bool prefixCustom = saved && GetFolderNamingPrefixCustom();
  const bool suffixCustom = saved && GetFolderNamingSuffixCustom();
  (prefixCustom ? PrefixCustomRadio : PrefixNoneRadio)->setChecked(true);
  (suffixCustom ? SuffixCustomRadio : SuffixNoneRadio)->setChecked(true);
  PrefixTextBox->setText(saved ? QString::fromStdString(GetFolderNamingPrefixText()) : QString());
  SuffixTextBox->setText(saved ? QString::fromStdString(GetFolderNamingSuffixText()) : QString());
  if (saved) {
    // Invalid separators beside the middle token become none (3), an invalid number separator
    // becomes an underscore (0). These match the defaults for a first use.
    LeftSeparatorCombo->setCurrentIndex(Clamp(GetFolderNamingLeftSeparator(), 4, 3));
    // A stored token the engine reads "as 1" shows as 1 (the combo has items 0-2 only).
    MiddleTokenCombo->setCurrentIndex(Clamp(GetFolderNamingMiddleToken(), 3, 1));
    RightSeparatorCombo->setCurrentIndex(Clamp(GetFolderNamingRightSeparator(), 4, 3));
    NumberSeparatorCombo->setCurrentIndex(Clamp(GetFolderNamingNumberSeparator(), 4, 0));
    DateFormatCombo->setCurrentIndex(Clamp(GetFolderNamingDateFormat(), 15, 0));
  } else {
    LeftSeparatorCombo->setCurrentIndex(3);
    MiddleTokenCombo->setCurrentIndex(1);
    RightSeparatorCombo->setCurrentIndex(3);
    NumberSeparatorCombo->setCurrentIndex(0);
    DateFormatCombo->setCurrentIndex(0);
  }
  if (!saved) {
    // The number is ready in the box but left out of the name until the user unticks the check
    // box.
    TrailingNumberTextBox->setText(QStringLiteral("000"));
    OmitTrailingNumberCheckBox->setChecked(true);
    IncrementTrailingNumberCheckBox->setChecked(false);
  } else {
    const bool omit = GetFolderNamingOmitTrailingNumber();
    const bool increment = GetFolderNamingIncrementTrailingNumber();
    OmitTrailingNumberCheckBox->setChecked(omit);
    IncrementTrailingNumberCheckBox->setChecked(increment);
    // Cleaned here as well, because OnTextChanged does not filter during the fill.
    std::string number = DigitsOnly(GetFolderNamingTrailingNumber());
    // A series about to restart shows the number the next import would use ("1").
    if (increment && !omit) {
      number = ResolveTrailingNumber(LoadNamingTemplate(), LoadNamingSeries(), CurrentLocalTime());
    }
    TrailingNumberTextBox->setText(QString::fromStdString(number));
  }
  const int32_t length = GetFolderNamingNumberLength();
  // A length out of range becomes 3. Left to the spin box, a stored 9 would turn into 6, the
  // nearest limit.
  NumberLengthBox->setValue(saved && length >= 1 && length <= 6 ? length : 3);
  // Kept beyond the fill as the base that FileNamingFromControls starts from when saving.
  stored_ = LoadFileNamingSettings();
  DateFoldersCheckBox->setChecked(stored_.DateFolders);
  YearFolderCheckBox->setChecked(stored_.YearFolder);
  NamingPanel->Fill(stored_);
}

void FolderNamingDialog::UpdateEnabledStates() {
  PrefixTextBox->setEnabled(PrefixCustomRadio->isChecked());
  SuffixTextBox->setEnabled(SuffixCustomRadio->isChecked());
  // A middle token of 0 is a plain number and has no date form. The date folder case further down
  // overrides this line, so it must stay after it.
  DateFormatCombo->setEnabled(MiddleTokenCombo->currentIndex() != 0);
  const bool number = !OmitTrailingNumberCheckBox->isChecked();
  for (QWidget* w : std::initializer_list<QWidget*>{NumberSeparatorCombo, TrailingNumberTextBox,
                                                    NumberLengthBox, IncrementTrailingNumberCheckBox}) {
    w->setEnabled(number);
  }
  // A date folder is always named by its date: the middle token is not chosen then.
  const bool dated = DateFoldersCheckBox->isChecked();
  MiddleTokenCombo->setEnabled(!dated);
  if (dated) DateFormatCombo->setEnabled(true);
  YearFolderCheckBox->setEnabled(dated);
}

// Gives the template as it would be if saved now, read afresh at each call. The preview and the
// Save check both use it, so they judge the same name.
NamingTemplate FolderNamingDialog::TemplateFromControls() const {
  NamingTemplate t;
  // With None chosen the typed text stays in its box but does not enter the name.
  if (PrefixCustomRadio->isChecked()) t.Prefix = PrefixTextBox->text().toStdString();
  if (SuffixCustomRadio->isChecked()) t.Suffix = SuffixTextBox->text().toStdString();
  // A box with no selection has index -1, which is replaced by the same default FillControls uses.
  auto index = [](const QComboBox* combo, int32_t fallback) {
    return combo->currentIndex() >= 0 ? combo->currentIndex() : fallback;
  };
  t.LeftSeparator = index(LeftSeparatorCombo, 3);
  t.MiddleToken = static_cast<uint32_t>(index(MiddleTokenCombo, 1));
  t.RightSeparator = index(RightSeparatorCombo, 3);
  t.DateFormat = index(DateFormatCombo, 0);
  t.NumberSeparator = index(NumberSeparatorCombo, 0);
  t.TrailingNumber = DigitsOnly(TrailingNumberTextBox->text().toStdString());
  t.NumberLength = NumberLengthBox->value();
  t.OmitTrailingNumber = OmitTrailingNumberCheckBox->checkState() == Qt::Checked;
  t.IncrementTrailingNumber = IncrementTrailingNumberCheckBox->checkState() == Qt::Checked;
  return t;
}

bool FolderNamingDialog::SaveAllowed() const {
  // A local copy, so the change of the middle token below affects this check alone and neither the
  // controls nor the saved choice.
  NamingTemplate tmpl = TemplateFromControls();
  // A date folder's name is checked as the folder of today would be (DateFolderName itself
  // falls back to the bare date rather than use a bad name).
  if (DateFoldersCheckBox->isChecked()) tmpl.MiddleToken = 1;
  // Both halves count: a valid folder name does not help if renaming is on with a template that
  // fails to parse.
  return IsValidFolderName(ComposeFolderName(tmpl, CurrentLocalTime(), LoadNamingSeries())) &&
         NamingPanel->Valid();
}

// Brings everything derived from the controls up to date: the preview text, its tooltip and
// accessible name, the panel's example, the Save button and the lines.
void FolderNamingDialog::UpdatePreview() {
  const bool dated = DateFoldersCheckBox->isChecked();
  // With date folders the preview names the example photo's folder, year folder included.
  const std::string folder =
      dated ? ExampleFolder() : ComposeFolderName(TemplateFromControls(), CurrentLocalTime(), LoadNamingSeries());
  preview_ = QString::fromStdString(folder);
  NamingPreviewText->setText(preview_);
  NamingPreviewText->setToolTip(preview_);
  NamingPreviewText->setAccessibleName(preview_);
  // The folder goes along so that the panel can show the whole path below the destination, folder
  // and new file name together.
  NamingPanel->SetExample(example_, folder);
  SaveButton->setEnabled(SaveAllowed());
  // The preview label is centred and changes its width with the text, so the line hanging from it
  // may have to move.
  if (!loading_) UpdateConnectorLines();
}

// Shared by the boxes and buttons whose choice can enable or disable other controls. The text
// fields and the number length cannot, and go to UpdatePreview directly.
void FolderNamingDialog::ChoiceChanged() {
  UpdateEnabledStates();
  UpdatePreview();
}

void FolderNamingDialog::OnTextChanged(QLineEdit* sender) {
  if (loading_) return;
  if (sender == TrailingNumberTextBox) {
    const QString text = sender->text();
    const std::string digits = DigitsOnly(text.toStdString());
    // For "12a" the digits "12" differ, so the text is set again. The nested call finds digits
    // alone and updates the preview, and this outer call returns without doing it twice.
    if (QString::fromStdString(digits) != text) {
      // Raises the event again, which then updates the preview.
      sender->setText(QString::fromStdString(digits));
      sender->setCursorPosition(static_cast<int>(sender->text().size()));
      return;
    }
  }
  UpdatePreview();
}

void FolderNamingDialog::UpdateConnectorLines() {
  lines_.clear();
  // Schedules a repaint that runs after this method returns, so it draws the refilled list. An
  // early return leaves the list empty and the old lines disappear.
  ConnectorCanvas->update();
  // Before the first layout pass the widgets have no useful size, and lines computed from it would
  // point nowhere. showEvent and eventFilter call again later.
  if (LayoutRoot->width() < 8 || LayoutRoot->height() < 8 || NamingPreviewText->width() <= 0 ||
      GuidePanelA->width() <= 0) {
    return;
  }
  const QWidget* canvas = ConnectorCanvas;
  // One point at the middle of the preview's lower edge, two at the guides' lower edges and three
  // at the upper edges of the selectors.
  const QPointF p = At(NamingPreviewText, canvas, 0.5, true);
  const QPointF a = At(GuidePanelA, canvas, 0.5, true);
  const QPointF b = At(GuidePanelB, canvas, 0.5, true);
  const QPointF l = At(LeftSeparatorCombo, canvas, 0.5, false);
  const QPointF m = At(MiddleTokenCombo, canvas, 0.5, false);
  const QPointF r = At(RightSeparatorCombo, canvas, 0.5, false);
  // The bus runs 12 below the guides, but at least 6 above the highest selector. With guides
  // ending at 74 and selectors starting at 130, min(124, 86) gives 86.
  double y = std::min(std::min({l.y(), m.y(), r.y()}) - 6, std::max(a.y(), b.y()) + 12);
  // In a tight layout the distance to the preview wins. With the preview ending at 60 and
  // selectors at 70, the line above gives 64 and this raises it to 68.
  y = std::max(y, p.y() + 8);
  const QLineF candidates[] = {
      {p, QPointF(p.x(), y)},        // down from the preview to the bus
      {QPointF(l.x(), y), QPointF(r.x(), y)},  // the bus
      {QPointF(l.x(), y), l},        // down to each selector
      {QPointF(m.x(), y), m},
      {QPointF(r.x(), y), r},
  };
  for (const QLineF& line : candidates) {
    // Leaves out lines that shrink to a point, such as the drop to a selector whose upper edge
    // lies at the height of the bus.
    if (std::abs(line.dx()) < 0.5 && std::abs(line.dy()) < 0.5) continue;
    lines_.push_back(line);
  }
  // Puts the canvas back above its siblings, in case another widget was raised since.
  ConnectorCanvas->raise();
}

// Writes the controls as they stand, including disabled ones. Whether the result is allowed was
// decided by SaveAllowed through the Save button, so nothing is checked again here.
void FolderNamingDialog::SaveTemplate() {
  SetFolderNamingPrefixCustom(PrefixCustomRadio->isChecked());
  // The text is stored even with None chosen, so it is back in the box when the dialog opens
  // again.
  SetFolderNamingPrefixText(PrefixTextBox->text().toStdString());
  SetFolderNamingSuffixCustom(SuffixCustomRadio->isChecked());
  SetFolderNamingSuffixText(SuffixTextBox->text().toStdString());
  SetFolderNamingLeftSeparator(LeftSeparatorCombo->currentIndex());
  // Stores the chosen token even while date folders disable the box, so the choice returns when
  // they are switched off.
  SetFolderNamingMiddleToken(MiddleTokenCombo->currentIndex());
  SetFolderNamingRightSeparator(RightSeparatorCombo->currentIndex());
  SetFolderNamingDateFormat(DateFormatCombo->currentIndex());
  SetFolderNamingNumberSeparator(NumberSeparatorCombo->currentIndex());
  // Stored as the digits shown, leading zeros included, so "007" does not turn into "7".
  SetFolderNamingTrailingNumber(DigitsOnly(TrailingNumberTextBox->text().toStdString()));
  SetFolderNamingNumberLength(NumberLengthBox->value());
  SetFolderNamingOmitTrailingNumber(OmitTrailingNumberCheckBox->isChecked());
  SetFolderNamingIncrementTrailingNumber(IncrementTrailingNumberCheckBox->isChecked());
  // Covers the date folder choices and the rename panel, which are kept apart from the folder name
  // keys above.
  SaveFileNamingSettings(FileNamingFromControls());
}

// Opens the dialog for the owner, with a photo to use as the example if there is one. The saved
// callback may be empty; it runs when the dialog was accepted, and cancelling leaves it uncalled.
void OpenFolderNamingDialog(QWidget* owner, std::optional<OstrelPhotos::CopyItem> example,
                            std::function<void()> saved) {
  // An exception while the dialog is built or opened ends in the log. The caller carries on as if
  // the dialog had not been opened.
  try {
    OpenDialog(new FolderNamingDialog(owner, std::move(example)), [saved = std::move(saved)](bool accepted) {
      if (accepted && saved) saved();
    });
  } catch (const std::exception& e) {
    DebugLine(std::string("FolderNamingDialog: ") + e.what() + "\n");
  } catch (...) {
    DebugLine("FolderNamingDialog: unknown error\n");
  }
}

}  // namespace OstrelImport
