#pragma once
// The Import button: turns the gallery selection and the window's choices into one import,
// refuses to start when a precondition fails, shows the progress dialog while the run copies on
// a worker thread, reports the outcome in a fixed order of message dialogs, runs the post-import
// actions (delete, clear card, eject) on a worker thread when the copies were verified again,
// completes the journal job, and then rescans the source or closes the window.
//
// When the file names use the job code, the click first asks for it (the remembered code filled
// in) and stores the answer. The per-file targets are planned on a worker thread (it reads the
// head of every file), so the window stays responsive; the plan then goes on as before.
//
// One click at a time: a click while one is anywhere in this machine (even at its clear-card
// question) is ignored. The controller is a child of its window; it owns its watchers, its timer
// and a thread pool that the application owns, so destroying it never waits on a job. Its jobs
// hold values, the window's record store and its cancel flag, never the window; progress they
// post is dropped once the click's alive token is false. A journal job that a destroyed
// controller could no longer complete is completed by the job itself (or by a job the
// destructor starts).
//
// While a click is in progress the application does not quit: closing the window cancels the
// run (the progress dialog then shows the cancel), the window stays until the click has ended,
// and the event loop keeps turning meanwhile.
//
// UI thread only.
#include <QFutureWatcher>
#include <QObject>
#include <QPointer>
#include <QString>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/ui/window_context.h"
#include "import/import_service.h"
#include "import/import_session.h"
#include "import/post_import_actions.h"
#include "import/ui/import_decisions.h"
#include "import/ui/import_progress_dialog.h"
#include "import/ui/import_summary.h"
#include "import/ui/transfer_rate.h"
#include "naming/import_target.h"
#include "platform/shared_counter.h"
#include "records/record_store.h"
#include "sources/local_scan.h"

class QElapsedTimer;
class QEventLoopLocker;
class QThreadPool;
class QTimer;
class QWidget;

namespace OstrelImport {

// The controller's seams to the engine and the desktop; tests wrap them (for example with a latch
// that decides what finishes first).
struct ImportSeams {
  // Runs on a pool thread.
  using RunFunction =
      std::function<ImportReport(RecordStore& store, const ImportJob& job,
                                 std::atomic<bool>& cancel, const ProgressCallback& progress,
                                 const ByteCountCallback& bytes, const CheckingCallback& checking)>;
  RunFunction Run;  // default: ImportService::Run over the store
  // Runs on a pool thread. Default: RunPostImportActions with the real eject.
  std::function<PostImportSummary(const PostImportRequest& request)> PostActions;
  // UI thread. Default: a desktop notification.
  // folder: shown by the notification's "Open folder" action; empty when nothing was copied.
  std::function<void(const QString& summary, const QString& body, const std::string& folder)> Notify;
  int64_t NotifyAfterMs = 10000;  // a run at least this long notifies when the window is inactive
  int BytePollMs = 250;           // how often the dialog's byte line follows the copy
  // Runs on a pool thread after a run that made copies, with the main copies' paths; stops
  // between files once keepGoing is false (the window closing). Default: the shared thumbnail
  // cache's entries for them (photos/ui/copy_thumbnails.h).
  std::function<void(const std::vector<std::string>& copies, const std::atomic<bool>& keepGoing)> CopyThumbnails;
  // UI thread. Asks for the job code; then(code), or nothing when the user cancelled.
  // Default: the job code dialog.
  std::function<void(QWidget* owner, const std::string& remembered,
                     std::function<void(std::optional<std::string>)> then)>
      AskJobCode;
};

class ImportController : public QObject {
  Q_OBJECT

 public:
  // Dialogs are shown over dialogOwner (the window, which must outlive the controller); the
  // context gives the store, the cancel flag and the window's flags, and carries ImportRunning.
  ImportController(std::shared_ptr<WindowContext> context, QWidget* dialogOwner, QObject* parent);
  ~ImportController() override;
  ImportController(const ImportController&) = delete;
  ImportController& operator=(const ImportController&) = delete;

