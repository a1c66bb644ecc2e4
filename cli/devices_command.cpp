// ostrel-cli devices [--json]
//
// Lists the connected cameras and phones (libgphoto2's auto-detection plus the devices named in
// OSTREL_GPHOTO_DEVICES), one per line as "<pseudo-path>\t<name>", sorted by name. The
// pseudo-path is what scan and import take as SOURCE. A device that cannot be opened is named on
// standard error with the reason (for example another program holding it), and the exit status
// is then 1.
#include <cstdio>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/commands.h"
#include "cli/json_output.h"
#include "sources/portable_device.h"

namespace OstrelCli {

int RunDevices(const Args& args) {
  bool json = false;
  for (const std::string& arg : args) {
    if (arg == "--json") {
      json = true;
    } else {
      return UsageError("usage: ostrel-cli devices [--json]");
    }
  }

  std::vector<std::string> problems;
  const auto devices = OstrelImport::EnumeratePortableDevices(&problems);
  std::string out;
  if (json) {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const auto& device : devices) {
      nlohmann::ordered_json entry;
      PutName(entry, "name", device.Name);
      PutName(entry, "path", device.Path);
      entry["hasSubfolders"] = device.HasSubfolders;
      list.push_back(std::move(entry));
    }
    out = list.dump() + "\n";
  } else {
    for (const auto& device : devices) out += device.Path + "\t" + JsonSafeText(device.Name) + "\n";
  }
  std::fwrite(out.data(), 1, out.size(), stdout);

  for (const std::string& problem : problems) std::fprintf(stderr, "ostrel-cli: %s\n", problem.c_str());
  if (devices.empty() && problems.empty()) std::fprintf(stderr, "ostrel-cli: no portable devices found\n");
  if (std::fflush(stdout) != 0) return kExitErrors;
  return problems.empty() ? kExitOk : kExitErrors;
}

}  // namespace OstrelCli
