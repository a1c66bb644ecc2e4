/*
 * Edits a rename template as one line of text and shows what it would make of an example file. The
 * text box is the single source: the buttons insert tokens into it, and the sequence controls
 * rewrite the tokens already there. Changes end in UpdateExample, which parses the text, renders
 * the example and emits Changed so that the owner can check Valid again. While Fill loads
 * settings, filling_ holds back that path, since setting the controls raises the same signals as a
 * user's edits.
 */
#include "naming/ui/file_naming_panel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QVBoxLayout>
#include <algorithm>
#include <functional>

#include "naming/rename_template.h"
#include "common/ui/combo_box_access.h"
#include "common/ui/localized_strings.h"

namespace OstrelImport {
namespace {


// Goes through Qt's file name decoding, because the bytes come from a file name and not from the
// program's own text.
QString PathText(const std::string& path) {
  return QFile::decodeName(QByteArray::fromStdString(path));
}

// What a new rename template starts as: the capture date before the original name keeps the
// files in shooting order in any file manager.
constexpr const char* kStarterTemplate = "{date:YYYYMMDD}_{name}";
// Must name the same form as the date token in kStarterTemplate, so that the date box agrees with
// the text shown beside it.
constexpr int kDefaultDateFormat = 2;  // YYYYMMDD
constexpr int kDefaultSequenceDigits = 4;

// The token given here is just the tooltip. What a click inserts comes from the table in the
// constructor, which can use the current choices.
QPushButton* TokenButton(const char* name, const char* textKey, const char* token, QWidget* parent) {
  auto* button = new QPushButton(T(textKey), parent);
  button->setObjectName(QString::fromUtf8(name));
  // Read as what it does, with the token it inserts.
  button->setAccessibleName(FormatString1(T("RenameInsertTokenName"), T(textKey)));
  button->setToolTip(QString::fromUtf8(token));
  // Push buttons in a QDialog are auto-default unless told otherwise, and a focused one would take
  // Enter away from the dialog's Save button.
  button->setAutoDefault(false);
  return button;
}

}  // namespace

// Builds the controls, connects them, and calls Fill last, so that the first example is rendered
// with all the widgets in place. The widgets belong to their Qt parents; the public pointers do
// not own them.
FileNamingPanel::FileNamingPanel(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("FileNamingPanel"));
  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(0, 0, 0, 0);
  root->setSpacing(6);

  RenameFilesCheckBox = new QCheckBox(T("RenameFiles"), this);
  RenameFilesCheckBox->setObjectName(QStringLiteral("RenameFilesCheckBox"));
  root->addWidget(RenameFilesCheckBox);

  auto* templateLabel = new QLabel(T("RenameTemplateLabel"), this);
  RenameTemplateTextBox = new QLineEdit(this);
  RenameTemplateTextBox->setObjectName(QStringLiteral("RenameTemplateTextBox"));
  RenameTemplateTextBox->setAccessibleName(T("RenameTemplateLabel"));
  RenameTemplateTextBox->setAccessibleDescription(T("RenameTemplateHelp"));
  RenameTemplateTextBox->setToolTip(T("RenameTemplateHelp"));
  templateLabel->setBuddy(RenameTemplateTextBox);
  root->addWidget(templateLabel);
  root->addWidget(RenameTemplateTextBox);

  // The tokens, in the order a name usually reads.
  auto* tokens = new QHBoxLayout;
  tokens->setSpacing(4);
  TokenNameButton = TokenButton("TokenNameButton", "RenameTokenName", "{name}", this);
  TokenNumberButton = TokenButton("TokenNumberButton", "RenameTokenNumber", "{number}", this);
  TokenDateButton = TokenButton("TokenDateButton", "RenameTokenDate", "{date:...}", this);
  TokenTimeButton = TokenButton("TokenTimeButton", "RenameTokenTime", "{time}", this);
  TokenSequenceButton = TokenButton("TokenSequenceButton", "RenameTokenSequence", "{seq:...}", this);
  TokenModelButton = TokenButton("TokenModelButton", "RenameTokenModel", "{model}", this);
  TokenJobButton = TokenButton("TokenJobButton", "RenameTokenJob", "{job}", this);
  for (QPushButton* b : {TokenNameButton, TokenNumberButton, TokenDateButton, TokenTimeButton,
                         TokenSequenceButton, TokenModelButton, TokenJobButton}) {
    tokens->addWidget(b);
  }
  tokens->addStretch(1);
  root->addLayout(tokens);

