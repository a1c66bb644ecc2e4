#include "photos/ui/gallery_view.h"

#include <algorithm>

#include <QCheckBox>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>

#include "photos/ui/gallery_model.h"
#include "sources/local_scan.h"
#include "sources/photo_marks.h"

namespace OstrelImport {
namespace {

constexpr int kSpacing = 4;
constexpr int kHeaderHeight = 30;

bool IsHeader(const QModelIndex& index) {
  const QVariant shoot = index.data(ShootHeaderRole);
  return shoot.isValid() && shoot.toInt() >= 0;
}

}  // namespace

// A shoot header's check box: its state is the shoot's, set by the view from the model; a click
// or Space asks the gallery instead of cycling the state itself.
class ShootHeaderBox : public QCheckBox {
 public:
  ShootHeaderBox(int shoot, GalleryView* view) : QCheckBox(view->viewport()), shoot_(shoot), view_(view) {
    setTristate(true);
    setObjectName(QStringLiteral("ShootHeader%1").arg(shoot));
    setFocusPolicy(Qt::StrongFocus);
    setAutoFillBackground(true);
    setStyleSheet(QStringLiteral("QCheckBox { background: #262626; color: #E6E6E6; padding-left: 6px;"
                                 " font-weight: 600; } QCheckBox:focus { color: #FFFFFF;"
                                 " background: #333333; }"));
  }
  int Shoot() const { return shoot_; }

 protected:
  void nextCheckState() override { emit view_->shootHeaderToggled(shoot_); }
  // The whole header row answers a click, not only the box and its text.
  bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }

 private:
  int shoot_;
  GalleryView* view_;
};

// ---- GalleryView ---------------------------------------------------------------------------

QSize GalleryView::TileSizeOf(Kind kind) {
  return kind == Kind::Grid ? QSize(148, 124) : QSize(108, 90);
}

