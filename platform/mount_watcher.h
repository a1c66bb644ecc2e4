#pragma once
// Tells when the mount table changes. /proc/self/mountinfo raises POLLPRI on every mount and
// unmount in this mount namespace; one thread of the watcher's own ("ostrel-mounts") sleeps in
// poll() on it and calls onChange after each change. Nothing here reads a mounted file system.
//
// onChange runs on the watcher's thread, one call at a time; it must be quick and must not
// destroy the watcher. Several mounts in a row may give one call or several: the receiver reads
// the table afresh each time. The destructor wakes the thread and joins it, so once it returns
// onChange is never called again.
#include <functional>
#include <string>
#include <thread>

namespace OstrelImport {

class MountWatcher {
 public:
  explicit MountWatcher(std::function<void()> onChange,
                        const std::string& mountInfoPath = "/proc/self/mountinfo");
  ~MountWatcher();
  MountWatcher(const MountWatcher&) = delete;
  MountWatcher& operator=(const MountWatcher&) = delete;

  // False when the table could not be opened or no thread could be started: nothing is
  // watched then, and onChange never runs.
  bool Ok() const { return thread_.joinable(); }

 private:
  void Run();
  std::function<void()> onChange_;
  int tableFd_ = -1;
  int wakeFd_ = -1;
  std::thread thread_;
};

}  // namespace OstrelImport
