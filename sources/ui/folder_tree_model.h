#pragma once
// The folder browser's tree as a lazily loaded model: roots are set whole; a node's children are
// listed on a worker thread when a view asks for them (canFetchMore / fetchMore) and inserted
// under the node found again by its path when the listing comes back. The UI thread never lists
// a folder.
//
// UI thread only. Listing jobs capture the path, the lister and a shared cancel flag, never the
// model; a listing that comes back after the model was reset or destroyed is dropped. Destroying
// the model sets the flag (a long listing stops early) and never waits for a job.
#include <QAbstractItemModel>
#include <QIcon>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/shared_counter.h"
#include "sources/folder_listing.h"

class QThreadPool;

namespace OstrelImport {

// The application's pool for folder listings and folder changes of the browser (created on
// first use, owned by the application).
QThreadPool* FolderListingPool();

class FolderTreeModel : public QAbstractItemModel {
  Q_OBJECT

 public:
  enum class Kind { Home, Volume, Device, Folder };
  // One root of the tree.
  struct Root {
    QString Label;
    std::string Path;
    bool HasSubfolders = false;
    Kind RootKind = Kind::Volume;
    int Category = 1;      // DriveCategory of a volume, for its icon
    bool Enabled = true;   // false: shown, explained by its tool tip, never chosen
    QString ToolTip;       // empty: the path
  };
  // Lists one folder (a local path or a device's "mtpdir|" path). Runs on a worker thread.
  using Lister = std::function<std::vector<TreeFolderEntry>(const std::string& path,
                                                            const std::atomic<bool>& cancel)>;

  static constexpr int PathRole = Qt::UserRole + 1;  // QByteArray: the exact path bytes

  explicit FolderTreeModel(QObject* parent = nullptr);
  ~FolderTreeModel() override;

  // The default lists device folders through the portable-device layer and everything else
  // with ListSubfolders.
  void SetLister(Lister lister) { lister_ = std::move(lister); }
  void SetRoots(const std::vector<Root>& roots);

  // The path behind an index (empty for none).
  std::string PathOf(const QModelIndex& index) const;
  // The first node with this exact path (roots first, then loaded folders in tree order).
  QModelIndex IndexOfPath(const std::string& path) const;
  bool IsLoading(const QModelIndex& index) const;
  bool IsLoaded(const QModelIndex& index) const;
  // Listings started and not yet back.
  int PendingListings() const { return pending_; }

  // Forgets the node's children and lists it again (after a folder was created in it).
  void Reload(const QModelIndex& index);
  // A folder was renamed on disk: the node and everything under it take the new path.
  void RenameNode(const QModelIndex& index, const QString& label, const std::string& newPath);

  // Called on the UI thread after each listing has been applied (path of the listed node).
  std::function<void(const std::string& path)> onListed;

  // QAbstractItemModel.
  QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
  QModelIndex parent(const QModelIndex& child) const override;
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  // The one column's name ("Folders"); assistive technology reads it even with the header hidden.
  QVariant headerData(int section, Qt::Orientation orientation,
                      int role = Qt::DisplayRole) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  bool hasChildren(const QModelIndex& parent = {}) const override;
  bool canFetchMore(const QModelIndex& parent) const override;
  void fetchMore(const QModelIndex& parent) override;

 private:
  struct Node;
  Node* NodeOf(const QModelIndex& index) const;
  QModelIndex IndexOf(const Node* node) const;
  void StartListing(Node* node);
  void ApplyListing(uint32_t generation, uint64_t request, const std::string& path,
                    std::vector<TreeFolderEntry> entries);
  Node* FindLoading(Node* from, const std::string& path, uint64_t request) const;

  std::unique_ptr<Node> root_;
  Lister lister_;
  QThreadPool* pool_;
  SharedFlag cancel_;
  SharedCounter generation_;  // advanced by every reset of the roots
  int pending_ = 0;
  uint64_t lastRequest_ = 0;
  QIcon folderIcon_, homeIcon_, driveIcon_, removableIcon_, opticalIcon_, networkIcon_,
      deviceIcon_;
};

}  // namespace OstrelImport
