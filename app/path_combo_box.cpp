/*
 * A combo box of paths whose popup rows each carry a remove button. AddPath keeps the path apart
 * from the display text, and PathAt reads it back for lookups and signals. The button is no
 * widget: the delegate paints it and an event filter on the list's viewport catches its clicks,
 * both taking its place from ButtonRectIn. A click only emits removeClicked; the entry stays until
 * a receiver takes it out.
 */
#include "app/path_combo_box.h"

#include <QAbstractItemView>
#include <QHelpEvent>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QStylePainter>
#include <QStyledItemDelegate>
#include <QToolTip>

namespace OstrelImport {
namespace {

constexpr int kButtonSize = 18;

// For a row at 0,0 that is 200 wide and 24 high, right() is 199, so the button starts at x 177 and
// y 3 and covers x 177 to 194.
QRect ButtonRectIn(const QRect& row) {
  return QRect(row.right() - kButtonSize - 4, row.top() + (row.height() - kButtonSize) / 2,
               kButtonSize, kButtonSize);
}

// Draws the entry as usual and its remove button on top, at the right end.
class RemovableEntryDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    QStyleOptionViewItem narrowed = option;
    // Ends the entry's text short of the button: at x 173 in a 200 wide row, where the button
    // starts at 177.
    narrowed.rect.setRight(option.rect.right() - kButtonSize - 8);
    QStyledItemDelegate::paint(painter, narrowed, index);
    const QRect button = ButtonRectIn(option.rect);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const bool hot = (option.state & QStyle::State_MouseOver) != 0;
    painter->setPen(Qt::NoPen);
    painter->setBrush(hot ? QColor(0x46, 0x46, 0x46) : QColor(0x37, 0x37, 0x37));
    painter->drawRoundedRect(button, 3, 3);
    painter->setPen(QPen(QColor(0xF0, 0xF0, 0xF0), 1.5));
    const QRect glyph = button.adjusted(5, 5, -5, -5);
    painter->drawLine(glyph.topLeft(), glyph.bottomRight());
    painter->drawLine(glyph.topRight(), glyph.bottomLeft());
    painter->restore();
  }
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    size.setWidth(size.width() + kButtonSize + 12);
    size.setHeight(std::max(size.height(), kButtonSize + 6));
    return size;
  }
};

}  // namespace

PathComboBox::PathComboBox(const QString& name, QWidget* parent) : QComboBox(parent) {
  setObjectName(name);
  auto* list = new QListView(this);
  list->setObjectName(name + QStringLiteral("List"));
  list->setMouseTracking(true);
  setView(list);
  // Has to follow setView, since the combo passes the delegate to the view it has at that moment.
  setItemDelegate(new RemovableEntryDelegate(this));
  // Installed after the combo's own filter, so this one sees clicks on a button first.
  view()->viewport()->installEventFilter(this);
  // Keeps a long path from widening the combo; the text is elided instead.
  setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  setMinimumContentsLength(12);
  list->setTextElideMode(Qt::ElideMiddle);
  connect(this, &QComboBox::currentIndexChanged, this, [this] { RefreshToolTip(); });
}

// Shows the entry's text, with its tooltip on a second line only where that adds something.
// AddPath sets both to the display text, which gives one line.
void PathComboBox::RefreshToolTip() {
  const int index = currentIndex();
  if (index < 0) {
    setToolTip(QString());
    return;
  }
  const QString text = itemText(index);
  const QString tip = itemData(index, Qt::ToolTipRole).toString();
  setToolTip(tip.isEmpty() || tip == text ? text : text + QLatin1Char('\n') + tip);
}

void PathComboBox::paintEvent(QPaintEvent*) {
  QStylePainter painter(this);
  QStyleOptionComboBox option;
  initStyleOption(&option);
  painter.drawComplexControl(QStyle::CC_ComboBox, option);
  const QRect field = style()->subControlRect(QStyle::CC_ComboBox, &option,
                                              QStyle::SC_ComboBoxEditField, this);
  // Shortened in the middle, so that both the start of the path and its last folder stay readable.
  option.currentText = fontMetrics().elidedText(option.currentText, Qt::ElideMiddle, field.width());
  painter.drawControl(QStyle::CE_ComboBoxLabel, option);
}

// The path is stored as raw bytes, so it comes back unchanged whatever its encoding.
void PathComboBox::AddPath(const std::string& path, const QString& display,
                           const QString& removeTip) {
  addItem(display);
  const int index = count() - 1;
  setItemData(index, QByteArray::fromStdString(path), kPathRole);
  setItemData(index, removeTip, kRemoveTipRole);
  setItemData(index, display, Qt::ToolTipRole);
}

// Falls back to the visible text for an entry with no stored path. An index out of range gives an
// empty string, which is also what CurrentPath returns when nothing is selected.
std::string PathComboBox::PathAt(int index) const {
  if (index < 0 || index >= count()) return {};
  const QByteArray tag = itemData(index, kPathRole).toByteArray();
  if (!tag.isEmpty()) return tag.toStdString();
  return itemText(index).toStdString();
}

std::string PathComboBox::CurrentPath() const { return PathAt(currentIndex()); }

// Compares exact bytes, so a difference in case or a trailing slash is no match. The first of
// several equal entries wins; -1 means none.
int PathComboBox::IndexOfPath(const std::string& path) const {
  for (int i = 0; i < count(); ++i) {
    if (PathAt(i) == path) return i;
  }
  return -1;
}

// In viewport coordinates, like the event positions eventFilter tests against it.
QRect PathComboBox::RemoveButtonRect(int index) const {
  const QModelIndex modelIndex = model()->index(index, modelColumn(), rootModelIndex());
  return ButtonRectIn(view()->visualRect(modelIndex));
}

void PathComboBox::ClickRemoveButton(int index) {
  if (index < 0 || index >= count()) return;
  emit removeClicked(PathAt(index));
}

// The signal goes out before the list is shown, so a receiver can still update the entries.
void PathComboBox::showPopup() {
  emit listOpening();
  QComboBox::showPopup();
}

// Emitted after the base call, and on every call, even if the list was not open.
void PathComboBox::hidePopup() {
  QComboBox::hidePopup();
  emit listClosed();
}

bool PathComboBox::eventFilter(QObject* watched, QEvent* event) {
  if (watched != view()->viewport()) return QComboBox::eventFilter(watched, event);
  const auto type = event->type();
  // Press and double click are swallowed along with the release, or the view would still act on
  // the row; only a left release counts as a click.
  if (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonRelease ||
      type == QEvent::MouseButtonDblClick) {
    auto* me = static_cast<QMouseEvent*>(event);
    const QPoint pos = me->position().toPoint();
    const QModelIndex index = view()->indexAt(pos);
    if (index.isValid() && RemoveButtonRect(index.row()).contains(pos)) {
      // The click belongs to the button: the entry is neither selected nor the list closed.
      if (type == QEvent::MouseButtonRelease && me->button() == Qt::LeftButton) {
        ClickRemoveButton(index.row());
      }
      return true;
    }
  } else if (type == QEvent::ToolTip) {
    auto* he = static_cast<QHelpEvent*>(event);
    const QModelIndex index = view()->indexAt(he->pos());
    if (index.isValid() && RemoveButtonRect(index.row()).contains(he->pos())) {
      // Shown by hand, as the view would otherwise show the entry's own tooltip here.
      QToolTip::showText(he->globalPos(), itemData(index.row(), kRemoveTipRole).toString(),
                         view()->viewport());
      return true;
    }
  }
  return false;
}

}  // namespace OstrelImport
