#pragma once
// The folder naming dialog: every field of the naming template as a control, a live preview of
// the name an import started now would get, and amber connector lines from the preview to the
// three token selectors. Save writes every template key, in a fixed order; Cancel writes nothing.
//
// UI thread only. The preview reads the clock and the stored series (cheap, no file system).
#include <QDialog>
#include <QLineF>
#include <vector>

#include "naming/folder_naming.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;

namespace OstrelImport {

class FolderNamingDialog : public QDialog {
  Q_OBJECT

 public:
  explicit FolderNamingDialog(QWidget* parent = nullptr);
  ~FolderNamingDialog() override;

  // The steps of the dialog, public for tests.
  void FillControls();
  void UpdateEnabledStates();
  void UpdatePreview();
  void UpdateConnectorLines();
  void SaveTemplate();
  NamingTemplate TemplateFromControls() const;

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

  bool loading_ = true;
  bool shown_ = false;
  QString preview_;
  std::vector<QLineF> lines_;
};

// Opens the dialog over owner (open(), not exec()). A failure while it is built or shown is
// written to standard error as "FolderNamingDialog: " and the message; nothing is shown then.
void OpenFolderNamingDialog(QWidget* owner);

}  // namespace OstrelImport
