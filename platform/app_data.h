#pragma once
// Per-user locations: the data folder (catalog, journal, portable cache) and the settings file;
// and the two folder checks everything else uses.
#include <string>

namespace OstrelImport {

// $XDG_DATA_HOME/Halvorn/Ostrel (default ~/.local/share/Halvorn/Ostrel), created with parents.
// Throws std::runtime_error when it cannot be found or created.
std::string AppDataFolder();

// $XDG_CONFIG_HOME/Halvorn/Ostrel (default ~/.config/Halvorn/Ostrel); not created here.
std::string AppConfigFolder();

// Joins a folder and a name with one "/" between them.
std::string JoinPath(const std::string& folder, const std::string& name);

// Creates path and its missing parents (mode 0700). Throws std::runtime_error when a part cannot
// be created or the path is not a folder afterwards.
void MakeFolders(const std::string& path);

// The path (as raw bytes) names an existing folder (links followed).
bool IsExistingFolder(const std::string& path);

}  // namespace OstrelImport
