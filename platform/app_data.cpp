/*
 * Picks each base folder from its XDG variable or the home folder, then appends the application's
 * subfolder. Only the data path goes on to MakeFolders, so asking for it touches the disk and can
 * fail there.
 */
#include "platform/app_data.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace OstrelImport {
namespace {

std::string HomeFolder() {
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/') return home;
  // The entry lives in storage the C library owns; returning a std::string copies pw_dir out of
  // it.
  const passwd* entry = getpwuid(getuid());
  if (entry != nullptr && entry->pw_dir != nullptr && entry->pw_dir[0] == '/') return entry->pw_dir;
  throw std::runtime_error("cannot find the home folder");
}

// XDG base folder: the variable when it is an absolute path, else HOME + fallback.
std::string XdgBase(const char* variable, const char* fallback) {
  const char* value = std::getenv(variable);
  if (value != nullptr && value[0] == '/') return value;
  return JoinPath(HomeFolder(), fallback);
}

}  // namespace

void MakeFolders(const std::string& path) {
  std::string partial;
  size_t pos = 0;
  while (pos != std::string::npos) {
    // Starting at pos + 1 skips a leading slash: "/a/b" gives "/a", then npos, whose substr is the
    // whole path and ends the loop.
    pos = path.find('/', pos + 1);
    partial = path.substr(0, pos);
    if (partial.empty()) continue;
    // EEXIST also comes back for a plain file, so the stat after the loop decides.
    if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) {
      throw std::runtime_error("cannot create folder " + partial + ": " + std::strerror(errno));
    }
  }
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    throw std::runtime_error("not a folder: " + path);
  }
}

bool IsExistingFolder(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string JoinPath(const std::string& folder, const std::string& name) {
  // Adding "/" to an empty folder would turn a relative name into an absolute path.
  if (folder.empty()) return name;
  if (folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

std::string AppDataFolder() {
  const std::string folder = JoinPath(XdgBase("XDG_DATA_HOME", ".local/share"), "Halvorn/Ostrel");
  MakeFolders(folder);
  return folder;
}

std::string AppConfigFolder() {
  return JoinPath(XdgBase("XDG_CONFIG_HOME", ".config"), "Halvorn/Ostrel");
}

}  // namespace OstrelImport
