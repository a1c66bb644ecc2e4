/*
 * Picks a command handler from the first argument and returns the handler's result as the process
 * exit code. Version and help requests are answered before that. The words after the command name
 * go to the handler unparsed, and an exception escaping it is logged and becomes kExitErrors.
 */
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

#include "cli/commands.h"
#include "platform/logger.h"

namespace {

constexpr const char* kUsage =
    "usage:\n"
    "  ostrel-cli --version | --help\n"
    "  ostrel-cli scan SOURCE [--no-subfolders] [--exclude-imported] [--json]\n"
    "  ostrel-cli hash FILE...\n"
    "  ostrel-cli import SOURCE DESTINATION [--folder-name NAME | --subfolder] [--backup DIR]\n"
    "                    [--kinds raw,jpeg,video] [--no-subfolders] [--exclude-imported]\n"
    "                    [--delete-after | --clear-card] [--eject] [--json]\n"
    "  ostrel-cli devices [--json]\n"
    "  ostrel-cli info FILE [--preview OUT.jpg [--force]] [--json]\n"
    "  ostrel-cli groups SOURCE [--similarity 0-100] [--no-subfolders] [--json]\n"
    "  ostrel-cli settings get KEY\n"
    "  ostrel-cli settings set KEY bool|int32|double|string VALUE\n"
    "  ostrel-cli jobs [--limit N] [--before JOB_ID] [--json]\n"
    "  ostrel-cli jobs JOB_ID [--json | --manifest]\n";

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("ostrel-cli %s\n", OSTREL_VERSION);
    return OstrelCli::kExitOk;
  }
  // The argc test comes first because argv[1] is null when no argument is given. A bare call is a
  // usage error on stderr; requested help is a success on stdout.
  if (argc < 2 || std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
    std::fputs(kUsage, argc < 2 ? stderr : stdout);
    return argc < 2 ? OstrelCli::kExitUsage : OstrelCli::kExitOk;
  }
  const std::string command = argv[1];
  // The return above guarantees argc >= 2, so the range is valid: "info a.jpg --json" has argc 4
  // and yields two args, "devices" alone yields none.
  const OstrelCli::Args args(argv + 2, argv + argc);
  try {
    if (command == "scan") return OstrelCli::RunScan(args);
    if (command == "hash") return OstrelCli::RunHash(args);
    if (command == "import") return OstrelCli::RunImport(args);
    if (command == "devices") return OstrelCli::RunDevices(args);
    if (command == "info") return OstrelCli::RunInfo(args);
    if (command == "groups") return OstrelCli::RunGroups(args);
    if (command == "settings") return OstrelCli::RunSettings(args);
    if (command == "jobs") return OstrelCli::RunJobs(args);
  } catch (const std::exception& e) {
    OstrelImport::LogCatch("ostrel-cli " + command, e);
    return OstrelCli::kExitErrors;
  } catch (...) {
    OstrelImport::LogCatchUnknown("ostrel-cli " + command);
    return OstrelCli::kExitErrors;
  }
  // Reached only when no name matched exactly, since matches and both catch blocks return; "Scan"
  // with a capital ends here.
  std::fprintf(stderr, "ostrel-cli: unknown command '%s'\n%s", command.c_str(), kUsage);
  return OstrelCli::kExitUsage;
}