  auto* grid = new QGridLayout;
  RenameDateFormatCombo = new QComboBox(this);
  RenameDateFormatCombo->setObjectName(QStringLiteral("RenameDateFormatCombo"));
  // Added in format number order, because Fill uses a token's DateFormat directly as the index.
  for (int32_t i = 0; i < 15; ++i) RenameDateFormatCombo->addItem(QString::fromStdString(DateFormatPattern(i)));
  SequenceKindCombo = new QComboBox(this);
  SequenceKindCombo->setObjectName(QStringLiteral("SequenceKindCombo"));
  // In SequenceScope order (the index is the scope).
  SequenceKindCombo->addItems({T("RenameSequencePerImport"), T("RenameSequencePerDay"),
                               T("RenameSequenceStored")});
  SequenceDigitsBox = new QSpinBox(this);
  SequenceDigitsBox->setObjectName(QStringLiteral("SequenceDigitsBox"));
  // The same limits ParseToken sets for {seq:N}, so a token built from this box parses.
  SequenceDigitsBox->setRange(1, 9);
  SequenceDigitsBox->setValue(kDefaultSequenceDigits);
  SequenceDigitsBox->setAccessibleName(T("RenameSequenceDigitsLabel"));
  // The spin box contains a line edit of its own that receives the focus, so it needs the name
  // too.
  if (auto* field = SequenceDigitsBox->findChild<QLineEdit*>()) {
    field->setAccessibleName(SequenceDigitsBox->accessibleName());
  }
  ExtensionCaseCombo = new QComboBox(this);
  ExtensionCaseCombo->setObjectName(QStringLiteral("ExtensionCaseCombo"));
  // In ExtensionCase order (the index is the stored value).
  ExtensionCaseCombo->addItems({T("RenameExtensionAsIs"), T("RenameExtensionLower"),
                                T("RenameExtensionUpper")});
  // One table serves both the visible labels and, for the combo boxes, the names read aloud below.
  const std::pair<QWidget*, const char*> rows[] = {
      {RenameDateFormatCombo, "RenameDateFormatLabel"},
      {SequenceKindCombo, "RenameSequenceKindLabel"},
      {SequenceDigitsBox, "RenameSequenceDigitsLabel"},
      {ExtensionCaseCombo, "RenameExtensionCaseLabel"},
  };
  int row = 0;
  for (const auto& [control, key] : rows) {
    auto* label = new QLabel(T(key), this);
    label->setBuddy(control);
    grid->addWidget(label, row / 2, (row % 2) * 2, Qt::AlignRight);
    grid->addWidget(control, row / 2, (row % 2) * 2 + 1);
    ++row;
  }
  for (QComboBox* box : {RenameDateFormatCombo, SequenceKindCombo, ExtensionCaseCombo}) {
    // The three boxes are all in rows, so the search finds its entry and the result is used
    // without a check. A box added to this loop needs a row as well.
    const auto it = std::find_if(std::begin(rows), std::end(rows),
                                 [box](const auto& r) { return r.first == box; });
    NameComboBoxByRole(box, T(it->second));
  }
  grid->setColumnStretch(4, 1);
  root->addLayout(grid);

  RenameProblemText = new QLabel(this);
  RenameProblemText->setObjectName(QStringLiteral("RenameProblemText"));
  RenameProblemText->setStyleSheet(QStringLiteral("color: #E81123;"));
  RenameProblemText->setWordWrap(true);
  RenameProblemText->hide();
  root->addWidget(RenameProblemText);
  RenameExampleText = new QLabel(this);
  RenameExampleText->setObjectName(QStringLiteral("RenameExampleText"));
  RenameExampleText->setTextFormat(Qt::PlainText);  // file names are never markup
  RenameExampleText->setWordWrap(true);
  RenameExampleText->setTextInteractionFlags(Qt::TextSelectableByMouse);
  root->addWidget(RenameExampleText);

  // Functions rather than fixed strings, so the date and sequence tokens are built at the click,
  // from what the controls show then.
  const std::pair<QPushButton*, std::function<QString()>> inserts[] = {
      {TokenNameButton, [] { return QStringLiteral("{name}"); }},
      {TokenNumberButton, [] { return QStringLiteral("{number}"); }},
      {TokenDateButton,
       [this] { return QStringLiteral("{date:%1}").arg(RenameDateFormatCombo->currentText()); }},
      {TokenTimeButton, [] { return QStringLiteral("{time}"); }},
      {TokenSequenceButton, [this] { return SequenceToken(); }},
      {TokenModelButton, [] { return QStringLiteral("{model}"); }},
      {TokenJobButton, [] { return QStringLiteral("{job}"); }},
  };
  for (const auto& [button, token] : inserts) {
    // The function is copied into the connection, because the table ends with the constructor.
    connect(button, &QPushButton::clicked, this, [this, token = token] { Insert(token()); });
  }
  connect(RenameFilesCheckBox, &QCheckBox::toggled, this, [this] {
    UpdateStates();
    UpdateExample();
  });
  // The date box has no handler: a new date form counts for the next inserted token and leaves the
  // dates already in the text alone. The sequence controls do change existing tokens.
  connect(RenameTemplateTextBox, &QLineEdit::textChanged, this, [this] { UpdateExample(); });
  connect(SequenceKindCombo, &QComboBox::currentIndexChanged, this, [this] { RewriteSequenceTokens(); });
  connect(SequenceDigitsBox, &QSpinBox::valueChanged, this, [this] { RewriteSequenceTokens(); });
  connect(ExtensionCaseCombo, &QComboBox::currentIndexChanged, this, [this] { UpdateExample(); });

