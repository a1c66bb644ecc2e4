#pragma once
// The gallery's state and the list model its views show.
//
// The Gallery controller owns the one GalleryList (gallery_list.h) and is its only writer.
//
// GalleryModel is the list model over that list. Each view holds its own instance because each
// shows its own tiles: the grid one tile per item, the filmstrip one per item or, while grouping
// is active, one per group (the group's first item, with the group's size), the group review
// strip one per member of the reviewed group. Every instance reads the same GalleryList and the
// same tile images; a row maps to an item index and nothing is copied.
//
// With shoot headers (the grid), each shoot's tiles follow a header row of their own that names
// the shoot's span; its check state is the shoot's (checked, partly, unchecked).
//
// A tile's tooltip is its file name, with where and when it was imported when the catalog knows.
//
// Accessibility: a tile's display text is its file name (control characters and bytes that are
// not UTF-8 shown escaped) and its check state is its selection, so screen readers and GUI tests
// see each tile as a checkable item named by its file.
//
// UI thread only.
#include <QAbstractListModel>
#include <QHash>
#include <QImage>
#include <QString>
#include <cstdint>
#include <list>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "photos/ui/gallery_list.h"
#include "sources/local_scan.h"

namespace OstrelImport {

// The gallery's tile pictures kept at most: a few screens' worth around the visible rows.
constexpr size_t kTileImageStoreCapacity = 600;

// Decoded tile pictures by path, newest kept: at most Capacity pictures, the least recently
// stored dropped first (a card of 10,000 files never holds 10,000 pictures).
class TileImageStore {
 public:
  explicit TileImageStore(size_t capacity = kTileImageStoreCapacity) : capacity_(capacity) {}
  const QImage* Find(const std::string& path) const;
  void Put(const std::string& path, QImage image);
  void Remove(const std::string& path);
  void Clear();
  size_t Size() const { return images_.size(); }

 private:
  struct Entry {
    QImage Image;
    std::list<std::string>::iterator Age;
  };
  size_t capacity_;
  std::list<std::string> ages_;  // most recent at the back
  std::unordered_map<std::string, Entry> images_;
};

// Roles a tile is painted from (besides Qt::DisplayRole = file name, Qt::CheckStateRole =
// selection, Qt::ToolTipRole = file name, Qt::AccessibleDescriptionRole = "cannot be shown"
// when its picture says so, else empty).
enum GalleryRole {
  ItemIndexRole = Qt::UserRole + 1,  // int: position in the gallery list
  KindRole,                          // int: FileKind
  KindBadgeRole,                     // QString: "NEF", "NRW", "RAW", "JPEG", "VIDEO"
  SelectedRole,                      // bool
  FocusedRole,                       // bool (a group tile: the focused item is in its group)
  ImportedMarkRole,                  // bool: the catalog confirms it was imported before
  GroupCountRole,                    // int: > 0 only on a group tile
  TileImageRole,                     // QImage, null until the picture arrives
  PhotoMarkRole,                     // int: OstrelPhotos::PhotoMark
  ImportedBadgeRole,                 // QString: the "imported" badge's text, empty when not
  ShowNameRole,                      // bool: the file name is written under the picture
  ShootStartRole,                    // bool: the first tile of a shoot (shoots on)
  ShootHeaderRole,                   // int: on a shoot's header row, the shoot; -1 on tiles
};

// A shoot's time span and size as its header and its side-panel entry show it:
// "2024-03-07 10:02 – 10:45 · shots: 23" (the second date only when the day differs).
QString ShootSpanText(const OstrelPhotos::Shoot& shoot);

class GalleryModel : public QAbstractListModel {
 public:
  enum class Tiles { Items, Filmstrip, Review };
  GalleryModel(const GalleryList& list, const TileImageStore& images, Tiles tiles,
               QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

  Tiles TileKind() const { return tiles_; }
  bool ShowsGroupTiles() const { return groupTiles_; }
  // The item a row shows (a group tile: the group's first item); -1 outside and on a header.
  int ItemOfRow(int row) const;
  // The shoot whose header a row is; -1 on a tile.
  int ShootOfRow(int row) const;
  // The row of a shoot's header; -1 when the rows have none.
  int HeaderRowOfShoot(int shoot) const;
  // The grid's rows begin each shoot with a header row (while the list has shoots).
  void SetShootHeaders(bool on) { shootHeaders_ = on; }
  bool HasHeaderRows() const { return headerRows_; }
  // The row that shows an item (a group tile: the row of the item's group); -1 when not shown.
  int RowOfItem(int index) const;

  // Rebuilds the rows from the list (after a new list, a regroup or a new review group).
  void Rebuild();
  // Selection, focus or marks changed: every row repaints and re-reads its check state.
  void RefreshVisuals();
  // The grid writes file names under its tiles (a setting).
  void SetShowNames(bool on) { showNames_ = on; }
  // The picture of an item arrived (or left).
  void RefreshItem(int index);
  // An item's kind badge changed (a video's running time arrived).
  void RefreshBadge(int index);

 private:
  const GalleryList& list_;
  const TileImageStore& images_;
  Tiles tiles_;
  bool groupTiles_ = false;
  std::vector<int> rows_;  // row -> item (-1 - shoot on a header); empty while rows are items
  bool identity_ = true;
  bool shootHeaders_ = false;
  bool headerRows_ = false;
  bool showNames_ = false;
};

}  // namespace OstrelImport
