#pragma once
// Tells when a camera or phone may have been plugged in or out. Where udev runs (its control
// socket exists), one thread of the watcher's own ("ostrel-devices") waits on a udev monitor for
// USB device events; where it does not, the same thread compares libgphoto2's USB port list every
// two seconds (a list of the bus, not a look at any device's files). Either way, each change
// leads to one call of onChange, on that thread; the receiver lists the devices afresh.
//
// onChange must be quick and must not destroy the watcher. The destructor wakes the thread and
// joins it at once (no waiting out a period); once it returns, onChange is never called again.
#include <chrono>
#include <functional>
#include <string>
#include <thread>

namespace OstrelImport {

class DeviceWatcher {
 public:
  enum class Mode {
    Automatic,  // udev when its control socket exists, else the port list
    Udev,
    PortList,
  };
  struct Options {
    Mode Prefer = Mode::Automatic;
    // udev events of this subsystem (and device type, when not empty) count.
    std::string Subsystem = "usb";
    std::string DeviceType = "usb_device";
    std::chrono::milliseconds PortListPeriod{2000};
    std::string UdevControl = "/run/udev/control";
  };
  explicit DeviceWatcher(std::function<void()> onChange);
  DeviceWatcher(std::function<void()> onChange, Options options);
  ~DeviceWatcher();
  DeviceWatcher(const DeviceWatcher&) = delete;
  DeviceWatcher& operator=(const DeviceWatcher&) = delete;

  // What is watched: Udev or PortList; Automatic when nothing could be started.
  Mode Active() const { return active_; }

 private:
  void RunUdev();
  void RunPortList();
  std::function<void()> onChange_;
  Options options_;
  Mode active_ = Mode::Automatic;
  int wakeFd_ = -1;
  struct Udev;
  Udev* udev_ = nullptr;
  std::thread thread_;
};

}  // namespace OstrelImport
