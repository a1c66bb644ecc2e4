/*
 * Serves a folder tree to Qt views from heap nodes under an invisible root, filling in each branch
 * the first time a view expands it. A fetch marks the node as loading, numbers the request and
 * runs the lister on a pool thread. The watcher's finished signal then brings the entries back to
 * the model's thread, where they become child rows. The reset generation, the path and the request
 * number must all still match before a result touches the tree. Model indexes carry raw node
 * pointers, so every removal or replacement of nodes has to go through Qt's begin and end calls.
 */
#include "sources/ui/folder_tree_model.h"

#include <QApplication>
#include <QFile>
#include <QFutureWatcher>
#include <QPointer>
#include <QStyle>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include "sources/portable_device.h"
#include "sources/portable_path.h"
#include "settings/ui/localized_strings.h"

namespace OstrelImport {

// One folder in the tree. Each node is held by a unique_ptr, so its address stays the same when
// the parent's vector grows, and the pointers stored in model indexes stay valid until the node is
// removed.
struct FolderTreeModel::Node {
  enum class State { NotLoaded, Loading, Loaded };
  QString label;
  std::string path;
  // A hint from whoever listed the parent; once this node is Loaded, the real child list decides
  // instead.
  bool hasChildren = false;
  Kind kind = Kind::Folder;
  // Read only for Volume nodes, to pick their icon.
  int category = 1;
  bool enabled = true;
  QString toolTip;
  State state = State::NotLoaded;
  uint64_t request = 0;  // the listing whose result this node waits for
  Node* parent = nullptr;
  std::vector<std::unique_ptr<Node>> children;

  // The position is searched for on each call rather than stored, so nothing needs renumbering
  // when rows change; the cost grows with the number of siblings.
  int Row() const {
    if (parent == nullptr) return 0;
    for (size_t i = 0; i < parent->children.size(); ++i) {
      if (parent->children[i].get() == this) return static_cast<int>(i);
    }
    return 0;
  }
};

namespace {

// Runs on a pool thread. The cancel flag is passed on for local folders only; the device call
// takes just the path.
std::vector<TreeFolderEntry> DefaultList(const std::string& path, const std::atomic<bool>& cancel) {
  if (IsPortableDirPath(path)) {
    std::vector<TreeFolderEntry> rows;
    for (PortableFolderEntry& e : EnumeratePortableSubfolders(path)) {
      rows.push_back({std::move(e.Name), std::move(e.Path), e.HasSubfolders});
    }
    return rows;
  }
  return ListSubfolders(path, &cancel);
}

// Device folder names are UTF-8 by the device's contract; local names are the kernel's bytes.
QString LabelOf(const std::string& name, bool device) {
  // decodeName applies Qt's file name decoding to the raw bytes, which need not be valid UTF-8.
  // The label is only for display; the exact bytes stay in the node's path.
  return device ? QString::fromStdString(name) : QFile::decodeName(QByteArray::fromStdString(name));
}

QString DisplayOf(const std::string& path) {
  if (IsPortableDirPath(path)) return QString::fromStdString(PortableDisplayPath(path));
  return QFile::decodeName(QByteArray::fromStdString(path));
}

}  // namespace

QThreadPool* FolderListingPool() {
  // One pool for every browser, owned by the application, so a closed dialog never waits on a
  // listing and opening many dialogs does not pile up pools.
  static QPointer<QThreadPool> pool;
  // The QPointer turns null when the application object deletes the pool, so a later application
  // object gets a fresh one instead of a dangling pointer. The check takes no lock, so call this
  // from the UI thread.
  if (pool == nullptr) {
    pool = new QThreadPool(QCoreApplication::instance());
    pool->setObjectName(QStringLiteral("FolderListingPool"));
    // At most three listings run at once; further ones queue.
    pool->setMaxThreadCount(3);
  }
  return pool;
}

FolderTreeModel::FolderTreeModel(QObject* parent)
    : QAbstractItemModel(parent),
      root_(std::make_unique<Node>()),
      lister_(DefaultList),
      pool_(FolderListingPool()) {
  // The root's children come from SetRoots, never from a listing, so it counts as loaded from the
  // start.
  root_->state = Node::State::Loaded;
  QStyle* style = QApplication::style();
  folderIcon_ = style->standardIcon(QStyle::SP_DirIcon);
  homeIcon_ = style->standardIcon(QStyle::SP_DirHomeIcon);
  driveIcon_ = style->standardIcon(QStyle::SP_DriveHDIcon);
  removableIcon_ = style->standardIcon(QStyle::SP_DriveFDIcon);
  opticalIcon_ = style->standardIcon(QStyle::SP_DriveCDIcon);
  networkIcon_ = style->standardIcon(QStyle::SP_DriveNetIcon);
  deviceIcon_ = style->standardIcon(QStyle::SP_ComputerIcon);
}

FolderTreeModel::~FolderTreeModel() {
  // Jobs still running stop early and their results are dropped; nothing waits for them.
  cancel_.Set();
  generation_.Advance();
}

void FolderTreeModel::SetRoots(const std::vector<Root>& roots) {
  beginResetModel();
  // Listings already under way belong to the old roots. Advancing the generation makes their
  // results fail the check in ApplyListing, even if a new root has the same path.
  generation_.Advance();
  root_->children.clear();
  for (const Root& r : roots) {
    auto node = std::make_unique<Node>();
    node->label = r.Label;
    node->path = r.Path;
    node->hasChildren = r.HasSubfolders;
    node->kind = r.RootKind;
    node->category = r.Category;
    node->enabled = r.Enabled;
    node->toolTip = r.ToolTip;
    node->parent = root_.get();
    root_->children.push_back(std::move(node));
  }
  endResetModel();
}

FolderTreeModel::Node* FolderTreeModel::NodeOf(const QModelIndex& index) const {
  // An invalid index stands for the hidden root, which is how Qt addresses the parent of top-level
  // rows.
  return index.isValid() ? static_cast<Node*>(index.internalPointer()) : root_.get();
}

QModelIndex FolderTreeModel::IndexOf(const Node* node) const {
  // The hidden root maps back to an invalid index, so top-level rows report no parent.
  if (node == nullptr || node == root_.get()) return {};
  return createIndex(node->Row(), 0, const_cast<Node*>(node));
}

std::string FolderTreeModel::PathOf(const QModelIndex& index) const {
  return index.isValid() ? NodeOf(index)->path : std::string();
}

// Searches only nodes already in the tree and starts no listing; a folder whose parent has not
// been loaded gives an invalid index.
QModelIndex FolderTreeModel::IndexOfPath(const std::string& path) const {
  // Breadth first: a root (or a folder near the top) wins over a deeper node of the same path.
  std::vector<const Node*> level{root_.get()};
  while (!level.empty()) {
    std::vector<const Node*> next;
    for (const Node* node : level) {
      for (const auto& child : node->children) {
        if (child->path == path) return IndexOf(child.get());
        next.push_back(child.get());
      }
    }
    level = std::move(next);
  }
  return {};
}

bool FolderTreeModel::IsLoading(const QModelIndex& index) const {
  return NodeOf(index)->state == Node::State::Loading;
}

bool FolderTreeModel::IsLoaded(const QModelIndex& index) const {
  return NodeOf(index)->state == Node::State::Loaded;
}

QModelIndex FolderTreeModel::index(int row, int column, const QModelIndex& parent) const {
  if (column != 0 || row < 0) return {};
  const Node* node = NodeOf(parent);
  if (row >= static_cast<int>(node->children.size())) return {};
  return createIndex(row, 0, node->children[static_cast<size_t>(row)].get());
}

QModelIndex FolderTreeModel::parent(const QModelIndex& child) const {
  if (!child.isValid()) return {};
  return IndexOf(NodeOf(child)->parent);
}

int FolderTreeModel::rowCount(const QModelIndex& parent) const {
  if (parent.column() > 0) return 0;
  return static_cast<int>(NodeOf(parent)->children.size());
}

int FolderTreeModel::columnCount(const QModelIndex&) const { return 1; }

QVariant FolderTreeModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (section == 0 && orientation == Qt::Horizontal && role == Qt::DisplayRole) {
    return GetLocalizedString("FolderTreeColumnName");
  }
  return QAbstractItemModel::headerData(section, orientation, role);
}

