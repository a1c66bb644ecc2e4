/*
 * Builds the folder dialog and keeps three things in step: the tree's current row, the path field
 * and the selection the caller reads. Disk and device work goes through RunInBackground, whose
 * second callback applies the result on the UI thread; busy_ blocks a second create or rename
 * meanwhile. Creating a folder is a chain: NewFolder makes it, RevealCreated reloads its parent,
 * OnListed selects it once the listing arrives, and the rename panel then opens for CommitRename
 * or CancelRename. UpdateButtons derives the enabled states from these fields, so it has to run
 * after they change.
 */
#include "sources/ui/folder_browser_dialog.h"

#include <QCheckBox>
#include <QDir>
#include <QDialogButtonBox>
#include <QFile>
#include <QFutureWatcher>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>
#include <sys/stat.h>

#include "common/ui/localized_strings.h"
#include "naming/folder_naming.h"
#include "sources/folder_listing.h"
#include "sources/portable_path.h"
#include "sources/portable_session.h"
#include "sources/ui/folder_tree_model.h"

namespace OstrelImport {
namespace {

// Decode and Encode convert between the file system's byte encoding and the text on screen; paths
// are kept as bytes and decoded only for display.
QString Decode(const std::string& path) { return QFile::decodeName(QByteArray::fromStdString(path)); }
std::string Encode(const QString& text) { return QFile::encodeName(text).toStdString(); }

// "/home/a" gives "/home", "/home" gives "/", and a name without a slash gives an empty string.
std::string ParentOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return {};
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Runs job on the folder-listing pool and then(result) on the UI thread while context lives.
template <typename Result, typename Job, typename Then>
void RunInBackground(QObject* context, Job job, Then then) {
  // The watcher is a child of context, so it goes when the dialog goes and then is not called. The
  // job itself still runs to its end, which is why it must capture values and not the dialog.
  auto* watcher = new QFutureWatcher<Result>(context);
  QObject::connect(watcher, &QFutureWatcherBase::finished, context, [watcher, then] {
    // Deletion waits for the event loop, so the result can still be read below.
    watcher->deleteLater();
    if (!watcher->future().isCanceled()) then(watcher->result());
  });
  // Set after the connection above, so that even a job that ends at once is reported.
  watcher->setFuture(QtConcurrent::run(FolderListingPool(), std::move(job)));
}

}  // namespace

BrowserRoots LoadLiveBrowserRoots(bool withDevices) {
  BrowserRoots roots;
  roots.Drives = ListLiveBrowserRoots(T("BrowseHomeFolder").toStdString());
  if (withDevices) {
    try {
      roots.Devices = EnumeratePortableDevices(roots.Problems);
    } catch (...) {
      // Device enumeration failing leaves the drives shown.
    }
    // Read even when the enumeration threw; it only decides which advice a held device gets.
    roots.GvfsRunning = GvfsCameraBackendRunning();
  }
  return roots;
}

QString HeldDeviceAdvice(const QString& deviceName, bool gvfsRunning) {
  return FormatString1(T(gvfsRunning ? "DeviceHeldByGvfsMessage" : "DeviceHeldMessage"),
                       deviceName);
}

FolderBrowserDialog::FolderBrowserDialog(FolderBrowserMode mode, QWidget* parent,
                                         BrowserRootsLoader loader)
    : QDialog(parent), mode_(mode) {
  setObjectName(QStringLiteral("SourceBrowserDialog"));
  setWindowTitle(T(mode == FolderBrowserMode::Source        ? "BrowseSourceTitle"
                   : mode == FolderBrowserMode::Destination ? "BrowseDestinationTitle"
                                                            : "BrowseBackupTitle"));
  resize(520, 560);
  auto* layout = new QVBoxLayout(this);

  // The path field comes first, as it is laid out, so Tab reaches it before the tree.
  auto* pathRow = new QHBoxLayout;
  auto* pathLabel = new QLabel(T("FolderPathLabel"), this);
  pathLabel->setObjectName(QStringLiteral("PathLabel"));
  PathTextBox = new QLineEdit(this);
  PathTextBox->setObjectName(QStringLiteral("PathTextBox"));
  PathTextBox->setAccessibleName(T("FolderPathLabel"));
  PathTextBox->installEventFilter(this);
  pathLabel->setBuddy(PathTextBox);
  pathRow->addWidget(pathLabel);
  pathRow->addWidget(PathTextBox, 1);
  layout->addLayout(pathRow);

  model_ = new FolderTreeModel(this);
  model_->onListed = [this](const std::string& path) { OnListed(path); };
  FoldersTree = new QTreeView(this);
  FoldersTree->setObjectName(QStringLiteral("FoldersTree"));
  FoldersTree->setAccessibleName(windowTitle());
  FoldersTree->setHeaderHidden(true);
  FoldersTree->setUniformRowHeights(true);
  FoldersTree->setSelectionMode(QAbstractItemView::SingleSelection);
  FoldersTree->setModel(model_);
  layout->addWidget(FoldersTree, 1);

  const bool canCreate = mode != FolderBrowserMode::Source;
  NewFolderButton = new QPushButton(T("BrowseNewFolder"), this);
  NewFolderButton->setObjectName(QStringLiteral("NewFolderButton"));
  // Push buttons in a dialog are auto-default and could take Enter away from Select, so this one
  // and the rename button opt out.
  NewFolderButton->setAutoDefault(false);
  NewFolderButton->setVisible(canCreate);
  layout->addWidget(NewFolderButton, 0, Qt::AlignLeft);

  RenamePanel = new QWidget(this);
  RenamePanel->setObjectName(QStringLiteral("RenamePanel"));
  auto* renameRow = new QHBoxLayout(RenamePanel);
  renameRow->setContentsMargins(0, 0, 0, 0);
  RenameTextBox = new QLineEdit(RenamePanel);
  RenameTextBox->setObjectName(QStringLiteral("RenameTextBox"));
  RenameTextBox->setAccessibleName(T("BrowseRenameApply"));
  RenameTextBox->installEventFilter(this);
  RenameApplyButton = new QPushButton(T("BrowseRenameApply"), RenamePanel);
  RenameApplyButton->setObjectName(QStringLiteral("RenameApplyButton"));
  RenameApplyButton->setAutoDefault(false);
  renameRow->addWidget(RenameTextBox, 1);
  renameRow->addWidget(RenameApplyButton);
  RenamePanel->setVisible(false);
  layout->addWidget(RenamePanel);

  ErrorLine = new QLabel(this);
  ErrorLine->setObjectName(QStringLiteral("ErrorLine"));
  ErrorLine->setWordWrap(true);
  ErrorLine->setStyleSheet(QStringLiteral("color: #E81123;"));
  ErrorLine->setVisible(false);
  layout->addWidget(ErrorLine);

  IncludeSubfoldersCheckBox = new QCheckBox(T("ChkIncludeSubfolders"), this);
  IncludeSubfoldersCheckBox->setObjectName(QStringLiteral("IncludeSubfoldersCheckBox"));
  IncludeSubfoldersCheckBox->setVisible(mode == FolderBrowserMode::Source);
  layout->addWidget(IncludeSubfoldersCheckBox);

  auto* buttons = new QDialogButtonBox(this);
  SelectButton = buttons->addButton(T("BrowseSelect"), QDialogButtonBox::AcceptRole);
  SelectButton->setObjectName(QStringLiteral("SelectButton"));
  SelectButton->setDefault(true);
  SelectButton->setEnabled(false);  // until something is selected
  CancelButton = buttons->addButton(T("BrowseCancel"), QDialogButtonBox::RejectRole);
  CancelButton->setObjectName(QStringLiteral("CancelButton"));
  layout->addWidget(buttons);

  connect(SelectButton, &QPushButton::clicked, this, [this] {
    // Typed text wins over the tree's selection, because the field differs from shownPath_ only
    // when the user has edited it since.
    if (PathTyped()) {
      ChooseTypedPath();
    } else if (hasSelected_) {
      accept();
    }
  });
  // Typing alone can enable Select, even with no row chosen.
  connect(PathTextBox, &QLineEdit::textChanged, this, [this] { UpdateButtons(); });
  connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
  connect(NewFolderButton, &QPushButton::clicked, this, [this] { NewFolder(); });
  connect(RenameApplyButton, &QPushButton::clicked, this, [this] { CommitRename(); });
  connect(IncludeSubfoldersCheckBox, &QCheckBox::toggled, this,
          &FolderBrowserDialog::includeSubfoldersToggled);
  // The selection model exists only once setModel has run, and a later setModel would replace it
  // and lose this connection.
  connect(FoldersTree->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this](const QModelIndex& current) { ItemInvoked(current); });
  // Clicking the row that is already current emits no currentChanged, so clicks are handled as
  // well; a click on another row just runs ItemInvoked twice with the same outcome.
  connect(FoldersTree, &QTreeView::clicked, this, [this](const QModelIndex& i) { ItemInvoked(i); });

