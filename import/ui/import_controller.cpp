#include "import/ui/import_controller.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoopLocker>
#include <QFile>
#include <QThreadPool>
#include <QTimer>
#include <QWidget>
#include <QtConcurrent/QtConcurrentRun>
#include <exception>
#include <mutex>
#include <utility>

#include "common/ui/localized_strings.h"
#include "common/ui/message_dialogs.h"
#include "common/ui/worker_pools.h"
#include "import/ui/desktop_notification.h"
#include "import/ui/import_progress_dialog.h"
#include "photos/ui/copy_thumbnails.h"
#include "import/ui/job_code_dialog.h"
#include "naming/file_naming_settings.h"
#include "platform/logger.h"
#include "records/import_journal.h"

namespace OstrelImport {
namespace {

constexpr const char* kClickName = "ImportButton_Click";

// Runs one guarded block: an exception is logged under the block's name and the click goes on.
template <typename F>
void Guarded(const char* name, F&& body) {
  try {
    body();
  } catch (const std::exception& e) {
    LogCatch(name, e);
  } catch (...) {
    LogCatchUnknown(name);
  }
}

QString NotificationTitle(ImportOutcome outcome) {
  switch (outcome) {
    case ImportOutcome::Success: return GetLocalizedString("ImportNotificationDone");
    case ImportOutcome::Cancelled: return GetLocalizedString("ImportNotificationCancelled");
    default: return GetLocalizedString("ImportNotificationProblems");
  }
}

}  // namespace

// One click's values, taken on the UI thread when it starts, and what it learned since.
struct ImportController::Click {
  SessionPlan Plan;
  uint32_t Total = 0;
  uint64_t TotalBytes = 0;
  // True while progress may still reach the dialog.
  std::shared_ptr<std::atomic<bool>> Alive = std::make_shared<std::atomic<bool>>(true);
  std::shared_ptr<std::atomic<uint64_t>> Bytes = std::make_shared<std::atomic<uint64_t>>(0);
  // The run's comparisons of files already present: one going on now, and how many began.
  std::shared_ptr<std::atomic<bool>> CheckingNow = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<std::atomic<uint32_t>> ChecksBegun = std::make_shared<std::atomic<uint32_t>>(0);
  uint32_t ChecksAtPoll = 0;
  uint64_t BytesAtPoll = 0;
  QElapsedTimer Started;
  TransferRate Rate;
  ImportReport Report;
  std::vector<ResultDialog> Dialogs;
  PostImportPlan Work;  // what follows the dialogs
  ImportSummaryFacts Facts;  // what the window was told after the run
  bool JournalOwed = false;  // the controller still has to complete the journal job
  bool PostFailed = false;
  bool EjectImpossible = false;
  std::vector<std::string> JournalRowsLost;  // deletes the journal could not record
};

// Between the run's thread and the controller: who completes the journal job when the
// controller is destroyed before it has taken the run's report.
struct ImportController::RunHandoff {
  std::mutex Mutex;
  bool ControllerGone = false;
  bool Returned = false;
  std::string JobId;
  bool JournalOwed = false;
  bool Success = false;
};

ImportReport ImportController::DefaultRun(RecordStore& store, const ImportJob& job,
                                          std::atomic<bool>& cancel,
                                          const ProgressCallback& progress,
                                          const ByteCountCallback& bytes,
                                          const CheckingCallback& checking) {
  ImportService service(store.Catalog, store.Journal);
  return service.Run(job, cancel, progress, bytes, checking);
}

ImportController::ImportController(std::shared_ptr<WindowContext> context, QWidget* dialogOwner,
                                   QObject* parent)
    : QObject(parent), context_(std::move(context)), dialogOwner_(dialogOwner) {
  setObjectName(QStringLiteral("ImportController"));
  // The application's pool, so that destroying the controller never waits for a job.
  pool_ = WorkerPool("ImportPool", QThread::idealThreadCount());
  bytesTimer_ = new QTimer(this);
  connect(bytesTimer_, &QTimer::timeout, this, [this] { PollBytes(); });
  connect(&planWatcher_, &QFutureWatcher<SessionPlan>::finished, this, [this] { OnPlanned(); });
  connect(&runWatcher_, &QFutureWatcher<ImportReport>::finished, this,
          [this] { OnRunFinished(); });
  connect(&finishWatcher_, &QFutureWatcher<SessionEnd>::finished, this,
          [this] { OnFinishingDone(finishWatcher_.result()); });
  Seams.Run = &ImportController::DefaultRun;
  Seams.CopyThumbnails = [](const std::vector<std::string>& copies, const std::atomic<bool>& keepGoing) {
    WriteCopyThumbnails(copies, keepGoing);
  };
  Seams.PostActions = [](const PostImportRequest& request) {
    return RunPostImportActions(request);
  };
  Seams.Notify = [](const QString& summary, const QString& body, const std::string& folder) {
    SendDesktopNotification(summary, body, folder);
  };
  Seams.AskJobCode = [](QWidget* owner, const std::string& remembered,
                        std::function<void(std::optional<std::string>)> then) {
    OstrelImport::AskJobCode(owner, remembered, std::move(then));
  };
  if (dialogOwner_) dialogOwner_->installEventFilter(this);
}

ImportController::~ImportController() {
  if (click_) click_->Alive->store(false);
  if (handoff_) {
    std::lock_guard<std::mutex> lock(handoff_->Mutex);
    if (!handoff_->Returned) {
      handoff_->ControllerGone = true;  // the run's thread completes the journal itself
    } else if (handoff_->JournalOwed) {
      CompleteJournalInBackground(handoff_->JobId, handoff_->Success);
    }
  } else if (click_ && click_->JournalOwed) {
    CompleteJournalInBackground(click_->Report.JobId,
                                click_->Report.Outcome == ImportOutcome::Success);
  }
}

void ImportController::ClickStep(const std::function<void()>& step) {
  try {
    step();
  } catch (const std::exception& e) {
    LogCatch(kClickName, e);
    AbortClick();
  } catch (...) {
    LogCatchUnknown(kClickName);
    AbortClick();
  }
}

bool ImportController::IsClosing() const { return context_->Closing.load(); }

// The window or one of its dialogs (the progress dialog) has the focus.
bool ImportController::WindowActive() const {
  for (QWidget* active = QApplication::activeWindow(); active; active = active->parentWidget()) {
    if (active == dialogOwner_) return true;
  }
  return false;
}

void ImportController::ImportButton_Click(std::vector<OstrelPhotos::PhotoItem> selected,
                                          std::vector<OstrelPhotos::Sidecar> sidecars,
                                          ImportChoices choices) {
  // Step 1: one click at a time, and none while the window is busy with itself.
  if (phase_ != Phase::Idle) return;
  if (context_->IgnoringEvents()) return;
  ClickStep([&] {
    const bool catalogAvailable = context_->CatalogAvailable();
    const auto& rename = choices.Targets.Naming.Rename;
    if (!(rename && rename->UsesJob()) || selected.empty() || !Seams.AskJobCode) {
      PlanClick(choices, selected, sidecars, catalogAvailable);
      return;
    }
    // The names of this import carry the job code: asked first, remembered for the next one.
    phase_ = Phase::Confirming;
    openDialogName_ = QStringLiteral("JobCodeDialog");  // dismissed if the window closes meanwhile
    Seams.AskJobCode(dialogOwner_, choices.Targets.Naming.Job,
                     [this, choices, selected, sidecars, catalogAvailable](std::optional<std::string> code) mutable {
                       ClickStep([&] {
                         openDialogName_.clear();
                         phase_ = Phase::Idle;
                         if (!code || IsClosing()) return;
                         SaveJobCode(*code);
                         choices.Targets.Naming.Job = *code;
                         PlanClick(choices, selected, sidecars, catalogAvailable);
                       });
                     });
  });
}

void ImportController::PlanClick(const ImportChoices& choices,
                                 const std::vector<OstrelPhotos::PhotoItem>& selected,
                                 const std::vector<OstrelPhotos::Sidecar>& sidecars,
                                 bool catalogAvailable) {
  auto click = std::make_unique<Click>();
  click->Plan = PrepareImportSession(choices, ItemsToImport(selected, choices, sidecars), catalogAvailable);
  switch (click->Plan.Refusal) {
    case PlanRefusal::None: break;
    case PlanRefusal::NothingToImport:
      // Said only when duplicates left nothing, not for an empty choice.
      if (EverySelectedImportedBefore(selected, choices)) emit NothingToImport();
      return;
    case PlanRefusal::NoDestination: return;  // no dialog
    case PlanRefusal::CatalogRequired: ShowDialog("CatalogRequiredForDuplicates", {}, {}); return;
    case PlanRefusal::BackupPathRequired: ShowDialog("BackupPathRequired", {}, {}); return;
    case PlanRefusal::SourceIsDestination:
    case PlanRefusal::SourceIsBackup:
    case PlanRefusal::BackupOverlapsDestination: ShowDialog("ImportFoldersOverlap", {}, {}); return;
  }
  click_ = std::move(click);
  phase_ = Phase::Planning;
  // Reading every file's capture date may take a while on a slow card: off the UI thread, and
  // stopped by the window's cancel flag, which closing the window sets.
  context_->CancelRequested.Set(false);
  SharedFlag cancel = context_->CancelRequested;
  planWatcher_.setFuture(QtConcurrent::run(pool_, [plan = click_->Plan, cancel]() mutable {
    PlanSessionTargets(plan, &cancel.Atomic());
    return plan;
  }));
}

void ImportController::OnPlanned() {
  if (phase_ != Phase::Planning || !click_) return;
  ClickStep([&] {
    click_->Plan = planWatcher_.result();
    if (IsClosing() || context_->CancelRequested.IsSet()) {
      EndClick();  // a plan cut short is never run
      return;
    }
    const ImportJob& job = click_->Plan.Job;
    const uint32_t passes = job.MakeBackup ? 2 : 1;
    click_->Total = static_cast<uint32_t>(job.Items.size()) * passes;
    for (const auto& item : job.Items) click_->TotalBytes += item.Size * passes;

    if (click_->Plan.Wishes.Clear) {
      phase_ = Phase::Confirming;
      ShowConfirmDialog(dialogOwner_, "ClearCardConfirm", {}, [this](bool accepted) {
        if (!accepted || IsClosing()) {
          EndClick();
          return;
        }
        Start();
      });
      return;
    }
    Start();
  });
}

void ImportController::Start() {
  ClickStep([&] {
    phase_ = Phase::Running;
    keepRunning_ = std::make_unique<QEventLoopLocker>();
    context_->SetImportRunning(true);
    context_->CancelRequested.Set(false);
    emit importStarting();
    emit commandsStale();

    progress_ = new ImportProgressDialog(dialogOwner_);
    progress_->SetCancelFlag(context_->CancelRequested);
    std::vector<uint64_t> sizes;
    for (const auto& item : click_->Plan.Job.Items) sizes.push_back(item.Size);
    progress_->SetPlan(std::move(sizes), click_->Plan.Job.MakeBackup);
    progress_->SetProgress(0, click_->Total, QString());
    progress_->SetBytes(0, click_->TotalBytes, std::nullopt, std::nullopt);
    progress_->show();  // shown without waiting; modal by holding back input (not open())

    click_->Started.start();
    click_->Rate.Add(0, 0);
    bytesTimer_->start(Seams.BytePollMs);

    handoff_ = std::make_shared<RunHandoff>();
    std::shared_ptr<RecordStore> store = context_->Store;
    SharedFlag cancel = context_->CancelRequested;
    std::shared_ptr<std::atomic<bool>> alive = click_->Alive;
    std::shared_ptr<std::atomic<uint64_t>> bytes = click_->Bytes;
    std::shared_ptr<std::atomic<bool>> checkingNow = click_->CheckingNow;
    std::shared_ptr<std::atomic<uint32_t>> checksBegun = click_->ChecksBegun;
    std::shared_ptr<RunHandoff> handoff = handoff_;
    ImportController* self = this;
    const uint32_t total = click_->Total;
    const ImportSeams::RunFunction run = Seams.Run;
    const ImportJob job = click_->Plan.Job;
    runWatcher_.setFuture(QtConcurrent::run(pool_, [=]() {
      // Progress goes to the UI thread's event loop; the alive token is read there again, on the
      // thread that turns it false, so nothing reaches a dialog or a controller that is gone.
      const ProgressCallback progress = [alive, self, total](uint32_t done, uint32_t reported,
                                                             const std::string& name) {
        if (!alive->load()) return;
        QCoreApplication* application = QCoreApplication::instance();
        if (!application) return;
        QMetaObject::invokeMethod(
            application,
            [alive, self, done, reported, total, name] {
              if (alive->load()) self->OnProgress(done, reported == 0 ? total : reported, name);
            },
            Qt::QueuedConnection);
      };
      const ByteCountCallback byteCount = [bytes](uint64_t copied) {
        bytes->store(copied, std::memory_order_relaxed);
      };
      const CheckingCallback checking = [checkingNow, checksBegun](bool now) {
        if (now) checksBegun->fetch_add(1, std::memory_order_relaxed);
        checkingNow->store(now, std::memory_order_relaxed);
      };
      ImportReport report;
      try {
        report = run(*store, job, cancel.Atomic(), progress, byteCount, checking);
      } catch (const std::exception& e) {
        LogCatch(kClickName, e);
      } catch (...) {
        LogCatchUnknown(kClickName);
      }
      std::lock_guard<std::mutex> lock(handoff->Mutex);
      handoff->Returned = true;
      handoff->JobId = report.JobId;
      handoff->JournalOwed = !report.JournalClosed && !report.JobId.empty();
      handoff->Success = report.Outcome == ImportOutcome::Success;
      if (handoff->ControllerGone && handoff->JournalOwed) {
        CompleteJob(store->Journal, report.JobId, handoff->Success);
        handoff->JournalOwed = false;
      }
      return report;
    }));
  });
}

void ImportController::OnProgress(uint32_t done, uint32_t total, const std::string& fileName) {
  if (!progress_) return;
  if (IsClosing()) {
    ShowCancelling();
    return;
  }
  try {
    progress_->SetProgress(done, total, QFile::decodeName(QByteArray::fromStdString(fileName)));
  } catch (...) {
    // Progress is advisory: a failed update is dropped.
  }
}

void ImportController::PollBytes() {
  if (!click_ || !progress_) return;
  if (IsClosing()) {
    ShowCancelling();
    return;
  }
  const uint64_t copied = click_->Bytes->load(std::memory_order_relaxed);
  // Comparing now, or short comparisons since the last look while no byte moved (files already
  // present go by faster than the polls).
  const uint32_t checks = click_->ChecksBegun->load(std::memory_order_relaxed);
  const bool checking = click_->CheckingNow->load(std::memory_order_relaxed) ||
                        (checks != click_->ChecksAtPoll && copied == click_->BytesAtPoll);
  click_->ChecksAtPoll = checks;
  click_->BytesAtPoll = copied;
  progress_->SetChecking(checking);
  click_->Rate.Add(click_->Started.elapsed(), copied);
  progress_->SetBytes(copied, click_->TotalBytes, click_->Rate.BytesPerSecond(),
                      click_->Rate.SecondsLeft(click_->TotalBytes));
}

void ImportController::ShowCancelling() {
  // The window's close asked the run to stop; the dialog says so until it has.
  if (progress_ && !progress_->Finished() && !progress_->CancelRequested()) progress_->reject();
}

void ImportController::OnRunFinished() {
  if (phase_ != Phase::Running || !click_) return;
  bytesTimer_->stop();
  ClickStep([&] {
    {
      std::lock_guard<std::mutex> lock(handoff_->Mutex);
      click_->Report = runWatcher_.result();
      click_->JournalOwed = handoff_->JournalOwed;
      handoff_->JournalOwed = false;  // from here on the controller owes it
    }
    handoff_.reset();
    const ImportReport& report = click_->Report;

    // Step 15: the window was closed while the run went on.
    if (IsClosing()) {
      FinishAfterClose();
      return;
    }

    // Asked before the progress dialog goes: while it shows, it holds the window's focus.
    const bool windowActive = WindowActive();

    // Step 16: the final count, then the dialog goes.
    context_->CancelRequested.Set(false);
    click_->Alive->store(false);
    uint32_t done = report.Copied + report.Failed + report.Skipped;
    if (click_->Plan.Job.MakeBackup) {
      done += report.Backup.Copied + report.Backup.Failed + report.Backup.Skipped;
    }
    Guarded("ImportButton_Click/closeProgress", [&] {
      if (progress_) progress_->SetProgress(done, click_->Total, QString());
    });
    CloseProgressDialog();
    Guarded(kClickName, [&] {
      click_->Facts = SummaryFactsFor(click_->Plan, report, click_->Started.elapsed());
      emit ImportSummarized(click_->Facts);
    });

    // Step 17.
    DebugLine(ImportFinishedLine(report));

    // A long import that ended while the photographer looked elsewhere.
    if (click_->Started.elapsed() >= Seams.NotifyAfterMs && !windowActive && Seams.Notify) {
      Guarded(kClickName, [&] {
        Seams.Notify(NotificationTitle(report.Outcome),
                     FormatString3(GetLocalizedString("ImportSummaryMessage"),
                                   QString::number(report.Copied),
                                   QString::number(report.Failed + report.Backup.Failed),
                                   QString::number(report.Skipped + report.Backup.Skipped)),
                     report.Copied > 0 ? click_->Plan.Job.DestinationFolder : std::string());
      });
    }

    // Step 18: the series moves on only after a successful run into the named folder.
    ImportSession::AdvanceSeries(click_->Plan, report);

    // File managers show the new copies at once: their thumbnails go to the shared cache.
    std::vector<std::string> copies;
    for (const ProvenCopy& proven : report.Proven) {
      if (!proven.Main.Path.empty()) copies.push_back(proven.Main.Path);
    }
    if (!copies.empty() && Seams.CopyThumbnails) {
      pool_->start([write = Seams.CopyThumbnails, copies, keepGoing = thumbnailsWanted_] {
        try {
          write(copies, *keepGoing);
        } catch (const std::exception& e) {
          LogCatch("ImportButton_Click/thumbnails", e);
        } catch (...) {
          LogCatchUnknown("ImportButton_Click/thumbnails");
        }
      });
    }

    // Step 19.
    phase_ = Phase::Reporting;
    click_->Dialogs = ResultDialogs(report, click_->Plan.Wishes);
    ShowResultDialogs(0);
  });
}

void ImportController::FinishAfterClose() {
  click_->Alive->store(false);
  CloseProgressDialog();
  // Only the journal is left to complete; no post-import work and no dialog.
  click_->Work = PostImportPlan{};
  phase_ = Phase::Reporting;
  StartFinishing();
}

void ImportController::ShowResultDialogs(size_t next) {
  if (IsClosing() || next >= click_->Dialogs.size()) {
    // Step 20.
    click_->Work = PlanPostImport(click_->Report, click_->Plan.Wishes,
                                  click_->Plan.Choices.CloseAfterTransfer);
    StartFinishing();
    return;
  }
  const ResultDialog& dialog = click_->Dialogs[next];
  ShowDialog(dialog.Stem, dialog.Values, [this, next] { ShowResultDialogs(next + 1); });
}

void ImportController::StartFinishing() {
  phase_ = Phase::Finishing;
  const PostImportPlan work = click_->Work;
  const bool journalOwed = click_->JournalOwed;
  std::shared_ptr<RecordStore> store = context_->Store;
  const SessionPlan plan = click_->Plan;
  ImportReport report = click_->Report;
  // The journal job is completed once: here unless someone already did.
  report.JournalClosed = report.JournalClosed || !journalOwed;
  FinishOptions options;
  options.PostActionsAllowed = work.AnyWork();
  options.PostActions = Seams.PostActions;
  if (!work.AnyWork() && !journalOwed) {
    // Nothing to delete and the journal complete: the verdict touches neither connection, so it
    // is reached here.
    ImportSession session(store->Catalog, store->Journal);
    OnFinishingDone(session.Finish(plan, report, options));
    return;
  }
  // Step 21: the gallery shows the source as it was; it is about to change.
  if (work.AnyWork() && !IsClosing()) {
    Guarded("ImportButton_Click/ClearGallery", [&] {
      emit galleryClearNeeded();
    });
  }
  SharedFlag cancel = context_->CancelRequested;
  // The session completes the journal itself, so it is done even if the controller goes first.
  click_->JournalOwed = false;
  finishWatcher_.setFuture(QtConcurrent::run(pool_, [=]() mutable {
    options.Cancel = &cancel.Atomic();
    ImportSession session(store->Catalog, store->Journal);
    return session.Finish(plan, report, options);
  }));
}

void ImportController::OnFinishingDone(const SessionEnd& end) {
  if (phase_ != Phase::Finishing || !click_) return;
  ClickStep([&] {
    click_->PostFailed = end.PostFailed || end.Cancelled;
    click_->EjectImpossible = end.Post.EjectImpossible;
    click_->JournalRowsLost = end.JournalRowsLost;
    // The summary now tells what followed the copies too.
    if (!IsClosing() && click_->Facts.Files > 0) {
      Guarded(kClickName, [&] {
        AddSessionEnd(click_->Facts, click_->Plan.Wishes, click_->Report, end);
        emit ImportSummarized(click_->Facts);
      });
    }
    // Step 23.
    context_->SetImportRunning(false);
    if (IsClosing()) {
      EndClick();
      return;
    }
    Guarded("ImportButton_Click/UpdateImportButtonEnabled", [&] {
      emit commandsStale();
    });
    // Step 24.
    if (click_->Work.CloseAfterwards && !click_->PostFailed) {
      EndClick();  // lets the application quit once the window has closed
      Guarded("ImportButton_Click/Close", [&] {
        emit windowCloseWanted();
      });
      return;
    }
    // Step 25: an eject that cannot happen is not a failure of the deletes, and says why.
    if (click_->PostFailed) {
      ShowDialog(click_->EjectImpossible ? "EjectNotPossible" : "PostImportActionFailed", {},
                 [this] { ShowJournalRowsLost(); });
      return;
    }
    ShowJournalRowsLost();
  });
}

void ImportController::ShowJournalRowsLost() {
  // The deletes the journal could not record; the sources went only after their proof.
  if (click_->JournalRowsLost.empty()) {
    AfterPostFailureDialog();
    return;
  }
  ShowDialog("JournalRecordsMissing",
             {QString::number(click_->JournalRowsLost.size()),
              FileNameList(click_->JournalRowsLost)},
             [this] { AfterPostFailureDialog(); });
}

void ImportController::AfterPostFailureDialog() {
  // Step 26: the source as it is now.
  if (!IsClosing()) emit rescanWanted();
  EndClick();
}

void ImportController::EndClick() {
  // Step 27.
  if (click_) click_->Alive->store(false);
  bytesTimer_->stop();
  CloseProgressDialog();
  click_.reset();
  handoff_.reset();
  phase_ = Phase::Idle;
  keepRunning_.reset();
}

void ImportController::AbortClick() {
  if (click_) {
    click_->Alive->store(false);
    if (click_->JournalOwed) {
      click_->JournalOwed = false;
      CompleteJournalInBackground(click_->Report.JobId,
                                  click_->Report.Outcome == ImportOutcome::Success &&
                                      !click_->Plan.Wishes.Any());
    }
  }
  const bool wasRunning = phase_ != Phase::Idle && phase_ != Phase::Confirming;
  bytesTimer_->stop();
  CloseProgressDialog();
  if (wasRunning) context_->SetImportRunning(false);
  click_.reset();
  handoff_.reset();
  phase_ = Phase::Idle;
  keepRunning_.reset();
  if (!IsClosing()) {
    Guarded("ImportButton_Click/UpdateImportButtonEnabled", [&] {
      emit commandsStale();
    });
  }
}

void ImportController::CloseProgressDialog() {
  if (!progress_) return;
  QPointer<ImportProgressDialog> dialog = progress_;
  progress_ = nullptr;
  Guarded("ImportButton_Click/closeProgress", [&] {
    dialog->SetFinished();
    dialog->done(QDialog::Accepted);
    dialog->deleteLater();
  });
}

void ImportController::CompleteJournalInBackground(const std::string& jobId, bool success) {
  if (jobId.empty()) return;
  std::shared_ptr<RecordStore> store = context_->Store;
  pool_->start([store, jobId, success] { CompleteJob(store->Journal, jobId, success); });
}

void ImportController::ShowDialog(const char* stem, const QStringList& values,
                                  std::function<void()> then) {
  if (IsClosing()) {
    if (then) then();
    return;
  }
  openDialogName_ = QString::fromUtf8(stem) + QStringLiteral("Dialog");
  ShowMessageDialog(dialogOwner_, stem, values, [this, then = std::move(then)] {
    openDialogName_.clear();
    if (then) ClickStep(then);
  });
}

void ImportController::WindowClosing() {
  thumbnailsWanted_->store(false);
  // No dialog of this import stays once the window is closing: the progress dialog goes (the
  // run is already cancelled by the window), and a result dialog is dismissed so the click can
  // finish its silent part.
  CloseProgressDialog();
  DismissResultDialog();
}

void ImportController::DismissResultDialog() {
  if (!openDialogName_.isEmpty() && dialogOwner_) {
    const auto dialogs = dialogOwner_->findChildren<QDialog*>(openDialogName_);
    for (QDialog* dialog : dialogs) {
      if (dialog->isVisible()) dialog->reject();
    }
  }
}

bool ImportController::eventFilter(QObject* watched, QEvent* event) {
  if (watched == dialogOwner_ && event->type() == QEvent::Hide && phase_ != Phase::Idle &&
      IsClosing()) {
    WindowClosing();
  }
  // A close that the window puts off until the import has stopped: a result dialog waiting for
  // an answer would hold it up, so it goes (the progress dialog stays and shows the cancel).
  if (watched == dialogOwner_ && event->type() == QEvent::Close && phase_ != Phase::Idle) {
    QTimer::singleShot(0, this, [this] {
      if (phase_ != Phase::Idle && IsClosing()) DismissResultDialog();
    });
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace OstrelImport
