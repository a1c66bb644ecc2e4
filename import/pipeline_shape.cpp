#include "import/pipeline_shape.h"

#include <sched.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <memory>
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

std::string DeviceFolder(dev_t device) {
  return "/sys/dev/block/" + std::to_string(major(device)) + ":" + std::to_string(minor(device));
}

// A flag of the block device behind a device number (queue/rotational, removable): a partition
// keeps it in its parent's folder.
int DeviceFlag(dev_t device, const std::string& name) {
  const std::string base = DeviceFolder(device);
  for (const std::string& relative : {"/" + name, "/../" + name}) {
    std::ifstream in(base + relative);
    int flag = -1;
    if (in >> flag) return flag;
  }
  return -1;
}

std::string ResolvedPath(const std::string& path) {
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
  return resolved ? std::string(resolved.get()) : std::string();
}

size_t WidestOn(DiskKind kind) {
  switch (kind) {
    case DiskKind::Solid: return kWidestOnSolid;
    case DiskKind::Rotating: return kWidestOnRotating;
    case DiskKind::Unknown: break;
  }
  return kWidestOnUnknown;
}

}  // namespace

bool IsParavirtualDevicePath(const std::string& sysfsDevicePath) {
  for (const char* bus : {"/virtio", "/vbd-", "/VMBUS:"}) {
    if (sysfsDevicePath.find(bus) != std::string::npos) return true;
  }
  return false;
}

DiskKind DiskKindOf(int rotationalFlag, const std::string& sysfsDevicePath) {
  if (rotationalFlag == 0) return DiskKind::Solid;
  if (rotationalFlag == 1 && !IsParavirtualDevicePath(sysfsDevicePath)) return DiskKind::Rotating;
  return DiskKind::Unknown;
}

DiskKind DiskKindFor(const std::string& path) {
  struct stat info {};
  if (path.empty() || ::stat(path.c_str(), &info) != 0) return DiskKind::Unknown;
  return DiskKindOf(DeviceFlag(info.st_dev, "queue/rotational"), ResolvedPath(DeviceFolder(info.st_dev)));
}

bool OnRemovableDevice(const std::string& path) {
  struct stat info {};
  if (path.empty() || ::stat(path.c_str(), &info) != 0) return false;
  return DeviceFlag(info.st_dev, "removable") == 1;
}

PipelineShape ShapeOf(const ShapeFacts& facts) {
  const size_t processors = std::max(1u, facts.Processors);
  // Without a local source the files' medium is not known: read back as from a rotating disk.
  const size_t widest = facts.LocalSource ? WidestOn(facts.Media) : kWidestOnRotating;
  PipelineShape shape;
  // Each file in flight keeps about two cores busy (its hash, and later its read-back's), so
  // a machine of two hashes one file while it reads back the one before. A camera's files come
  // through the device layer one at a time anyway; a card is read in order.
  if (facts.LocalSource && !facts.RemovableSource) {
    const uint64_t byJob = std::max<uint64_t>(1, facts.JobBytes / kBytesPerCopyInFlight);
    shape.CopiesInFlight = static_cast<size_t>(std::min<uint64_t>({processors / 2, widest, byJob}));
    shape.CopiesInFlight = std::max<size_t>(1, shape.CopiesInFlight);
  }
  // Each read-back is mostly waiting for its medium and then hashing at a core's speed: two at
  // once keep a small machine's medium busy, more help only where there are cores to hash.
  shape.ReadBacksPerFolder = std::clamp<size_t>(processors / 2, 2, widest);
  return shape;
}

PipelineShape ShapeFor(const std::string& source, const std::string* folders, size_t count,
                       uint64_t jobBytes) {
  ShapeFacts facts;
  facts.Processors = UsableProcessors();
  facts.LocalSource = !source.empty();
  facts.RemovableSource = OnRemovableDevice(source);
  facts.Media = facts.LocalSource ? DiskKindFor(source) : DiskKind::Unknown;
  for (size_t k = 0; k < count; ++k) facts.Media = std::max(facts.Media, DiskKindFor(folders[k]));
  facts.JobBytes = jobBytes;
  return ShapeOf(facts);
}

}  // namespace OstrelImport
