#pragma once
// Dialogs of the window, and message dialogs built from one stem of localized keys: stem +
// "Title", "Message" and "Close", or for a question "Title", "Message", "Cancel" and "Accept".
// "{0}", "{1}" and "{2}" in the message take the given values in that order.
//
// Every dialog opens with open(), never exec(): the caller returns at once and continues in its
// `then`, called from the event loop when the dialog is finished. A nested event loop would
// deliver other background results in the middle of the caller's work. A dialog whose owner goes
// away first is destroyed with it and its continuation never runs.
//
// UI thread only.
#include <QStringList>
#include <functional>

class QDialog;
class QMessageBox;
class QWidget;

namespace OstrelImport {

// The one seam through which every dialog reaches the screen. With a responder set (tests), no
// dialog is shown: the responder gets the built dialog (object name, title, text and buttons
// are all set) and returns its answer, true for accept; the continuation still runs later from
// the event loop, as it would after a real click. An empty responder shows dialogs for real.
using DialogResponder = std::function<bool(QDialog* dialog)>;
void SetDialogResponder(DialogResponder responder);

// Opens the dialog (window-modal over its parent) and calls then(accepted) once it is finished;
// the dialog deletes itself afterwards. accepted: a message box's clicked button has the accept
// role; any other dialog finished with QDialog::Accepted.
void OpenDialog(QDialog* dialog, std::function<void(bool accepted)> then = {});

// Shows the message over owner; then() runs once it is dismissed. The box is named
// stem + "Dialog".
void ShowMessageDialog(QWidget* owner, const char* stem, const QStringList& values = {},
                       std::function<void()> then = {});
// Asks the question; then(true) only for the accept button (false for cancel and dismissal).
void ShowConfirmDialog(QWidget* owner, const char* stem, const QStringList& values,
                       std::function<void(bool accepted)> then);

}  // namespace OstrelImport
