#pragma once
// Sources that come and go while the window is open: mounted volumes (the mount table's own
// change signal, see platform/mount_watcher.h) and cameras and phones (udev's USB events, or
// libgphoto2's port list where udev is absent, see sources/device_watcher.h). After each change
// the volumes or devices are listed afresh on a worker thread and compared with the last list;
// what appeared and what went is reported on the UI thread. Nothing here reads a mounted file
// system, and nothing blocks the UI thread.
//
// The first listing of each kind is the baseline: what was already there when the watch started
// is not reported as come, but the cards and cameras among it are reported once as present at
// start (presentAtStart), so that a card inserted before the window opened is listed too. A controller is a child of its owner; its jobs capture values only, and their
// results are dropped once a newer listing of the same kind started or the controller is gone.
#include <QObject>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/shared_counter.h"
#include "sources/device_watcher.h"
#include "sources/portable_device.h"

class QThreadPool;
class QTimer;

namespace OstrelImport {

class MountWatcher;

struct SourceChange {
  std::string Path;     // a volume's mount point, or a device's "mtpdir|" root path
  QString Label;        // the volume's label or the device's name
  std::string BlockDevice;  // a volume's block device ("sdb1"); tells two alike labels apart
  bool Removable = false;   // a volume on a card reader, USB or another ejectable drive
  bool Device = false;
  bool Held = false;    // a device another program holds: listed, but not usable now
  bool Gvfs = false;    // held, and the desktop's gvfs camera backend runs
  QString Advice;       // for a held device: what to do, localized
};

// Counts as a card or camera present when the watch starts: every device, and a volume that is
// removable or that the desktop mounted in its removable-media folders (/media, /run/media).
bool IsCardOrCamera(const SourceChange& source);

// The text the source list shows for a volume: its label, followed by its block device (or its
// mount point) when another known volume has the same label.
QString VolumeText(const SourceChange& volume, const std::vector<SourceChange>& known);

// What one device listing found.
struct DeviceListing {
  std::vector<PortableFolderEntry> Devices;
  std::vector<PortableDeviceProblem> Problems;
  bool GvfsRunning = false;
};
// The live listing: a fresh port list, the devices, and whether gvfs holds cameras.
DeviceListing ListLiveDevices();

class SourceWatch : public QObject {
  Q_OBJECT

 public:
  struct Options {
    bool WatchMounts = true;
    bool WatchDevices = true;
    DeviceWatcher::Options Devices;
    // Runs on a worker thread. Tests stand in for USB devices here (a camera held by another
    // program cannot be made without one).
    std::function<DeviceListing()> ListDevices = ListLiveDevices;
    // Which volumes count (by mount point); empty: all. Tests keep to their own folders, since
    // other programs mount and unmount on a shared machine too.
    std::function<bool(const std::string& mountPoint)> MountFilter;
    // Which sources of the first listings are reported as present at start; empty:
    // IsCardOrCamera. (Tests accept their loop devices, which are no removable drive.)
    std::function<bool(const SourceChange&)> PresentAtStart;
  };
  // The options a window's watch starts with (tests may change them before a window starts).
  static Options& WindowOptions();

  explicit SourceWatch(QObject* parent);
  SourceWatch(QObject* parent, Options options);
  ~SourceWatch() override;

  // Lists again now (a change the watchers cannot see, such as a camera released by another
  // program, or a test that changed the explicit devices).
  void RefreshMounts();
  void RefreshDevices();

  // Both baselines are taken and no listing is running.
  bool Idle() const;
  // The held device whose root path this is; null when it is not known as held.
  const SourceChange* HeldDevice(const std::string& devicePath) const;
  // The mounted volume whose mount point this is; null when none is known.
  const SourceChange* KnownVolume(const std::string& mountPoint) const;
  const std::vector<SourceChange>& Volumes() const { return mounts_; }

 signals:
  // A volume was mounted or a device connected (or found held by another program).
  void appeared(const OstrelImport::SourceChange& source);
  // A volume was unmounted or a device went away.
  void gone(const OstrelImport::SourceChange& source);
  // Once per card or camera already there when the first listing of its kind came in.
  void presentAtStart(const OstrelImport::SourceChange& source);
  // After every listing (the first included), once the signals above for it were sent.
  void listed();

 private:
  using Listed = SourceChange;
  void ScheduleMounts();
  void StartMountListing();
  void StartDeviceListing();
  void Apply(std::vector<Listed>& known, bool& baseline, std::vector<Listed> now, bool device);

  Options options_;
  QThreadPool* pool_;
  QTimer* mountDebounce_;
  SharedCounter mountGeneration_;
  SharedCounter deviceGeneration_;
  std::vector<Listed> mounts_;
  std::vector<Listed> devices_;
  bool mountBaseline_ = false;
  bool deviceBaseline_ = false;
  int running_ = 0;
  // Destroyed first (declared last): once they are gone no watcher thread posts here.
  std::unique_ptr<DeviceWatcher> deviceWatcher_;
  std::unique_ptr<MountWatcher> mountWatcher_;
};

}  // namespace OstrelImport
