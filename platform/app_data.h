#pragma once
// Per-user locations: the data folder (catalog, journal, portable cache) and the settings file.
#include <string>

namespace OstrelImport {

// $XDG_DATA_HOME/Halvorn/Ostrel (default ~/.local/share/Halvorn/Ostrel), created with parents.
// Throws std::runtime_error when it cannot be found or created.
std::string AppDataFolder();

// $XDG_CONFIG_HOME/Halvorn/Ostrel (default ~/.config/Halvorn/Ostrel); not created here.
std::string AppConfigFolder();

// Joins a folder and a name with one "/" between them.
std::string JoinPath(const std::string& folder, const std::string& name);

}  // namespace OstrelImport
