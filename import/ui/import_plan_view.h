#pragma once
// Where the selection will go, shown in the Import-to section before anything is copied: the
// folder the import writes into, each folder the files go into (the new ones marked) with how
// many files land in it, and the names already taken by other content, with the name each such
// file will get instead. It is the very plan the Import button would run now.
//
// The plan reads the head of every selected file (capture dates, models), so it is made on a
// worker thread the view owns (through its watcher), a short while after the last change asked
// for it; a change while one is being made cancels that one and plans again. The job holds
// values only, never the view, and a result that arrives after the view is gone is dropped.
//
// UI thread only.
#include <QFrame>
#include <QFutureWatcher>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

#include "import/import_session.h"
#include "sources/local_scan.h"

class QLabel;
class QThreadPool;
class QTimer;

namespace OstrelImport {

// What the view reads of its window, on the UI thread; an empty function answers nothing.
struct ImportPlanHost {
  std::function<ImportChoices()> Choices;
  std::function<std::vector<OstrelPhotos::PhotoItem>()> SelectedItems;
  std::function<std::vector<OstrelPhotos::Sidecar>()> Sidecars;  // of the last scan's photos
  std::function<bool()> CatalogAvailable;
  std::function<bool()> Closing;
};

// The texts of a plan, in the interface language (free functions so they can be read without a
// view). Folder lines name at most `maxFolders` folders and count the rest.
QString PlanHeadingLine(const SessionPlan& plan);
QStringList PlanFolderLines(const SessionPlan& plan, size_t maxFolders = 12);
QString PlanClashLine(const SessionPlan& plan);  // empty without clashes

class ImportPlanView : public QFrame {
  Q_OBJECT

 public:
  ImportPlanView(ImportPlanHost host, QWidget* parent);
  ~ImportPlanView() override;

  // Something the plan depends on changed: plans again after DebounceMs.
  void Refresh();
  // Plans again now (without the pause).
  void RefreshNow();
  // A plan is being made or waits to be.
  bool Busy() const;
  // The plan now shown (Refusal set to NothingToImport while nothing is shown).
  const SessionPlan& Shown() const { return shown_; }

  QLabel* HeadingText() const { return heading_; }
  QLabel* FoldersText() const { return folders_; }
  QLabel* ClashText() const { return clashes_; }

  int DebounceMs = 300;

 signals:
  // A new plan (or none) is shown.
  void PlanShown();

 private:
  void Start();
  void OnPlanned();
  void Show(const SessionPlan& plan);

  ImportPlanHost host_;
  SessionPlan shown_;
  QTimer* debounce_ = nullptr;
  QThreadPool* pool_ = nullptr;
  QFutureWatcher<SessionPlan> watcher_;
  std::shared_ptr<std::atomic<bool>> cancel_;  // of the plan being made
  bool again_ = false;  // asked for again while one was being made
  QLabel* heading_ = nullptr;
  QLabel* folders_ = nullptr;
  QLabel* clashes_ = nullptr;
};

}  // namespace OstrelImport
