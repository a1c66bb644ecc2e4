// HEIF and AVIF pictures through libheif: the thumbnail-first preview, cut to its declared size
// and encoded as JPEG, and the full primary picture the zoom decodes, both within the bounds.
//
// Decoding runs under a one-megapixel limit: the boxes, the bound and libheif's parsing are the
// same for pictures of any size, and a full-size HEVC or AV1 decode of a large seed would cost
// tens of milliseconds an execution while reaching no more of this code.
#include "fuzz/fuzz_file.h"
#include "photos/heif_reader.h"
#include "photos/image_decode.h"

namespace {
constexpr uint64_t kFuzzMaxPixels = 1u << 20;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& path = FuzzFilePath(data, size);
  const auto p = OstrelPhotos::ExtractHeifPreview(path, kFuzzMaxPixels);
  if (p.ok && (p.bytes.size() < 4 || p.bytes[0] != 0xFF || p.bytes[1] != 0xD8 || p.orientation != 1)) __builtin_trap();
  const auto image = OstrelPhotos::DecodeHeifImage(path, false, kFuzzMaxPixels);
  if (image && (image->width == 0 || image->width > OstrelPhotos::kMaxImageSide ||
                image->height > OstrelPhotos::kMaxImageSide ||
                static_cast<uint64_t>(image->width) * image->height > kFuzzMaxPixels ||
                image->pixels.size() != static_cast<size_t>(image->width) * image->height * 4)) {
    __builtin_trap();
  }
  return 0;
}
