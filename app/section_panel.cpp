/*
 * Stacks foldable sections in a vertical layout and lets the user reorder them by dragging a grip
 * or pressing Alt with an arrow key on a header. The layout is the only record of the order;
 * Sections() reads it back each time. The panel filters the events of grips and headers: a press
 * starts a drag, moves only shift the widgets on screen, and EndDrag changes the layout once.
 * Reordering also relinks the Tab chain; drags and key moves then call onOrderChanged, while
 * ApplyOrder does not.
 */
#include "app/section_panel.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QEvent>
#include <QKeyEvent>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QMouseEvent>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdlib>

#include "app/window_rules.h"

namespace OstrelImport {
namespace {
// The lifted look of a section while it is dragged (a style sheet rule keyed on the property).
void SetDraggingLook(QWidget* section, bool dragging) {
  // GripMoved calls this on each move past the threshold, so an unchanged value returns early.
  // Setting the property alone does not apply its style sheet rule; unpolishing and polishing
  // again does.
  if (section->property("dragging").toBool() == dragging) return;
  section->setProperty("dragging", dragging);
  section->style()->unpolish(section);
  section->style()->polish(section);
}

// A section's header is drawn as a checkable tool button, but what it does is open and fold:
// assistive technology gets a button that is expandable and expanded or collapsed, not a check
// box.
class SectionHeaderAccessible : public QAccessibleWidget {
 public:
  explicit SectionHeaderAccessible(QToolButton* header)
      : QAccessibleWidget(header, QAccessible::Button) {}
  QToolButton* Header() const { return static_cast<QToolButton*>(widget()); }
  QString text(QAccessible::Text t) const override {
    if (t == QAccessible::Name) {
      const QString name = widget()->accessibleName();
      return name.isEmpty() ? Header()->text() : name;
    }
    return QAccessibleWidget::text(t);
  }
  // Starts from the base state, then replaces the check state. Exactly one of expanded and
  // collapsed is set, from the button's checked state, which SetExpanded keeps equal to the fold.
  QAccessible::State state() const override {
    QAccessible::State s = QAccessibleWidget::state();
    s.checkable = false;
    s.checked = false;
    s.expandable = true;
    s.expanded = Header()->isChecked();
    s.collapsed = !Header()->isChecked();
    return s;
  }
  QStringList actionNames() const override {
    return QStringList{QAccessibleActionInterface::pressAction()} + QAccessibleWidget::actionNames();
  }
  // Press goes through click(), which toggles the header and so reaches SetExpanded just as a
  // mouse click does.
  void doAction(const QString& action) override {
    if (action == QAccessibleActionInterface::pressAction()) {
      Header()->click();
      return;
    }
    QAccessibleWidget::doAction(action);
  }
};

// Answers only for tool buttons marked sectionHeader; nullptr leaves other objects to the
// remaining factories.
QAccessibleInterface* SectionHeaderFactory(const QString&, QObject* object) {
  auto* header = qobject_cast<QToolButton*>(object);
  if (header && header->property("sectionHeader").toBool()) {
    return new SectionHeaderAccessible(header);
  }
  return nullptr;
}

}  // namespace

SectionWidget::SectionWidget(const QString& name, const QString& title, QWidget* content,
                             QWidget* parent)
    : QFrame(parent), content_(content) {
  static const bool factoryInstalled = [] {
    QAccessible::installFactory(&SectionHeaderFactory);
    return true;
  }();
  (void)factoryInstalled;
  setObjectName(name);
  setProperty("section", true);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 4);
  column->setSpacing(0);

  auto* headerRow = new QWidget(this);
  headerRow->setObjectName(name + QStringLiteral("Header"));
  auto* row = new QHBoxLayout(headerRow);
  row->setContentsMargins(2, 0, 0, 0);
  row->setSpacing(2);
  grip_ = new QLabel(QStringLiteral("⠿"), headerRow);
  grip_->setObjectName(name + QStringLiteral("Grip"));
  grip_->setProperty("grip", true);
  grip_->setCursor(Qt::OpenHandCursor);
  grip_->setFixedWidth(20);
  grip_->setAlignment(Qt::AlignCenter);
  header_ = new QToolButton(headerRow);
  // First, before anything asks for the header's accessible face (and caches it).
  header_->setProperty("sectionHeader", true);
  header_->setObjectName(name + QStringLiteral("Toggle"));
  header_->setText(title);
  header_->setCheckable(true);
  header_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  header_->setArrowType(Qt::RightArrow);
  header_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  header_->setAccessibleName(title);
  header_->setFocusPolicy(Qt::StrongFocus);
  row->addWidget(grip_);
  row->addWidget(header_);
  column->addWidget(headerRow);

  content_->setParent(this);
  content_->setVisible(false);
  column->addWidget(content_);
  QObject::connect(header_, &QToolButton::toggled, this, [this](bool on) { SetExpanded(on); });
}

