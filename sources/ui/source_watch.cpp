/*
 * Lists mounted volumes and portable devices on a one-thread pool and turns differences between
 * two listings into signals on the owner's thread. A watcher callback is queued to this object;
 * mount changes pass through a timer first, device changes start a listing directly. Each listing
 * takes a generation stamp and runs as a future, and its result reaches Apply only while that
 * stamp is still current. Apply replaces the known list and then emits, treating the first result
 * of each kind as the baseline. The lists, flags and running count are touched only by this
 * object's own code outside the pool jobs, so they need no lock.
 */
#include "sources/ui/source_watch.h"

#include <QCoreApplication>
#include <QFile>
#include <QFutureWatcher>
#include <QPointer>
#include <QThreadPool>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>

#include "common/ui/worker_pools.h"
#include "platform/mount_watcher.h"
#include "platform/volume_labels.h"
#include "sources/drive_roots.h"
#include "sources/portable_device.h"
#include "sources/portable_path.h"
#include "sources/portable_session.h"
#include "sources/ui/folder_browser_dialog.h"

namespace OstrelImport {

DeviceListing ListLiveDevices() {
  DeviceListing listing;
  // New USB devices need a fresh port list before they can be detected and opened.
  ReloadPortList();
  listing.Devices = EnumeratePortableDevices(listing.Problems);
  const bool anyHeld = std::any_of(listing.Problems.begin(), listing.Problems.end(),
                                   [](const PortableDeviceProblem& p) { return p.HeldByAnotherProgram; });
  // The backend is asked about only when a device is held. With no held device GvfsRunning stays
  // false even if the backend runs.
  if (anyHeld) listing.GvfsRunning = GvfsCameraBackendRunning();
  return listing;
}

bool IsCardOrCamera(const SourceChange& source) {
  if (source.Device || source.Removable) return true;
  // The trailing slash makes this a test for something below the folder: "/media/card" matches,
  // while "/media" itself and "/mediabox/card" do not.
  for (const char* folder : {"/media/", "/run/media/"}) {
    if (source.Path.rfind(folder, 0) == 0) return true;
  }
  return false;
}

// An entry with the volume's own path is skipped, so `known` may contain the volume itself. With
// two volumes labelled CARD on sdb1 and sdc1, the first becomes "CARD (sdb1)"; a lone CARD stays
// "CARD".
QString VolumeText(const SourceChange& volume, const std::vector<SourceChange>& known) {
  const bool alike = std::any_of(known.begin(), known.end(), [&](const SourceChange& other) {
    return other.Path != volume.Path && other.Label == volume.Label;
  });
  if (!alike) return volume.Label;
  const std::string& tell = volume.BlockDevice.empty() ? volume.Path : volume.BlockDevice;
  return volume.Label + QStringLiteral(" (") + QFile::decodeName(QByteArray::fromStdString(tell)) +
         QLatin1Char(')');
}

namespace {
// The application's pool for source listings: one job at a time, so listings finish in the order
// they were asked for; owned by the application, so a closing window never waits for a device.
QThreadPool* WatchPool() { return WorkerPool("SourceWatchPool", 1); }
}  // namespace

SourceWatch::Options& SourceWatch::WindowOptions() {
  static Options options;
  return options;
}

SourceWatch::SourceWatch(QObject* parent) : SourceWatch(parent, Options{}) {}

SourceWatch::SourceWatch(QObject* parent, Options options)
    : QObject(parent),
      options_(std::move(options)),
      pool_(WatchPool()),
      mountDebounce_(new QTimer(this)) {
  setObjectName(QStringLiteral("SourceWatch"));
  // Several mounts in a row (a card with two partitions) make one listing.
  mountDebounce_->setSingleShot(true);
  // Each start() of a running timer begins the 250 ms again, so changes at 0, 100 and 200 ms give
  // one listing at about 450 ms.
  mountDebounce_->setInterval(250);
  connect(mountDebounce_, &QTimer::timeout, this, [this] { StartMountListing(); });
  if (options_.WatchMounts) {
    // The watchers call from their own threads; the call is queued to this object, and a queued
    // call to an object that is gone is never delivered.
    mountWatcher_ = std::make_unique<MountWatcher>([this] {
      QMetaObject::invokeMethod(this, [this] { ScheduleMounts(); }, Qt::QueuedConnection);
    });
    // The watcher exists before the first listing starts, so a change it reports while that
    // listing runs leads to another listing.
    StartMountListing();
  }
  if (options_.WatchDevices) {
    deviceWatcher_ = std::make_unique<DeviceWatcher>(
        [this] {
          QMetaObject::invokeMethod(this, [this] { RefreshDevices(); }, Qt::QueuedConnection);
        },
        options_.Devices);
    StartDeviceListing();
  }
}

SourceWatch::~SourceWatch() {
  // Stop the watcher threads before anything else of this object goes; listings still running
  // finish on the application's pool and their results are dropped.
  mountWatcher_.reset();
  deviceWatcher_.reset();
  mountGeneration_.Advance();
  deviceGeneration_.Advance();
}

// A superseded listing still counts as running until it finishes, and a pending debounce counts as
// work to come. A watcher call still waiting in the event queue is not seen here.
bool SourceWatch::Idle() const {
  return (!options_.WatchMounts || mountBaseline_) &&
         (!options_.WatchDevices || deviceBaseline_) && running_ == 0 &&
         !mountDebounce_->isActive();
}

void SourceWatch::ScheduleMounts() { mountDebounce_->start(); }

// Skips the debounce. A timer already pending is left alone and lists once more when it fires.
void SourceWatch::RefreshMounts() { StartMountListing(); }

void SourceWatch::RefreshDevices() {
  if (options_.WatchDevices) StartDeviceListing();
}

void SourceWatch::StartMountListing() {
  // Advancing the counter makes every earlier mount listing stale. If a second listing starts
  // while the first runs, the first finishes with an old stamp and is dropped, so an older state
  // cannot overwrite a newer one.
  const uint32_t stamp = mountGeneration_.Advance();
  ++running_;
  auto* watcher = new QFutureWatcher<std::vector<Listed>>(this);
  // Connected before setFuture, so that even a job that ends at once has its finished signal
  // delivered.
  connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, stamp] {
    watcher->deleteLater();
    // Counted down before the staleness check; otherwise a dropped result would leave the count
    // above zero and Idle would never be true again.
    --running_;
    if (!mountGeneration_.IsCurrent(stamp) || watcher->future().isCanceled()) return;
    Apply(mounts_, mountBaseline_, watcher->result(), false);
  });
  // The job runs on a pool thread and may outlast this object, so it takes a copy of the filter
  // and never touches `this`.
  watcher->setFuture(QtConcurrent::run(pool_, [filter = options_.MountFilter]() -> std::vector<Listed> {
    std::vector<Listed> now;
    VolumeLabelReader labels;
    const auto roots = ListVolumeRoots(LiveMounts(), kLiveSysfsRoot, [&](const VolumeInfo& v) {
      return labels.LabelOf(v.blockDevice);
    });
    for (const DriveRoot& r : roots) {
      if (r.Path == "/") continue;  // the system's own volume never comes or goes
      if (filter && !filter(r.Path)) continue;
      Listed volume;
      volume.Path = r.Path;
      volume.Label = QFile::decodeName(QByteArray::fromStdString(r.Label));
      volume.BlockDevice = r.BlockDevice;
      volume.Removable = r.Category == DriveCategory::Removable;
      now.push_back(std::move(volume));
    }
    return now;
  }));
}

