/*
 * Turns the one gallery list into rows for the grid, the filmstrip and the review strip, and keeps
 * the bounded store of tile pictures those rows are painted from. A rebuild picks one of the row
 * layouts, and the row and item conversions then follow that choice. The data lookup resolves a
 * row to a header or an item first, then reads the list and the picture store live. Since only the
 * row table is kept here, a list whose items, shoots or groups changed needs a rebuild before its
 * rows are read again, while changed selection, focus, marks or pictures need only a refresh
 * signal.
 */
#include "photos/ui/gallery_model.h"

#include <QDateTime>
#include <QFile>

#include "photos/ui/display_image.h"
#include "photos/ui/display_text.h"
#include "common/ui/localized_strings.h"

namespace OstrelImport {

// ---- TileImageStore ------------------------------------------------------------------------

const QImage* TileImageStore::Find(const std::string& path) const {
  // A lookup does not renew the picture's age: only storing does. The pointer stays good until
  // that path is stored again, dropped or cleared.
  const auto it = images_.find(path);
  return it == images_.end() ? nullptr : &it->second.Image;
}

// The old entry for the path goes first, so replacing a picture in a full store pushes out no
// other one. A capacity of 0 keeps nothing.
void TileImageStore::Put(const std::string& path, QImage image) {
  if (capacity_ == 0) return;
  auto it = images_.find(path);
  if (it != images_.end()) {
    ages_.erase(it->second.Age);
    images_.erase(it);
  }
  // With a capacity of 600 and 600 pictures held, a new path drops exactly one, the front of the
  // ages.
  while (images_.size() >= capacity_ && !ages_.empty()) {
    // The map entry goes before the age, because the front string is the key being looked up.
    images_.erase(ages_.front());
    ages_.pop_front();
  }
  ages_.push_back(path);
  // The entry remembers its own place in the list, which lets a later removal skip the search;
  // list iterators stay valid while other ages come and go.
  images_.emplace(path, Entry{std::move(image), std::prev(ages_.end())});
}

void TileImageStore::Remove(const std::string& path) {
  auto it = images_.find(path);
  if (it == images_.end()) return;
  // The age goes first: its iterator lives in the map entry and is lost with it.
  ages_.erase(it->second.Age);
  images_.erase(it);
}

void TileImageStore::Clear() {
  images_.clear();
  ages_.clear();
}

QString ShootSpanText(const OstrelPhotos::Shoot& shoot) {
  // 100-ns ticks since 1601 to seconds since 1970.
  constexpr qint64 kEpochDifference = 11644473600LL;
  auto at = [](uint64_t ticks) {
    // For example, 116444736000000000 ticks are 11644473600 seconds, which gives 0, the start of
    // 1970. The cast comes before the subtraction so that an earlier moment turns negative instead
    // of wrapping.
    return QDateTime::fromSecsSinceEpoch(static_cast<qint64>(ticks / 10'000'000ULL) - kEpochDifference);
  };
  const QDateTime from = at(shoot.Earliest);
  const QDateTime to = at(shoot.Latest);
  const QString day = QStringLiteral("yyyy-MM-dd HH:mm");
  const QString end = to.toString(from.date() == to.date() ? QStringLiteral("HH:mm") : day);
  return FormatString3(T("ShootHeader"), from.toString(day), end, QString::number(shoot.Count));
}

// ---- GalleryModel --------------------------------------------------------------------------

GalleryModel::GalleryModel(const GalleryList& list, const TileImageStore& images, Tiles tiles,
                           QObject* parent)
    : QAbstractListModel(parent), list_(list), images_(images), tiles_(tiles) {
  // Header rows are still off at this point; switching them on only stores the flag, and they
  // appear with the next rebuild.
  Rebuild();
}

int GalleryModel::rowCount(const QModelIndex& parent) const {
  if (parent.isValid()) return 0;
  return identity_ ? list_.Count() : static_cast<int>(rows_.size());
}

// Header rows hold negative numbers in the table, so they come out as -1, just like a row out of
// range.
int GalleryModel::ItemOfRow(int row) const {
  if (row < 0 || row >= rowCount()) return -1;
  if (identity_) return row;
  const int item = rows_[static_cast<size_t>(row)];
  return item >= 0 ? item : -1;
}

int GalleryModel::ShootOfRow(int row) const {
  if (!headerRows_ || row < 0 || row >= rowCount()) return -1;
  const int item = rows_[static_cast<size_t>(row)];
  // Undoes the coding of the rebuild: shoot 0 is stored as -1 and shoot 2 as -3, and -1 - (-3)
  // gives 2 again.
  return item < 0 ? -1 - item : -1;
}

// With shoots of 3 and 2 items the headers stand at rows 0 and 4 (start 3 plus 1 earlier header).
// The -1 past the last shoot is also what ends the view's loop when it places the header boxes.
int GalleryModel::HeaderRowOfShoot(int shoot) const {
  if (!headerRows_ || shoot < 0 || shoot >= static_cast<int>(list_.Shoots.size())) return -1;
  // Each earlier shoot adds its header; the shoot's own comes just before its first tile.
  return static_cast<int>(list_.Shoots[static_cast<size_t>(shoot)].Start) + shoot;
}

int GalleryModel::RowOfItem(int index) const {
  if (index < 0 || index >= list_.Count()) return -1;
  if (identity_) return index;
  // Counts the headers up to and including the item's own: item 3, the first of shoot 1 after a
  // shoot of 3, is at row 3 + 1 + 1 = 5.
  if (headerRows_) return index + list_.ShootOf(index) + 1;
  if (groupTiles_) {
    const int32_t group = list_.GroupOf[static_cast<size_t>(index)];
    // The filmstrip has one row per group in group order, so the group's number is its row.
    return group >= 0 && group < static_cast<int>(rows_.size()) ? group : -1;
  }
  // The review strip holds one contiguous run of items.
  if (rows_.empty() || index < rows_.front() || index > rows_.back()) return -1;
  // If the run starts at item 12, item 14 is at row 2.
  return index - rows_.front();
}

QVariant GalleryModel::data(const QModelIndex& index, int role) const {
  const int item = ItemOfRow(index.row());
  if (item < 0) {
    const int shoot = ShootOfRow(index.row());
    // Neither an item nor a header: the row is out of range, and the view gets an empty value.
    if (shoot < 0) return {};
    const OstrelPhotos::Shoot& s = list_.Shoots[static_cast<size_t>(shoot)];
    switch (role) {
      case Qt::DisplayRole:
      case Qt::ToolTipRole:
        return ShootSpanText(s);
      case ShootHeaderRole:
        return shoot;
      case Qt::AccessibleDescriptionRole: {
        // The bus tells a row checked or not, never partly: the description says it.
        size_t on = 0;
        for (size_t i = s.Start; i < s.Start + s.Count; ++i) on += list_.IsSelected(static_cast<int>(i)) ? 1 : 0;
        return on > 0 && on < s.Count ? T("ShootPartlySelected") : QString();
      }
      case Qt::CheckStateRole: {
        size_t on = 0;
        for (size_t i = s.Start; i < s.Start + s.Count; ++i) on += list_.IsSelected(static_cast<int>(i)) ? 1 : 0;
        // Of 23 shots, 0 selected gives unchecked, 23 checked and 5 partly checked.
        return on == 0 ? Qt::Unchecked : on == s.Count ? Qt::Checked : Qt::PartiallyChecked;
      }
      default:
        return {};
    }
  }
  const OstrelPhotos::PhotoItem& photo = list_.Items[static_cast<size_t>(item)];
  switch (role) {
    case Qt::DisplayRole:
      return DisplayFileName(photo.Name);
    case Qt::ToolTipRole: {
      QString tip = DisplayFileName(photo.Name);
      if (const auto it = list_.PairBadges.find(photo.Path); it != list_.PairBadges.end()) {
        tip += QStringLiteral(" (") + QString::fromStdString(it->second) + QStringLiteral(")");
      }
      if (photo.AlreadyImported) {
        const QString where = photo.ImportedTo.empty()
                                  ? T("TileImportedNowhere")
                                  : QFile::decodeName(QByteArray::fromStdString(photo.ImportedTo));
        const QString when = photo.ImportedAt > 0
                                 ? QDateTime::fromSecsSinceEpoch(photo.ImportedAt)
                                       .toString(QStringLiteral("yyyy-MM-dd HH:mm"))
                                 : T("TileImportedNowhen");
        tip += QStringLiteral("\n") + FormatString3(T("TileImportedTip"), where, when, QString());
      }
      return tip;
    }
    case Qt::CheckStateRole:
      return list_.IsSelected(item) ? Qt::Checked : Qt::Unchecked;
    case ItemIndexRole:
      return item;
    case KindRole:
      return static_cast<int>(photo.Kind);
    case KindBadgeRole:
      // A pair's badge wins over the kind's own and returns before the running time is considered.
      if (const auto it = list_.PairBadges.find(photo.Path); it != list_.PairBadges.end()) {
        return QString::fromStdString(it->second);
      }
      if (photo.Kind == OstrelPhotos::FileKind::Video) {
        // A video's badge carries its running time once it is known: "VIDEO 1:05".
        const int64_t ms = list_.DurationOf(photo);
        // An unknown time (-1) or a zero one falls through to the plain badge.
        if (ms > 0) {
          // Rounded to the nearest second before the form is chosen: 64,600 ms shows as 1:05, and
          // 3,599,600 ms as 1:00:00, not 60:00.
          const int64_t seconds = (ms + 500) / 1000;
          const QString time = seconds >= 3600
                                   ? QStringLiteral("%1:%2:%3").arg(seconds / 3600).arg(seconds / 60 % 60, 2, 10, QLatin1Char('0')).arg(seconds % 60, 2, 10, QLatin1Char('0'))
                                   : QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
          return QString::fromStdString(OstrelPhotos::KindBadge(photo)) + QLatin1Char(' ') + time;
        }
      }
      return QString::fromStdString(OstrelPhotos::KindBadge(photo));
    case PhotoMarkRole:
      return static_cast<int>(list_.Marks.Get(photo));
    case ImportedBadgeRole:
      return photo.AlreadyImported ? T("TileImportedBadge") : QString();
    case ShowNameRole:
      return showNames_;
    // Item 0 is not marked, having no item before it to differ from; a later one is when its shoot
    // is not its neighbour's.
    case ShootStartRole:
      // The grid's header rows mark the start themselves.
      return !headerRows_ && !list_.Shoots.empty() && item > 0 && list_.ShootOf(item) != list_.ShootOf(item - 1);
    // The delegate takes a row for a header when this is 0 or more, so a tile must answer below
    // that.
    case ShootHeaderRole:
      return -1;
    case SelectedRole:
      return list_.IsSelected(item);
    case FocusedRole:
      // A group tile compares groups, since the focus may be on a member other than the one it
      // shows. The focus is checked against the list before it indexes the groups.
      if (groupTiles_) {
        return list_.Focused >= 0 && list_.Focused < list_.Count() &&
               list_.GroupOf[static_cast<size_t>(list_.Focused)] == index.row();
      }
      return list_.Focused == item;
    case ImportedMarkRole:
      return photo.AlreadyImported;
    case GroupCountRole:
      return groupTiles_ ? static_cast<int>(list_.Groups[static_cast<size_t>(index.row())].count)
                         : 0;
    // A null image, also after the store dropped the picture, makes the delegate draw the kind
    // placeholder.
    case TileImageRole:
      if (const QImage* image = images_.Find(photo.Path)) return *image;
      return QImage();
    case Qt::AccessibleDescriptionRole:
      // What the picture says in pixels, for those who cannot see it.
      if (const QImage* image = images_.Find(photo.Path); image != nullptr && IsCannotShowImage(*image)) {
        return GetLocalizedString("PictureCannotBeShown");
      }
      return QString();
    default:
      return {};
  }
}

Qt::ItemFlags GalleryModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  // A header's own check box (the view's index widget) does the checking; the row is checkable
  // so that the accessibility tree, which lists rows and not the box, still tells its state.
  if (ShootOfRow(index.row()) >= 0) return Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemNeverHasChildren;
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable |
         Qt::ItemNeverHasChildren;
}

