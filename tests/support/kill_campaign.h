#pragma once
// Random SIGKILLs of `ostrel-cli import --backup` (optionally with --delete-after) at random
// moments, each followed by the invariant check of tests/support/import_invariants.h, and reruns
// that are killed again; every round ends with a rerun left to finish, which must complete each
// file exactly once. The CI test runs a few; bench/reliability runs a thousand and more.
#include <cstdint>
#include <string>
#include <vector>

namespace OstrelTest {

struct KillCampaignOptions {
  std::string Cli;          // the ostrel-cli program
  std::string WorkFolder;   // scratch space; made and emptied here
  int Kills = 20;           // SIGKILLs to land (runs that end first do not count)
  int KillsPerRound = 4;    // kills before the round's last run is left to finish
  bool DeleteAfter = false; // also --delete-after: no source may go before both its copies
  int Files = 8;
  uint64_t FileSize = 3u << 20;
  uint32_t Seed = 1;
};

struct KillCampaignResult {
  int Kills = 0;          // runs that were killed
  int EndedFirst = 0;     // runs that ended before their kill
  int Rounds = 0;         // rounds completed by a final rerun
  int Violations = 0;     // broken promises found (after kills and after final reruns)
  std::vector<std::string> FirstViolations;  // the first few, with the round and moment
  double Seconds = 0;
};

KillCampaignResult RunKillCampaign(const KillCampaignOptions& options);

}  // namespace OstrelTest