void SourceWatch::StartDeviceListing() {
  const uint32_t stamp = deviceGeneration_.Advance();
  ++running_;
  auto* watcher = new QFutureWatcher<std::vector<Listed>>(this);
  // Same scheme as for mounts, with its own counter: a new device listing does not make a mount
  // listing stale.
  connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, stamp] {
    watcher->deleteLater();
    --running_;
    if (!deviceGeneration_.IsCurrent(stamp) || watcher->future().isCanceled()) return;
    Apply(devices_, deviceBaseline_, watcher->result(), true);
  });
  watcher->setFuture(QtConcurrent::run(pool_, [list = options_.ListDevices]() -> std::vector<Listed> {
    std::vector<Listed> now;
    DeviceListing listing;
    try {
      listing = list();
    } catch (...) {
      return now;  // a failed enumeration lists nothing new; the next change lists again
    }
    for (const PortableFolderEntry& e : listing.Devices) {
      Listed device;
      device.Path = e.Path;
      device.Label = QString::fromStdString(e.Name);
      device.Device = true;
      now.push_back(std::move(device));
    }
    for (const PortableDeviceProblem& p : listing.Problems) {
      // Only devices held by another program become entries; other problems are left out of the
      // list.
      if (!p.HeldByAnotherProgram) continue;
      Listed held;
      // A held device is given a root path built from its address and model. This is the path
      // HeldDevice compares with.
      held.Path = MakePortableDirPath(MakeDeviceId(p.Address, ""), "", p.Address.Model);
      held.Label = QString::fromStdString(p.Address.Model);
      held.Device = true;
      held.Held = true;
      held.Gvfs = listing.GvfsRunning;
      held.Advice = HeldDeviceAdvice(held.Label, listing.GvfsRunning);
      now.push_back(std::move(held));
    }
    return now;
  }));
}

// An entry is identified by path and Held together. A device that turns from free to held under
// the same path is therefore reported as gone and then as appeared, while a changed label alone is
// not reported. An empty list is a result like any other: all that was known before is reported
// gone.
void SourceWatch::Apply(std::vector<Listed>& known, bool& baseline, std::vector<Listed> now,
                        bool device) {
  auto has = [](const std::vector<Listed>& list, const Listed& item) {
    return std::any_of(list.begin(), list.end(), [&](const Listed& l) {
      return l.Path == item.Path && l.Held == item.Held;
    });
  };
  // The known list is replaced before any signal goes out, so a slot that calls KnownVolume or
  // HeldDevice sees the new state. The loops below walk `before` and `now`, which belong to this
  // call.
  std::vector<Listed> before = std::move(known);
  known = now;
  (void)device;
  if (!baseline) {
    baseline = true;
    const auto atStart = options_.PresentAtStart ? options_.PresentAtStart : IsCardOrCamera;
    for (const Listed& present : now) {
      // Sources that fail the test are still remembered, so their later removal is reported
      // through gone.
      if (atStart(present)) emit presentAtStart(present);
    }
  } else {
    for (const Listed& gone : before) {
      // The loop variable hides the signal of the same name, hence `this->`.
      if (!has(now, gone)) emit this->gone(gone);
    }
    for (const Listed& added : now) {
      if (!has(before, added)) emit appeared(added);
    }
  }
  emit listed();
}

// The pointer leads into mounts_, which the next applied mount listing replaces. Use it at once or
// copy the entry; do not keep it across a return to the event loop.
const SourceChange* SourceWatch::KnownVolume(const std::string& mountPoint) const {
  for (const Listed& v : mounts_) {
    if (v.Path == mountPoint) return &v;
  }
  return nullptr;
}

const SourceChange* SourceWatch::HeldDevice(const std::string& devicePath) const {
  for (const Listed& d : devices_) {
    // A free device with this path does not match; the caller gets null for it. The pointer lasts
    // only until the next device listing is applied.
    if (d.Held && d.Path == devicePath) return &d;
  }
  return nullptr;
}

}  // namespace OstrelImport
