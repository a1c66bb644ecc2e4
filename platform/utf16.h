#pragma once
// UTF-8 <-> UTF-16 for the few stored formats that are defined per UTF-16 code unit (device
// pseudo-path escaping, cache file names). Engine text is UTF-8 bytes, and device names need not
// be valid UTF-8, so the conversion is lossless: a byte that is not part of a well-formed UTF-8
// sequence travels as the lone code unit U+DC80..U+DCFF and comes back as the same byte.
#include <string>
#include <string_view>

namespace OstrelImport {

std::u16string Utf8ToUtf16(std::string_view text);

// Lone U+DC80..U+DCFF become their byte again; any other unpaired surrogate becomes U+FFFD.
std::string Utf16ToUtf8(std::u16string_view text);

}  // namespace OstrelImport
