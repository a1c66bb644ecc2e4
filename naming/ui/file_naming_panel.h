#pragma once
// The file renaming part of the naming dialog: whether files are renamed, the template (typed,
// or built from token buttons that insert the same "{...}" tokens ostrel-cli's --rename takes),
// the date form the date token uses, the sequence's kind and digits (which rewrite every
// sequence token of the template), the case of the extension, and a live example: what the
// example photo (the focused one, when there is one) would be called.
//
// The panel only edits; the dialog saves what SettingsFromControls gives. UI thread only.
#include <QString>
#include <QWidget>
#include <string>
#include <vector>

#include "naming/file_naming_settings.h"
#include "naming/import_plan.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace OstrelImport {

class FileNamingPanel : public QWidget {
  Q_OBJECT

 public:
  explicit FileNamingPanel(QWidget* parent);

  void Fill(const FileNamingSettings& settings);
  // base with the panel's choices: the template ("" while renaming is off) and extension case.
  FileNamingSettings SettingsFromControls(const FileNamingSettings& base) const;
  // Renaming is off, or the template is one.
  bool Valid() const;
  std::string TemplateText() const;

  // The photo the example names and the folder (under the destination) it would go into.
  void SetExample(const PlanFile& file, const std::string& folder);
  QString ExampleText() const { return example_; }

  // The panel's controls in layout order, for the dialog's Tab chain.
  std::vector<QWidget*> TabOrder() const;

  QCheckBox* RenameFilesCheckBox = nullptr;
  QLineEdit* RenameTemplateTextBox = nullptr;
  QPushButton* TokenNameButton = nullptr;
  QPushButton* TokenNumberButton = nullptr;
  QPushButton* TokenDateButton = nullptr;
  QPushButton* TokenTimeButton = nullptr;
  QPushButton* TokenSequenceButton = nullptr;
  QPushButton* TokenModelButton = nullptr;
  QPushButton* TokenJobButton = nullptr;
  QComboBox* RenameDateFormatCombo = nullptr;
  QComboBox* SequenceKindCombo = nullptr;
  QSpinBox* SequenceDigitsBox = nullptr;
  QComboBox* ExtensionCaseCombo = nullptr;
  QLabel* RenameProblemText = nullptr;
  QLabel* RenameExampleText = nullptr;

 signals:
  void Changed();

 private:
  void Insert(const QString& token);
  QString SequenceToken() const;
  void RewriteSequenceTokens();
  void UpdateStates();
  void UpdateExample();

  bool filling_ = false;
  uint64_t nextStored_ = 1;
  std::string job_;
  PlanFile exampleFile_;
  std::string exampleFolder_;
  QString example_;
};

}  // namespace OstrelImport