// The layout leaves out hidden content, so the content is asked directly and the margins are
// added: content needing 240 with 1 unit of margin on each side gives at least 242. The height is
// left as the layout gives it, so a folded section stays low.
QSize SectionWidget::minimumSizeHint() const {
  QSize size = QFrame::minimumSizeHint();
  const QMargins margins = contentsMargins() + (layout() ? layout()->contentsMargins() : QMargins());
  size.setWidth(std::max(size.width(),
                         content_->minimumSizeHint().width() + margins.left() + margins.right()));
  return size;
}

// Clicks and calls from code share one path. When the header disagrees, setChecked emits toggled,
// which calls this again with the header already right; that inner call does the work, and the
// outer one returns so the change is reported once.
void SectionWidget::SetExpanded(bool expanded) {
  if (header_->isChecked() != expanded) {
    header_->setChecked(expanded);  // re-enters through toggled
    return;
  }
  if (expanded_ == expanded) return;
  expanded_ = expanded;
  header_->setArrowType(expanded ? Qt::DownArrow : Qt::RightArrow);
  content_->setVisible(expanded);
  // These flags name which states changed, not their new values; the new ones come from the
  // header's accessible state.
  QAccessible::State changed;
  changed.expanded = true;
  changed.collapsed = true;
  QAccessibleStateChangeEvent event(header_, changed);
  QAccessible::updateAccessibility(&event);
  if (onExpandedChanged) onExpandedChanged(this, expanded);
}

SectionPanel::SectionPanel(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("SectionPanel"));
  layout_ = new QVBoxLayout(this);
  layout_->setContentsMargins(0, 0, 0, 0);
  layout_->setSpacing(2);
  layout_->addStretch(1);
}

void SectionPanel::AddSection(SectionWidget* section) {
  layout_->insertWidget(layout_->count() - 1, section);  // before the stretch
  section->Grip()->installEventFilter(this);
  section->Header()->installEventFilter(this);
}

// Refused during a drag, whose stored tops and indexes rely on a fixed order. A move past either
// end returns false: with three sections, index 2 and delta 1 give 3, clamped back to 2.
bool SectionPanel::MoveSection(SectionWidget* section, int delta) {
  const int from = IndexOf(section);
  if (from < 0 || dragging_) return false;
  const int count = static_cast<int>(Sections().size());
  const int to = std::clamp(from + delta, 0, count - 1);
  if (to == from) return false;
  // The section is taken out first, so the insertion index counts the others only: moving A down
  // in A, B, C leaves B, C and inserts at 1, giving B, A, C.
  layout_->removeWidget(section);
  layout_->insertWidget(to, section);
  ChainTabOrder();
  if (onOrderChanged) onOrderChanged();
  return true;
}

void SectionPanel::ChainTabOrder() {
  std::vector<QWidget*> order;
  for (SectionWidget* section : Sections()) {
    // The section's own widgets in their present chain order (the layout inside it is fixed).
    QWidget* w = section;
    // The focus chain is a ring through the whole window, so the walk ends when it is back at the
    // section and keeps only the section's own Tab stops. Widgets of folded content are included,
    // so they are in order once it opens. The guard bounds the walk.
    for (int guard = 0; guard < 10000; ++guard) {
      w = w->nextInFocusChain();
      if (w == section) break;
      if (section->isAncestorOf(w) && (w->focusPolicy() & Qt::TabFocus)) order.push_back(w);
    }
  }
  for (size_t i = 1; i < order.size(); ++i) QWidget::setTabOrder(order[i - 1], order[i]);
}

std::vector<SectionWidget*> SectionPanel::Sections() const {
  std::vector<SectionWidget*> out;
  for (int i = 0; i < layout_->count(); ++i) {
    // The stretch has no widget and drops out as null. SectionWidget has no Q_OBJECT, which
    // qobject_cast would need.
    if (auto* s = dynamic_cast<SectionWidget*>(layout_->itemAt(i)->widget())) out.push_back(s);
  }
  return out;
}

std::vector<std::string> SectionPanel::SectionNames() const {
  std::vector<std::string> names;
  for (auto* s : Sections()) names.push_back(s->Name().toStdString());
  return names;
}

int SectionPanel::IndexOf(const SectionWidget* section) const {
  auto sections = Sections();
  for (size_t i = 0; i < sections.size(); ++i) {
    if (sections[i] == section) return static_cast<int>(i);
  }
  return -1;
}

void SectionPanel::ApplyOrder(const std::vector<std::string>& names) {
  if (names.empty()) return;
  auto sections = Sections();
  // Names are read while the sections are still in the layout; after the removal only the stretch
  // remains, and the insertions go before it.
  const auto order = ReorderSections(SectionNames(), names);
  for (auto* s : sections) layout_->removeWidget(s);
  for (size_t i = 0; i < order.size(); ++i) {
    for (auto* s : sections) {
      // A section already put back is passed over, so a repeated name takes the next section
      // bearing it.
      if (s->Name().toStdString() == order[i] && layout_->indexOf(s) < 0) {
        layout_->insertWidget(static_cast<int>(i), s);
        break;
      }
    }
  }
  ChainTabOrder();
}

