/*
 * Makes a two-pane splitter adjustable by keyboard and through Qt's accessibility layer.
 * MakeSplitterKeyboardUsable marks and names the handle and gives it a key filter; the mark tells
 * the accessibility factory which handles get the value interface. Key presses and values set by
 * assistive technology both end in MoveSplitterHandle, which keeps the sizes in range and
 * announces the change.
 */
#include "app/panel_splitter.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QEvent>
#include <QKeyEvent>
#include <QSplitter>
#include <QSplitterHandle>
#include <climits>

namespace OstrelImport {
namespace {

QSplitter* SplitterOf(QObject* handle) {
  auto* h = qobject_cast<QSplitterHandle*>(handle);
  return h ? h->splitter() : nullptr;
}

class HandleAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
 public:
  explicit HandleAccessible(QWidget* handle) : QAccessibleWidget(handle, QAccessible::Separator) {}
  // The cast matters under multiple inheritance: the value interface is a separate base subobject,
  // so a plain this would hand the caller the wrong address.
  void* interface_cast(QAccessible::InterfaceType type) override {
    if (type == QAccessible::ValueInterface) return static_cast<QAccessibleValueInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
  }
  QVariant currentValue() const override {
    QSplitter* s = SplitterOf(widget());
    return s && !s->sizes().isEmpty() ? s->sizes().first() : 0;
  }
  // The value is an absolute width, turned into a delta: 340 asked for at a width of 300 moves by
  // 40.
  void setCurrentValue(const QVariant& value) override {
    if (QSplitter* s = SplitterOf(widget())) {
      MoveSplitterHandle(s, value.toInt() - currentValue().toInt());
    }
  }
  QVariant minimumValue() const override {
    QSplitter* s = SplitterOf(widget());
    return s && s->widget(0) ? s->widget(0)->minimumWidth() : 0;
  }
  // Has to match the upper limit in MoveSplitterHandle, or the reported range would differ from
  // the reachable one.
  QVariant maximumValue() const override {
    QSplitter* s = SplitterOf(widget());
    if (!s || s->count() < 2) return 0;
    const QList<int> sizes = s->sizes();
    return sizes[0] + sizes[1] - s->widget(1)->minimumSizeHint().width();
  }
  QVariant minimumStepSize() const override { return kSplitterKeyStep; }
};

// Returns null for objects without the mark, which leaves them to Qt's other factories.
QAccessibleInterface* HandleFactory(const QString&, QObject* object) {
  auto* handle = qobject_cast<QSplitterHandle*>(object);
  if (handle && handle->property("keyboardHandle").toBool()) return new HandleAccessible(handle);
  return nullptr;
}

class HandleKeys : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::KeyPress) return false;
    QSplitter* splitter = SplitterOf(watched);
    if (!splitter) return false;
    int delta = 0;
    switch (static_cast<QKeyEvent*>(event)->key()) {
      case Qt::Key_Left: delta = -kSplitterKeyStep; break;
      case Qt::Key_Right: delta = kSplitterKeyStep; break;
      // Far larger than a real width, so the clamp in MoveSplitterHandle stops at the limit.
      case Qt::Key_Home: delta = INT_MIN / 2; break;
      case Qt::Key_End: delta = INT_MAX / 2; break;
      default: return false;
    }
    MoveSplitterHandle(splitter, delta);
    return true;
  }
};

}  // namespace

void MoveSplitterHandle(QSplitter* splitter, int delta) {
  if (!splitter || splitter->count() < 2 || delta == 0) return;
  QList<int> sizes = splitter->sizes();
  const int whole = sizes[0] + sizes[1];
  const int low = splitter->widget(0)->minimumWidth();
  const int high = whole - splitter->widget(1)->minimumSizeHint().width();
  // Widened because delta can be any int. With sizes 300 and 900, a left minimum of 200 and a
  // right hint of 400, the range is 200 to 800: delta 16 gives 316 and 884, Home gives 200 and
  // 1000. If low exceeds high, low wins.
  const long long wanted = static_cast<long long>(sizes[0]) + delta;
  const int first = static_cast<int>(std::max<long long>(low, std::min<long long>(high, wanted)));
  if (first == sizes[0]) return;
  sizes[0] = first;
  sizes[1] = whole - first;
  splitter->setSizes(sizes);
  if (QSplitterHandle* handle = splitter->handle(1)) {
    QAccessibleValueChangeEvent changed(handle, first);
    QAccessible::updateAccessibility(&changed);
  }
}

void MakeSplitterKeyboardUsable(QSplitter* splitter, const QString& splitterName,
                                const QString& handleName) {
  static const bool factoryInstalled = [] {
    QAccessible::installFactory(&HandleFactory);
    return true;
  }();
  (void)factoryInstalled;
  splitter->setAccessibleName(splitterName);
  QSplitterHandle* handle = splitter->handle(1);
  if (!handle) return;
  // Set before the handle is named or focusable, because HandleFactory tests this mark when Qt
  // asks for the interface.
  handle->setProperty("keyboardHandle", true);
  handle->setAccessibleName(handleName);
  handle->setFocusPolicy(Qt::StrongFocus);
  handle->installEventFilter(new HandleKeys(handle));
}

}  // namespace OstrelImport
