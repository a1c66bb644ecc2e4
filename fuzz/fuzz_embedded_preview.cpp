/*
 * Traps when a preview reported as ok lacks the JPEG start bytes, outgrows the input or has an
 * orientation outside 1 to 8.
 */
#include "fuzz/fuzz_file.h"
#include "photos/embedded_preview.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto p = OstrelPhotos::ExtractEmbeddedPreview(FuzzFilePath(data, size));
  if (p.ok && (p.bytes.size() < 4 || p.bytes.size() > size || p.bytes[0] != 0xFF || p.bytes[1] != 0xD8 ||
               p.bytes[2] != 0xFF || p.orientation < 1 || p.orientation > 8)) {
    __builtin_trap();
  }
  return 0;
}