// Starts from the plain layout, which stays when no other applies, as in a filmstrip without
// grouping. The reset signal also makes the view place its header boxes anew, so the row table and
// its flags must be complete before the reset ends.
void GalleryModel::Rebuild() {
  beginResetModel();
  rows_.clear();
  identity_ = true;
  groupTiles_ = false;
  headerRows_ = false;
  if (tiles_ == Tiles::Items && shootHeaders_ && !list_.Shoots.empty()) {
    identity_ = false;
    headerRows_ = true;
    rows_.reserve(list_.Items.size() + list_.Shoots.size());
    for (size_t s = 0; s < list_.Shoots.size(); ++s) {
      // Below zero even for shoot 0, so a header cannot be mistaken for item 0.
      rows_.push_back(-1 - static_cast<int>(s));
      for (size_t i = 0; i < list_.Shoots[s].Count; ++i) rows_.push_back(static_cast<int>(list_.Shoots[s].Start + i));
    }
  } else if (tiles_ == Tiles::Filmstrip && list_.GroupingActive && !list_.Groups.empty()) {
    identity_ = false;
    groupTiles_ = true;
    rows_.reserve(list_.Groups.size());
    for (const auto& group : list_.Groups) rows_.push_back(static_cast<int>(group.start));
  } else if (tiles_ == Tiles::Review) {
    // Set before the group is checked, so that without a valid review group the strip is empty
    // instead of showing the whole list.
    identity_ = false;
    const int g = list_.ReviewGroup;
    if (g >= 0 && g < static_cast<int>(list_.Groups.size())) {
      const auto& group = list_.Groups[static_cast<size_t>(g)];
      for (uint32_t i = 0; i < group.count; ++i) rows_.push_back(static_cast<int>(group.start + i));
    }
  }
  endResetModel();
}

void GalleryModel::RefreshVisuals() {
  const int n = rowCount();
  if (n == 0) return;
  // Header rows lie in this range too, and the check state role among these is what makes the view
  // refresh their boxes.
  emit dataChanged(index(0), index(n - 1),
                   {Qt::CheckStateRole, SelectedRole, FocusedRole, ImportedMarkRole, PhotoMarkRole,
                    ShowNameRole, ShootStartRole});
}

void GalleryModel::RefreshBadge(int item) {
  const int row = RowOfItem(item);
  // A group tile showing another item of the group is left alone, as its badge is not this item's.
  if (row < 0 || ItemOfRow(row) != item) return;
  const QModelIndex at = index(row);
  emit dataChanged(at, at, {KindBadgeRole});
}

void GalleryModel::RefreshItem(int item) {
  const int row = RowOfItem(item);
  if (row < 0 || ItemOfRow(row) != item) return;  // a group tile shows only its first item
  const QModelIndex at = index(row);
  // The description is derived from the same picture, so both are announced together. The store
  // must be up to date before this signal, because views read it again in answer.
  emit dataChanged(at, at, {TileImageRole, Qt::AccessibleDescriptionRole});
}

}  // namespace OstrelImport
