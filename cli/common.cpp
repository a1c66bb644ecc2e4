/*
 * Turns file names, times and error numbers into text for the commands' JSON output and for
 * standard error. The UTF-8 check in ValidSequenceAt underlies both IsValidUtf8 and JsonSafeText,
 * so a name gets a Base64 copy exactly when its readable text had bytes replaced. Both time
 * converters end in IsoUtc, which works in Unix seconds plus a fraction. No state is kept between
 * calls, but WhyFolderCannotBeMade reads the file system as it stands when called.
 */
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "cli/commands.h"
#include "cli/json_output.h"
#include "platform/errors.h"

namespace OstrelCli {

int UsageError(const std::string& message) {
  std::fprintf(stderr, "ostrel-cli: %s\n", message.c_str());
  return kExitUsage;
}

namespace {

// Length of the valid UTF-8 sequence at bytes[i], or 0 when the byte there starts none.
size_t ValidSequenceAt(const std::string& bytes, size_t i) {
  // Plain char may be signed, and a negative value would pass the ASCII test below.
  const auto c = static_cast<unsigned char>(bytes[i]);
  size_t len = 0;
  uint32_t cp = 0;
  if (c < 0x80) return 1;
  if ((c & 0xE0) == 0xC0) { len = 2; cp = c & 0x1F; }
  else if ((c & 0xF0) == 0xE0) { len = 3; cp = c & 0x0F; }
  else if ((c & 0xF8) == 0xF0) { len = 4; cp = c & 0x07; }
  else return 0;
  // A sequence cut off by the end of the string is invalid; this also keeps the loop within
  // bounds.
  if (i + len > bytes.size()) return 0;
  for (size_t k = 1; k < len; ++k) {
    const auto cc = static_cast<unsigned char>(bytes[i + k]);
    if ((cc & 0xC0) != 0x80) return 0;
    // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
    cp = (cp << 6) | (cc & 0x3F);
  }
  // Overlong forms, surrogates and values past U+10FFFF are not valid.
  if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
      (cp >= 0xD800 && cp <= 0xDFFF)) {
    return 0;
  }
  return len;
}

// The fraction must be below 10,000,000. A time that can't be broken down into a date comes back
// as the bare number of seconds, without fraction or "Z".
std::string IsoUtc(int64_t seconds, uint32_t fraction100ns) {
  const std::time_t time = static_cast<std::time_t>(seconds);
  std::tm parts{};
  char text[48];
  if (::gmtime_r(&time, &parts) == nullptr || std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &parts) == 0) {
    return std::to_string(seconds);
  }
  std::string out = text;
  if (fraction100ns != 0) {
    char digits[16];
    // Padding to seven digits keeps the place value: 5000000 ends as ".5", 1 as ".0000001". The
    // trimming loop stops because a nonzero fraction has a nonzero digit.
    std::snprintf(digits, sizeof digits, ".%07u", fraction100ns);
    std::string f = digits;
    while (f.back() == '0') f.pop_back();
    out += f;
  }
  return out + "Z";
}

}  // namespace

// An empty string counts as valid.
bool IsValidUtf8(const std::string& bytes) {
  for (size_t i = 0; i < bytes.size();) {
    const size_t len = ValidSequenceAt(bytes, i);
    if (len == 0) return false;
    i += len;
  }
  return true;
}

std::string Base64(const std::string& bytes) {
  static const char* const kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  for (size_t i = 0; i < bytes.size(); i += 3) {
    // Three bytes fill 24 bits, read out as four 6-bit indexes. Missing bytes stay zero and their
    // places become '=': "M" gives "TQ==".
    uint32_t v = static_cast<uint32_t>(static_cast<unsigned char>(bytes[i])) << 16;
    if (i + 1 < bytes.size()) v |= static_cast<uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8;
    if (i + 2 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 2]);
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += i + 1 < bytes.size() ? kAlphabet[(v >> 6) & 63] : '=';
    out += i + 2 < bytes.size() ? kAlphabet[v & 63] : '=';
  }
  return out;
}

void PutName(nlohmann::ordered_json& object, const std::string& key, const std::string& bytes) {
  object[key] = JsonSafeText(bytes);
  // The replaced text can't be turned back into the name, so the exact bytes go beside it.
  if (!IsValidUtf8(bytes)) object[key + "Base64"] = Base64(bytes);
}

void PutNames(nlohmann::ordered_json& object, const std::string& key, const std::vector<std::string>& names) {
  auto& texts = object[key] = nlohmann::ordered_json::array();
  bool anyInvalid = false;
  for (const std::string& name : names) {
    texts.push_back(JsonSafeText(name));
    anyInvalid = anyInvalid || !IsValidUtf8(name);
  }
  if (!anyInvalid) return;
  // Adding a key may move the members of an ordered_json, so texts must not be used from here on.
  auto& raw = object[key + "Base64"] = nlohmann::ordered_json::array();
  for (const std::string& name : names) {
    // Null for valid names keeps both arrays the same length, so an index means the same name in
    // each.
    raw.push_back(IsValidUtf8(name) ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(Base64(name)));
  }
}

