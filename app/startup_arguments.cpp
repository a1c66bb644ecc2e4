/*
 * Turns command-line words or URIs into options and one folder to import from, and can store that
 * folder as the source. Parsing changes no settings; it only asks the file system whether a path
 * is a folder. ChooseStartupSource is the separate step that writes them.
 */
#include "app/startup_arguments.h"

#include <sys/stat.h>

#include <cctype>
#include <vector>

#include "sources/ui/folder_browser_flow.h"
#include "settings/app_settings.h"

namespace OstrelImport {
namespace {

// "." and ".." folded and repeated "/" collapsed, by the text alone (the folder need not be
// reachable the same way through symbolic links).
std::string Normalized(const std::string& absolute) {
  // "/media/./card//a/../b" becomes "/media/card/b". A ".." at the root has nothing to remove and
  // is dropped, so "/../a" becomes "/a".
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

// stat follows symbolic links, so a link to a folder counts; a path it fails on counts as no
// folder.
bool IsFolder(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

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
    // A lone "-" is taken as a path, and so is everything after "--".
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
      // Either no path came out or it is not a folder. A second usable folder takes neither
      // branch: it is passed over without being refused.
      result.Refused.push_back(argument);
    }
  }
  return result;
}

void ChooseStartupSource(const std::string& folder) {
  if (folder.empty()) return;
  std::vector<std::string> list = GetSourcePaths();
  // The list is written only when AppendUniquePath returns true; the current source is set either
  // way.
  if (AppendUniquePath(list, folder)) SetSourcePaths(list);
  SetLastDeviceId(folder);
}

}  // namespace OstrelImport
