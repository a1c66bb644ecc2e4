// A short kill campaign (the long one is bench/reliability/kill_campaign): ostrel-cli import
// --backup killed at random moments, then with --delete-after, each kill followed by the check
// of every promise and each round by a rerun that must complete every file once.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/kill_campaign.h"
#include "tests/support/test_support.h"

namespace {

std::string Lines(const OstrelTest::KillCampaignResult& result) {
  std::string out;
  for (const std::string& line : result.FirstViolations) out += line + "\n";
  return out;
}

TEST(KillCampaign, TwentyRandomKillsBreakNoPromise) {
  OstrelTest::TempDir dir;
  for (const bool deleteAfter : {false, true}) {
    OstrelTest::KillCampaignOptions options;
    options.Cli = OSTREL_CLI;
    options.WorkFolder = dir / (deleteAfter ? "delete" : "keep");
    options.Kills = 10;
    options.DeleteAfter = deleteAfter;
    options.Seed = deleteAfter ? 2 : 1;
    const OstrelTest::KillCampaignResult result = OstrelTest::RunKillCampaign(options);
    EXPECT_EQ(result.Kills, 10);
    EXPECT_GE(result.Rounds, 1);
    EXPECT_EQ(result.Violations, 0) << Lines(result);
  }
}

}  // namespace
