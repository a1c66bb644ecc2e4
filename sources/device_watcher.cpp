/*
 * Runs one worker thread that sleeps in poll() until a device event, the end of a period or a stop
 * request. The constructor chooses the source and opens the udev monitor before it starts the
 * thread, which then stays in RunUdev or RunPortList. Stopping goes through an eventfd that both
 * loops watch. The destructor signals it, joins, and only then frees the monitor and closes the
 * descriptor, because the loops use them up to their last step.
 */
#include "sources/device_watcher.h"

#include <libudev.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <system_error>
#include <vector>

#include "sources/portable_session.h"

namespace OstrelImport {

// Holds whatever OpenMonitor managed to create, so deleting it also cleans up after a failure
// halfway. The monitor is released before the context it was made from.
struct DeviceWatcher::Udev {
  udev* context = nullptr;
  udev_monitor* monitor = nullptr;
  ~Udev() {
    if (monitor != nullptr) udev_monitor_unref(monitor);
    if (context != nullptr) udev_unref(context);
  }
};

namespace {

// A udev monitor for the subsystem's events; null when udev is not there to send any.
bool OpenMonitor(DeviceWatcher::Options& options, udev*& context, udev_monitor*& monitor) {
  // Tested first because a netlink monitor can be opened with no udev daemon running and would
  // then stay silent.
  if (::access(options.UdevControl.c_str(), F_OK) != 0) return false;
  context = udev_new();
  if (context == nullptr) return false;
  monitor = udev_monitor_new_from_netlink(context, "udev");
  if (monitor == nullptr) return false;
  const char* type = options.DeviceType.empty() ? nullptr : options.DeviceType.c_str();
  if (udev_monitor_filter_add_match_subsystem_devtype(monitor, options.Subsystem.c_str(), type) < 0) {
    return false;
  }
  // Receiving starts after the filter is set, so events of other subsystems are not queued.
  return udev_monitor_enable_receiving(monitor) >= 0;
}

}  // namespace

DeviceWatcher::DeviceWatcher(std::function<void()> onChange)
    : DeviceWatcher(std::move(onChange), Options{}) {}

DeviceWatcher::DeviceWatcher(std::function<void()> onChange, Options options)
    : onChange_(std::move(onChange)), options_(std::move(options)) {
  wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  // Without the wake descriptor a thread could not be told to stop, so none is started and
  // Active() stays Automatic.
  if (wakeFd_ < 0) return;
  Mode mode = Mode::PortList;
  if (options_.Prefer != Mode::PortList) {
    auto* u = new Udev;
    if (OpenMonitor(options_, u->context, u->monitor)) {
      udev_ = u;
      mode = Mode::Udev;
    } else {
      delete u;
      // An explicit request for Udev does not fall back; Automatic goes on with the port list.
      if (options_.Prefer == Mode::Udev) return;
    }
  }
  try {
    thread_ = std::thread([this, mode] {
      ::pthread_setname_np(::pthread_self(), "ostrel-devices");
      if (mode == Mode::Udev) {
        RunUdev();
      } else {
        RunPortList();
      }
    });
    active_ = mode;
  } catch (const std::system_error&) {
    // No thread: nothing is watched (Active() says so).
  }
}

DeviceWatcher::~DeviceWatcher() {
  if (thread_.joinable()) {
    const uint64_t one = 1;
    // The loops never read the eventfd, so it stays readable and ends the next poll() even if the
    // thread is not waiting yet.
    while (::write(wakeFd_, &one, sizeof one) < 0 && errno == EINTR) {
    }
    thread_.join();
  }
  delete udev_;
  if (wakeFd_ >= 0) ::close(wakeFd_);
}

void DeviceWatcher::RunUdev() {
  const int monitorFd = udev_monitor_get_fd(udev_->monitor);
  for (;;) {
    pollfd fds[2] = {{monitorFd, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // Stop is checked before the monitor, so a change that arrives together with it is not
    // reported.
    if (fds[1].revents != 0) return;
    if ((fds[0].revents & POLLIN) == 0) continue;
    bool changed = false;
    // Takes all queued events before reporting: three devices appearing with one hub can give a
    // single onChange.
    while (udev_device* device = udev_monitor_receive_device(udev_->monitor)) {
      const char* action = udev_device_get_action(device);
      const std::string what = action != nullptr ? action : "";
      // "bind" and "add" both come for a new device; one listing is enough.
      if (what == "add" || what == "remove" || what == "change") changed = true;
      udev_device_unref(device);
    }
    if (changed && onChange_) onChange_();
  }
}

void DeviceWatcher::RunPortList() {
  // The first list is only the baseline; devices already present at the start cause no call.
  std::vector<std::string> last = ReloadPortList();
  const int periodMs = static_cast<int>(options_.PortListPeriod.count());
  for (;;) {
    pollfd wake{wakeFd_, POLLIN, 0};
    const int n = ::poll(&wake, 1, periodMs);
    if (n < 0 && errno == EINTR) continue;
    if (n != 0) return;  // woken to stop, or the wake descriptor failed
    std::vector<std::string> now = ReloadPortList();
    // The lists are compared entry by entry, so a changed order counts as a change too.
    if (now != last) {
      last = std::move(now);
      if (onChange_) onChange_();
    }
  }
}

}  // namespace OstrelImport