GalleryView::GalleryView(Kind kind, const QString& objectName, QWidget* parent)
    : QListView(parent), kind_(kind) {
  setObjectName(objectName);
  setViewMode(QListView::ListMode);
  setMovement(QListView::Static);
  // Lets the view take one size hint as valid for all items, which holds because the delegate
  // returns the same size for every index.
  setUniformItemSizes(true);
  setLayoutMode(QListView::SinglePass);
  setResizeMode(QListView::Adjust);
  setSpacing(kSpacing);
  // Selection is kept in the gallery list and painted from the model's roles, so the view's own
  // selection stays off and cannot disagree with it.
  setSelectionMode(QAbstractItemView::NoSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setDragEnabled(false);
  setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
  setFocusPolicy(Qt::StrongFocus);
  setMouseTracking(false);
  setFrameShape(QFrame::NoFrame);
  setStyleSheet(QStringLiteral("QListView { background: #1E1E1E; }"));
  setItemDelegate(new TileDelegate(TileSizeOf(kind), this));
  const QSize tile = TileSizeOf(kind);
  if (kind == Kind::Grid) {
    setFlow(QListView::LeftToRight);
    setWrapping(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  } else {
    setFlow(QListView::LeftToRight);
    setWrapping(false);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    const int bar = horizontalScrollBar()->sizeHint().height();
    // Room for the scroll bar is reserved even while it is hidden, so the strip keeps its height
    // when the bar appears. With a 90 pixel tile and no frame width this gives 90 + 8 + 2 = 100
    // pixels plus the bar.
    setFixedHeight(tile.height() + 2 * kSpacing + bar + 2 * frameWidth() + 2);
  }
}

QSize GalleryView::TileSize() const { return TileSizeOf(kind_); }

void GalleryView::setModel(QAbstractItemModel* model) {
  disconnect(resetConnection_);
  QListView::setModel(model);
  if (model) resetConnection_ = connect(model, &QAbstractItemModel::modelReset, this, &GalleryView::PlaceShootHeaders);
  PlaceShootHeaders();
}

std::vector<QCheckBox*> GalleryView::ShootHeaders() const {
  std::vector<QCheckBox*> boxes;
  for (const QPointer<ShootHeaderBox>& box : headers_) {
    if (box) boxes.push_back(box);
  }
  return boxes;
}

void GalleryView::PlaceShootHeaders() {
  // The reset took the old index widgets with it.
  headers_.clear();
  auto* rows = dynamic_cast<GalleryModel*>(model());
  const bool headers = rows != nullptr && rows->HasHeaderRows();
  if (uniformItemSizes() == headers) setUniformItemSizes(!headers);
  if (!headers) return;
  QWidget* before = this;
  for (int shoot = 0;; ++shoot) {
    const int row = rows->HeaderRowOfShoot(shoot);
    if (row < 0) break;
    auto* box = new ShootHeaderBox(shoot, this);
    headers_.emplace_back(box);
    setIndexWidget(rows->index(row), box);
    // Tab goes from the grid through its headers in order, then on as before.
    setTabOrder(before, box);
    before = box;
  }
  RefreshShootHeaders();
}

void GalleryView::RefreshShootHeaders() {
  auto* rows = dynamic_cast<GalleryModel*>(model());
  if (!rows) return;
  for (const QPointer<ShootHeaderBox>& box : headers_) {
    if (!box) continue;
    const QModelIndex at = rows->index(rows->HeaderRowOfShoot(box->Shoot()));
    const QString text = at.data(Qt::DisplayRole).toString();
    if (box->text() != text) {
      box->setText(text);
      box->setAccessibleName(text);
    }
    const auto state = static_cast<Qt::CheckState>(at.data(Qt::CheckStateRole).toInt());
    if (box->checkState() != state) box->setCheckState(state);
  }
}

void GalleryView::SetEmptyText(const QString& text) {
  emptyText_ = text;
  viewport()->update();
}

QRect GalleryView::TileRect(int row) const {
  // An empty rectangle answers a missing model or a row out of range. Otherwise the result is in
  // viewport coordinates and changes with scrolling.
  if (!model() || row < 0 || row >= model()->rowCount()) return {};
  return visualRect(model()->index(row, 0));
}

int GalleryView::RowAt(const QPoint& viewportPos) const {
  const QModelIndex at = indexAt(viewportPos);
  return at.isValid() ? at.row() : -1;
}

// Both ends are inclusive, and {-1, -1} means that nothing is visible, which includes a hidden
// view.
std::pair<int, int> GalleryView::VisibleRows() const {
  if (!model() || !isVisible()) return {-1, -1};
  const int count = model()->rowCount();
  const QRect area = viewport()->rect();
  if (count == 0 || area.isEmpty()) return {-1, -1};
  // Rows are laid out in reading order, so "entirely before the viewport" and "entirely after
  // it" each hold for a prefix and a suffix of the rows: two binary searches find the range.
  auto before = [&](int row) {
    const QRect r = TileRect(row);
    // The first test catches grid lines scrolled off the top, the second strip tiles scrolled off
    // the left. A tile partly in view passes neither, so it counts as visible.
    return r.bottom() < area.top() || (r.right() < area.left() && r.bottom() <= area.bottom());
  };
  auto after = [&](int row) {
    const QRect r = TileRect(row);
    return r.top() > area.bottom() || (r.left() > area.right() && r.top() >= area.top());
  };
  int lo = 0, hi = count;  // first row not before
  while (lo < hi) {
    const int mid = lo + (hi - lo) / 2;
    if (before(mid)) lo = mid + 1; else hi = mid;
  }
  const int first = lo;
  // No row ahead of the first visible one can lie after the viewport, so the second search starts
  // there. With 10 rows and 3 to 6 in view, the first search stops at 3 and the second at 7, which
  // makes the last row 6.
  lo = first;
  hi = count;  // first row after
  while (lo < hi) {
    const int mid = lo + (hi - lo) / 2;
    if (after(mid)) hi = mid; else lo = mid + 1;
  }
  const int last = lo - 1;
  // The first search reaches count when every row lies before the viewport.
  if (first >= count || last < first) return {-1, -1};
  return {first, last};
}

void GalleryView::paintEvent(QPaintEvent* event) {
  QListView::paintEvent(event);
  // A view without a model counts as empty too and shows the text.
  if (emptyText_.isEmpty() || (model() && model()->rowCount() > 0)) return;
  QPainter painter(viewport());
  painter.setPen(QColor(0x8A, 0x8A, 0x8A));
  painter.drawText(viewport()->rect(), Qt::AlignCenter | Qt::TextWordWrap, emptyText_);
}

void GalleryView::dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                              const QList<int>& roles) {
  QAbstractItemView::dataChanged(topLeft, bottomRight, roles);
  if (!headers_.empty() && (roles.isEmpty() || roles.contains(Qt::CheckStateRole))) RefreshShootHeaders();
}

// ---- TileDelegate --------------------------------------------------------------------------

TileDelegate::TileDelegate(QSize tileSize, QObject* parent)
    : QStyledItemDelegate(parent), tileSize_(tileSize) {}

QSize TileDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
  if (IsHeader(index)) {
    // A whole row to itself: wider than what a tile beside it would leave.
    const auto* view = qobject_cast<const QAbstractItemView*>(option.widget);
    const int width = view ? view->viewport()->width() - 3 * kSpacing : tileSize_.width();
    return QSize(std::max(width, tileSize_.width()), kHeaderHeight);
  }
  return tileSize_;
}

void TileDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                        const QModelIndex&) const {
  editor->setGeometry(option.rect);
}

QRect TileDelegate::CheckBoxRect(const QRect& tile) {
  return QRect(tile.left() + 6, tile.top() + 6, 18, 18);
}

QRect TileDelegate::CheckBoxHitRect(const QRect& tile) {
  // Clicks get 5 more pixels on each side than the drawn box: for a tile at the origin the box
  // starts at 6 and is 18 wide, the hit area starts at 1 and is 28 wide.
  return CheckBoxRect(tile).adjusted(-5, -5, 5, 5);
}

namespace {

constexpr qreal kRadius = 4;

// The tile's rectangle for antialiased drawing (pixel centres), and its picture area.
QRectF FrameRect(const QRect& rect) { return QRectF(rect).adjusted(0.5, 0.5, -0.5, -0.5); }
// Across a 148 pixel tile the frame runs from 0.5 to 147.5 and this area from 2.5 to 145.5, while
// the picture fills pixels 2 to 145. The picture therefore reaches half a pixel under the frame
// and leaves no gap.
QRectF ContentRect(const QRect& rect) { return FrameRect(rect).adjusted(2, 2, -2, -2); }
// The whole pixels the picture is copied to; the overlay's rounded inner edge covers its rim.
QRect PictureRect(const QRect& rect) { return rect.adjusted(2, 2, -2, -2); }

QPixmap BlankPixmap(QSize size, qreal dpr) {
  // Allocated in device pixels but painted in tile coordinates: 148 by 124 at a ratio of 1.5
  // becomes 222 by 186.
  QPixmap pixmap(size * dpr);
  pixmap.setDevicePixelRatio(dpr);
  pixmap.fill(Qt::transparent);
  return pixmap;
}

}  // namespace

QPixmap TileDelegate::Overlay(QSize size, const QColor& border, qreal width, bool checked, qreal dpr) const {
  // The key has to name every input that changes the drawing; one left out would bring back a
  // pixmap made for another look.
  const QString key = QStringLiteral("o%1x%2@%3/%4/%5/%6")
                          .arg(size.width()).arg(size.height()).arg(dpr).arg(border.rgba()).arg(width)
                          .arg(checked ? 1 : 0);
  const auto found = chrome_.constFind(key);
  if (found != chrome_.constEnd()) return *found;

  QPixmap pixmap = BlankPixmap(size, dpr);
  const QRect rect(QPoint(0, 0), size);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing, true);
  QPainterPath frame;
  frame.addRoundedRect(FrameRect(rect), kRadius, kRadius);
  QPainterPath inner;
  inner.addRoundedRect(ContentRect(rect), kRadius - 1, kRadius - 1);
  // Only the ring between the two rounded shapes is filled. It hides the picture's square corners,
  // and the middle stays transparent so the picture shows through.
  painter.fillPath(frame.subtracted(inner), QColor(0x2A, 0x2A, 0x2A));

  const qreal inset = width / 2;
  painter.setPen(QPen(border, width));
  painter.setBrush(Qt::NoBrush);
  // Keeps the outer edge of the stroke on the tile's edge at either width: a width of 1 is centred
  // on 0.5 and covers 0 to 1, a width of 2 is centred on 1 and covers 0 to 2.
  painter.drawRoundedRect(FrameRect(rect).adjusted(inset - 0.5, inset - 0.5, 0.5 - inset, 0.5 - inset),
                          kRadius, kRadius);

  const QRectF box = CheckBoxRect(rect);
  painter.setPen(QPen(checked ? SelectedBorder() : QColor(0xC8, 0xC8, 0xC8), 1.2));
  painter.setBrush(checked ? SelectedBorder() : QColor(0, 0, 0, 0x90));
  painter.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
  if (checked) {
    QPen mark(QColor(0x11, 0x11, 0x11), 2.2);
    mark.setCapStyle(Qt::RoundCap);
    mark.setJoinStyle(Qt::RoundJoin);
    painter.setPen(mark);
    const QPointF a(box.left() + 4.5, box.top() + 9.5);
    const QPointF b(box.left() + 7.8, box.top() + 13);
    const QPointF c(box.left() + 13.5, box.top() + 5.5);
    painter.drawPolyline(QPolygonF({a, b, c}));
  }
  painter.end();
  chrome_.insert(key, pixmap);
  return pixmap;
}

