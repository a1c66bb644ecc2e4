#pragma once
// How wide the copy pass may run on this machine: how many files are copied at once and how
// many copies are read back at once per folder, from the processors this process may use, the
// kind of medium the source and each folder are on, and the size of the job. Each file's
// SHA-256 is one stream that a single core computes at its own pace (about 1.4 GB/s here), so
// from a source faster than that only several files at once keep up with the medium. A disk
// that calls itself rotating gets at most two streams (more would make it seek); a removable
// card is slower than one core's hashing and is read one file at a time, in order, as is a
// camera; a small job is over before parallel copies pay. Plain values; any thread.
#include <cstddef>
#include <cstdint>
#include <string>

namespace OstrelImport {

// The processors this process may run on (its affinity mask, so `taskset` counts), at least 1.
unsigned UsableProcessors();

// True when the file system holding path sits on a rotating disk; false when it does not or
// when that cannot be told.
bool OnRotatingDisk(const std::string& path);

// True when the file system holding path sits on a removable device (a card in a reader, a
// stick); false when it does not or when that cannot be told.
bool OnRemovableDevice(const std::string& path);

struct PipelineShape {
  size_t CopiesInFlight = 1;      // files read, hashed and written at once
  size_t ReadBacksPerFolder = 1;  // copies hashed back from their medium at once, per folder
};

// Bytes of the job per extra file in flight: below this parallel copies gain nothing.
constexpr uint64_t kBytesPerCopyInFlight = 64ull * 1024 * 1024;

// The shape for copying jobBytes from source (a file of the source medium, or empty when
// unknown) into the given folders.
PipelineShape ShapeFor(const std::string& source, const std::string* folders, size_t count,
                       uint64_t jobBytes);

}  // namespace OstrelImport
