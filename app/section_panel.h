#pragma once
// The side panel: named, foldable sections stacked vertically, each with a grip in its header
// that drags the section to another place in the stack.
//
// From the keyboard: a section's header opens and folds it (Space, Enter), and Alt+Up / Alt+Down
// on the header move the section one place; a move by keys is stored like a drag. To assistive
// technology a header is a button that is expandable and says whether it is expanded.
#include <QFrame>
#include <QWidget>
#include <functional>
#include <string>
#include <vector>

class QLabel;
class QToolButton;
class QVBoxLayout;

namespace OstrelImport {

class SectionWidget : public QFrame {
 public:
  // name is the section's identity (object name and settings key); content is owned.
  SectionWidget(const QString& name, const QString& title, QWidget* content, QWidget* parent = nullptr);

  QString Name() const { return objectName(); }
  bool IsExpanded() const { return expanded_; }
  // Opens or folds the content; reports the change through onExpandedChanged.
  void SetExpanded(bool expanded);
  QLabel* Grip() const { return grip_; }
  QToolButton* Header() const { return header_; }

  std::function<void(SectionWidget*, bool expanded)> onExpandedChanged;

  // As wide as the content needs even while folded, so opening a section never makes the panel
  // wider than the space it was given.
  QSize minimumSizeHint() const override;

 private:
  QLabel* grip_;
  QToolButton* header_;
  QWidget* content_;
  bool expanded_ = false;
};

class SectionPanel : public QWidget {
 public:
  explicit SectionPanel(QWidget* parent = nullptr);

  void AddSection(SectionWidget* section);
  // Sections in their current top-to-bottom order.
  std::vector<SectionWidget*> Sections() const;
  std::vector<std::string> SectionNames() const;
  // Puts the named sections first (unknown and repeated names skipped), the rest after them.
  void ApplyOrder(const std::vector<std::string>& names);

  // Drag by a grip; y is relative to this panel. Public so the pointer handling can be driven
  // directly.
  void GripPressed(SectionWidget* section, int y);
  void GripMoved(int y);
  void GripReleased();
  void EndDrag();

  bool Dragging() const { return dragging_; }
  bool DragMoved() const { return dragMoved_; }
  int OriginIndex() const { return origin_; }
  int TargetIndex() const { return target_; }

  // Moves the section by delta places (clamped to the stack); true when it moved. Reports the
  // change through onOrderChanged.
  bool MoveSection(SectionWidget* section, int delta);

  // Called after a drag or a key move changed the order (the window stores it).
  std::function<void()> onOrderChanged;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void ClearVisuals();
  // Tab goes through the sections in the order they are shown, not the order they were made.
  void ChainTabOrder();
  int IndexOf(const SectionWidget* section) const;

  QVBoxLayout* layout_;
  bool dragging_ = false;
  bool dragMoved_ = false;
  SectionWidget* dragged_ = nullptr;
  int startY_ = 0;
  int origin_ = -1;
  int target_ = -1;
  std::vector<int> baseTops_;
};

// A drag shorter than this many units is a click.
inline constexpr int kDragThreshold = 6;

}  // namespace OstrelImport