  UpdateButtons();
  // Started last, when the widgets and the model that ApplyRoots touches are in place.
  LoadRoots(std::move(loader));
}

FolderBrowserDialog::~FolderBrowserDialog() = default;

void FolderBrowserDialog::ShowIncludeSubfolders(bool on) {
  // The stored value shown is no change of the user's.
  const QSignalBlocker quiet(IncludeSubfoldersCheckBox);
  IncludeSubfoldersCheckBox->setChecked(on);
}

// The loader runs on a worker and may block on devices without freezing the dialog. An exception
// is turned into empty roots there, since one left in the future would be thrown again on the UI
// thread when the result is read. The tree then simply has no rows and rootsLoaded_ still becomes
// true.
void FolderBrowserDialog::LoadRoots(BrowserRootsLoader loader) {
  const bool devices = mode_ == FolderBrowserMode::Source;
  RunInBackground<BrowserRoots>(
      this,
      [loader = std::move(loader), devices]() -> BrowserRoots {
        try {
          return loader(devices);
        } catch (...) {
          return {};
        }
      },
      [this](const BrowserRoots& roots) { ApplyRoots(roots); });
}

// Rows go in as drives, then usable devices, then held ones, and replace the model's roots in one
// call.
void FolderBrowserDialog::ApplyRoots(const BrowserRoots& roots) {
  std::vector<FolderTreeModel::Root> rows;
  for (const DriveRoot& d : roots.Drives) {
    FolderTreeModel::Root row;
    row.Label = Decode(d.Label);
    row.Path = d.Path;
    row.HasSubfolders = d.HasSubfolders;
    row.Category = static_cast<int>(d.Category);
    row.RootKind = d.IsHome ? FolderTreeModel::Kind::Home : FolderTreeModel::Kind::Volume;
    rows.push_back(std::move(row));
  }
  for (const PortableFolderEntry& e : roots.Devices) {
    FolderTreeModel::Root row;
    row.Label = QString::fromStdString(e.Name);
    row.Path = e.Path;
    row.HasSubfolders = e.HasSubfolders;
    row.RootKind = FolderTreeModel::Kind::Device;
    rows.push_back(std::move(row));
  }
  // A held camera is shown, greyed, with what to do about it; it cannot be chosen.
  for (const PortableDeviceProblem& p : roots.Problems) {
    // Problems of other kinds get no row.
    if (!p.HeldByAnotherProgram) continue;
    FolderTreeModel::Root row;
    row.Label = QString::fromStdString(p.Address.Model);
    row.Path = MakePortableDirPath(MakeDeviceId(p.Address, ""), "", p.Address.Model);
    row.RootKind = FolderTreeModel::Kind::Device;
    row.Enabled = false;
    row.ToolTip = HeldDeviceAdvice(row.Label, roots.GvfsRunning);
    rows.push_back(std::move(row));
  }
  model_->SetRoots(rows);
  rootsLoaded_ = true;
  UpdateButtons();
}

