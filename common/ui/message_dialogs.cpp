/*
 * Builds message boxes from localized texts that share a key stem, and reports the user's answer
 * through a callback instead of blocking the caller. Both Show functions build a box, add their
 * buttons and pass it to OpenDialog, which takes over its deletion. When a responder is set, it
 * answers in place of the user, and the callback is queued to the event loop.
 */
#include "common/ui/message_dialogs.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <utility>

#include "common/ui/localized_strings.h"

namespace OstrelImport {
namespace {

DialogResponder& Responder() {
  static DialogResponder responder;
  return responder;
}

// Stem "Foo" with ending "Title" looks up "FooTitle".
QString Key(const char* stem, const char* ending) {
  return GetLocalizedString(QString::fromUtf8(stem) + QString::fromUtf8(ending));
}

QMessageBox* Build(QWidget* owner, const char* stem, const QStringList& values,
                   QMessageBox::Icon icon) {
  // value() gives an empty string past the end of the list, so callers may pass fewer than three
  // values.
  const QString message = FormatString3(Key(stem, "Message"), values.value(0), values.value(1),
                                        values.value(2));
  auto* box = new QMessageBox(icon, Key(stem, "Title"), message, QMessageBox::NoButton, owner);
  box->setObjectName(QString::fromUtf8(stem) + QStringLiteral("Dialog"));
  box->setTextFormat(Qt::PlainText);  // file names in a message are never markup
  return box;
}

// A message box with added buttons is judged by the clicked button's role, since its result code
// doesn't tell accept from reject. No clicked button counts as not accepted.
bool Accepted(QDialog* dialog) {
  if (auto* box = qobject_cast<QMessageBox*>(dialog)) {
    QAbstractButton* clicked = box->clickedButton();
    return clicked != nullptr && box->buttonRole(clicked) == QMessageBox::AcceptRole;
  }
  return dialog->result() == QDialog::Accepted;
}

}  // namespace

void SetDialogResponder(DialogResponder responder) { Responder() = std::move(responder); }

void OpenDialog(QDialog* dialog, std::function<void(bool)> then) {
  if (Responder()) {
    // The responder runs before OpenDialog returns and must not keep the dialog, which is deleted
    // just below.
    const bool accepted = Responder()(dialog);
    // Continue from the event loop, as after a real click; the owner's lifetime bounds it.
    QObject* context = dialog->parent() ? dialog->parent() : QCoreApplication::instance();
    delete dialog;
    if (then) {
      // If context is destroyed before the queued call is delivered, Qt drops the call and then
      // never runs.
      QMetaObject::invokeMethod(
          context, [then = std::move(then), accepted] { then(accepted); }, Qt::QueuedConnection);
    }
    return;
  }
  // Qt will delete the dialog after it closes, so it must be allocated with new.
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  QObject::connect(dialog, &QDialog::finished, dialog,
                   [dialog, then = std::move(then)](int) {
                     if (then) then(Accepted(dialog));
                   });
  dialog->open();
}

void ShowMessageDialog(QWidget* owner, const char* stem, const QStringList& values,
                       std::function<void()> then) {
  QMessageBox* box = Build(owner, stem, values, QMessageBox::Warning);
  box->addButton(Key(stem, "Close"), QMessageBox::AcceptRole);
  // The answer is ignored: then runs however the box was closed.
  OpenDialog(box, [then = std::move(then)](bool) {
    if (then) then();
  });
}

void ShowConfirmDialog(QWidget* owner, const char* stem, const QStringList& values,
                       std::function<void(bool)> then) {
  QMessageBox* box = Build(owner, stem, values, QMessageBox::Question);
  box->addButton(Key(stem, "Accept"), QMessageBox::AcceptRole);
  QPushButton* cancel = box->addButton(Key(stem, "Cancel"), QMessageBox::RejectRole);
  // Cancel is both the default and the escape button, so a stray Enter or Escape declines.
  box->setDefaultButton(cancel);
  box->setEscapeButton(cancel);
  OpenDialog(box, std::move(then));
}

}  // namespace OstrelImport
