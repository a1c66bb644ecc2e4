/*
 * Builds message boxes whose texts all come from one key stem, so a caller gives only the stem and
 * the values. Build makes the box without buttons; each public function adds its own and decides
 * how the box runs. Two of them block in exec and delete the box themselves, while
 * StartMessageDialog returns at once and leaves deletion to the box.
 */
#include "app/message_dialogs.h"

#include <QMessageBox>
#include <QPushButton>
#include <string>

#include "settings/ui/localized_strings.h"

namespace OstrelImport {
namespace {

QString Key(const char* stem, const char* ending) {
  return GetLocalizedString(QString::fromUtf8(stem) + QString::fromUtf8(ending));
}

QMessageBox* Build(QWidget* owner, const char* stem, const QStringList& values,
                   QMessageBox::Icon icon) {
  // QStringList::value yields an empty string past the end, so callers may pass fewer than three
  // values.
  const QString message = FormatString3(Key(stem, "Message"), values.value(0), values.value(1),
                                        values.value(2));
  auto* box = new QMessageBox(icon, Key(stem, "Title"), message, QMessageBox::NoButton, owner);
  box->setObjectName(QString::fromUtf8(stem) + QStringLiteral("Dialog"));
  box->setTextFormat(Qt::PlainText);  // file names in a message are never markup
  return box;
}

}  // namespace

void ShowMessageDialog(QWidget* owner, const char* stem, const QStringList& values) {
  QMessageBox* box = Build(owner, stem, values, QMessageBox::Warning);
  box->addButton(Key(stem, "Close"), QMessageBox::AcceptRole);
  box->exec();
  delete box;
}

QMessageBox* StartMessageDialog(QWidget* owner, const char* stem, const QStringList& values) {
  QMessageBox* box = Build(owner, stem, values, QMessageBox::Warning);
  box->addButton(Key(stem, "Close"), QMessageBox::AcceptRole);
  // The returned pointer dangles once the box is dismissed.
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->open();
  return box;
}

bool ShowConfirmDialog(QWidget* owner, const char* stem, const QStringList& values) {
  QMessageBox* box = Build(owner, stem, values, QMessageBox::Question);
  QPushButton* accept = box->addButton(Key(stem, "Accept"), QMessageBox::AcceptRole);
  QPushButton* cancel = box->addButton(Key(stem, "Cancel"), QMessageBox::RejectRole);
  box->setDefaultButton(cancel);
  // Escape and the window's close button count as Cancel.
  box->setEscapeButton(cancel);
  box->exec();
  // Must be read before the delete.
  const bool accepted = box->clickedButton() == accept;
  delete box;
  return accepted;
}

}  // namespace OstrelImport
