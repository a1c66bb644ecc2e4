/*
 * Gives ReadCacheIndex arbitrary bytes as an index file and traps when it returns too many entries
 * or a name that IsCacheIndexName refuses.
 */
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>
#include <unistd.h>

#include "sources/portable_cache_index.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string folder = [] {
    char tmpl[] = "/tmp/ostrel-fuzz-index-XXXXXX";
    if (mkdtemp(tmpl) == nullptr) std::abort();
    return std::string(tmpl);
  }();
  {
    // The inner scope closes the stream, so the bytes are flushed to the file before
    // ReadCacheIndex looks at the folder.
    std::ofstream out(folder + "/" + OstrelImport::kCacheIndexFileName, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  try {
    const auto entries = OstrelImport::ReadCacheIndex(folder);
    if (entries.size() > OstrelImport::kCacheIndexMaxEntries) __builtin_trap();
    for (const auto& e : entries) {
      if (!OstrelImport::IsCacheIndexName(e.first)) __builtin_trap();
    }
  } catch (const std::out_of_range&) {
    // Documented: a time too large for 64 bits ends the load.
  }
  return 0;
}
