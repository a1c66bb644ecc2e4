/*
 * Takes the first argument as a command name and hands the rest, as one Args list, to that
 * command's Run function, whose return value becomes the exit status. A table of usage texts feeds
 * both the full usage and the help of a single command, which is answered before the command can
 * run. Dispatch itself is a separate chain of comparisons in main, so the table and the chain must
 * name the same commands. An exception that leaves a command is logged in main and becomes an
 * ordinary error status.
 */
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

#include "cli/commands.h"
#include "platform/logger.h"

namespace {

struct CommandUsage {
  const char* Name;
  // Each text must end with a newline, because FullUsage joins them with no separator.
  const char* Usage;  // its lines of the usage text
  const char* Summary;
};

// A new command needs an entry here and a branch in main. With only the entry, "--help" works but
// running it ends as an unknown command; with only the branch it runs, but "--help" reaches it as
// a plain argument.
constexpr CommandUsage kCommands[] = {
    {"scan", "  ostrel-cli scan SOURCE [--no-subfolders] [--exclude-imported] [--json]\n",
     "Lists the importable files of SOURCE, newest first; with --exclude-imported the files\n"
     "already imported are tagged \"(imported)\" (in JSON, \"alreadyImported\":true).\n"},
    {"hash", "  ostrel-cli hash FILE...\n", "Prints the SHA-256 of each FILE as sha256sum does.\n"},
    {"import",
     "  ostrel-cli import SOURCE DESTINATION [--folder-name NAME | --subfolder] [--backup DIR]\n"
     "                    [--kinds raw,jpeg,video] [--no-subfolders] [--exclude-imported]\n"
     "                    [--delete-after | --clear-card] [--eject] [--json]\n",
     "Copies and verifies the files of SOURCE into DESTINATION, with a backup into DIR; files\n"
     "imported before are left out only with --exclude-imported.\n"},
    {"devices", "  ostrel-cli devices [--json]\n", "Lists connected cameras and phones with their folder paths.\n"},
    {"info", "  ostrel-cli info FILE [--preview OUT.jpg [--force]] [--json]\n",
     "Prints the file information of FILE; --preview writes the JPEG embedded in a raw file.\n"},
    {"groups", "  ostrel-cli groups SOURCE [--similarity 0-100] [--no-subfolders] [--json]\n",
     "Prints the runs of visually similar consecutive photos of SOURCE.\n"},
    {"settings",
     "  ostrel-cli settings get KEY\n"
     "  ostrel-cli settings set KEY bool|int32|double|string VALUE\n",
     "Reads or writes one setting shared with the window application.\n"},
    {"jobs",
     "  ostrel-cli jobs [--limit N] [--before JOB_ID] [--json]\n"
     "  ostrel-cli jobs JOB_ID [--json | --manifest]\n",
     "Lists the import journal's jobs, or shows one; --manifest prints its copies for sha256sum -c.\n"},
};

std::string FullUsage() {
  std::string text = "usage:\n  ostrel-cli --version | --help\n  ostrel-cli COMMAND --help\n";
  for (const CommandUsage& c : kCommands) text += c.Usage;
  return text + "See ostrel-cli(1) for the options, the JSON output and the exit statuses.\n";
}

// The match is exact and case-sensitive. The pointer leads into the constant table, so it stays
// valid; null means no such command.
const CommandUsage* FindCommand(const std::string& name) {
  for (const CommandUsage& c : kCommands) {
    if (name == c.Name) return &c;
  }
  return nullptr;
}

// "--help" or "-h" anywhere before a "--" asks for the command's own usage.
bool AsksForHelp(const OstrelCli::Args& args) {
  for (const std::string& arg : args) {
    // In "hash -- --help" the scan stops here, so the command runs and receives both arguments.
    if (arg == "--") return false;
    if (arg == "--help" || arg == "-h") return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  // The count is tested first because argv[1] is null when no argument was given, and strcmp must
  // not see null.
  if (argc >= 2 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("ostrel-cli %s\n", OSTREL_VERSION);
    return OstrelCli::kExitOk;
  }
  if (argc < 2 || std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
    // Requested help is a result and goes to standard output with kExitOk; a missing command is a
    // usage error, so the same text goes to standard error and leaves a script's captured output
    // empty.
    std::fputs(FullUsage().c_str(), argc < 2 ? stderr : stdout);
    return argc < 2 ? OstrelCli::kExitUsage : OstrelCli::kExitOk;
  }
  const std::string command = argv[1];
  // At least two arguments exist here, so the range is valid, and empty when only the command was
  // given.
  const OstrelCli::Args args(argv + 2, argv + argc);
  // An unknown name gives null, so "nosuch --help" passes on to the unknown-command message at the
  // end.
  if (const CommandUsage* usage = FindCommand(command); usage && AsksForHelp(args)) {
    std::printf("usage:\n%s\n%s", usage->Usage, usage->Summary);
    return OstrelCli::kExitOk;
  }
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
  std::fprintf(stderr, "ostrel-cli: unknown command '%s'\n%s", OstrelCli::JsonSafeText(command).c_str(),
               FullUsage().c_str());
  return OstrelCli::kExitUsage;
}
