#include "sources/ui/scan_controller.h"

#include <QCoreApplication>
#include <QFutureWatcher>
#include <QPointer>
#include <QThreadPool>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <sys/stat.h>

#include "common/ui/message_dialogs.h"
#include "common/ui/worker_pools.h"
#include "import/already_imported.h"
#include "platform/app_data.h"
#include "platform/errors.h"
#include "platform/logger.h"
#include "platform/path_rules.h"
#include "platform/volumes.h"
#include "sources/portable_device.h"
#include "sources/portable_path.h"

namespace OstrelImport {

using OstrelPhotos::ScanStatus;

// Compares the resolved path with the live mount table for an exact match. With a card mounted at
// /media/card, that path gives true and /media/card/DCIM gives false.
bool IsMountedVolumeRoot(const std::string& path) {
  if (path.empty()) return false;
  const std::string resolved = ResolveComparablePath(path, true);
  if (resolved.empty() || resolved == "/") return false;
  for (const MountEntry& mount : LiveMounts()) {
    if (mount.mountPoint == resolved) return true;
  }
  return false;
}

// Only a device scan that ended in a sharing violation names the device. Without a device name the
// id up to its '@' is used: "cam@1" gives "cam", and an id without '@' is kept whole because find
// then returns npos.
ScanFailureDialog ScanFailureDialogFor(const ScanRequest& request, const ScanOutcome& outcome) {
  if (!request.Portable) return {"ScanAccessDenied", {}};
  if (outcome.Result.ErrorCode != kErrorSharingViolation) return {"MtpSourceUnavailable", {}};
  const PortableDirPath parsed = ParsePortableDirPath(request.Source);
  std::string name = parsed.DeviceName;
  if (name.empty()) name = parsed.DeviceId.substr(0, parsed.DeviceId.find('@'));
  return {outcome.GvfsRunning ? "DeviceHeldByGvfs" : "DeviceHeld", {QString::fromStdString(name)}};
}

bool IsSourceUsable(const std::string& path) {
  return !path.empty() && (IsPortableDirPath(path) || IsExistingFolder(path));
}

ScanOutcome RunScan(const ScanRequest& request, RecordStore& store) {
  ScanOutcome outcome;
  outcome.Result = ScanSourceFolder(request.Source, request.Options);
  if (request.Portable && outcome.Result.ErrorCode == kErrorSharingViolation) {
    outcome.GvfsRunning = GvfsCameraBackendRunning();
  }
  // Imported files are marked whether or not they are to be skipped, so they look imported.
  if (outcome.Result.Status == ScanStatus::Ok &&
      (request.ExcludeDuplicates || store.CatalogAvailable.load())) {
    // The one already-imported rule, the same the command line uses; the catalog is asked one
    // operation at a time and never while a file is hashed.
    const bool answered = MarkAlreadyImported(store.Catalog, outcome.Result.Items);
    // Only the skip option depends on the answer; without it, a failure just leaves no marks.
    outcome.CatalogLookupFailed = !answered && request.ExcludeDuplicates;
  }
  // Sorted here rather than on the UI thread (the gallery keeps an order that is already right).
  std::stable_sort(outcome.Result.Items.begin(), outcome.Result.Items.end(),
                   [oldest = request.OldestFirst](const OstrelPhotos::PhotoItem& a,
                                                  const OstrelPhotos::PhotoItem& b) {
                     return OstrelPhotos::ComparePhotoItems(a, b, oldest);
                   });
  return outcome;
}

ScanController::ScanController(std::shared_ptr<WindowContext> context, QWidget* dialogOwner,
                               QObject* parent)
    : QObject(parent), context_(std::move(context)), dialogOwner_(dialogOwner) {
  // Owned by the application: destroying the controller never waits for a scan. Room for a
  // slow device scan and a newer local one side by side.
  pool_ = WorkerPool("ScanPool", 4);
}

ScanController::~ScanController() = default;

bool ScanController::Superseded(const ScanRequest& request) const {
  return context_->Closing.load() || !context_->ScanGeneration.IsCurrent(request.Stamp);
}

void ScanController::LoadPhotosFromSourceAsync(const std::string& source, bool excludeDuplicates) {
  if (standIn_) {
    standIn_();
    return;
  }
  try {
    // 1-2. The source, read on the UI thread.
    if (source.empty()) {
      emit galleryClearNeeded();
      return;
    }
    const bool portable = IsPortableDirPath(source);
    if (!portable && !IsExistingFolder(source)) {
      emit sourceMarksStale();
      emit galleryClearNeeded();
      return;
    }
    // 3-4.
    if (context_->ImportRunning()) return;
    auto request = std::make_shared<ScanRequest>();
    request->Source = source;
    request->Portable = portable;
    request->Stamp = context_->ScanGeneration.Advance();
    emit scanStarting();
    // 5. A card keeps its photos in subfolders: choosing a volume's root turns them on (the
    // window stores the choice; this scan uses it at once).
    bool subfolders = context_->Options.IncludeSubfolders;
    if (!portable && !subfolders && IsMountedVolumeRoot(source)) {
      subfolders = true;
      emit subfoldersTurnedOn();
    }
    // 6-8.
    request->Options.IncludeSubfolders = subfolders;
    request->ExcludeDuplicates = excludeDuplicates;
    request->OldestFirst = context_->Options.OldestFirst;

    // 9-11 on the pool; 12 back here.
    auto* watcher = new QFutureWatcher<ScanOutcome>(this);
    connect(watcher, &QFutureWatcher<ScanOutcome>::finished, this, [this, watcher, request] {
      watcher->deleteLater();
      --inFlight_;
      Finish(request, watcher->result());
    });
    ++inFlight_;
    std::shared_ptr<RecordStore> store = context_->Store;
    watcher->setFuture(QtConcurrent::run(pool_, [request, store, gate = gate_] {
      try {
        if (gate) gate(*request);
        return RunScan(*request, *store);
      } catch (const std::exception& e) {
        LogCatch("LoadPhotosFromSourceAsync", e);
      } catch (...) {
        LogCatchUnknown("LoadPhotosFromSourceAsync");
      }
      ScanOutcome failed;
      failed.Result.Status = ScanStatus::Failed;
      failed.Result.ErrorCode = 31;
      return failed;
    }));
  } catch (const std::exception& e) {
    LogCatch("LoadPhotosFromSourceAsync", e);
    if (!context_->Closing.load() && context_->PhotoCount == 0) emit galleryClearNeeded();
  }
}

void ScanController::Finish(std::shared_ptr<ScanRequest> request, ScanOutcome outcome) {
  // 13.
  if (Superseded(*request)) return;
  auto shared = std::make_shared<ScanOutcome>(std::move(outcome));
  // 14.
  if (shared->CatalogLookupFailed) {
    context_->Store->CatalogAvailable = false;
    if (!context_->Closing.load()) {
      QPointer<ScanController> self(this);
      ShowMessageDialog(dialogOwner_, "CatalogLookupFailed", {}, [self, request, shared] {
        if (self) self->AfterCatalogCheck(request, shared);
      });
      return;
    }
  }
  AfterCatalogCheck(request, shared);
}

void ScanController::AfterCatalogCheck(std::shared_ptr<ScanRequest> request,
                                       std::shared_ptr<ScanOutcome> outcome) {
  if (Superseded(*request)) return;
  OstrelPhotos::ScanResult& result = outcome->Result;
  // 15. A failed scan: an empty gallery and one dialog.
  if (result.Status != ScanStatus::Ok) {
    emit galleryClearNeeded();
    if (request->Portable) emit sourceMarksStale();
    const ScanFailureDialog dialog = ScanFailureDialogFor(*request, *outcome);
    ShowMessageDialog(dialogOwner_, dialog.Key, dialog.Args);
    return;
  }
  // 16-18.
  if (Superseded(*request)) return;
  const bool partial = result.Partial;
  emit sidecarsReady(result.Sidecars);
  try {
    emit photosReady(result.Items);
  } catch (const std::exception& e) {
    LogCatch("LoadPhotosFromSourceAsync/ApplyPhotosToUi", e);
    try {
      emit photosReady(result.Items);
    } catch (const std::exception& retry) {
      LogCatch("LoadPhotosFromSourceAsync/ApplyPhotosToUiRetry", retry);
    }
  }
  // 19. After this operation yields.
  QPointer<ScanController> self(this);
  QTimer::singleShot(0, this, [self] {
    if (self && !self->context_->Closing.load()) emit self->photosShown();
  });
  // 20.
  if (partial && !context_->Closing.load()) {
    ShowMessageDialog(dialogOwner_, "ScanPartialWarning");
  }
}

}  // namespace OstrelImport
