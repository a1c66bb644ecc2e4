#pragma once
// A combo box of paths in which every entry of the open list carries its own remove button
// (drawn at the entry's right end). An entry shows display text and keeps its exact path bytes
// as its tag, so a path that is not valid UTF-8 survives the round trip.
//
// A long entry is never cut at its end, where a card's "just connected" or a path's last folder
// is: the open list is as wide as its widest entry, the box and the list elide in the middle
// when they must, and the box's tool tip gives the chosen entry in full with its tip (its path).
#include <QComboBox>
#include <string>

namespace OstrelImport {

class PathComboBox : public QComboBox {
  Q_OBJECT

 public:
  explicit PathComboBox(const QString& name, QWidget* parent = nullptr);

  // Adds an entry whose tag is path; removeTip is its remove button's tool tip.
  void AddPath(const std::string& path, const QString& display, const QString& removeTip);
  std::string PathAt(int index) const;
  // The selected entry: its tag, else its text; empty when nothing is selected.
  std::string CurrentPath() const;
  int IndexOfPath(const std::string& path) const;

  // The rectangle of an entry's remove button, in the list's viewport coordinates.
  QRect RemoveButtonRect(int index) const;
  // The remove button of entry index was clicked (path = its tag).
  void ClickRemoveButton(int index);

  void showPopup() override;
  void hidePopup() override;
  // Sets the box's tool tip from the chosen entry (after its text or tip changed).
  void RefreshToolTip();

 signals:
  // An entry's remove button was clicked (path = its tag).
  void removeClicked(const std::string& path);
  // The list is about to open (before it shows), and it closed.
  void listOpening();
  void listClosed();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
};

// Item data roles: the path bytes, the remove button's tool tip.
inline constexpr int kPathRole = Qt::UserRole + 1;
inline constexpr int kRemoveTipRole = Qt::UserRole + 2;

}  // namespace OstrelImport
