#pragma once
// A combo box that assistive technology reads by its role ("Separator before the number") with
// its choice as its value. Qt's own face for a combo box on Linux gives the current choice as
// the name, so two boxes showing the same choice sound alike and neither says what it is for.
//
// UI thread only.
#include <QString>

class QComboBox;

namespace OstrelImport {

void NameComboBoxByRole(QComboBox* box, const QString& name);

}  // namespace OstrelImport
