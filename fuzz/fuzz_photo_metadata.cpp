#include "fuzz/fuzz_file.h"
#include "photos/photo_metadata.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto m = OstrelPhotos::ReadPhotoMetadata(FuzzFilePath(data, size));
  // Every text is bounded by the 128-byte string rule (two UTF-8 bytes per Latin-1 byte at most).
  if (m.make.size() > 256 || m.model.size() > 256 || m.serial.size() > 256) __builtin_trap();
  return 0;
}
