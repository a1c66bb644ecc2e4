#pragma once
// The folder naming dialog: every field of the naming template as a control, a live preview of
// the name an import started now would get, and amber connector lines from the preview to the
// three token selectors. Save writes every template key, in a fixed order; Cancel writes nothing.
//
// Beside the folder template: one folder per capture date (named by the template's prefix,
// separators, date form, suffix and number, the date being the middle token), optionally under a
// year folder, and the renaming of files (FileNamingPanel). Save then writes those keys too.
// With an example photo (the window's focused one) the previews name it: its capture date, read
// from the file on a worker the dialog owns, dates the folder; until it is read, its file time.
//
// UI thread only. The preview reads the clock and the stored series (cheap, no file system).
#include <QDialog>
#include <QLineF>
#include <functional>
#include <vector>

#include <QFutureWatcher>
#include <optional>

#include "import/copy_item.h"
#include "naming/file_naming_settings.h"
#include "naming/folder_naming.h"
#include "naming/import_plan.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;

namespace OstrelImport {

class FileNamingPanel;

class FolderNamingDialog : public QDialog {
  Q_OBJECT

 public:
  explicit FolderNamingDialog(QWidget* parent = nullptr,
                              std::optional<OstrelPhotos::CopyItem> example = std::nullopt);
  ~FolderNamingDialog() override;

  // The steps of the dialog, public for tests.
  void FillControls();
  void UpdateEnabledStates();
  void UpdatePreview();
  void UpdateConnectorLines();
  void SaveTemplate();
  NamingTemplate TemplateFromControls() const;
  // The date-folder and renaming choices as the controls have them (the stored job code and
  // sequence kept).
  FileNamingSettings FileNamingFromControls() const;
  // The folder, under the destination, the example photo would go into ("" when unknown).
  std::string ExampleFolder() const;
  // The example photo's facts have been read (at once when there is no example).
  bool ExampleRead() const { return exampleRead_; }

  bool Loading() const { return loading_; }
  const QString& PreviewText() const { return preview_; }
  // The connector lines last drawn, in the canvas's coordinates.
  const std::vector<QLineF>& ConnectorLines() const { return lines_; }

  // Controls, by their names.
  QRadioButton* PrefixNoneRadio = nullptr;
  QRadioButton* PrefixCustomRadio = nullptr;
  QLineEdit* PrefixTextBox = nullptr;
  QRadioButton* SuffixNoneRadio = nullptr;
  QRadioButton* SuffixCustomRadio = nullptr;
  QLineEdit* SuffixTextBox = nullptr;
  QComboBox* LeftSeparatorCombo = nullptr;
  QComboBox* MiddleTokenCombo = nullptr;
  QComboBox* RightSeparatorCombo = nullptr;
  QComboBox* DateFormatCombo = nullptr;
  QComboBox* NumberSeparatorCombo = nullptr;
  QLineEdit* TrailingNumberTextBox = nullptr;
  QSpinBox* NumberLengthBox = nullptr;
  QCheckBox* OmitTrailingNumberCheckBox = nullptr;
  QCheckBox* IncrementTrailingNumberCheckBox = nullptr;
  QLabel* NamingPreviewText = nullptr;
  QCheckBox* DateFoldersCheckBox = nullptr;
  QCheckBox* YearFolderCheckBox = nullptr;
  FileNamingPanel* NamingPanel = nullptr;
  QWidget* ConnectorCanvas = nullptr;
  QWidget* GuidePanelA = nullptr;
  QWidget* GuidePanelB = nullptr;
  QWidget* LayoutRoot = nullptr;
  QPushButton* SaveButton = nullptr;
  QPushButton* CancelButton = nullptr;

 protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void OnTextChanged(QLineEdit* sender);
  void ChoiceChanged();

  void ExampleFactsRead(const PlanFile& file);
  // The folder name composes to a usable name and the renaming template (when on) is one.
  bool SaveAllowed() const;

  bool loading_ = true;
  bool exampleRead_ = true;
  FileNamingSettings stored_;
  PlanFile example_;
  QFutureWatcher<PlanFile> exampleWatcher_;
  bool shown_ = false;
  QString preview_;
  std::vector<QLineF> lines_;
};

// Opens the dialog over owner (open(), not exec()), naming the example photo when there is one;
// saved() runs after Save. A failure while it is built or shown is written to standard error as
// "FolderNamingDialog: " and the message; nothing is shown then.
void OpenFolderNamingDialog(QWidget* owner,
                            std::optional<OstrelPhotos::CopyItem> example = std::nullopt,
                            std::function<void()> saved = {});

}  // namespace OstrelImport
