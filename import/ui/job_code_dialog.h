#pragma once
// The question an import asks before it starts when its file names use the job code: the code
// for this import, filled in with the one remembered from the last import. OK stays disabled
// while the field is empty or blank.
//
// UI thread only.
#include <QDialog>
#include <functional>
#include <optional>
#include <string>

class QLineEdit;
class QPushButton;

namespace OstrelImport {

class JobCodeDialog : public QDialog {
  Q_OBJECT

 public:
  JobCodeDialog(const std::string& remembered, QWidget* parent);

  // The code as typed, without spaces at either end.
  std::string Code() const;

  QLineEdit* CodeTextBox = nullptr;
  QPushButton* OkButton = nullptr;
  QPushButton* CancelButton = nullptr;
};

// Opens the dialog over owner (through OpenDialog, so the dialog responder answers in tests);
// then(code) once it is finished, nothing when it was cancelled.
void AskJobCode(QWidget* owner, const std::string& remembered,
                std::function<void(std::optional<std::string>)> then);

}  // namespace OstrelImport
