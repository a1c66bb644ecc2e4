#pragma once
// The window's scan of its current source: LoadPhotosFromSourceAsync reads the source on the UI
// thread, scans it on a worker thread (a local folder tree or a device folder), marks the files
// the import catalog confirms as already imported when duplicates are excluded, and hands the
// list to the gallery back on the UI thread.
//
// Running scans are never cancelled: each request is stamped with the window's scan generation
// and only a request whose stamp is still current when it returns changes the screen (clearing
// the gallery advances the generation too). Several requests may be in flight at once; a slow
// device scan that finishes after a newer local one is dropped.
//
// Errors: a failed scan clears the gallery and shows one dialog (device unavailable, or access
// denied for a local folder); a partial scan shows the list, then a warning; a catalog that
// fails to answer stops the marking (marks made so far stay), clears CatalogAvailable for the
// rest of the run and shows the catalog dialog before the list. Dialogs go through
// ShowMessageDialog and the continuation runs when each is dismissed.
//
// Threads: the worker touches only its captured values, the record store (the catalog under its
// mutex) and the shared counters. The controller is a child of the window; its pool belongs to
// the application, so destroying the window never waits for a scan, and a result that arrives
// after the controller is gone is never delivered.
#include <QObject>
#include <QStringList>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/shared_counter.h"
#include "records/record_store.h"
#include "sources/local_scan.h"

class QThreadPool;
class QWidget;

namespace OstrelImport {

struct ScanHost {
  QWidget* DialogOwner = nullptr;
  std::shared_ptr<RecordStore> Store;
  SharedCounter ScanGeneration;
  std::function<std::string()> CurrentSourcePath;
  std::function<bool()> Closing;
  std::function<bool()> ImportRunning;
  std::function<bool()> ExcludeDuplicatesChecked;
  std::function<void()> RefreshSourceCommands;  // availability marks of the source list
  std::function<void()> ClearGallery;           // advances the scan generation too
  std::function<void()> ScanStarting;           // pictures of the old list are stale
  std::function<void(std::vector<OstrelPhotos::PhotoItem>&&)> ApplyPhotos;
  // The scan's sidecars (never tiles; they travel with their photos into an import), given just
  // before its photos.
  std::function<void(std::vector<OstrelPhotos::Sidecar>&&)> ApplySidecars;
  std::function<void()> EnsureSurfacePopulated;
  std::function<size_t()> PhotoCount;
};

// Everything the worker needs, taken on the UI thread.
struct ScanRequest {
  std::string Source;
  bool Portable = false;
  uint32_t Stamp = 0;
  OstrelPhotos::ScanOptions Options;
  bool ExcludeDuplicates = false;
  bool OldestFirst = false;  // the display order the worker sorts the list into
};

struct ScanOutcome {
  OstrelPhotos::ScanResult Result;
  bool CatalogLookupFailed = false;
  bool GvfsRunning = false;  // looked at only when a device scan found the device held
};

// The dialog a failed scan shows: its key and the arguments of its message. A camera another
// program holds says which and what to do; other device failures and local ones keep their
// general dialogs.
struct ScanFailureDialog {
  const char* Key = "";
  QStringList Args;
};
ScanFailureDialog ScanFailureDialogFor(const ScanRequest& request, const ScanOutcome& outcome);

// The scan, the duplicate marking and the display order, as the worker runs them. Blocking;
// any thread.
ScanOutcome RunScan(const ScanRequest& request, RecordStore& store);

// True when path is the root of a mounted volume other than "/" (a card's top folder).
bool IsMountedVolumeRoot(const std::string& path);

// A source the window can scan: a device folder, or an existing local folder.
bool IsSourceUsable(const std::string& path);

class ScanController : public QObject {
  Q_OBJECT

 public:
  ScanController(ScanHost host, QObject* parent);
  ~ScanController() override;

  void LoadPhotosFromSourceAsync();

  // Requests whose result has not come back yet.
  int InFlight() const { return inFlight_; }

  // Tests: runs on the worker before each scan, so a test can decide which of several scans
  // finishes first. Set before the scans it should hold; empty by default.
  using WorkerGate = std::function<void(const ScanRequest&)>;
  void SetWorkerGate(WorkerGate gate) { gate_ = std::move(gate); }

 private:
  void Finish(std::shared_ptr<ScanRequest> request, ScanOutcome outcome);
  void AfterCatalogCheck(std::shared_ptr<ScanRequest> request,
                         std::shared_ptr<ScanOutcome> outcome);
  bool Superseded(const ScanRequest& request) const;

  ScanHost host_;
  QThreadPool* pool_ = nullptr;
  int inFlight_ = 0;
  WorkerGate gate_;
};

}  // namespace OstrelImport
