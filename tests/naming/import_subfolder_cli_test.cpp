// ostrel-cli import --subfolder names the folder by the stored template and advances the series
// after each successful run, exactly as the window does.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "naming/folder_naming.h"
#include "settings/app_settings.h"
#include "tests/support/test_support.h"

namespace OstrelImport {
namespace {

using OstrelTest::PathExists;
using OstrelTest::ProcessResult;
using OstrelTest::RandomBytes;
using OstrelTest::TempDir;
using OstrelTest::WriteFile;

// Runs the real command-line program against a temporary card and destination, then checks both
// the folders on disk and the stored settings. Environment variables point this process and the
// child at the same configuration directory, so template values set here reach the command and its
// updates can be read back here. A test stores a template or leaves it unset, calls Import, then
// compares paths and settings. Successive runs within one test build on each other, because the
// number left by one names the folder of the next.
class ImportSubfolderCliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The test reads and writes the same settings file as the command it runs.
    ::setenv("XDG_CONFIG_HOME", (temp_ / "config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (temp_ / "data").c_str(), 1);
    ::setenv("HOME", temp_.path().c_str(), 1);
    // Sizes and seeds differ, so the two files cannot pass for duplicates of each other.
    WriteFile(temp_ / "card/DCIM/100NCZ_6/DSC_0001.JPG", RandomBytes(4096, 1));
    WriteFile(temp_ / "card/DCIM/100NCZ_6/DSC_0002.NEF", RandomBytes(8192, 2));
    // The roots exist, as the ones the user picks in the window do.
    OstrelTest::MakeDirs(temp_ / "dest");
    OstrelTest::MakeDirs(temp_ / "backup");
  }
  // The environment is handed to the child explicitly, with the same three paths SetUp gave this
  // process. Changing one place without the other would make the two use different settings.
  ProcessResult Import(const std::vector<std::string>& extra) {
    std::vector<std::string> argv = {OSTREL_CLI, "import", temp_ / "card", temp_ / "dest"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    return OstrelTest::RunProcess(argv, {{"XDG_CONFIG_HOME", temp_ / "config"},
                                         {"XDG_DATA_HOME", temp_ / "data"},
                                         {"HOME", temp_.path()}});
  }
  // The format must consume exactly three unsigned values, in the order year, month, day. Text
  // beyond 31 characters would be cut off.
  static std::string Today(const char* format) {
    const LocalTime now = CurrentLocalTime();
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, format, static_cast<unsigned>(now.Year),
                  static_cast<unsigned>(now.Month), static_cast<unsigned>(now.Day));
    return buffer;
  }

  TempDir temp_;
};

TEST_F(ImportSubfolderCliTest, FolderFollowsTheStoredTemplateAndTheSeriesAdvancesAcrossRuns) {
  SetFolderNamingPrefixCustom(true);
  SetFolderNamingPrefixText("Trip");
  SetFolderNamingLeftSeparator(0);
  SetFolderNamingMiddleToken(1);
  SetFolderNamingDateFormat(1);
  SetFolderNamingNumberSeparator(0);
  // The number is stored unpadded and padded only in the folder name: "5" with length 3 gives 005,
  // and the next stored value is "6".
  SetFolderNamingTrailingNumber("5");
  SetFolderNamingNumberLength(3);
  SetFolderNamingOmitTrailingNumber(false);
  SetFolderNamingIncrementTrailingNumber(true);
  const std::string date = Today("%04u-%02u-%02u");

  const ProcessResult first = Import({"--subfolder"});
  ASSERT_EQ(first.exitCode, 0) << first.err;
  EXPECT_TRUE(PathExists(temp_ / ("dest/Trip_" + date + "_005/DSC_0001.JPG")));
  EXPECT_TRUE(PathExists(temp_ / ("dest/Trip_" + date + "_005/DSC_0002.NEF")));
  EXPECT_EQ(GetFolderNamingTrailingNumber(), "6");
  EXPECT_EQ(GetFolderNamingLastSeriesDate(), date);
  // The series base carries neither the date nor the running number; the date is kept under its
  // own setting.
  EXPECT_EQ(GetFolderNamingLastSeriesBase(), "Trip|0|1|1|3|");

  // The same card is imported again, and its files must land in the new folder too. With a backup,
  // both roots share the name ending in 006, and the number still advances once, from 6 to 7.
  const ProcessResult second = Import({"--subfolder", "--backup", temp_ / "backup"});
  ASSERT_EQ(second.exitCode, 0) << second.err;
  EXPECT_TRUE(PathExists(temp_ / ("dest/Trip_" + date + "_006/DSC_0001.JPG")));
  EXPECT_TRUE(PathExists(temp_ / ("backup/Trip_" + date + "_006/DSC_0001.JPG")));
  EXPECT_EQ(GetFolderNamingTrailingNumber(), "7");

  // A run that cannot create its folder does not advance the series.
  WriteFile(temp_ / "dest-file", "x");
  // Import always passes dest, so this run is spelled out. Its destination is a regular file,
  // under which no folder can be made.
  const ProcessResult failed = OstrelTest::RunProcess(
      {OSTREL_CLI, "import", temp_ / "card", temp_ / "dest-file", "--subfolder"},
      {{"XDG_CONFIG_HOME", temp_ / "config"}, {"XDG_DATA_HOME", temp_ / "data"},
       {"HOME", temp_.path()}});
  EXPECT_NE(failed.exitCode, 0);
  EXPECT_EQ(GetFolderNamingTrailingNumber(), "7");
}

TEST_F(ImportSubfolderCliTest, WithoutASavedTemplateTheDefaultJobNameIsUsedAndNothingAdvances) {
  const ProcessResult run = Import({"--subfolder"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_TRUE(PathExists(temp_ / ("dest/" + DefaultJobName(CurrentLocalTime()) + "/DSC_0001.JPG")));
  // HasKey tells a setting that was never written from one that merely reads as a default.
  EXPECT_FALSE(HasKey(SettingsKeys::kFolderNamingTrailingNumber));
  EXPECT_FALSE(HasKey(SettingsKeys::kFolderNamingLastSeriesBase));
}

TEST_F(ImportSubfolderCliTest, SubfolderAndFolderNameTogetherAreAUsageError) {
  // Exit code 2 sets a usage error apart from other failures, and the missing folder shows that
  // nothing was imported under the explicit name.
  const ProcessResult run = Import({"--subfolder", "--folder-name", "X"});
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_FALSE(PathExists(temp_ / "dest/X"));
}

}  // namespace
}  // namespace OstrelImport