void FolderBrowserDialog::ItemInvoked(const QModelIndex& index) {
  // Cleared first, so that a row which cannot be selected leaves nothing chosen instead of the
  // previous folder.
  hasSelected_ = false;
  selected_.clear();
  // An invalid index falls back to the tree's current row.
  QModelIndex chosen = index.isValid() ? index : FoldersTree->currentIndex();
  if (chosen.isValid() && (model_->flags(chosen) & Qt::ItemIsSelectable)) {
    selected_ = model_->PathOf(chosen);
    hasSelected_ = !selected_.empty();
  }
  ShowSelectedInPathField();
  UpdateButtons();
  // Once more after the view has settled its own selection.
  QTimer::singleShot(0, this, [this] {
    RefreshSelectedFromTree();
    UpdateButtons();
  });
}

// Unlike ItemInvoked, this leaves the selection alone when the tree has no selectable current row,
// and it does not touch the path field.
void FolderBrowserDialog::RefreshSelectedFromTree() {
  const QModelIndex current = FoldersTree->currentIndex();
  if (!current.isValid() || !(model_->flags(current) & Qt::ItemIsSelectable)) return;
  selected_ = model_->PathOf(current);
  hasSelected_ = !selected_.empty();
}

void FolderBrowserDialog::ShowSelectedInPathField() {
  // With nothing selected, the field and shownPath_ both keep their old value, so an untouched
  // field still does not count as typed.
  if (!hasSelected_) return;
  // A device folder has no path to type: the field shows where it is, and Enter takes it as is.
  shownPath_ = IsPortableDirPath(selected_) ? QString::fromStdString(PortableDisplayPath(selected_))
                                             : Decode(selected_);
  // shownPath_ must be set before this call: setText emits textChanged at once, UpdateButtons then
  // asks PathTyped, and with the old shownPath_ the selection's own path would look typed.
  PathTextBox->setText(shownPath_);
}