QVariant FolderTreeModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  const Node* node = NodeOf(index);
  switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
      return node->label;
    case Qt::ToolTipRole:
      return node->toolTip.isEmpty() ? DisplayOf(node->path) : node->toolTip;
    case Qt::AccessibleDescriptionRole:
      return node->toolTip;
    case PathRole:
      // Passed as raw bytes because a QString round trip could alter a name that is not valid
      // UTF-8.
      return QByteArray::fromStdString(node->path);
    case Qt::DecorationRole:
      switch (node->kind) {
        case Kind::Home:
          return homeIcon_;
        case Kind::Device:
          return deviceIcon_;
        case Kind::Folder:
          return folderIcon_;
        case Kind::Volume:
          switch (node->category) {
            case 0:
              return removableIcon_;
            case 2:
              return opticalIcon_;
            case 3:
              return networkIcon_;
            default:
              return driveIcon_;
          }
      }
      return {};
    default:
      return {};
  }
}

Qt::ItemFlags FolderTreeModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  if (!NodeOf(index)->enabled) return Qt::NoItemFlags;
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

// Decides whether a view offers to expand a row. Before loading it relies on the hint, so no
// listing is needed just to draw the arrow; a disabled row never expands.
bool FolderTreeModel::hasChildren(const QModelIndex& parent) const {
  const Node* node = NodeOf(parent);
  if (node == root_.get()) return !node->children.empty();
  if (!node->enabled) return false;
  if (node->state == Node::State::Loaded) return !node->children.empty();
  return node->hasChildren;
}

// A Loading node answers false, so repeated requests from a view do not start a second listing of
// the same folder.
bool FolderTreeModel::canFetchMore(const QModelIndex& parent) const {
  const Node* node = NodeOf(parent);
  return node != root_.get() && node->enabled && node->hasChildren &&
         node->state == Node::State::NotLoaded;
}

