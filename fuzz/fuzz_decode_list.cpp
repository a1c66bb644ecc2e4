#include <string>

#include "settings/settings_store.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const auto items = OstrelImport::DecodeList(text);
  // What was decoded must survive a round trip.
  if (OstrelImport::DecodeList(OstrelImport::EncodeList(items)) != items) __builtin_trap();
  return 0;
}
