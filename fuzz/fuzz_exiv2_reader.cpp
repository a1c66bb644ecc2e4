// Other cameras' raw files and HEIF Exif through libexiv2: metadata and the largest preview.
#include "fuzz/fuzz_file.h"
#include "photos/exiv2_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& path = FuzzFilePath(data, size);
  const auto v = OstrelPhotos::ReadExiv2ExifValues(path);
  if (v.orientation < 0 || v.orientation > 8) __builtin_trap();
  const auto p = OstrelPhotos::ExtractExiv2Preview(path);
  if (p.ok && (p.bytes.size() < 4 || p.bytes.size() > OstrelPhotos::kMaxPreviewBytes || p.bytes[0] != 0xFF ||
               p.bytes[1] != 0xD8 || p.orientation < 1 || p.orientation > 8)) {
    __builtin_trap();
  }
  return 0;
}