// Ticks are 100 ns units since 1601. 116444736005000000 gives second 0 and remainder 5000000, so
// "1970-01-01T00:00:00.5Z". Earlier times give negative seconds with a fraction that still counts
// forward.
std::string IsoUtcFromTicks(uint64_t ticks) {
  constexpr uint64_t kTicksPerSecond = 10'000'000;
  constexpr int64_t kSecondsFrom1601To1970 = 11'644'473'600;
  return IsoUtc(static_cast<int64_t>(ticks / kTicksPerSecond) - kSecondsFrom1601To1970,
                static_cast<uint32_t>(ticks % kTicksPerSecond));
}

std::string IsoUtcFromUnix(int64_t seconds) { return IsoUtc(seconds, 0); }

std::string JsonSafeText(const std::string& bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (size_t i = 0; i < bytes.size();) {
    const size_t len = ValidSequenceAt(bytes, i);
    if (len > 0) {
      out.append(bytes, i, len);
      i += len;
    } else {
      out += "\xEF\xBF\xBD";
      // Moving on by one byte lets a valid character right after a bad byte survive; a truncated
      // E2 82 becomes two U+FFFD.
      ++i;
    }
  }
  return out;
}

void PrintError(const std::string& message) { std::fprintf(stderr, "ostrel-cli: %s\n", message.c_str()); }

std::string ErrorText(uint32_t code) {
  using namespace OstrelImport;
  std::string text;
  // With this bit set, the rest of the code is an errno value. The number printed at the end still
  // includes the bit.
  if ((code & kErrnoBit) != 0) {
    text = std::strerror(static_cast<int>(code & ~kErrnoBit));
  } else {
    switch (code) {
      case kErrorNotFound: text = "no such file"; break;
      case kErrorPathNotFound: text = "no such folder"; break;
      case kErrorAccessDenied: text = "permission denied"; break;
      case kErrorWriteProtect: text = "the medium is write-protected"; break;
      case kErrorDataError: text = "the copy does not match the original"; break;
      case kErrorWriteFault: text = "the device could not be written"; break;
      case kErrorSharingViolation: text = "the file is in use"; break;
      case kErrorFileExists:
      case kErrorAlreadyExists: text = "the file already exists"; break;
      case kErrorDiskFull: text = "no space left on the device"; break;
      case kErrorInvalidParameter: text = "invalid argument"; break;
      case kErrorFilenameTooLong: text = "the file name is too long"; break;
      case kErrorOperationAborted:
      case kErrorCancelled: text = "cancelled"; break;
      default: text = "failed"; break;
    }
  }
  return text + " (error " + std::to_string(code) + ")";
}

std::string WhyFolderCannotBeMade(const std::string& folder) {
  // The nearest part of the path that exists says why nothing could be made below it.
  std::string existing = folder;
  struct stat st {};
  while (::stat(existing.c_str(), &st) != 0) {
    const int error = errno;
    // Only a missing part or a non-folder in the way justifies going up; another error, such as
    // EACCES, is itself the answer.
    if (error != ENOENT && error != ENOTDIR) return std::strerror(error);
    const size_t slash = existing.find_last_of('/');
    if (slash == std::string::npos || slash == 0) {
      // Nothing is left to cut: "/x" ends at the root, and a relative "x" at the current folder.
      // The second stat is needed because st must describe this folder for the checks below.
      existing = slash == 0 ? "/" : ".";
      if (::stat(existing.c_str(), &st) != 0) return std::strerror(errno);
      break;
    }
    existing.resize(slash);
  }
  const std::string shown = "'" + JsonSafeText(existing) + "'";
  // For "/a/file/b" the loop stops at "/a/file", which exists but can't hold a folder.
  if (!S_ISDIR(st.st_mode)) return shown + " is not a folder";
  struct statvfs fs {};
  // Tested before access, which also refuses writing on a read-only file system and would be
  // reported as a permission problem.
  if (::statvfs(existing.c_str(), &fs) == 0 && (fs.f_flag & ST_RDONLY) != 0) {
    return shown + " is on a read-only file system";
  }
  // Making an entry in a folder takes search permission as well as write permission.
  if (::access(existing.c_str(), W_OK | X_OK) != 0) return "no permission to write in " + shown;
  if (existing == folder) return "it exists but could not be used";
  return "it could not be made in " + shown;
}

void PrintSkipped(const OstrelPhotos::ScanResult& scan) {
  for (const auto& skipped : scan.Skipped) {
    std::fprintf(stderr, "ostrel-cli: skipped '%s': %s\n", JsonSafeText(skipped.Path).c_str(), skipped.Reason.c_str());
  }
}

}  // namespace OstrelCli
