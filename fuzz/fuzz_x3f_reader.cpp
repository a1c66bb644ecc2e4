// Sigma X3F files through the own section-directory reader: metadata and the JPEG preview.
#include "fuzz/fuzz_file.h"
#include "photos/x3f_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& path = FuzzFilePath(data, size);
  const auto v = OstrelPhotos::ReadX3fExifValues(path);
  if (v.orientation < 0 || v.orientation > 8 || v.model.size() > 512 || v.make.size() > 512) __builtin_trap();
  const auto p = OstrelPhotos::ExtractX3fPreview(path);
  // The size test comes first, so bytes[0] and bytes[1] exist when they are read. The preview must
  // also be smaller than the input, which holds the container around it.
  if (p.ok && (p.bytes.size() < 4 || p.bytes.size() > OstrelPhotos::kMaxPreviewBytes || p.bytes[0] != 0xFF ||
               p.bytes[1] != 0xD8 || p.orientation < 1 || p.orientation > 8 || p.bytes.size() >= size)) {
    __builtin_trap();
  }
  // Failing to find a preview is a normal result.
  return 0;
}
