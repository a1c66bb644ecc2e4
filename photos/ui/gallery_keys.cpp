// The gallery's clicks and keys: tile and check-box clicks with Shift ranges, the double click
// into the preview, and keyboard navigation (through groups while grouping is active).
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QTextEdit>

#include "photos/ui/gallery.h"

namespace OstrelImport {
namespace {

// Keys go to a text box or another input control first: the gallery leaves them alone there.
bool FocusIsInInputControl() {
  // With no focused widget the casts all get null and give null, so the gallery takes the key.
  QWidget* focus = QApplication::focusWidget();
  return qobject_cast<QLineEdit*>(focus) || qobject_cast<QTextEdit*>(focus) ||
         qobject_cast<QPlainTextEdit*>(focus) || qobject_cast<QAbstractSpinBox*>(focus) ||
         qobject_cast<QComboBox*>(focus) || qobject_cast<QAbstractSlider*>(focus);
}

}  // namespace

// Gives the photo a Shift range reaches from: the anchor while it still lies in the list, else the
// focused photo, else -1. With Anchor at -1 and Focused at 4 the range starts at 4.
int Gallery::RangeStart() const {
  if (list_.Anchor >= 0 && list_.Anchor < list_.Count()) return list_.Anchor;
  return list_.Focused >= 0 && list_.Focused < list_.Count() ? list_.Focused : -1;
}

void Gallery::CheckBoxClicked(int index, bool nowChecked, bool shift) {
  if (context_->IgnoringEvents()) return;
  if (index < 0 || index >= list_.Count()) return;
  // Read before FocusPhoto, because RangeStart may fall back on the very focus that call moves.
  const int from = RangeStart();
  FocusPhoto(index);
  if (shift && from >= 0) {
    // The whole span takes the clicked box's new state, so with the anchor at 3, Shift-clicking an
    // unchecked box at 7 checks 3 to 7, and a checked one clears them.
    SetRange(from, index, nowChecked);
  } else {
    SetSelected(index, nowChecked);
    list_.Anchor = index;
  }
  GiveKeyboardFocus();
}

// Handles a completed click outside the check box. A group tile opens or closes the review strip,
// Shift in the grid selects a range, and anything else just moves the focus without touching the
// selection.
void Gallery::TileClicked(GalleryView* view, int row, bool shift) {
  if (context_->IgnoringEvents()) return;
  auto* model = static_cast<GalleryModel*>(view->model());
  const int item = model->ItemOfRow(row);
  if (item < 0) return;
  if (model->ShowsGroupTiles()) {
    // While group tiles are shown, a row is an index into Groups, not into Items.
    const auto& group = list_.Groups[static_cast<size_t>(row)];
    const int start = static_cast<int>(group.start);
    const int end = start + static_cast<int>(group.count);
    // A focus already inside the group stays put. For start 10 and count 4, end is 14: photo 12
    // keeps the focus, while 14 belongs to the next group and moves it to 10.
    if (list_.Focused < start || list_.Focused >= end) FocusPhoto(start);
    if (group.count < 2) {
      grouping_->SetReviewOpen(false);
      HideGroupReview();
    } else {
      grouping_->SetReviewOpen(true);
      OpenGroupReview(row);
    }
    ScrollToFocused();
  } else if (view == host_.Grid && shift && RangeStart() >= 0) {
    const int from = RangeStart();
    FocusPhoto(item);
    SetRange(from, item, true);
    // Putting the same start back lets repeated Shift+clicks pivot on one photo. From anchor 5,
    // clicks on 9 and then 2 select 5 to 9 and then 2 to 5; the range only turns photos on, so 6
    // to 9 stay selected.
    list_.Anchor = from;
  } else {
    FocusPhoto(item);
    // A plain click is where the next Shift+click reaches from.
    if (view == host_.Grid) list_.Anchor = item;
  }
  GiveKeyboardFocus();
}

void Gallery::TileDoubleClicked(GalleryView* view, int row) {
  if (context_->IgnoringEvents()) return;
  if (view != host_.Grid) return;
  const int item = gridModel_->ItemOfRow(row);
  if (item < 0) return;
  // Focus moves before the signal goes out, so a directly connected listener already finds the
  // clicked photo focused.
  FocusPhoto(item);
  emit viewModeRequested(false);
  ScrollToFocused();
  GiveKeyboardFocus();
}

// Returns true when the key was used up. On false, eventFilter hands the event on to the view and
// WindowKeyPressed leaves it unaccepted, so other handlers still get their turn.
bool Gallery::KeyPressed(QKeyEvent* event) {
  if (context_->IgnoringEvents()) return false;
  if (FocusIsInInputControl()) return false;
  const int key = event->key();
  // Must come ahead of the modifier check further down, which turns away every other Ctrl or Alt
  // combination.
  if (key == Qt::Key_A && (event->modifiers() & Qt::ControlModifier)) {
    if (list_.Count() == 0) return false;
    SelectAll();
    return true;
  }
  if (list_.Count() == 0) return false;
  const bool tileKey = key == Qt::Key_Space || key == Qt::Key_Left || key == Qt::Key_Right ||
                       key == Qt::Key_Up || key == Qt::Key_Down || MarkOfKey(key).has_value();
  if (tileKey && (list_.Focused < 0 || list_.Focused >= list_.Count())) {
    // Focus came by Tab (or nothing was focused yet): the view's current tile, else the first,
    // takes the key, so Space and the marks never fall through to nothing.
    FocusCurrentOrFirst();
    // An arrow is spent on giving the first focus, so it lands on that tile instead of one past
    // it. Space and the marks carry on and act on the photo just focused.
    if (key != Qt::Key_Space && !MarkOfKey(key)) return true;
  }
  if (list_.Focused < 0 || list_.Focused >= list_.Count()) return false;
  if (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) return false;
  if (const auto mark = MarkOfKey(key)) {
    MarkFocused(*mark);
    return true;
  }
  const bool grid = context_->IsGridView;
  const int focused = list_.Focused;
  switch (key) {
    case Qt::Key_Escape:
      // Escape counts as used only when the preview reports that it left its zoom; otherwise it
      // stays free for the window.
      return !grid && preview_ && preview_->LeaveZoom();
    case Qt::Key_Space:
      SetSelected(focused, !list_.IsSelected(focused));
      list_.Anchor = focused;
      return true;
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
      break;
    default:
      return false;
  }
  // In the grouped filmstrip Up and Down step from group to group, landing on the first photo,
  // while Left and Right stay inside the group. At either end the key is swallowed without a move.
  if (list_.GroupingActive && !grid) {
    const int g = list_.GroupOf[static_cast<size_t>(focused)];
    if (g < 0) return true;
    if (key == Qt::Key_Up || key == Qt::Key_Down) {
      const int target = g + (key == Qt::Key_Down ? 1 : -1);
      if (target < 0 || target >= static_cast<int>(list_.Groups.size())) return true;
      MoveFocus(static_cast<int>(list_.Groups[static_cast<size_t>(target)].start));
      if (grouping_->ReviewOpen()) OpenGroupReview(target);  // hides itself for a single photo
      return true;
    }
    const auto& group = list_.Groups[static_cast<size_t>(g)];
    const int start = static_cast<int>(group.start);
    // Inclusive here, unlike the end in TileClicked. For start 10 and count 4 it is 13, so Right
    // on 13 aims at 14 and stops.
    const int end = start + static_cast<int>(group.count) - 1;
    const int target = focused + (key == Qt::Key_Right ? 1 : -1);
    if (target < start || target > end) return true;
    MoveFocus(target);
    if (group.count > 1) {
      grouping_->SetReviewOpen(true);
      OpenGroupReview(g);
    }
    return true;
  }
  // Without group navigation the list is one line, also in the grid: Down goes to the next photo,
  // not to the row below.
  const int target = focused + ((key == Qt::Key_Right || key == Qt::Key_Down) ? 1 : -1);
  if (target >= 0 && target < list_.Count()) MoveFocus(target);
  return true;
}

// No value means the key is not a mark key, whereas U yields a real mark, None, and so still
// counts as a tile key that clears the mark.
std::optional<OstrelPhotos::PhotoMark> Gallery::MarkOfKey(int key) {
  switch (key) {
    case Qt::Key_P:
      return OstrelPhotos::PhotoMark::Pick;
    case Qt::Key_X:
      return OstrelPhotos::PhotoMark::Reject;
    case Qt::Key_U:
      return OstrelPhotos::PhotoMark::None;
    default:
      return std::nullopt;
  }
}

// Tries the view's current tile, then its first row, then the first photo of the list. An empty
// list leaves the focus as it was.
void Gallery::FocusCurrentOrFirst() {
  GalleryView* view = CurrentView();
  auto* model = view ? static_cast<GalleryModel*>(view->model()) : nullptr;
  int item = -1;
  if (model && view->currentIndex().isValid()) item = model->ItemOfRow(view->currentIndex().row());
  if (item < 0 && model) item = model->ItemOfRow(0);
  if (item < 0 && list_.Count() > 0) item = 0;
  if (item >= 0) MoveFocus(item);
}

void Gallery::WindowKeyPressed(QKeyEvent* event) {
  if (KeyPressed(event)) event->accept();
}

// Returning true keeps an event from the watched widget. Mouse button events on a gallery viewport
// are all consumed here, so clicks work solely through the code below.
bool Gallery::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::KeyPress: {
      auto* view = qobject_cast<GalleryView*>(watched);
      if (view && KeyPressed(static_cast<QKeyEvent*>(event))) return true;
      break;
    }
    case QEvent::FocusIn:
      // Tabbing into a view shows which tile the keys act on.
      if (qobject_cast<GalleryView*>(watched) == CurrentView() && list_.Count() > 0 &&
          (list_.Focused < 0 || list_.Focused >= list_.Count()) && !context_->IgnoringEvents()) {
        FocusCurrentOrFirst();
      }
      break;
    case QEvent::Show:
    case QEvent::Resize:
      // Showing or resizing changes which tiles are in sight. The event itself still goes on to
      // the view.
      if (qobject_cast<GalleryView*>(watched)) ScheduleVisibleLoads();
      break;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick: {
      GalleryView* view = ViewOfViewport(watched);
      if (!view) break;
      auto* mouse = static_cast<QMouseEvent*>(event);
      // Other buttons are swallowed without any effect.
      if (mouse->button() != Qt::LeftButton) return true;
      const QPoint pos = mouse->position().toPoint();
      const int row = view->RowAt(pos);
      const bool onCheckBox =
          row >= 0 && TileDelegate::CheckBoxHitRect(view->TileRect(row)).contains(pos);
      const bool shift = mouse->modifiers() & Qt::ShiftModifier;
      auto* model = static_cast<GalleryModel*>(view->model());
      if (event->type() == QEvent::MouseButtonPress) {
        // A press is only remembered; the click acts on release, and only if view and row are
        // still the same.
        pressedView_ = view;
        pressedRow_ = row;
        pressedOnCheckBox_ = onCheckBox;
        if (row < 0) GiveKeyboardFocus();
      } else if (event->type() == QEvent::MouseButtonRelease) {
        const bool same = pressedView_ == view && pressedRow_ == row && row >= 0;
        // Both ends must hit the check box. Pressing on it and releasing elsewhere on the same
        // tile counts as a tile click.
        const bool checkBox = pressedOnCheckBox_ && onCheckBox;
        pressedRow_ = -1;
        pressedView_ = nullptr;
        if (!same) return true;
        const int item = model->ItemOfRow(row);
        if (checkBox) {
          CheckBoxClicked(item, !list_.IsSelected(item), shift);
        } else {
          TileClicked(view, row, shift);
        }
      } else {
        // The second press of a double click: on the check box it toggles again.
        pressedRow_ = -1;
        // Qt sends one more release after a double click. With the pressed row and view cleared,
        // that release matches nothing and does not act as a third click.
        pressedView_ = nullptr;
        if (row < 0) return true;
        const int item = model->ItemOfRow(row);
        if (onCheckBox) {
          CheckBoxClicked(item, !list_.IsSelected(item), shift);
        } else {
          TileDoubleClicked(view, row);
        }
      }
      return true;
    }
    default:
      break;
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace OstrelImport
