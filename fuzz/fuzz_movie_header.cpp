// A movie's header read in pieces (a camera's clip): its running time, and its creation time from
// the same boxes read as a file.
#include <cstring>

#include "fuzz/fuzz_file.h"
#include "photos/capture_time.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  int reads = 0;
  const auto ms = OstrelPhotos::MovieDurationMsFromReads(size, [&](uint64_t at, size_t n, uint8_t* out) {
    ++reads;
    if (at > size || n > size - at) return false;
    std::memcpy(out, data + at, n);
    return true;
  });
  if (ms && *ms < 0) __builtin_trap();
  // Each level is walked a bounded number of boxes, two small reads each.
  if (reads > 4 * 4096 + 8) __builtin_trap();
  (void)OstrelPhotos::ReadVideoCreationTime(FuzzFilePath(data, size));
  return 0;
}
