#include "sources/ui/scan_controller.h"

#include <QCoreApplication>
#include <QFutureWatcher>
#include <QPointer>
#include <QThreadPool>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <sys/stat.h>

#include "import/already_imported.h"
#include "platform/errors.h"
#include "platform/logger.h"
#include "platform/path_rules.h"
#include "platform/volumes.h"
#include "settings/app_settings.h"
#include "settings/ui/message_dialogs.h"
#include "sources/portable_device.h"
#include "sources/portable_path.h"

namespace OstrelImport {

using OstrelPhotos::ScanStatus;

namespace {

bool IsExistingFolder(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

bool IsMountedVolumeRoot(const std::string& path) {
  if (path.empty()) return false;
  const std::string resolved = ResolveComparablePath(path, true);
  if (resolved.empty() || resolved == "/") return false;
  for (const MountEntry& mount : LiveMounts()) {
    if (mount.mountPoint == resolved) return true;
  }
  return false;
}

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
  outcome.Result = request.Portable ? ScanPortableFolder(request.Source, request.Options)
                                    : OstrelPhotos::ScanLocalFolder(request.Source, request.Options);
  if (request.Portable && outcome.Result.ErrorCode == kErrorSharingViolation) {
    outcome.GvfsRunning = GvfsCameraBackendRunning();
  }
  if (request.ExcludeDuplicates && outcome.Result.Status == ScanStatus::Ok) {
    // The one already-imported rule, the same the command line uses; it takes the catalog
    // mutex around each catalog operation and never while hashing.
    outcome.CatalogLookupFailed =
        !MarkAlreadyImported(store.Catalog, store.CatalogMutex, outcome.Result.Items);
  }
  // Sorted here rather than on the UI thread (the gallery keeps an order that is already right).
  std::stable_sort(outcome.Result.Items.begin(), outcome.Result.Items.end(),
                   [oldest = request.OldestFirst](const OstrelPhotos::PhotoItem& a,
                                                  const OstrelPhotos::PhotoItem& b) {
                     return OstrelPhotos::ComparePhotoItems(a, b, oldest);
                   });
  return outcome;
}

ScanController::ScanController(ScanHost host, QObject* parent)
    : QObject(parent), host_(std::move(host)) {
  // Owned by the application: destroying the controller never waits for a scan. Room for a
  // slow device scan and a newer local one side by side.
  pool_ = new QThreadPool(QCoreApplication::instance());
  pool_->setMaxThreadCount(4);
}

ScanController::~ScanController() { pool_->setExpiryTimeout(0); }

bool ScanController::Superseded(const ScanRequest& request) const {
  return (host_.Closing && host_.Closing()) || !host_.ScanGeneration.IsCurrent(request.Stamp);
}

void ScanController::LoadPhotosFromSourceAsync() {
  try {
    // 1-2. The source, read on the UI thread.
    const std::string source = host_.CurrentSourcePath ? host_.CurrentSourcePath() : "";
    if (source.empty()) {
      if (host_.ClearGallery) host_.ClearGallery();
      return;
    }
    const bool portable = IsPortableDirPath(source);
    if (!portable && !IsExistingFolder(source)) {
      if (host_.RefreshSourceCommands) host_.RefreshSourceCommands();
      if (host_.ClearGallery) host_.ClearGallery();
      return;
    }
    // 3-4.
    if (host_.ImportRunning && host_.ImportRunning()) return;
    auto request = std::make_shared<ScanRequest>();
    request->Source = source;
    request->Portable = portable;
    request->Stamp = host_.ScanGeneration.Advance();
    if (host_.ScanStarting) host_.ScanStarting();
    // 5. A card keeps its photos in subfolders: choosing a volume's root turns them on.
    if (!portable && !GetIncludeSubfolders() && IsMountedVolumeRoot(source)) {
      SetIncludeSubfolders(true);
    }
    // 6-8.
    request->Options.IncludeSubfolders = GetIncludeSubfolders();
    request->ExcludeDuplicates = host_.ExcludeDuplicatesChecked && host_.ExcludeDuplicatesChecked();
    request->OldestFirst = GetSortOldestFirst();

    // 9-11 on the pool; 12 back here.
    auto* watcher = new QFutureWatcher<ScanOutcome>(this);
    connect(watcher, &QFutureWatcher<ScanOutcome>::finished, this, [this, watcher, request] {
      watcher->deleteLater();
      --inFlight_;
      Finish(request, watcher->result());
    });
    ++inFlight_;
    std::shared_ptr<RecordStore> store = host_.Store;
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
    if (!(host_.Closing && host_.Closing()) && host_.PhotoCount && host_.PhotoCount() == 0 &&
        host_.ClearGallery) {
      host_.ClearGallery();
    }
  }
}

void ScanController::Finish(std::shared_ptr<ScanRequest> request, ScanOutcome outcome) {
  // 13.
  if (Superseded(*request)) return;
  auto shared = std::make_shared<ScanOutcome>(std::move(outcome));
  // 14.
  if (shared->CatalogLookupFailed) {
    if (host_.Store) host_.Store->CatalogAvailable = false;
    if (!(host_.Closing && host_.Closing())) {
      QPointer<ScanController> self(this);
      ShowMessageDialog(host_.DialogOwner, "CatalogLookupFailed", {}, [self, request, shared] {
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
    if (host_.ClearGallery) host_.ClearGallery();
    if (request->Portable && host_.RefreshSourceCommands) host_.RefreshSourceCommands();
    const ScanFailureDialog dialog = ScanFailureDialogFor(*request, *outcome);
    ShowMessageDialog(host_.DialogOwner, dialog.Key, dialog.Args);
    return;
  }
  // 16-18.
  if (Superseded(*request)) return;
  const bool partial = result.Partial;
  if (host_.ApplySidecars) host_.ApplySidecars(std::move(result.Sidecars));
  if (host_.ApplyPhotos) {
    try {
      host_.ApplyPhotos(std::move(result.Items));
    } catch (const std::exception& e) {
      LogCatch("LoadPhotosFromSourceAsync/ApplyPhotosToUi", e);
      try {
        host_.ApplyPhotos(std::move(result.Items));
      } catch (const std::exception& retry) {
        LogCatch("LoadPhotosFromSourceAsync/ApplyPhotosToUiRetry", retry);
      }
    }
  }
  // 19. After this operation yields.
  QPointer<ScanController> self(this);
  QTimer::singleShot(0, this, [self] {
    if (self && !(self->host_.Closing && self->host_.Closing()) &&
        self->host_.EnsureSurfacePopulated) {
      self->host_.EnsureSurfacePopulated();
    }
  });
  // 20.
  if (partial && !(host_.Closing && host_.Closing())) {
    ShowMessageDialog(host_.DialogOwner, "ScanPartialWarning");
  }
}

}  // namespace OstrelImport