void SectionPanel::GripPressed(SectionWidget* section, int y) {
  if (!section) return;
  dragging_ = true;
  dragMoved_ = false;
  dragged_ = section;
  startY_ = y;
  origin_ = target_ = IndexOf(section);
  // The tops as they are at the press. Later positions are computed from these, not from where a
  // section was last moved to, so shifts do not add up.
  baseTops_.clear();
  for (auto* s : Sections()) baseTops_.push_back(s->y());
}

void SectionPanel::GripMoved(int y) {
  if (!dragging_ || !dragged_) return;
  // With a threshold of 6 and a press at 100, 105 is still a click and 106 starts the drag. Once
  // started, coming back near 100 does not turn it into a click again.
  if (!dragMoved_ && std::abs(y - startY_) < kDragThreshold) return;
  dragMoved_ = true;
  // The layout keeps its order until EndDrag, so these indexes still match baseTops_.
  const auto sections = Sections();
  std::vector<int> heights;
  for (auto* s : sections) heights.push_back(s->height());
  target_ = DropTargetIndex(baseTops_, heights, y);

  const int draggedHeight = dragged_->height();
  for (size_t i = 0; i < sections.size(); ++i) {
    auto* s = sections[i];
    const int index = static_cast<int>(i);
    if (s == dragged_) {
      auto* effect = qobject_cast<QGraphicsOpacityEffect*>(s->graphicsEffect());
      if (!effect) {
        effect = new QGraphicsOpacityEffect(s);
        s->setGraphicsEffect(effect);
      }
      effect->setOpacity(0.88);
      SetDraggingLook(s, true);
      s->move(s->x(), baseTops_[i] + (y - startY_));
      s->raise();  // drawn above the others while it travels
    } else {
      s->setGraphicsEffect(nullptr);
      s->move(s->x(), baseTops_[i] + DragShift(index, origin_, target_, draggedHeight));
    }
  }
}

void SectionPanel::GripReleased() { EndDrag(); }

void SectionPanel::ClearVisuals() {
  for (auto* s : Sections()) {
    s->setGraphicsEffect(nullptr);
    SetDraggingLook(s, false);
  }
}

// A release, a lost pointer capture and a hidden grip all end here, and a moved section drops at
// the last target. The fields are copied and cleared first, so a second call finds no drag and
// returns.
void SectionPanel::EndDrag() {
  if (!dragging_) return;
  SectionWidget* section = dragged_;
  const bool moved = dragMoved_;
  const int target = target_;
  dragging_ = false;
  dragMoved_ = false;
  dragged_ = nullptr;
  origin_ = target_ = -1;
  ClearVisuals();
  bool changed = false;
  if (moved && section && target >= 0) {
    const int from = IndexOf(section);
    layout_->removeWidget(section);
    // The target is an index in the full stack. With three sections two remain after the removal,
    // so a target of 2 puts the section after both, still before the stretch.
    const int remaining = static_cast<int>(Sections().size());
    const int to = std::min(target, remaining);
    layout_->insertWidget(to, section);
    changed = from != to;
    if (changed) ChainTabOrder();
  }
  // Put every section back where the layout wants it, shifted or not.
  layout_->invalidate();
  layout_->activate();
  if (changed && onOrderChanged) onOrderChanged();
}

bool SectionPanel::eventFilter(QObject* watched, QEvent* event) {
  auto* grip = qobject_cast<QWidget*>(watched);
  if (!grip) return false;
  SectionWidget* section = nullptr;
  for (QWidget* w = grip->parentWidget(); w && !section; w = w->parentWidget()) {
    section = dynamic_cast<SectionWidget*>(w);
  }
  if (section && watched == section->Header()) {
    if (event->type() != QEvent::KeyPress) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    // Alt alone: with another modifier held, the key goes on to the header. At the ends of the
    // stack MoveSection changes nothing, yet the key is still consumed.
    if (key->modifiers() != Qt::AltModifier) return false;
    if (key->key() != Qt::Key_Up && key->key() != Qt::Key_Down) return false;
    MoveSection(section, key->key() == Qt::Key_Up ? -1 : 1);
    section->Header()->setFocus(Qt::OtherFocusReason);  // moving keeps the keyboard on it
    return true;
  }
  switch (event->type()) {
    case QEvent::MouseButtonPress: {
      auto* me = static_cast<QMouseEvent*>(event);
      if (me->button() != Qt::LeftButton) return false;
      // The grip travels with its section during a drag, so positions are mapped to the panel,
      // which gives them a fixed origin; the grip's own coordinates would shift under the pointer.
      GripPressed(section, grip->mapTo(this, me->position().toPoint()).y());
      return true;
    }
    case QEvent::MouseMove: {
      if (!dragging_) return false;
      auto* me = static_cast<QMouseEvent*>(event);
      GripMoved(grip->mapTo(this, me->position().toPoint()).y());
      return true;
    }
    case QEvent::MouseButtonRelease:
      if (!dragging_) return false;
      GripReleased();
      return true;
    case QEvent::UngrabMouse:
    case QEvent::Hide:
      EndDrag();  // the pointer capture is gone
      return false;
    default:
      return false;
  }
}

}  // namespace OstrelImport
