/*
 * Traps when FindExifSegment answers an offset at or past the end of the input.
 */
#include "fuzz/fuzz_file.h"
#include "photos/file_reader.h"
#include "photos/photo_metadata.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  OstrelPhotos::FileReader reader(FuzzFilePath(data, size));
  const auto at = OstrelPhotos::FindExifSegment(reader);
  if (at && *at >= size) __builtin_trap();
  return 0;
}
