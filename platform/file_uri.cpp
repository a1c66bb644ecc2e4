/*
 * Converts between absolute paths and file URIs by text alone; for an absolute path without a NUL,
 * decoding the encoder's output gives back the same bytes.
 */
#include "platform/file_uri.h"

#include <cctype>

namespace OstrelImport {
namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string LocalPathFromFileUri(const std::string& uri) {
  static const std::string kScheme = "file://";
  if (uri.size() < kScheme.size()) return {};
  for (size_t i = 0; i < kScheme.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(uri[i])) != kScheme[i]) return {};
  }
  std::string rest = uri.substr(kScheme.size());
  // Erases 9 of the 10 matched characters, so the slash that starts the path stays: "localhost/a"
  // becomes "/a".
  if (rest.rfind("localhost/", 0) == 0) rest.erase(0, 9);
  if (rest.empty() || rest[0] != '/') return {};  // another host's file is not ours to read
  // Cut before decoding, so an escaped %3F or %23 stays in the name as a literal ? or #.
  const size_t end = rest.find_first_of("?#");
  if (end != std::string::npos) rest.resize(end);
  std::string path;
  for (size_t i = 0; i < rest.size(); ++i) {
    // A % without two hex digits after it is kept as it stands: "/100%" decodes to itself.
    if (rest[i] == '%' && i + 2 < rest.size() && HexValue(rest[i + 1]) >= 0 && HexValue(rest[i + 2]) >= 0) {
      path += static_cast<char>(HexValue(rest[i + 1]) * 16 + HexValue(rest[i + 2]));
      i += 2;
    } else {
      path += rest[i];
    }
  }
  // A decoded NUL would end the path early at every system call.
  if (path.find('\0') != std::string::npos) return {};
  return path;
}

std::string FileUriFromLocalPath(const std::string& path) {
  static const char* const kHex = "0123456789ABCDEF";
  std::string uri = "file://";
  for (const char ch : path) {
    // Where char is signed, bytes from 0x80 up would give a negative index into kHex; unsigned,
    // 0xE9 gives 14 and 9, so "%E9".
    const auto c = static_cast<unsigned char>(ch);
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '-' || c == '.' || c == '_' || c == '~' || c == '/';
    if (plain) {
      uri += ch;
    } else {
      uri += '%';
      uri += kHex[c >> 4];
      uri += kHex[c & 0xF];
    }
  }
  return uri;
}

}  // namespace OstrelImport