// Editing the text and then restoring it exactly counts as not typed, so Select goes back to the
// tree's choice.
bool FolderBrowserDialog::PathTyped() const {
  return !PathTextBox->text().trimmed().isEmpty() && PathTextBox->text() != shownPath_;
}

void FolderBrowserDialog::ChooseTypedPath() {
  if (!PathTyped()) {
    if (hasSelected_) accept();
    return;
  }
  ErrorLine->setVisible(false);
  QString typed = PathTextBox->text().trimmed();
  if (typed == QStringLiteral("~") || typed.startsWith(QStringLiteral("~/"))) {
    // "~/Pictures" loses its "~" and becomes the home path plus "/Pictures". "~name" is not
    // expanded and fails the absolute-path test below.
    typed = QDir::homePath() + typed.mid(1);
  }
  // Trailing slashes are dropped so the path has one spelling: "/mnt/card//" becomes "/mnt/card",
  // while "/" stays as it is.
  std::string path = Encode(typed);
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  // Only an absolute local folder: a device's pseudo-path is chosen in the tree.
  if (path.empty() || path.front() != '/' || IsPortableDirPath(path)) {
    ShowError("FolderPathNotFound");
    return;
  }
  // Each check takes a new number. If Enter is pressed for a second path while the first is still
  // being checked, the first answer carries 1 against a pathCheck_ of 2 and is ignored.
  const int stamp = ++pathCheck_;
  RunInBackground<bool>(
      this,
      [path] {
        // stat may hang on an unresponsive mount, hence the worker. It follows symbolic links, so
        // a link to a folder is accepted.
        struct stat info {};
        return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
      },
      [this, path, stamp](bool isFolder) {
        if (stamp != pathCheck_) return;
        if (!isFolder) {
          ShowError("FolderPathNotFound");
          return;
        }
        // The selection is set before accept, because the caller reads it as the dialog finishes.
        selected_ = path;
        hasSelected_ = true;
        accept();
      });
}

void FolderBrowserDialog::UpdateButtons() {
  SelectButton->setEnabled(hasSelected_ || PathTyped());
  // A new folder needs a local parent, and waits until the rename panel is closed and no job is
  // running.
  NewFolderButton->setEnabled(hasSelected_ && renamePath_.empty() && !busy_ &&
                              !IsPortableDirPath(selected_));
  RenameApplyButton->setEnabled(!busy_);
}

// Does nothing when the path has no node in the tree, so callers that need the selection
// regardless set selected_ themselves afterwards.
void FolderBrowserDialog::SelectPath(const std::string& path) {
  const QModelIndex index = model_->IndexOfPath(path);
  if (!index.isValid()) return;
  FoldersTree->scrollTo(index);
  FoldersTree->setCurrentIndex(index);
  // setCurrentIndex reports only a change of row; this call covers a row that was already current.
  ItemInvoked(index);
}

void FolderBrowserDialog::ShowError(const char* key) {
  ErrorLine->setText(T(key));
  ErrorLine->setVisible(true);
}

void FolderBrowserDialog::NewFolder() {
  // Takes the parent from the tree's current row as it is now, in case the selection has not
  // caught up with it.
  RefreshSelectedFromTree();
  ErrorLine->setVisible(false);
  // The same conditions as the button's, checked again because NewFolder is public and can be
  // called without the button.
  if (mode_ == FolderBrowserMode::Source || !hasSelected_ || !renamePath_.empty() || busy_ ||
      IsPortableDirPath(selected_)) {
    return;
  }
  QString name = T("NewFolderDefaultName");
  if (name.isEmpty()) name = QStringLiteral("Новая папка");
  const std::string parent = selected_;
  busy_ = true;
  UpdateButtons();
  struct Created {
    std::string Path;
    bool Ok = false;
  };
  RunInBackground<Created>(
      this,
      [parent, name = Encode(name)] {
        Created c;
        c.Path = UniqueChildPath(parent, name);
        // An empty path means that no free name was found, and counts as a failure like a failed
        // creation.
        c.Ok = !c.Path.empty() && CreateFolder(c.Path);
        return c;
      },
      [this, parent](const Created& c) {
        busy_ = false;
        UpdateButtons();
        if (!c.Ok) {
          ShowError("FolderCreateFailedMessage");
          return;
        }
        RevealCreated(parent, c.Path);
      });
}

