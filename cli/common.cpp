/*
 * Small helpers for the commands' text output. UsageError, which also supplies the usage exit
 * status, and PrintSkipped write to standard error. JsonSafeText returns text that is valid UTF-8
 * whatever bytes a file name holds, and PrintSkipped passes each path through it.
 */
#include <cstdint>
#include <cstdio>
#include <string>

#include "cli/commands.h"

namespace OstrelCli {

int UsageError(const std::string& message) {
  std::fprintf(stderr, "ostrel-cli: %s\n", message.c_str());
  return kExitUsage;
}

std::string JsonSafeText(const std::string& bytes) {
  std::string out;
  out.reserve(bytes.size());
  size_t i = 0;
  while (i < bytes.size()) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    size_t len = 0;
    uint32_t cp = 0;
    // The lead byte gives the length; a stray continuation byte such as 0x82 matches no branch and
    // leaves len at 0.
    if (c < 0x80) { len = 1; cp = c; }
    else if ((c & 0xE0) == 0xC0) { len = 2; cp = c & 0x1F; }
    else if ((c & 0xF0) == 0xE0) { len = 3; cp = c & 0x0F; }
    else if ((c & 0xF8) == 0xF0) { len = 4; cp = c & 0x07; }
    bool valid = len > 0 && i + len <= bytes.size();
    for (size_t k = 1; valid && k < len; ++k) {
      const auto cc = static_cast<unsigned char>(bytes[i + k]);
      if ((cc & 0xC0) != 0x80) valid = false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    // Reject overlong forms, surrogates and values past U+10FFFF.
    if (valid && ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) ||
                  (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
                  (cp >= 0xD800 && cp <= 0xDFFF))) {
      valid = false;
    }
    if (valid) {
      out.append(bytes, i, len);
      i += len;
    } else {
      // One U+FFFD stands for one bad byte, and decoding resumes at the next: E2 82 at the end
      // gives two.
      out += "\xEF\xBF\xBD";
      ++i;
    }
  }
  return out;
}

void PrintSkipped(const OstrelPhotos::ScanResult& scan) {
  for (const auto& skipped : scan.Skipped) {
    std::fprintf(stderr, "ostrel-cli: skipped '%s': %s\n", JsonSafeText(skipped.Path).c_str(), skipped.Reason.c_str());
  }
}

}  // namespace OstrelCli
