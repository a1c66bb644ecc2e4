// The kill campaign: random SIGKILLs of `ostrel-cli import --backup`, then of
// `ostrel-cli import --backup --delete-after`, each followed by the check of every promise an
// import makes (tests/support/import_invariants.h), with reruns that must complete every file
// exactly once. Not run in CI (a short version is tests/import/import_kill_campaign_test).
//
// usage: kill_campaign OSTREL_CLI [KILLS (1000)] [WORK_FOLDER] [SEED] [FILE_MIB (3)]
// Half the kills go to each mode. Prints the figure: kills, violations, seconds. FILE_MIB sets
// the largest file (the eight files are that, half and a third of it); 40 and more make a job
// big enough for several files in flight from a fast source.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/support/kill_campaign.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: kill_campaign OSTREL_CLI [KILLS] [WORK_FOLDER] [SEED] [FILE_MIB]\n");
    return 2;
  }
  const int kills = argc > 2 ? std::atoi(argv[2]) : 1000;
  const char* tmp = std::getenv("TMPDIR");
  const std::string work = argc > 3 ? argv[3] : std::string(tmp != nullptr ? tmp : "/tmp") + "/ostrel-kill-campaign";
  const unsigned seed = argc > 4 ? static_cast<unsigned>(std::atoi(argv[4])) : 1u;
  const int fileMiB = argc > 5 ? std::atoi(argv[5]) : 0;
  int totalKills = 0;
  int totalViolations = 0;
  double seconds = 0;
  for (const bool deleteAfter : {false, true}) {
    OstrelTest::KillCampaignOptions options;
    options.Cli = argv[1];
    options.WorkFolder = work + (deleteAfter ? "/delete-after" : "/backup");
    options.Kills = deleteAfter ? kills - kills / 2 : kills / 2;
    options.DeleteAfter = deleteAfter;
    options.Seed = seed * 2 + (deleteAfter ? 1 : 0);
    if (fileMiB > 0) options.FileSize = static_cast<uint64_t>(fileMiB) << 20;
    const OstrelTest::KillCampaignResult r = OstrelTest::RunKillCampaign(options);
    std::printf("%-22s kills %d, ended before the kill %d, rounds %d, violations %d, %.1f s\n",
                deleteAfter ? "--backup --delete-after" : "--backup", r.Kills, r.EndedFirst,
                r.Rounds, r.Violations, r.Seconds);
    for (const std::string& line : r.FirstViolations) std::printf("  %s\n", line.c_str());
    std::fflush(stdout);
    totalKills += r.Kills;
    totalViolations += r.Violations;
    seconds += r.Seconds;
  }
  std::printf("total: %d kills, %d violations, %.1f s\n", totalKills, totalViolations, seconds);
  return totalViolations == 0 ? 0 : 1;
}