void FolderBrowserDialog::RevealCreated(const std::string& parent, const std::string& created) {
  const QModelIndex parentIndex = model_->IndexOfPath(parent);
  // When the parent has no node there is no listing to wait for, so the folder goes straight to
  // renaming.
  if (!parentIndex.isValid()) {
    OpenRenamePanel(created);
    return;
  }
  // Both fields are recorded before expand and Reload, because either can lead to the listing that
  // OnListed is waiting for.
  revealParent_ = parent;
  revealPath_ = created;
  FoldersTree->expand(parentIndex);
  model_->Reload(parentIndex);
}

void FolderBrowserDialog::OnListed(const std::string& path) {
  // The model reports every listed folder; only the parent of a folder waiting to be shown matters
  // here.
  if (revealPath_.empty() || path != revealParent_) return;
  // The wait is ended before anything else happens, so a later listing of the same parent does not
  // open the panel again.
  const std::string created = revealPath_;
  revealPath_.clear();
  revealParent_.clear();
  SelectPath(created);
  // Set directly as well, since SelectPath leaves the selection unchanged if the new folder is not
  // in the listing.
  hasSelected_ = true;
  selected_ = created;
  UpdateButtons();
  OpenRenamePanel(created);
}

void FolderBrowserDialog::OpenRenamePanel(const std::string& path) {
  renamePath_ = path;
  renameParent_ = ParentOf(path);
  RenameTextBox->setText(Decode(NameOf(path)));
  RenamePanel->setVisible(true);
  RenameTextBox->setFocus();
  RenameTextBox->selectAll();
  // renamePath_ is now set, which disables New folder until the panel closes.
  UpdateButtons();
}

void FolderBrowserDialog::CloseRenamePanel() {
  renamePath_.clear();
  renameParent_.clear();
  RenamePanel->setVisible(false);
  UpdateButtons();
}

void FolderBrowserDialog::CommitRename() {
  if (renamePath_.empty() || busy_) return;
  ErrorLine->setVisible(false);
  const QString typed = RenameTextBox->text();
  const std::string name = Encode(typed);
  // A refused name leaves the panel open with its text, so the user can correct it.
  if (!IsValidFolderName(typed.toStdString()) || name.empty()) {
    ShowError("FolderRenameFailedMessage");
    return;
  }
  const std::string from = renamePath_;
  const std::string to = ChildPath(renameParent_, name);
  // Everything is captured by value, because finish may run after CommitRename has returned.
  auto finish = [this, from, to, typed] {
    const QModelIndex index = model_->IndexOfPath(from);
    // The node takes its new path first; SelectPath looks it up by that path.
    if (index.isValid()) model_->RenameNode(index, typed, to);
    CloseRenamePanel();
    SelectPath(to);
    hasSelected_ = true;
    selected_ = to;
    UpdateButtons();
  };
  if (to == from) {  // the same name: nothing is moved
    finish();
    return;
  }
  busy_ = true;
  UpdateButtons();
  RunInBackground<FolderRenameResult>(
      this, [from, to] { return RenameFolder(from, to); },
      [this, finish](FolderRenameResult result) {
        busy_ = false;
        UpdateButtons();
        if (result == FolderRenameResult::Renamed || result == FolderRenameResult::Unchanged) {
          finish();
        } else {
          ShowError("FolderRenameFailedMessage");
        }
      });
}

// The folder already exists on disk, so cancelling only keeps its present name and leaves it
// selected.
void FolderBrowserDialog::CancelRename() {
  if (renamePath_.empty()) return;
  selected_ = renamePath_;
  hasSelected_ = true;
  CloseRenamePanel();
}

// Returning true stops the key here. Otherwise Enter would go on to the dialog's default button,
// and Escape in the rename field would close the whole dialog.
bool FolderBrowserDialog::eventFilter(QObject* watched, QEvent* event) {
  if (watched == PathTextBox && event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
      ChooseTypedPath();
      return true;
    }
  }
  if (watched == RenameTextBox && event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
      CommitRename();
      return true;
    }
    if (key->key() == Qt::Key_Escape) {
      CancelRename();
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

}  // namespace OstrelImport
