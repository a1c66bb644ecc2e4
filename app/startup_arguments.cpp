#include "app/startup_arguments.h"

#include <sys/stat.h>

#include <cctype>
#include <vector>

#include "sources/ui/folder_browser_flow.h"
#include "settings/app_settings.h"

namespace OstrelImport {
namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "." and ".." folded and repeated "/" collapsed, by the text alone (the folder need not be
// reachable the same way through symbolic links).
std::string Normalized(const std::string& absolute) {
  std::vector<std::string> parts;
  size_t at = 0;
  while (at <= absolute.size()) {
    size_t slash = absolute.find('/', at);
    if (slash == std::string::npos) slash = absolute.size();
    const std::string part = absolute.substr(at, slash - at);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    at = slash + 1;
  }
  std::string out;
  for (const std::string& part : parts) out += "/" + part;
  return out.empty() ? "/" : out;
}

bool IsFolder(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

std::string LocalPathFromFileUri(const std::string& uri) {
  static const std::string kScheme = "file://";
  if (uri.size() < kScheme.size()) return {};
  for (size_t i = 0; i < kScheme.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(uri[i])) != kScheme[i]) return {};
  }
  std::string rest = uri.substr(kScheme.size());
  if (rest.rfind("localhost/", 0) == 0) rest.erase(0, 9);
  if (rest.empty() || rest[0] != '/') return {};  // another host's file is not ours to read
  const size_t end = rest.find_first_of("?#");
  if (end != std::string::npos) rest.resize(end);
  std::string path;
  for (size_t i = 0; i < rest.size(); ++i) {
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

StartupArguments ParseStartupArguments(const std::vector<std::string>& arguments,
                                       const std::string& workingFolder) {
  StartupArguments result;
  bool optionsEnded = false;
  for (const std::string& argument : arguments) {
    if (!optionsEnded && argument == "--") {
      optionsEnded = true;
      continue;
    }
    if (!optionsEnded && (argument == "--help" || argument == "-h")) {
      result.Help = true;
      continue;
    }
    if (!optionsEnded && (argument == "--version" || argument == "-v")) {
      result.Version = true;
      continue;
    }
    if (!optionsEnded && argument.size() > 1 && argument[0] == '-') {
      if (result.UnknownOption.empty()) result.UnknownOption = argument;
      continue;
    }
    std::string path;
    if (argument.find("://") != std::string::npos) {
      path = LocalPathFromFileUri(argument);
    } else if (!argument.empty()) {
      path = argument[0] == '/' ? argument : workingFolder + "/" + argument;
    }
    if (!path.empty()) path = Normalized(path);
    // The first usable folder is the source; the desktop may pass several, one window takes one.
    if (!path.empty() && IsFolder(path) && result.Folder.empty()) {
      result.Folder = path;
    } else if (path.empty() || !IsFolder(path)) {
      result.Refused.push_back(argument);
    }
  }
  return result;
}

void ChooseStartupSource(const std::string& folder) {
  if (folder.empty()) return;
  std::vector<std::string> list = GetSourcePaths();
  if (AppendUniquePath(list, folder)) SetSourcePaths(list);
  SetLastDeviceId(folder);
}

}  // namespace OstrelImport
