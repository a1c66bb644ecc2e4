#pragma once
// How wide the copy pass may run on this machine: how many files are copied at once and how
// many copies are read back at once per folder, from the processors this process may use, the
// kind of medium the source and each folder are on, and the size of the job. Each file's
// SHA-256 is one stream that a single core computes at its own pace (about 1.4 GB/s here), so
// from a source faster than that only several files at once keep up with the medium. A disk
// that calls itself rotating gets at most two streams (more would make it seek); a removable
// card is slower than one core's hashing and is read one file at a time, in order, as is a
// camera; a small job is over before parallel copies pay. Plain values; any thread.
//
// A hypervisor's paravirtual disk (virtio, Xen, Hyper-V) reports "rotating" whatever backs it,
// so its flag is not believed: such a disk counts as unknown, which is read more narrowly than
// a disk that says it does not rotate, and more widely than one that is believed to.
#include <cstddef>
#include <cstdint>
#include <string>

namespace OstrelImport {

// The processors this process may run on (its affinity mask, so `taskset` counts), at least 1.
unsigned UsableProcessors();

enum class DiskKind {
  Solid,    // says it does not rotate
  Unknown,  // cannot be told, or a paravirtual disk whose flag says nothing
  Rotating  // says it rotates and is not paravirtual
};

// What the block device's own flags say: queue/rotational (1, 0, or -1 when unreadable) and
// whether its sysfs device path (the resolved /sys/dev/block/M:m) lies under a hypervisor's
// paravirtual bus.
DiskKind DiskKindOf(int rotationalFlag, const std::string& sysfsDevicePath);

// True for a sysfs device path under virtio, Xen's vbd or Hyper-V's VMBus.
bool IsParavirtualDevicePath(const std::string& sysfsDevicePath);

// The kind of disk the file system holding path sits on (Unknown when it cannot be told).
DiskKind DiskKindFor(const std::string& path);

// True when the file system holding path sits on a removable device (a card in a reader, a
// stick); false when it does not or when that cannot be told.
bool OnRemovableDevice(const std::string& path);

struct PipelineShape {
  size_t CopiesInFlight = 1;      // files read, hashed and written at once
  size_t ReadBacksPerFolder = 1;  // copies hashed back from their medium at once, per folder
};

// Bytes of the job per extra file in flight: below this parallel copies gain nothing.
constexpr uint64_t kBytesPerCopyInFlight = 64ull * 1024 * 1024;

// The most streams at once on a medium of each kind.
constexpr size_t kWidestOnRotating = 2;
constexpr size_t kWidestOnUnknown = 4;
constexpr size_t kWidestOnSolid = 8;

// Everything the shape is chosen from.
struct ShapeFacts {
  unsigned Processors = 1;
  bool LocalSource = false;      // false: a camera's files, read by the device layer one by one
  bool RemovableSource = false;  // a card in a reader, a stick
  DiskKind Media = DiskKind::Unknown;  // the narrowest of the source's and every folder's kinds
  uint64_t JobBytes = 0;
};

// The rule itself, from given facts.
PipelineShape ShapeOf(const ShapeFacts& facts);

// The shape for copying jobBytes from source (a file of the source medium, or empty when
// unknown) into the given folders, from this machine's facts.
PipelineShape ShapeFor(const std::string& source, const std::string* folders, size_t count,
                       uint64_t jobBytes);

}  // namespace OstrelImport
