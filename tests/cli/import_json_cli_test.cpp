// ostrel-cli import --json: every outcome, including the ones that end before any copy, prints
// one JSON object on standard output.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/test_support.h"

namespace {

using OstrelTest::ProcessResult;
using OstrelTest::TempDir;
using OstrelTest::WriteFile;

// Runs the import command against a small card holding one raw and one JPEG file, then checks the
// exit code and the JSON fields of each outcome. Settings and data folders lie inside the test's
// own temporary folder and reach the program through env_. Runs within one test therefore share
// what earlier runs recorded, and a test can redirect a folder between two runs.
class ImportJsonCli : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteFile(dir_ / "card/DCIM/100/a.NEF", "raw bytes");
    WriteFile(dir_ / "card/DCIM/100/b.JPG", "jpeg bytes");
    OstrelTest::MakeDirs(dir_ / "dest");
    env_ = {{"XDG_CONFIG_HOME", dir_ / "config"}, {"XDG_DATA_HOME", dir_ / "data"}};
  }
  ProcessResult Cli(std::vector<std::string> args) {
    args.insert(args.begin(), OSTREL_CLI);
    return OstrelTest::RunProcess(args, env_);
  }
  static nlohmann::json Json(const ProcessResult& r) {
    // With exceptions turned off, bad input gives a discarded value, which is no object. Text
    // before or after the object fails the parse as well, so this also catches a stray line on
    // standard output.
    nlohmann::json j = nlohmann::json::parse(r.out, nullptr, false);
    EXPECT_TRUE(j.is_object()) << "standard output is not one JSON object: " << r.out;
    return j;
  }

  TempDir dir_;
  std::map<std::string, std::string> env_;
};

TEST_F(ImportJsonCli, NothingLeftToImportIsAJsonReport) {
  const std::string card = dir_ / "card", dest = dir_ / "dest";
  // This run records both files; the count of 2 below depends on it.
  ASSERT_EQ(Cli({"import", card, dest, "--json"}).exitCode, 0);

  const ProcessResult again = Cli({"import", card, dest, "--exclude-imported", "--json"});
  EXPECT_EQ(again.exitCode, 0) << again.err;
  nlohmann::json j = Json(again);
  EXPECT_EQ(j["outcome"], "Success");
  EXPECT_EQ(j["copied"], 0);
  EXPECT_EQ(j["alreadyImported"], 2);
  EXPECT_EQ(j["results"], nlohmann::json::array());

  // Neither card file is a video, so the kind filter leaves nothing to count as already imported.
  const ProcessResult noKind = Cli({"import", card, dest, "--kinds", "video", "--json"});
  EXPECT_EQ(noKind.exitCode, 0) << noKind.err;
  j = Json(noKind);
  EXPECT_EQ(j["outcome"], "Success");
  EXPECT_EQ(j["alreadyImported"], 0);
}

TEST_F(ImportJsonCli, FailuresBeforeTheCopyAreJsonReports) {
  const ProcessResult missing = Cli({"import", dir_ / "no-card", dir_ / "dest", "--json"});
  EXPECT_EQ(missing.exitCode, 1);
  nlohmann::json j = Json(missing);
  EXPECT_EQ(j["outcome"], "ScanFailed");
  EXPECT_EQ(j["scanStatus"], "NotFound");
  EXPECT_EQ(j["errorCode"], 2);
  EXPECT_NE(j["message"].get<std::string>().find("no-card"), std::string::npos) << j;

  // The data folder lies under a regular file: the catalog cannot be opened.
  WriteFile(dir_ / "blocker", "x");
  // No folder can be created below a regular file, even by root, so this failure needs no
  // permission bits.
  env_["XDG_DATA_HOME"] = dir_ / "blocker/data";
  const ProcessResult noCatalog = Cli({"import", dir_ / "card", dir_ / "dest", "--exclude-imported", "--json"});
  EXPECT_EQ(noCatalog.exitCode, 3);
  j = Json(noCatalog);
  EXPECT_EQ(j["outcome"], "CatalogRequired");
  EXPECT_FALSE(j["message"].get<std::string>().empty());
}

}  // namespace