  // Stands in until SetExample supplies a photo.
  exampleFile_.FileName = "DSC_0042.NEF";
  exampleFile_.Capture = CurrentLocalTime();
  Fill(FileNamingSettings{});
}

void FileNamingPanel::Fill(const FileNamingSettings& settings) {
  // Without this, setting the controls one by one would rewrite the text just loaded. With
  // "{seq:6:day}" and the digits box still at 4, choosing the day scope would turn the token into
  // {seq:4:day}.
  filling_ = true;
  nextStored_ = settings.NextSequence;
  job_ = settings.JobCode;
  // A stored template that does not parse still appears in the text box with renaming on, so it
  // can be corrected. The other controls then show their defaults.
  const std::optional<RenameTemplate> parsed =
      settings.Template.empty() ? std::nullopt : ParseRenameTemplate(settings.Template);
  RenameFilesCheckBox->setChecked(!settings.Template.empty());
  // With renaming off the box offers the starter text, but TemplateText still returns an empty
  // string until the check box is ticked.
  RenameTemplateTextBox->setText(QString::fromStdString(settings.Template.empty() ? kStarterTemplate
                                                                                  : settings.Template));
  int dateFormat = kDefaultDateFormat;
  int digits = kDefaultSequenceDigits;
  SequenceScope scope = SequenceScope::PerImport;
  bool dateSeen = false, seqSeen = false;
  // The first date and the first sequence token decide what the controls show. Later dates may
  // have another form and keep it in the text.
  for (const RenameToken& t : parsed ? parsed->Tokens : std::vector<RenameToken>{}) {
    if (t.What == RenameToken::Kind::Date && !dateSeen) {
      dateFormat = t.DateFormat;
      dateSeen = true;
    }
    if (t.What == RenameToken::Kind::Sequence && !seqSeen) {
      digits = t.Digits;
      scope = t.Scope;
      seqSeen = true;
    }
  }
  RenameDateFormatCombo->setCurrentIndex(dateFormat);
  SequenceKindCombo->setCurrentIndex(static_cast<int>(scope));
  SequenceDigitsBox->setValue(digits);
  ExtensionCaseCombo->setCurrentIndex(static_cast<int>(settings.Extension));
  // Cleared before the last two calls, since UpdateExample returns at once while it is set.
  filling_ = false;
  UpdateStates();
  UpdateExample();
}

// An empty string is how renaming switched off is stored, and Fill reads it back the same way.
std::string FileNamingPanel::TemplateText() const {
  return RenameFilesCheckBox->isChecked() ? RenameTemplateTextBox->text().toStdString() : std::string();
}

FileNamingSettings FileNamingPanel::SettingsFromControls(const FileNamingSettings& base) const {
  // Starts from base so that values this panel has no control for, such as the next sequence
  // number and the job code, pass through unchanged.
  FileNamingSettings s = base;
  s.Template = TemplateText();
  const int letterCase = ExtensionCaseCombo->currentIndex();
  s.Extension = letterCase == 1 ? ExtensionCase::Lower : letterCase == 2 ? ExtensionCase::Upper : ExtensionCase::AsIs;
  return s;
}

// With renaming on, an empty text box is invalid too, because the parser refuses an empty
// template.
bool FileNamingPanel::Valid() const {
  return !RenameFilesCheckBox->isChecked() || ParseRenameTemplate(TemplateText()).has_value();
}

void FileNamingPanel::SetExample(const PlanFile& file, const std::string& folder) {
  exampleFile_ = file;
  exampleFolder_ = folder;
  UpdateExample();
}

std::vector<QWidget*> FileNamingPanel::TabOrder() const {
  return {RenameFilesCheckBox,  RenameTemplateTextBox, TokenNameButton,       TokenNumberButton,
          TokenDateButton,      TokenTimeButton,       TokenSequenceButton,   TokenModelButton,
          TokenJobButton,       RenameDateFormatCombo, SequenceKindCombo,     SequenceDigitsBox,
          ExtensionCaseCombo};
}

