#pragma once
// The gallery's item views and the delegate that paints their tiles.
//
// GalleryView is a QListView set up for one of the gallery's three places: the wrapping grid
// (148 x 124 tiles), the horizontal filmstrip and the group review strip (108 x 90 tiles). Items
// have uniform sizes, nothing is edited or dragged, and the view's own selection is off: the
// gallery's selection is its own (the tiles' check boxes), and clicks and keys are handled by the
// Gallery controller through an event filter.
//
// In the grid, while the list has shoots, each shoot begins with a full-width header row
// carrying a check box that selects or clears the shoot (ShootHeaderBox, an index widget).
//
// TileDelegate paints a tile from its index's data alone: frame, picture or kind placeholder,
// check box, group badge and the border that shows selection, focus and the already-imported
// mark. CheckBoxRect tells where the check box is, so a click on it is told apart from a click on
// the tile. A tile is painted with a few image copies: the frame, border and check box of each
// state and the kind placeholders are drawn once per tile size, and the picture is scaled straight
// into its area, with no clip path.
//
// UI thread only.
#include <QHash>
#include <QListView>
#include <QPointer>
#include <vector>
#include <QPixmap>
#include <QStyledItemDelegate>
#include <utility>

class QCheckBox;

namespace OstrelImport {

class ShootHeaderBox;

class GalleryView : public QListView {
  Q_OBJECT

 public:
  enum class Kind { Grid, Filmstrip, Review };
  GalleryView(Kind kind, const QString& objectName, QWidget* parent = nullptr);

  Kind ViewKind() const { return kind_; }
  QSize TileSize() const;
  static QSize TileSizeOf(Kind kind);
  // Shown in the middle of the view while it has no tiles.
  void SetEmptyText(const QString& text);

  // The first and last row whose tile lies at least partly inside the viewport, from the view's
  // own layout; {-1, -1} when the view is hidden, has no size or shows no tile.
  std::pair<int, int> VisibleRows() const;
  // The tile under a viewport position (tile rectangle included), -1 for none.
  int RowAt(const QPoint& viewportPos) const;
  QRect TileRect(int row) const;
  // The check boxes on the shoot header rows, in shoot order (empty while the rows have none).
  // Each is a real check box (role, name and checked/partly/unchecked state on the
  // accessibility bus, Tab and Space from the keyboard); asking it to change emits
  // shootHeaderToggled, and its state follows the model's.
  std::vector<QCheckBox*> ShootHeaders() const;
  void setModel(QAbstractItemModel* model) override;

 signals:
  // The header of this shoot was clicked or Space was pressed on it.
  void shootHeaderToggled(int shoot);

 protected:
  void paintEvent(QPaintEvent* event) override;
  // Repaints the changed tiles only. QListView lays every item out again after any change of
  // data, which here repainted the whole view for each picture that arrived; tiles all have one
  // size, so a change of data never moves one.
  void dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                   const QList<int>& roles) override;

 private:
  // After the model's rows were rebuilt: header boxes for its header rows, and item sizes that
  // may differ only while there are headers (uniform sizes keep a plain grid's layout cheap).
  void PlaceShootHeaders();
  void RefreshShootHeaders();

  Kind kind_;
  QString emptyText_;
  std::vector<QPointer<ShootHeaderBox>> headers_;
  QMetaObject::Connection resetConnection_;
};

class TileDelegate : public QStyledItemDelegate {
 public:
  TileDelegate(QSize tileSize, QObject* parent = nullptr);

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  // A shoot header's check box covers its whole row.
  void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                            const QModelIndex& index) const override;

  // The check box inside a tile's rectangle (with a margin that makes it easy to hit).
  static QRect CheckBoxRect(const QRect& tile);
  static QRect CheckBoxHitRect(const QRect& tile);

  // Border colours and widths of the tile states.
  static QColor SelectedBorder() { return QColor(0xFF, 0xD1, 0x00); }
  static QColor FocusedBorder() { return QColor(0xFF, 0xFF, 0xFF); }
  static QColor ImportedBorder() { return QColor(0x78, 0x78, 0x78); }
  static QColor PlainBorder() { return QColor(0x3A, 0x3A, 0x3A); }

 private:
  // Everything of a tile but its picture and group badge: the frame around the picture (its
  // rounded corners included), the border and the check box. Transparent inside.
  QPixmap Overlay(QSize size, const QColor& border, qreal width, bool checked, qreal dpr) const;
  // The kind's placeholder, the size of the picture area.
  QPixmap Placeholder(const QString& text, const QFont& font, QSize size, qreal dpr) const;
  // The part of an image that, scaled to cover an area and centred, the area shows.
  static QRectF CoverSource(QSize image, QSize area);

  QSize tileSize_;
  mutable QHash<QString, QPixmap> chrome_;  // overlays and placeholders: a few per tile size
};

}  // namespace OstrelImport
