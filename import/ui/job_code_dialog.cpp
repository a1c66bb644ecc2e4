/*
 * Asks for the job code in a dialog and hands the answer to a callback. The dialog keeps OK
 * disabled while the trimmed text is empty, and AskJobCode mirrors the text into a shared string
 * so the answer does not depend on the dialog still being there.
 */
#include "import/ui/job_code_dialog.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <memory>

#include "common/ui/localized_strings.h"
#include "common/ui/message_dialogs.h"

namespace OstrelImport {
namespace {


}  // namespace

JobCodeDialog::JobCodeDialog(const std::string& remembered, QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("JobCodeDialog"));
  setWindowTitle(T("JobCodeTitle"));
  auto* layout = new QVBoxLayout(this);
  auto* message = new QLabel(T("JobCodeMessage"), this);
  message->setWordWrap(true);
  layout->addWidget(message);
  CodeTextBox = new QLineEdit(QString::fromStdString(remembered), this);
  CodeTextBox->setObjectName(QStringLiteral("JobCodeTextBox"));
  CodeTextBox->setAccessibleName(T("JobCodeLabel"));
  // Counts the spaces at the ends too, and cuts a longer remembered code to 64 characters.
  CodeTextBox->setMaxLength(64);
  message->setBuddy(CodeTextBox);
  layout->addWidget(CodeTextBox);
  auto* buttons = new QDialogButtonBox(this);
  OkButton = buttons->addButton(T("JobCodeAccept"), QDialogButtonBox::AcceptRole);
  OkButton->setObjectName(QStringLiteral("JobCodeAcceptButton"));
  OkButton->setDefault(true);
  CancelButton = buttons->addButton(T("JobCodeCancel"), QDialogButtonBox::RejectRole);
  CancelButton->setObjectName(QStringLiteral("JobCodeCancelButton"));
  layout->addWidget(buttons);
  // Checks the code again, so the dialog cannot be accepted through the button box with a blank
  // field.
  connect(buttons, &QDialogButtonBox::accepted, this, [this] {
    if (!Code().empty()) accept();
  });
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  const auto refresh = [this] { OkButton->setEnabled(!Code().empty()); };
  connect(CodeTextBox, &QLineEdit::textChanged, this, refresh);
  // The remembered text was set before the connection, so the button's first state has to be
  // worked out here.
  refresh();
  // With everything selected, typing replaces the remembered code and Enter keeps it.
  CodeTextBox->selectAll();
  CodeTextBox->setFocus(Qt::OtherFocusReason);
}

// "  A 12 " gives "A 12": spaces inside the code stay, and a field of spaces alone gives an empty
// string.
std::string JobCodeDialog::Code() const { return CodeTextBox->text().trimmed().toStdString(); }

void AskJobCode(QWidget* owner, const std::string& remembered,
                std::function<void(std::optional<std::string>)> then) {
  auto* dialog = new JobCodeDialog(remembered, owner);
  // The dialog may be gone by the time the answer is handled: the code follows the field.
  auto typed = std::make_shared<std::string>(dialog->Code());
  QObject::connect(dialog->CodeTextBox, &QLineEdit::textChanged, dialog,
                   [dialog, typed] { *typed = dialog->Code(); });
  OpenDialog(dialog, [typed, then = std::move(then)](bool accepted) {
    std::optional<std::string> code;
    // A cancelled dialog leaves code empty, so then is called in both cases and tells them apart
    // by the optional.
    if (accepted && !typed->empty()) code = *typed;
    if (then) then(code);
  });
}

}  // namespace OstrelImport
