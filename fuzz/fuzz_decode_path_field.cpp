/*
 * Feeds arbitrary bytes to both path parsers; the results are ignored, so only crashes count.
 */
#include <string>

#include "sources/portable_path.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string field(reinterpret_cast<const char*>(data), size);
  OstrelImport::DecodePathField(field);
  OstrelImport::ParsePortableDirPath(field);
  return 0;
}
