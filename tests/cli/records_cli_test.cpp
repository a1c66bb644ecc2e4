// Runs the real ostrel-cli binary over real imports: the journal read back with `jobs`, and a
// card whose clock moved recognised by `scan --exclude-imported`.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/test_support.h"

namespace {

using OstrelTest::ProcessResult;
using OstrelTest::RunProcess;
using OstrelTest::TempDir;
using OstrelTest::WriteFile;

class RecordsCli : public ::testing::Test {
 protected:
  ProcessResult Cli(std::vector<std::string> args) {
    args.insert(args.begin(), OSTREL_CLI);
    return RunProcess(args, env);
  }
  nlohmann::json Json(const ProcessResult& r) {
    nlohmann::json j = nlohmann::json::parse(r.out, nullptr, false);
    EXPECT_FALSE(j.is_discarded()) << r.out << r.err;
    return j;
  }
  // Imports a folder and answers the new job's identifier.
  std::string Import(const std::string& source, const std::string& destination) {
    const ProcessResult r = Cli({"import", source, destination, "--kinds", "raw,jpeg,video", "--json"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return Json(r).value("jobId", "");
  }
  TempDir dir;
  std::map<std::string, std::string> env{{"XDG_DATA_HOME", dir / "data"},
                                         {"XDG_CONFIG_HOME", dir / "config"}};
};

TEST_F(RecordsCli, ManifestOfARealImportPassesSha256sumCheck) {
  // Names that sha256sum must escape: a newline and a backslash.
  WriteFile(dir / "card/DCIM/A.NEF", OstrelTest::RandomBytes(70'000, 1));
  WriteFile(dir / "card/DCIM/line\nbreak.JPG", "jpeg bytes");
  WriteFile(dir / "card/DCIM/back\\slash.MOV", "movie bytes");
  const std::string jobId = Import(dir / "card", dir / "dest");
  ASSERT_FALSE(jobId.empty());

  const ProcessResult manifest = Cli({"jobs", jobId, "--manifest"});
  ASSERT_EQ(manifest.exitCode, 0) << manifest.err;
  EXPECT_NE(manifest.out.find("\n\\"), std::string::npos) << manifest.out;  // an escaped line
  EXPECT_NE(manifest.out.find("/dest/line\\nbreak.JPG\n"), std::string::npos) << manifest.out;
  WriteFile(dir / "receipt.sha256", manifest.out);
  const ProcessResult check = RunProcess({"sha256sum", "-c", dir / "receipt.sha256"});
  EXPECT_EQ(check.exitCode, 0) << manifest.out << check.out << check.err;
  size_t oks = 0;
  for (size_t at = 0; (at = check.out.find(": OK\n", at)) != std::string::npos; ++at) ++oks;
  EXPECT_EQ(oks, 3u) << check.out;

  // The receipt really proves the copies: a changed copy fails the same check.
  WriteFile(dir / "dest/line\nbreak.JPG", "jpeg bytez");
  EXPECT_NE(RunProcess({"sha256sum", "-c", dir / "receipt.sha256"}).exitCode, 0);
}

TEST_F(RecordsCli, JobsNewestFirstWithLimitAndPages) {
  // No journal yet: no jobs, and reading creates none.
  const ProcessResult none = Cli({"jobs", "--json"});
  EXPECT_EQ(none.exitCode, 0) << none.err;
  EXPECT_EQ(Json(none), nlohmann::json::array());
  EXPECT_FALSE(OstrelTest::PathExists(dir / "data/Halvorn/Ostrel/import-journal.db"));

  std::vector<std::string> ids;
  for (int i = 0; i < 3; ++i) {
    WriteFile(dir / ("card" + std::to_string(i) + "/P" + std::to_string(i) + ".JPG"),
              "photo " + std::to_string(i));
    ids.push_back(Import(dir / ("card" + std::to_string(i)), dir / ("dest" + std::to_string(i))));
    ASSERT_FALSE(ids.back().empty());
  }

  const nlohmann::json all = Json(Cli({"jobs", "--json"}));
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0]["jobId"], ids[2]);
  EXPECT_EQ(all[2]["jobId"], ids[0]);
  EXPECT_EQ(all[0]["destinationFolder"], dir / "dest2");
  EXPECT_EQ(all[0]["success"], true);
  EXPECT_EQ(all[0]["files"], 1);
  EXPECT_EQ(all[0]["copied"], 1);
  EXPECT_GE(all[0]["completedAtUnix"].get<int64_t>(), all[0]["createdAtUnix"].get<int64_t>());
  // ISO 8601 UTC, ordered as the numbers are.
  EXPECT_EQ(all[0]["createdAt"].get<std::string>().size(), std::string("2024-03-07T10:00:02Z").size());
  EXPECT_EQ(all[0]["createdAt"].get<std::string>().back(), 'Z');
  EXPECT_GE(all[0]["completedAt"].get<std::string>(), all[0]["createdAt"].get<std::string>());

  const nlohmann::json page = Json(Cli({"jobs", "--json", "--limit", "2"}));
  ASSERT_EQ(page.size(), 2u);
  EXPECT_EQ(page[1]["jobId"], ids[1]);
  const nlohmann::json next = Json(Cli({"jobs", "--json", "--limit", "2", "--before", ids[1]}));
  ASSERT_EQ(next.size(), 1u);
  EXPECT_EQ(next[0]["jobId"], ids[0]);

  // Plain lines: one per job, the id first and the destination last.
  const ProcessResult plain = Cli({"jobs", "--limit", "1"});
  EXPECT_EQ(plain.exitCode, 0);
  EXPECT_EQ(plain.out.rfind(ids[2] + " ", 0), 0u) << plain.out;
  EXPECT_NE(plain.out.find(" success files=1 copied=1 backedUp=0 deleted=0 " + dir / "dest2\n"),
            std::string::npos)
      << plain.out;
  EXPECT_EQ(Json(Cli({"jobs", ids[1], "--json"}))["jobId"], ids[1]);

  // Errors: an unknown job, and arguments that make no sense together.
  EXPECT_EQ(Cli({"jobs", "no-such-job", "--manifest"}).exitCode, 1);
  EXPECT_EQ(Cli({"jobs", "--before", "no-such-job"}).exitCode, 1);
  for (const std::vector<std::string>& bad :
       {std::vector<std::string>{"jobs", "--limit", "0"}, {"jobs", "--limit", "x"},
        {"jobs", "--limit"}, {"jobs", "--manifest"}, {"jobs", ids[0], "--manifest", "--json"},
        {"jobs", ids[0], "--limit", "2"}, {"jobs", ids[0], ids[1]}, {"jobs", "--nope"}}) {
    EXPECT_EQ(Cli(bad).exitCode, 2) << bad.back();
  }
}

TEST_F(RecordsCli, ScanRecognisesAnImportedCardWhoseClockMovedByWholeHours) {
  WriteFile(dir / "card/A.NEF", "alpha");
  WriteFile(dir / "card/B.NEF", "bravo");
  OstrelTest::SetMtime(dir / "card/A.NEF", 1'700'000'000);
  OstrelTest::SetMtime(dir / "card/B.NEF", 1'700'000'000);
  ASSERT_FALSE(Import(dir / "card", dir / "dest").empty());
  // The card comes back read as local time two hours off; B's content has changed meanwhile.
  OstrelTest::SetMtime(dir / "card/A.NEF", 1'700'000'000 + 7200);
  WriteFile(dir / "card/B.NEF", "brav0");
  OstrelTest::SetMtime(dir / "card/B.NEF", 1'700'000'000 + 7200);
  const ProcessResult scan = Cli({"scan", dir / "card", "--exclude-imported", "--json"});
  ASSERT_EQ(scan.exitCode, 0) << scan.err;
  std::map<std::string, bool> imported;
  const nlohmann::json listed = Json(scan);
  for (const auto& item : listed["items"]) imported[item["name"]] = item["alreadyImported"];
  EXPECT_EQ(imported, (std::map<std::string, bool>{{"A.NEF", true}, {"B.NEF", false}}));
}

}  // namespace
