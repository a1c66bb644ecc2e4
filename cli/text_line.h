#pragma once
// File names in line-oriented output, written the way sha256sum writes them: a name holding a
// backslash, newline or carriage return is escaped and its line starts with a backslash, so every
// name takes exactly one line and `sha256sum -c` can read the output back.
#include <string>
#include <string_view>

namespace OstrelCli {

inline bool NeedsLineEscape(std::string_view name) {
  return name.find_first_of("\\\n\r") != std::string_view::npos;
}

inline std::string LineEscaped(std::string_view name) {
  std::string out;
  out.reserve(name.size() + 8);
  for (const char c : name) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      default: out += c;
    }
  }
  return out;
}

}  // namespace OstrelCli
