#include <string>
#include <vector>

#include "photos/video_still.h"

// First byte: the key's length; the key, then the PNG bytes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const size_t keyLength = std::min<size_t>(data[0] % 16, size - 1);
  const std::string key(reinterpret_cast<const char*>(data + 1), keyLength);
  const std::vector<uint8_t> png(data + 1 + keyLength, data + size);
  const std::string value = OstrelPhotos::PngTextValue(png, key.empty() ? "Thumb::MTime" : key);
  if (value.size() > png.size()) __builtin_trap();
  return 0;
}
