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

#include "common/ui/window_context.h"
#include "import/import_session.h"
#include "sources/local_scan.h"

class QLabel;
class QThreadPool;
class QTimer;

namespace OstrelImport {

// What a plan is made of: the choices and the selection at the moment something changed.
struct ImportPlanInputs {
  ImportChoices Choices;
  std::vector<OstrelPhotos::PhotoItem> Selected;
  std::vector<OstrelPhotos::Sidecar> Sidecars;  // of the last scan's photos
};

// The texts of a plan, in the interface language (free functions so they can be read without a
// view). Folder lines name at most `maxFolders` folders and count the rest.
QString PlanHeadingLine(const SessionPlan& plan);
QStringList PlanFolderLines(const SessionPlan& plan, size_t maxFolders = 12);
QString PlanClashLine(const SessionPlan& plan);  // empty without clashes

class ImportPlanView : public QFrame {
  Q_OBJECT

 public:
  // context: the catalog's availability and the closing flag; shared, so it outlives the view.
  ImportPlanView(std::shared_ptr<const WindowContext> context, QWidget* parent);
  ~ImportPlanView() override;

  // Something the plan depends on changed: plans these inputs after DebounceMs (a later call's
  // inputs replace them).
  void Refresh(ImportPlanInputs inputs);
  // Plans these inputs now (without the pause).
  void RefreshNow(ImportPlanInputs inputs);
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

  std::shared_ptr<const WindowContext> context_;
  ImportPlanInputs inputs_;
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
