// Video container headers through libavformat: recording time and rotation.
#include "fuzz/fuzz_file.h"
#include "photos/video_metadata.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto v = OstrelPhotos::ReadVideoMetadata(FuzzFilePath(data, size));
  if (v.Rotation != 0 && v.Rotation != 90 && v.Rotation != 180 && v.Rotation != 270) __builtin_trap();
  if (v.CreationTime < 0) __builtin_trap();
  return 0;
}
