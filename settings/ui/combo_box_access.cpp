/*
 * Gives marked combo boxes an accessible interface whose name is the accessibleName set on the
 * widget and whose value is the current choice. NameComboBoxByRole installs a factory, drops the
 * interface the box already has, then sets the namedByRole property. The factory answers only for
 * combo boxes carrying that property, so other widgets fall through to whatever else Qt finds for
 * them.
 */
#include "settings/ui/combo_box_access.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QComboBox>

namespace OstrelImport {
namespace {

class NamedComboAccessible : public QAccessibleWidget {
 public:
  explicit NamedComboAccessible(QComboBox* box) : QAccessibleWidget(box, QAccessible::ComboBox) {}
  QComboBox* Box() const { return static_cast<QComboBox*>(widget()); }
  QString text(QAccessible::Text t) const override {
    if (t == QAccessible::Name) return widget()->accessibleName();
    if (t == QAccessible::Value) return Box()->currentText();
    return QAccessibleWidget::text(t);
  }
  // The drop-down list is its one child, as with Qt's own face.
  int childCount() const override { return Box()->view() ? 1 : 0; }
  QAccessibleInterface* child(int index) const override {
    return index == 0 && Box()->view() ? QAccessible::queryAccessibleInterface(Box()->view())
                                       : nullptr;
  }
  int indexOfChild(const QAccessibleInterface* child) const override {
    // Matched by the underlying object, not by interface pointer; -1 means the interface is not
    // this box's list.
    return child && child->object() == Box()->view() ? 0 : -1;
  }
  QAccessible::State state() const override {
    QAccessible::State s = QAccessibleWidget::state();
    s.hasPopup = true;
    s.expandable = true;
    // Read from the view on each query, so a box without a visible list reports collapsed.
    s.expanded = Box()->view() && Box()->view()->isVisible();
    s.collapsed = !s.expanded;
    return s;
  }
  QStringList actionNames() const override {
    return QStringList{QAccessibleActionInterface::showMenuAction(),
                       QAccessibleActionInterface::pressAction()};
  }
  void doAction(const QString& action) override {
    if (action == QAccessibleActionInterface::showMenuAction() ||
        action == QAccessibleActionInterface::pressAction()) {
      Box()->showPopup();
    }
  }
};

QAccessibleInterface* NamedComboFactory(const QString&, QObject* object) {
  auto* box = qobject_cast<QComboBox*>(object);
  // Returning nullptr lets Qt go on to its other factories.
  if (box && box->property("namedByRole").toBool()) return new NamedComboAccessible(box);
  return nullptr;
}

}  // namespace

void NameComboBoxByRole(QComboBox* box, const QString& name) {
  // The static initialiser runs once, so naming ten boxes still installs one factory.
  static const bool factoryInstalled = [] {
    QAccessible::installFactory(&NamedComboFactory);
    return true;
  }();
  (void)factoryInstalled;
  // Any face made before the mark would be Qt's own; it is dropped so the next query makes ours.
  if (QAccessible::Id id = QAccessible::uniqueId(QAccessible::queryAccessibleInterface(box))) {
    QAccessible::deleteAccessibleInterface(id);
  }
  box->setProperty("namedByRole", true);
  box->setAccessibleName(name);
  // The list is a separate accessible object, so it needs the name too.
  if (box->view()) box->view()->setAccessibleName(name);
}

}  // namespace OstrelImport
