#include <string>
#include <string_view>

#include "sources/folder_listing.h"
#include "sources/local_scan.h"

// Two names from a card's folder listing (split at the first NUL), through the pure name
// handling: the child path, the extension and kind, and the case-folding comparison, which
// must be antisymmetric and agree with itself.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view all(reinterpret_cast<const char*>(data), size);
  const size_t cut = all.find('\0');
  const std::string a(all.substr(0, cut));
  const std::string b(cut == std::string_view::npos ? std::string_view{} : all.substr(cut + 1));
  const std::string child = OstrelImport::ChildPath(a, b);
  if (child.size() > a.size() + b.size() + 1) __builtin_trap();
  const std::string ext = OstrelPhotos::ExtensionOf(b);
  if (ext.size() > b.size()) __builtin_trap();
  (void)OstrelPhotos::KindOfExtension(ext);
  const int ab = OstrelPhotos::CompareNamesIgnoringCase(a, b), ba = OstrelPhotos::CompareNamesIgnoringCase(b, a);
  if ((ab < 0) != (ba > 0) || (ab == 0) != (ba == 0)) __builtin_trap();
  if (OstrelPhotos::CompareNamesIgnoringCase(a, a) != 0) __builtin_trap();
  return 0;
}
