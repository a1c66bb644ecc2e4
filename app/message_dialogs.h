#pragma once
// Message dialogs built from one stem of localized keys: stem + "Title", "Message" and "Close",
// or for a question "Title", "Message", "Cancel" and "Accept". "{0}", "{1}" and "{2}" in the
// message take the given values in that order.
#include <QStringList>

class QMessageBox;
class QWidget;

namespace OstrelImport {

// Shows the message over owner and returns when it is dismissed.
void ShowMessageDialog(QWidget* owner, const char* stem, const QStringList& values = {});
// Shows the message over owner without waiting; the dialog deletes itself when dismissed.
QMessageBox* StartMessageDialog(QWidget* owner, const char* stem, const QStringList& values = {});
// Asks the question and returns true only for the accept button (not on dismissal).
bool ShowConfirmDialog(QWidget* owner, const char* stem, const QStringList& values = {});

}  // namespace OstrelImport