QPixmap TileDelegate::Placeholder(const QString& text, const QFont& font, QSize size, qreal dpr) const {
  // The text is appended after the arg calls, so a percent sign in it cannot be taken for a place
  // marker.
  const QString key =
      QStringLiteral("p%1x%2@%3/%4/").arg(size.width()).arg(size.height()).arg(dpr).arg(font.key()) + text;
  const auto found = chrome_.constFind(key);
  if (found != chrome_.constEnd()) return *found;
  QPixmap pixmap = BlankPixmap(size, dpr);
  pixmap.fill(QColor(0x1C, 0x1C, 0x1C));
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing, true);
  QFont badge = font;
  badge.setPointSizeF(14);
  badge.setWeight(QFont::DemiBold);
  painter.setFont(badge);
  painter.setPen(QColor(0xC8, 0xC8, 0xC8));
  painter.drawText(QRect(QPoint(0, 0), size), Qt::AlignCenter, text);
  painter.end();
  chrome_.insert(key, pixmap);
  return pixmap;
}

// The part of an image that, scaled to cover an area and centred, the area shows.
QRectF TileDelegate::CoverSource(QSize image, QSize area) {
  // An empty size would lead to a division by zero below.
  if (image.isEmpty() || area.isEmpty()) return {};
  // The larger ratio wins, so the area is filled and the excess is cropped evenly. A 6000 by 4000
  // image in 144 by 120 gives max(0.024, 0.03) = 0.03, hence a source of 4800 by 4000 starting at
  // x = 600.
  const qreal scale = std::max(qreal(area.width()) / image.width(), qreal(area.height()) / image.height());
  const qreal width = area.width() / scale;
  const qreal height = area.height() / scale;
  return QRectF((image.width() - width) / 2, (image.height() - height) / 2, width, height);
}

void TileDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                         const QModelIndex& index) const {
  if (IsHeader(index)) {
    // The header's check box draws it; this is what shows until the box is placed.
    painter->fillRect(option.rect, QColor(0x26, 0x26, 0x26));
    return;
  }
  painter->save();
  const QRect rect = option.rect;
  const qreal dpr = painter->device() != nullptr ? painter->device()->devicePixelRatioF() : 1.0;

  const QImage image = index.data(TileImageRole).value<QImage>();
  const QRect picture = PictureRect(rect);
  if (image.isNull()) {
    // The kind placeholder until a picture arrives.
    const QString text = index.data(KindBadgeRole).toString();
    painter->drawPixmap(picture.topLeft(), Placeholder(text, option.font, picture.size(), dpr));
  } else {
    // Uniform to fill: the picture's middle scaled to cover the area, straight into it (the
    // overlay rounds its corners).
    painter->setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter->drawImage(QRectF(picture), image, CoverSource(image.size(), picture.size()));
  }

  // Border: selected, else focused, else already imported (while duplicates are excluded).
  QColor border = PlainBorder();
  qreal width = 1;
  if (index.data(SelectedRole).toBool()) {
    border = SelectedBorder();
    width = 2;
  } else if (index.data(FocusedRole).toBool()) {
    border = FocusedBorder();
    width = 2;
  } else if (index.data(ImportedMarkRole).toBool()) {
    border = ImportedBorder();
    width = 2;
  }
  // Imported before: the picture is dimmed, so what is new stands out.
  const QString imported = index.data(ImportedBadgeRole).toString();
  if (!imported.isEmpty()) painter->fillRect(picture, QColor(0, 0, 0, 0x80));

  const bool checked = index.data(Qt::CheckStateRole).toInt() == Qt::Checked;
  painter->drawPixmap(rect.topLeft(), Overlay(rect.size(), border, width, checked, dpr));

  painter->setRenderHint(QPainter::Antialiasing, true);
  QFont small = option.font;
  small.setPointSizeF(8);
  small.setWeight(QFont::DemiBold);
  const QFontMetrics metrics(small);
  auto pill = [&](const QRectF& box, const QColor& fill, const QColor& ink, const QString& text) {
    painter->setPen(Qt::NoPen);
    painter->setBrush(fill);
    painter->drawRoundedRect(box, 4, 4);
    painter->setPen(ink);
    painter->setFont(small);
    painter->drawText(box, Qt::AlignCenter, text);
  };
  const int pillHeight = metrics.height() + 2;

  // The file name under the picture (the grid, while the setting is on).
  int bottom = picture.bottom() + 1;
  if (index.data(ShowNameRole).toBool()) {
    const QRect strip(picture.left(), picture.bottom() + 1 - pillHeight - 2, picture.width(), pillHeight + 2);
    painter->fillRect(strip, QColor(0, 0, 0, 0xB0));
    painter->setPen(QColor(0xE6, 0xE6, 0xE6));
    painter->setFont(small);
    painter->drawText(strip.adjusted(4, 0, -4, 0), Qt::AlignVCenter | Qt::AlignLeft,
                      metrics.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideMiddle,
                                         strip.width() - 8));
    bottom = strip.top();
  }
  // The kind badge (the members of a pair, a raw's extension, JPEG, VIDEO) once the picture is
  // there; the placeholder names the kind before.
  if (!image.isNull()) {
    const QString kindText = index.data(KindBadgeRole).toString();
    const qreal w = metrics.horizontalAdvance(kindText) + 8;
    pill(QRectF(picture.left() + 4, bottom - 3 - pillHeight, w, pillHeight), QColor(0x11, 0x11, 0x11, 0xD0),
         QColor(0xF0, 0xF0, 0xF0), kindText);
  }
  if (!imported.isEmpty()) {
    const qreal w = metrics.horizontalAdvance(imported) + 8;
    pill(QRectF(picture.right() + 1 - 4 - w, bottom - 3 - pillHeight, w, pillHeight),
         QColor(0x3C, 0x78, 0xC8), QColor(0xFF, 0xFF, 0xFF), imported);
  }
  // Pick or reject, beside the check box.
  const auto mark = static_cast<OstrelPhotos::PhotoMark>(index.data(PhotoMarkRole).toInt());
  if (mark != OstrelPhotos::PhotoMark::None) {
    const bool pick = mark == OstrelPhotos::PhotoMark::Pick;
    const QRectF box(CheckBoxRect(rect).right() + 5, rect.top() + 6, pillHeight + 4, 18);
    pill(box, pick ? QColor(0x2E, 0xA0, 0x4A) : QColor(0xD0, 0x33, 0x33), QColor(0xFF, 0xFF, 0xFF),
         pick ? QStringLiteral("P") : QStringLiteral("X"));
  }
  // The focused tile keeps a mark of its own when it is selected too (the border shows the
  // selection then).
  if (index.data(FocusedRole).toBool() && index.data(SelectedRole).toBool()) {
    painter->setPen(QPen(FocusedBorder(), 1.5, Qt::DashLine));
    painter->setBrush(Qt::NoBrush);
    painter->drawRoundedRect(QRectF(rect).adjusted(4, 4, -4, -4), kRadius, kRadius);
  }
  // A new shoot starts here: a bar on the tile's leading edge.
  if (index.data(ShootStartRole).toBool()) {
    painter->fillRect(QRect(rect.left(), rect.top() + 4, 3, rect.height() - 8), QColor(0xFF, 0x8C, 0x00));
  }

  // Group badge: only on groups of two or more.
  const int groupCount = index.data(GroupCountRole).toInt();
  if (groupCount > 1) {
    QFont font = painter->font();
    font.setPointSizeF(11);
    font.setWeight(QFont::DemiBold);
    painter->setFont(font);
    const QString text = QString::number(groupCount);
    const int textWidth = QFontMetrics(font).horizontalAdvance(text);
    const QRectF badge(option.rect.right() - 8 - (textWidth + 12), option.rect.top() + 6,
                       textWidth + 12, 18);
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->setPen(Qt::NoPen);
    painter->setBrush(QColor(0xFF, 0xD1, 0x00));
    painter->drawRoundedRect(badge, 9, 9);
    painter->setPen(QColor(0x11, 0x11, 0x11));
    painter->drawText(badge, Qt::AlignCenter, text);
  }
  painter->restore();
}

}  // namespace OstrelImport
