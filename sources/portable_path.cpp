/*
 * Turns device ids and folder or file names into single-string pseudo-paths and back, with no
 * shared state. The builders escape each field before joining with "|", and the parsers split on
 * "|" before decoding, so a "|" inside a name cannot be taken for a separator. Both directions go
 * through UTF-16, because escapes stand for code units rather than bytes. The name and display
 * helpers work on the parsers' decoded results.
 */
#include "sources/portable_path.h"

#include <climits>
#include <vector>

#include "platform/utf16.h"

namespace OstrelImport {
namespace {

// "%" and "|" must stay out of this set, or decoding and splitting would become ambiguous.
bool KeptAsIs(char16_t u) {
  return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') ||
         u == u' ' || u == u'-' || u == u'.' || u == u'\\' || u == u'_';
}

int HexValue(char16_t u) {
  if (u >= u'0' && u <= u'9') return u - u'0';
  if (u >= u'a' && u <= u'f') return u - u'a' + 10;
  if (u >= u'A' && u <= u'F') return u - u'A' + 10;
  return -1;
}

// The fields after the prefix, split on every "|" (empty fields kept).
std::vector<std::string_view> SplitFields(std::string_view rest) {
  std::vector<std::string_view> fields;
  size_t start = 0;
  while (true) {
    const size_t bar = rest.find('|', start);
    if (bar == std::string_view::npos) {
      fields.push_back(rest.substr(start));
      return fields;
    }
    fields.push_back(rest.substr(start, bar - start));
    start = bar + 1;
  }
}

}  // namespace

std::string EncodePathField(std::string_view field) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(field.size());
  // A character beyond U+FFFF is two units and so two escapes: U+1F600 becomes %D83D%DE00.
  for (const char16_t u : Utf8ToUtf16(field)) {
    if (KeptAsIs(u)) {
      out += static_cast<char>(u);
      continue;
    }
    out += '%';
    out += kHex[(u >> 12) & 0xF];
    out += kHex[(u >> 8) & 0xF];
    out += kHex[(u >> 4) & 0xF];
    out += kHex[u & 0xF];
  }
  return out;
}

std::string DecodePathField(std::string_view field) {
  const std::u16string units = Utf8ToUtf16(field);
  std::u16string out;
  out.reserve(units.size());
  size_t i = 0;
  while (i < units.size()) {
    // All four digits must lie inside the text, so a cut-off "%12" is kept literally.
    if (units[i] == u'%' && i + 4 < units.size()) {
      int value = 0;
      bool hex = true;
      for (size_t k = 1; k <= 4 && hex; ++k) {
        const int digit = HexValue(units[i + k]);
        hex = digit >= 0;
        value = value * 16 + digit;
      }
      if (hex) {
        out += static_cast<char16_t>(value);
        i += 5;
        continue;
      }
    }
    // After a failed escape only the "%" is copied and scanning resumes at the next unit, so
    // "%%007C" decodes to "%|".
    out += units[i];
    ++i;
  }
  // Converted only once all units are collected, so that escaped surrogate pairs are whole again.
  return Utf16ToUtf8(out);
}

bool IsPortableDirPath(std::string_view path) { return path.starts_with(kPortableDirPrefix); }

bool IsPortableFilePath(std::string_view path) { return path.starts_with(kPortableFilePrefix); }

std::string MakePortableDirPath(std::string_view deviceId, std::string_view relativePath,
                                std::string_view displayPath) {
  std::string path(kPortableDirPrefix);
  path += EncodePathField(deviceId);
  // Written even for an empty relativePath, since the parser requires two fields: a device root
  // ends in "|".
  path += '|';
  path += EncodePathField(relativePath);
  if (!displayPath.empty()) {
    path += '|';
    path += EncodePathField(displayPath);
  }
  return path;
}

std::string MakePortableFilePath(std::string_view deviceId, std::string_view relativePath) {
  std::string path(kPortableFilePrefix);
  path += EncodePathField(deviceId);
  path += '|';
  path += EncodePathField(relativePath);
  return path;
}

PortableDirPath ParsePortableDirPath(std::string_view path) {
  PortableDirPath parsed;
  if (!IsPortableDirPath(path)) return parsed;
  const auto fields = SplitFields(path.substr(kPortableDirPrefix.size()));
  if (fields.size() < 2) return parsed;
  parsed.Valid = true;
  parsed.DeviceId = DecodePathField(fields[0]);
  parsed.RelativePath = DecodePathField(fields[1]);
  if (fields.size() >= 3 && !fields[2].empty()) parsed.DisplayPath = DecodePathField(fields[2]);
  if (parsed.DisplayPath.empty()) {
    parsed.DisplayPath = parsed.DeviceId;
    if (!parsed.RelativePath.empty()) {
      parsed.DisplayPath += kPortableJoiner;
      parsed.DisplayPath += parsed.RelativePath;
    }
  }
  // Without a joiner, find returns npos and substr takes the whole display path.
  parsed.DeviceName = parsed.DisplayPath.substr(0, parsed.DisplayPath.find(kPortableJoiner));
  return parsed;
}

// Both outputs are left untouched when the result is false.
bool ParsePortableFilePath(std::string_view path, std::string& deviceId, std::string& relativePath) {
  if (!IsPortableFilePath(path)) return false;
  const auto fields = SplitFields(path.substr(kPortableFilePrefix.size()));
  if (fields.size() < 2) return false;
  deviceId = DecodePathField(fields[0]);
  relativePath = DecodePathField(fields[1]);
  return true;
}

std::string PortableFileName(std::string_view path) {
  std::string deviceId;
  std::string relative;
  if (!ParsePortableFilePath(path, deviceId, relative)) return {};
  // Searches the decoded text: "DCIM\100\a.jpg" gives "a.jpg", and a trailing joiner gives an
  // empty name.
  const size_t joiner = relative.rfind(kPortableJoiner);
  return joiner == std::string::npos ? relative : relative.substr(joiner + 1);
}

std::string PortableDisplayPath(std::string_view path) {
  const PortableDirPath parsed = ParsePortableDirPath(path);
  return parsed.Valid ? parsed.DisplayPath : std::string(path);
}

bool IsUsableDeviceName(std::string_view name) {
  // The length is compared in UTF-8 bytes, not characters.
  if (name.empty() || name == "." || name == ".." || name.size() > NAME_MAX) return false;
  // The explicit length 3 keeps the NUL in the search set; without it the view would end before
  // the NUL.
  return name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

}  // namespace OstrelImport
