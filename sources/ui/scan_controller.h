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
// What it needs to know comes from the window's context (the store, the scan generation, the
// closing and import-running flags, the photo count, the stored options) and from the request's own arguments; what
// it asks of the gallery and the source box goes out through its signals.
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

#include "common/ui/window_context.h"
#include "platform/shared_counter.h"
#include "records/record_store.h"
#include "sources/local_scan.h"

class QThreadPool;
class QWidget;

namespace OstrelImport {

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
  // Dialogs are shown over dialogOwner (which must outlive the controller).
  ScanController(std::shared_ptr<WindowContext> context, QWidget* dialogOwner, QObject* parent);
  ~ScanController() override;

  // Scans source (the source box's current path; empty: nothing usable is chosen); imported
  // files are marked when excludeDuplicates is on.
  void LoadPhotosFromSourceAsync(const std::string& source, bool excludeDuplicates);

  // Requests whose result has not come back yet.
  int InFlight() const { return inFlight_; }

  // Tests: runs on the worker before each scan, so a test can decide which of several scans
  // finishes first. Set before the scans it should hold; empty by default.
  using WorkerGate = std::function<void(const ScanRequest&)>;
  void SetWorkerGate(WorkerGate gate) { gate_ = std::move(gate); }
  // Tests: stands in for every scan (nothing is read and nothing is shown). Empty by default.
  void SetStandIn(std::function<void()> standIn) { standIn_ = std::move(standIn); }

 signals:
  // The source box's availability marks may be stale (a source turned out to be missing).
  void sourceMarksStale();
  // The gallery must be emptied (which advances the scan generation too).
  void galleryClearNeeded();
  // A scan starts: pictures of the old list are stale.
  void scanStarting();
  // The source is a mounted volume's root and subfolders were off: this scan includes them, and
  // so should every later one (whoever keeps the setting stores it).
  void subfoldersTurnedOn();
  // A current scan's sidecars (never tiles; they travel with their photos into an import), given
  // just before its photos.
  void sidecarsReady(const std::vector<OstrelPhotos::Sidecar>& sidecars);
  // A current scan's list, in display order.
  void photosReady(const std::vector<OstrelPhotos::PhotoItem>& items);
  // Once the list is shown and the event loop turned: the visible view may fill itself.
  void photosShown();

 private:
  void Finish(std::shared_ptr<ScanRequest> request, ScanOutcome outcome);
  void AfterCatalogCheck(std::shared_ptr<ScanRequest> request,
                         std::shared_ptr<ScanOutcome> outcome);
  bool Superseded(const ScanRequest& request) const;

  std::shared_ptr<WindowContext> context_;
  QWidget* dialogOwner_ = nullptr;
  QThreadPool* pool_ = nullptr;
  int inFlight_ = 0;
  WorkerGate gate_;
  std::function<void()> standIn_;
};

}  // namespace OstrelImport
