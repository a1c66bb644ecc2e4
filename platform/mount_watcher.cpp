#include "platform/mount_watcher.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <system_error>

namespace OstrelImport {

MountWatcher::MountWatcher(std::function<void()> onChange, const std::string& mountInfoPath)
    : onChange_(std::move(onChange)) {
  tableFd_ = ::open(mountInfoPath.c_str(), O_RDONLY | O_CLOEXEC);
  wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (tableFd_ < 0 || wakeFd_ < 0) return;
  try {
    thread_ = std::thread([this] {
      ::pthread_setname_np(::pthread_self(), "ostrel-mounts");
      Run();
    });
  } catch (const std::system_error&) {
    // No thread: nothing is watched (Ok() says so).
  }
}

MountWatcher::~MountWatcher() {
  if (thread_.joinable()) {
    const uint64_t one = 1;
    while (::write(wakeFd_, &one, sizeof one) < 0 && errno == EINTR) {
    }
    thread_.join();
  }
  if (tableFd_ >= 0) ::close(tableFd_);
  if (wakeFd_ >= 0) ::close(wakeFd_);
}

void MountWatcher::Run() {
  // The first poll reports the table's state as seen at open as a change only if it changed
  // since: the kernel compares against the event count taken when the file was opened.
  for (;;) {
    pollfd fds[2] = {{tableFd_, POLLPRI, 0}, {wakeFd_, POLLIN, 0}};
    const int n = ::poll(fds, 2, -1);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents != 0) return;
    if ((fds[0].revents & (POLLPRI | POLLERR)) != 0 && onChange_) onChange_();
    if ((fds[0].revents & POLLNVAL) != 0) return;
  }
}

}  // namespace OstrelImport