  // The Import button was clicked with these files selected (in gallery order), the last scan's
  // sidecars and these choices in the window. Returns at once; the click goes on from the event
  // loop.
  void ImportButton_Click(std::vector<OstrelPhotos::PhotoItem> selected,
                          std::vector<OstrelPhotos::Sidecar> sidecars, ImportChoices choices);

  // A click is in this machine (from its first dialog until its rescan has been started).
  bool Busy() const { return phase_ != Phase::Idle; }
  // The click's files are being planned (their capture dates read) on a worker.
  bool Planning() const { return phase_ == Phase::Planning; }
  // The progress dialog while the run goes on; null otherwise.
  ImportProgressDialog* ProgressDialog() const { return progress_; }

  ImportSeams Seams;

 signals:
  // A run is over and its progress dialog gone (success included): what it did. Sent again,
  // with the session's verdict (deletes, eject, records), once the post-import step is over.
  void ImportSummarized(const ImportSummaryFacts& facts);
  // The click found nothing to take because every selected file was imported before.
  void NothingToImport();

 public:

  static ImportReport DefaultRun(RecordStore& store, const ImportJob& job,
                                 std::atomic<bool>& cancel, const ProgressCallback& progress,
                                 const ByteCountCallback& bytes, const CheckingCallback& checking);

 signals:
  // A run starts: the gallery's pending picture loads are stale.
  void importStarting();
  // The Import button and the free-space line should be brought up to date.
  void commandsStale();
  // The gallery shows the source as it was before the run changed it.
  void galleryClearNeeded();
  // The run is over: the source as it is now should be scanned.
  void rescanWanted();
  // The run asked for the window to close after it.
  void windowCloseWanted();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  enum class Phase { Idle, Confirming, Planning, Running, Reporting, Finishing };
  struct Click;
  struct RunHandoff;

  void PlanClick(const ImportChoices& choices, const std::vector<OstrelPhotos::PhotoItem>& selected,
                 const std::vector<OstrelPhotos::Sidecar>& sidecars, bool catalogAvailable);
  void OnPlanned();
  void Start();
  void OnProgress(uint32_t done, uint32_t total, const std::string& fileName);
  void PollBytes();
  void ShowCancelling();
  void OnRunFinished();
  void FinishAfterClose();
  void ShowResultDialogs(size_t next);
  void StartFinishing();
  void OnFinishingDone(const SessionEnd& end);
  void ShowJournalRowsLost();
  void AfterPostFailureDialog();
  void EndClick();
  void AbortClick();
  // Runs a step of the click; what it throws is logged under the click's name and aborts the
  // click, so the window is usable again.
  void ClickStep(const std::function<void()>& step);
  void CloseProgressDialog();
  void CompleteJournalInBackground(const std::string& jobId, bool success);
  void WindowClosing();
  void DismissResultDialog();
  bool IsClosing() const;
  void ShowDialog(const char* stem, const QStringList& values, std::function<void()> then);

  bool WindowActive() const;

  std::shared_ptr<WindowContext> context_;
  QWidget* dialogOwner_ = nullptr;
  Phase phase_ = Phase::Idle;
  std::unique_ptr<Click> click_;
  std::shared_ptr<RunHandoff> handoff_;
  QPointer<ImportProgressDialog> progress_;
  QString openDialogName_;  // the result dialog now shown, if any
  QFutureWatcher<SessionPlan> planWatcher_;
  QFutureWatcher<ImportReport> runWatcher_;
  QFutureWatcher<SessionEnd> finishWatcher_;
  QThreadPool* pool_ = nullptr;
  // Cleared when the window closes: the copies' thumbnails stop between files.
  std::shared_ptr<std::atomic<bool>> thumbnailsWanted_ = std::make_shared<std::atomic<bool>>(true);
  QTimer* bytesTimer_ = nullptr;
  std::unique_ptr<QEventLoopLocker> keepRunning_;
};

}  // namespace OstrelImport
