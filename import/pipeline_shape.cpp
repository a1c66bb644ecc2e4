#include "import/pipeline_shape.h"

#include <sched.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <fstream>
#include <thread>

namespace OstrelImport {

unsigned UsableProcessors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof(set), &set) == 0) {
    const int count = CPU_COUNT(&set);
    if (count > 0) return static_cast<unsigned>(count);
  }
  return std::max(1u, std::thread::hardware_concurrency());
}

namespace {

// A flag of the block device behind a device number (queue/rotational, removable): a partition
// keeps it in its parent's folder.
int DeviceFlag(dev_t device, const std::string& name) {
  const std::string base = "/sys/dev/block/" + std::to_string(major(device)) + ":" +
                           std::to_string(minor(device));
  for (const std::string& relative : {"/" + name, "/../" + name}) {
    std::ifstream in(base + relative);
    int flag = -1;
    if (in >> flag) return flag;
  }
  return -1;
}

}  // namespace

bool OnRotatingDisk(const std::string& path) {
  struct stat info {};
  if (path.empty() || ::stat(path.c_str(), &info) != 0) return false;
  return DeviceFlag(info.st_dev, "queue/rotational") == 1;
}

bool OnRemovableDevice(const std::string& path) {
  struct stat info {};
  if (path.empty() || ::stat(path.c_str(), &info) != 0) return false;
  return DeviceFlag(info.st_dev, "removable") == 1;
}

PipelineShape ShapeFor(const std::string& source, const std::string* folders, size_t count,
                       uint64_t jobBytes) {
  const unsigned processors = UsableProcessors();
  PipelineShape shape;
  // A disk that calls itself rotating is read by at most two streams at once. (Virtual disks
  // often call themselves rotating whatever backs them, so the flag only narrows, never serialises.)
  bool anyRotating = source.empty() || OnRotatingDisk(source);
  for (size_t k = 0; k < count; ++k) anyRotating = anyRotating || OnRotatingDisk(folders[k]);
  const size_t widest = anyRotating ? 2 : 4;
  // Each file in flight keeps about two cores busy (its hash, and later its read-back's), so
  // a machine of two hashes one file while it reads back the one before.
  // Without a local source (a camera's files) the device layer reads one file at a time anyway.
  if (!source.empty() && !OnRemovableDevice(source)) {
    const uint64_t byJob = std::max<uint64_t>(1, jobBytes / kBytesPerCopyInFlight);
    shape.CopiesInFlight = static_cast<size_t>(std::min<uint64_t>({processors / 2, widest, byJob}));
    shape.CopiesInFlight = std::max<size_t>(1, shape.CopiesInFlight);
  }
  // Each read-back is mostly waiting for its medium and then hashing at a core's speed: two at
  // once keep a small machine's medium busy, more help only where there are cores to hash.
  shape.ReadBacksPerFolder = std::clamp<size_t>(processors / 2, 2, widest);
  return shape;
}

}  // namespace OstrelImport