void FolderTreeModel::fetchMore(const QModelIndex& parent) {
  if (!canFetchMore(parent)) return;
  StartListing(NodeOf(parent));
}

void FolderTreeModel::StartListing(Node* node) {
  node->state = Node::State::Loading;
  // Numbers are never reused within a model, so a reload during a running listing makes the older
  // result unmatched: if request 4 is overtaken by 5, only 5 is applied.
  node->request = ++lastRequest_;
  ++pending_;
  const uint32_t generation = generation_.Current();
  const uint64_t request = node->request;
  const std::string path = node->path;
  auto* watcher = new QFutureWatcher<std::vector<TreeFolderEntry>>(this);
  // Connected before setFuture so that a quick job's finished signal is not missed. The watcher is
  // a child of the model and goes with it, so this lambda cannot run on a destroyed model.
  connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, generation, request, path] {
    watcher->deleteLater();
    // Counted down even when the result is then dropped, so the pending count returns to zero
    // after a reset.
    --pending_;
    std::vector<TreeFolderEntry> entries;
    // A cancelled future holds no result to read; it is treated as an empty listing.
    if (!watcher->future().isCanceled()) entries = watcher->result();
    ApplyListing(generation, request, path, std::move(entries));
  });
  watcher->setFuture(QtConcurrent::run(
      pool_, [lister = lister_, path, cancel = cancel_]() -> std::vector<TreeFolderEntry> {
        try {
          return lister(path, cancel.Atomic());
        } catch (...) {
          return {};  // an unreadable folder lists as empty
        }
      }));
}

// Depth-first search below from. The path alone is not enough, since the same folder can appear
// twice, for example as a home root and again under its volume; the request number picks the right
// one.
FolderTreeModel::Node* FolderTreeModel::FindLoading(Node* from, const std::string& path,
                                                    uint64_t request) const {
  for (const auto& child : from->children) {
    if (child->path == path && child->state == Node::State::Loading &&
        child->request == request) {
      return child.get();
    }
    if (Node* found = FindLoading(child.get(), path, request)) return found;
  }
  return nullptr;
}

void FolderTreeModel::ApplyListing(uint32_t generation, uint64_t request, const std::string& path,
                                   std::vector<TreeFolderEntry> entries) {
  if (!generation_.IsCurrent(generation)) return;
  // The node is found again by its path: rows may have moved or been reloaded since, and a
  // listing overtaken by a newer one of the same node is dropped.
  Node* node = FindLoading(root_.get(), path, request);
  if (node == nullptr) return;
  node->state = Node::State::Loaded;
  const QModelIndex index = IndexOf(node);
  const bool device = IsPortableDirPath(path);
  if (entries.empty()) {
    // Clearing the hint and signalling the change lets the view drop the expand arrow. A listing
    // that threw also ends up here.
    node->hasChildren = false;
    emit dataChanged(index, index);
  } else {
    // A loading node has no children, so rows start at 0 and the last is inclusive: three entries
    // insert rows 0 to 2.
    beginInsertRows(index, 0, static_cast<int>(entries.size()) - 1);
    for (TreeFolderEntry& e : entries) {
      auto child = std::make_unique<Node>();
      child->label = LabelOf(e.Name, device);
      child->path = std::move(e.Path);
      child->hasChildren = e.HasSubfolders;
      child->kind = Kind::Folder;
      child->parent = node;
      node->children.push_back(std::move(child));
    }
    endInsertRows();
  }
  // Called last, so the callback already finds the new rows in place.
  if (onListed) onListed(path);
}

void FolderTreeModel::Reload(const QModelIndex& index) {
  Node* node = NodeOf(index);
  if (node == root_.get()) return;
  if (!node->children.empty()) {
    beginRemoveRows(index, 0, static_cast<int>(node->children.size()) - 1);
    node->children.clear();
    endRemoveRows();
  }
  // A folder that listed as empty had its hint cleared; it is set again because the folder may now
  // have subfolders.
  node->hasChildren = true;
  // Called directly because fetchMore would refuse a node that is already Loaded.
  StartListing(node);
}

void FolderTreeModel::RenameNode(const QModelIndex& index, const QString& label,
                                 const std::string& newPath) {
  Node* node = NodeOf(index);
  if (node == root_.get()) return;
  // Copied first, because the walk rewrites this node's own path before it reaches the children
  // that are compared with the old one.
  const std::string oldPath = node->path;
  std::function<void(Node*)> move = [&](Node* n) {
    if (n->path.compare(0, oldPath.size(), oldPath) == 0) {
      // Swaps only the leading part: renaming /p/a to /p/b turns /p/a/x into /p/b/x. Nodes are
      // kept, so loaded branches need no new listing.
      n->path = newPath + n->path.substr(oldPath.size());
    }
    for (auto& c : n->children) move(c.get());
  };
  move(node);
  node->label = label;
  emit dataChanged(index, index);
}

}  // namespace OstrelImport
