// HEIF and AVIF pictures through libheif, cut to their declared size and encoded as JPEG.
#include "fuzz/fuzz_file.h"
#include "photos/heif_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto p = OstrelPhotos::ExtractHeifPreview(FuzzFilePath(data, size));
  if (p.ok && (p.bytes.size() < 4 || p.bytes[0] != 0xFF || p.bytes[1] != 0xD8 || p.orientation != 1)) __builtin_trap();
  return 0;
}
