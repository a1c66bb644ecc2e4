#pragma once
// What `ostrel` is started with: nothing, --help, --version, or a folder to import from, given
// as a path or as a file:// URI (the desktop passes %U: a mounted card or a folder).
//
// Paths keep their exact bytes: a path argument is taken as the kernel gave it, and a URI is
// percent-decoded byte for byte, so a folder whose name is not UTF-8 is still found. Relative
// paths are made absolute against the working folder, because the folder may be handed to a
// window running in another one.
#include <string>
#include <vector>

#include "platform/file_uri.h"

namespace OstrelImport {

struct StartupArguments {
  bool Help = false;
  bool Version = false;
  std::string UnknownOption;         // set: a usage error (exit 2)
  std::string Folder;                // the folder to make the source; empty when none usable
  std::vector<std::string> Refused;  // arguments that name no local folder, each as given
};

StartupArguments ParseStartupArguments(const std::vector<std::string>& arguments,
                                       const std::string& workingFolder);

// Makes a folder the window's source before the window exists: appended to the stored source
// list unless listed, and made the current source. The first scan then reads it.
void ChooseStartupSource(const std::string& folder);

}  // namespace OstrelImport