void FileNamingPanel::Insert(const QString& token) {
  // Goes in at the cursor and replaces a selection. The text change then updates the example.
  RenameTemplateTextBox->insert(token);
  // Returns the cursor to the text for further typing. This focus reason does not select the whole
  // text as Tab does, so a second insert follows the first instead of replacing it.
  RenameTemplateTextBox->setFocus(Qt::OtherFocusReason);
}

QString FileNamingPanel::SequenceToken() const {
  // In SequenceScope order, matching the box. Kind 1 with 4 digits gives {seq:4:day}; no selection
  // counts as per import.
  static const char* const kScopes[] = {"", ":day", ":stored"};
  const int kind = SequenceKindCombo->currentIndex();
  return QStringLiteral("{seq:%1%2}")
      .arg(SequenceDigitsBox->value())
      .arg(QString::fromLatin1(kScopes[kind >= 0 && kind < 3 ? kind : 0]));
}

void FileNamingPanel::RewriteSequenceTokens() {
  if (filling_) return;
  // Every sequence token counts the one way chosen here (a template counts in one way only).
  static const QRegularExpression kSequence(QStringLiteral("\\{seq(:[^{}]*)?\\}"));
  // The pattern also takes forms the parser refuses, such as {seq} or {seq:12}, so a turn of the
  // digits box replaces them with a valid token.
  QString text = RenameTemplateTextBox->text();
  text.replace(kSequence, SequenceToken());
  // Setting a different text raises textChanged, which updates the example. An unchanged text
  // raises nothing, hence the direct call in the other branch.
  if (text != RenameTemplateTextBox->text()) RenameTemplateTextBox->setText(text);  // updates the example
  else UpdateExample();
}

// ExtensionCaseCombo is left out on purpose: the case is applied and stored whether or not files
// are renamed.
void FileNamingPanel::UpdateStates() {
  const bool on = RenameFilesCheckBox->isChecked();
  for (QWidget* w : std::initializer_list<QWidget*>{
           RenameTemplateTextBox, TokenNameButton, TokenNumberButton, TokenDateButton,
           TokenTimeButton, TokenSequenceButton, TokenModelButton, TokenJobButton,
           RenameDateFormatCombo, SequenceKindCombo, SequenceDigitsBox}) {
    w->setEnabled(on);
  }
}

// Rebuilds the example from the controls and the last file and folder given. With renaming off or
// a template that does not parse, the original stem stays and just the extension's case is
// applied.
void FileNamingPanel::UpdateExample() {
  if (filling_) return;
  const bool on = RenameFilesCheckBox->isChecked();
  const std::optional<RenameTemplate> tmpl = on ? ParseRenameTemplate(TemplateText()) : std::nullopt;
  RenameProblemText->setVisible(on && !tmpl);
  RenameProblemText->setText(on && !tmpl ? T("RenameTemplateInvalid") : QString());

  auto [stem, extension] = SplitExtension(exampleFile_.FileName);
  std::string base = stem;
  if (tmpl) {
    RenameFacts facts;
    facts.OriginalBase = stem;
    facts.Capture = exampleFile_.Capture;
    facts.Model = exampleFile_.Model;
    facts.Job = job_.empty() ? T("RenameExampleJob").toStdString() : job_;
    // A stored sequence shows the number it would continue with. The other two scopes begin anew,
    // so the example shows 1.
    facts.Sequence = tmpl->UsesSequence(SequenceScope::Stored) ? nextStored_ : 1;
    const std::string rendered = RenderBaseName(*tmpl, facts);
    if (!rendered.empty()) base = rendered;  // as the import: an unusable name keeps the original
  }
  const int letterCase = ExtensionCaseCombo->currentIndex();
  const ExtensionCase ext = letterCase == 1 ? ExtensionCase::Lower
                            : letterCase == 2 ? ExtensionCase::Upper
                                              : ExtensionCase::AsIs;
  const std::string target = exampleFolder_.empty() ? base + ApplyExtensionCase(extension, ext)
                                                    : exampleFolder_ + "/" + base + ApplyExtensionCase(extension, ext);
  example_ = FormatString3(T("RenameExampleFormat"), PathText(exampleFile_.FileName), PathText(target), QString());
  RenameExampleText->setText(example_);
  RenameExampleText->setAccessibleName(example_);
  // Emitted on each pass, even when the example reads the same, because the validity of the
  // template may have changed.
  emit Changed();
}

}  // namespace OstrelImport
