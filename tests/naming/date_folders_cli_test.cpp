// ostrel-cli import with folders by capture date and renamed files: a card spanning three days
// lands in three folders under the chosen names, --dry-run shows exactly the targets the real run
// uses, and dates that are no dates fall back to the file time.
#include <gtest/gtest.h>
#include <sys/time.h>

#include <ctime>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/photos/photo_fixtures.h"
#include "tests/support/test_support.h"

namespace {

using OstrelPhotoTest::TiffBuilder;
using OstrelTest::ProcessResult;
using OstrelTest::TempDir;
using OstrelTest::WriteFile;

// A TIFF structure naming a model and, in its Exif directory, DateTimeOriginal.
std::string DatedTiff(const std::string& date, const std::string& model, size_t padding) {
  TiffBuilder t(false);
  // The Exif directory goes in first because the main directory has to point at it: tag 0x8769
  // carries the offset returned here. Text values end in a NUL, as TIFF text must.
  const uint32_t exif = t.AddDirectory({t.Ascii(0x9003, date + std::string(1, '\0'))});
  const uint32_t ifd0 = t.AddDirectory({t.Ascii(0x0110, model + std::string(1, '\0')), t.Long(0x8769, exif)});
  t.SetFirstDirectory(ifd0);
  // Padding goes after the finished structure, so the offsets inside it stay right while the file
  // grows.
  return t.bytes() + std::string(padding, 'p');
}

std::string DatedJpeg(const std::string& date, size_t size) {
  return OstrelPhotoTest::WithExif(OstrelPhotoTest::FakeJpeg(size, 'j'), DatedTiff(date, "NIKON Z 6", 0));
}

// Modification time at local noon of the given day.
void SetLocalNoon(const std::string& path, int year, int month, int day) {
  // tm counts years from 1900 and months from 0, so 8 March 2024 becomes 124, 2, 8. With tm_isdst
  // at -1, mktime works out daylight saving for that date itself.
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = 12;
  tm.tm_isdst = -1;
  const timeval times[2] = {{std::mktime(&tm), 0}, {std::mktime(&tm), 0}};
  // A failure here leaves only this helper; SetUp runs on, and gtest then skips the test body.
  ASSERT_EQ(::utimes(path.c_str(), times), 0);
}

// gtest builds a new fixture for each test, so every test starts with its own card of seven files
// and an empty destination. The bytes written are kept by source path, the same key the command's
// JSON reports use, so copies can be checked against them.
class DateFoldersCliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string card = temp_ / "card/DCIM/100NZ6";
    Put(card + "/DSC_0101.NEF", DatedTiff("2024:03:07 10:00:00", "NIKON Z 6", 3000));
    Put(card + "/DSC_0101.JPG", DatedJpeg("2024:03:07 10:00:00", 500));
    Put(card + "/DSC_0102.JPG", DatedJpeg("2024:03:08 08:00:00", 600));
    Put(card + "/DSC_0103.JPG", DatedJpeg("2024:03:09 23:59:59", 700));
    // Dates that are none: year 0, path characters, and the last day there is.
    Put(card + "/DSC_0104.JPG", DatedJpeg("0000:00:00 00:00:00", 800));
    // Set after the write, which stamps the file with the current time. Noon puts this file after
    // DSC_0102, dated 08:00 the same day.
    SetLocalNoon(card + "/DSC_0104.JPG", 2024, 3, 8);
    Put(card + "/DSC_0105.JPG", DatedJpeg("../../../../tmp/x", 900));
    SetLocalNoon(card + "/DSC_0105.JPG", 2024, 3, 9);
    Put(card + "/DSC_0106.JPG", DatedJpeg("9999:12:31 23:59:59", 1000));
    OstrelTest::MakeDirs(temp_ / "dest");
  }
  void Put(const std::string& path, const std::string& bytes) {
    WriteFile(path, bytes);
    sources_[path] = bytes;
  }
  // Config, data and home folders are pointed into the temporary folder, which keeps the user's
  // own out of the test. Runs within one test share them, so a real run meets whatever a dry run
  // before it left behind.
  ProcessResult Import(const std::vector<std::string>& extra) {
    std::vector<std::string> argv = {OSTREL_CLI, "import", temp_ / "card", temp_ / "dest", "--json"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    return OstrelTest::RunProcess(argv, {{"XDG_CONFIG_HOME", temp_ / "config"},
                                         {"XDG_DATA_HOME", temp_ / "data"},
                                         {"HOME", temp_.path()}});
  }

  TempDir temp_;
  std::map<std::string, std::string> sources_;
};

TEST_F(DateFoldersCliTest, ThreeDaysThreeFoldersDryRunMatchesTheRun) {
  const std::vector<std::string> options = {"--date-folders", "YYYY-MM-DD", "--rename",
                                            "{date:YYYYMMDD}_{seq:3}_{model}", "--extension-case", "lower"};
  std::vector<std::string> dry = options;
  dry.push_back("--dry-run");
  const ProcessResult planned = Import(dry);
  ASSERT_EQ(planned.exitCode, 0) << planned.err;
  const auto plan = nlohmann::json::parse(planned.out);
  std::map<std::string, std::string> planTargets;
  for (const auto& f : plan["files"]) planTargets[f["sourcePath"]] = f["targetPath"];
  ASSERT_EQ(planTargets.size(), sources_.size());
  // Checked before the real run, which creates this folder.
  EXPECT_FALSE(OstrelTest::PathExists(temp_ / "dest/2024-03-07")) << "a dry run creates nothing";
  size_t newFolders = 0;
  for (const auto& f : plan["folders"]) newFolders += f["new"].get<bool>() ? 1 : 0;
  EXPECT_EQ(newFolders, 4u);  // three days and year 9999

  const ProcessResult run = Import(options);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const auto report = nlohmann::json::parse(run.out);
  ASSERT_EQ(report["outcome"], "Success");
  std::map<std::string, std::string> copied;
  for (const auto& r : report["results"]) copied[r["sourcePath"]] = r["destinationPath"];
  EXPECT_EQ(copied, planTargets);

  const std::string dest = temp_ / "dest";
  const std::string card = temp_ / "card/DCIM/100NZ6";
  // In capture order: 7 March (the pair), then the two 8 March files (the noon file time after
  // 08:00), then 9 March (noon before 23:59:59), then the year 9999.
  const std::map<std::string, std::string> expected = {
      {card + "/DSC_0101.NEF", dest + "/2024-03-07/20240307_001_NIKON Z 6.nef"},
      {card + "/DSC_0101.JPG", dest + "/2024-03-07/20240307_001_NIKON Z 6.jpg"},
      {card + "/DSC_0102.JPG", dest + "/2024-03-08/20240308_002_NIKON Z 6.jpg"},
      {card + "/DSC_0104.JPG", dest + "/2024-03-08/20240308_003_NIKON Z 6.jpg"},
      {card + "/DSC_0105.JPG", dest + "/2024-03-09/20240309_004_NIKON Z 6.jpg"},
      {card + "/DSC_0103.JPG", dest + "/2024-03-09/20240309_005_NIKON Z 6.jpg"},
      {card + "/DSC_0106.JPG", dest + "/9999-12-31/99991231_006_NIKON Z 6.jpg"},
  };
  // The plan and the run could agree and both be wrong, so the targets are also held against names
  // written out in full.
  EXPECT_EQ(copied, expected);
  for (const auto& [source, target] : expected) {
    EXPECT_EQ(OstrelTest::ReadFile(target), sources_.at(source)) << target;
  }
  // Names given by the template are not listed here; the list is for files that had to give way to
  // a taken name.
  EXPECT_TRUE(report["renamed"].empty());
}

TEST_F(DateFoldersCliTest, ANameTakenByOtherContentMovesThePairAndIsListed) {
  OstrelTest::MakeDirs(temp_ / "dest/2024-03-07");
  WriteFile(temp_ / "dest/2024-03-07/DSC_0101.NEF", "someone else's photo");
  const ProcessResult dry = Import({"--date-folders", "--dry-run"});
  ASSERT_EQ(dry.exitCode, 0) << dry.err;
  const auto plan = nlohmann::json::parse(dry.out);
  // Both count: only the raw file's name is taken, but the JPEG moves along to keep one stem.
  EXPECT_EQ(plan["clashes"], 2);
  const ProcessResult run = Import({"--date-folders"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const auto report = nlohmann::json::parse(run.out);
  std::map<std::string, std::string> renamed;
  for (const auto& r : report["renamed"]) renamed[r["sourcePath"]] = r["destinationPath"];
  const std::string card = temp_ / "card/DCIM/100NZ6";
  const std::string day = temp_ / "dest/2024-03-07";
  // Comparing the whole map also shows that the other five files kept their names.
  EXPECT_EQ(renamed, (std::map<std::string, std::string>{{card + "/DSC_0101.NEF", day + "/DSC_0101_2.NEF"},
                                                         {card + "/DSC_0101.JPG", day + "/DSC_0101_2.JPG"}}));
  EXPECT_EQ(OstrelTest::ReadFile(day + "/DSC_0101.NEF"), "someone else's photo");
}

TEST_F(DateFoldersCliTest, BadTemplatesAndFormatsAreUsageErrors) {
  // Refused are a path separator in the template, a counter without a width, an unknown date
  // format, --date-folders together with --subfolder, --year-folders without --date-folders, and
  // an unknown extension case.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--rename", "{name}/x"}, {"--rename", "{seq}"}, {"--date-folders", "DD-MM-YYYY"},
        {"--date-folders", "--subfolder"}, {"--year-folders"}, {"--extension-case", "title"}}) {
    const ProcessResult r = Import(args);
    EXPECT_EQ(r.exitCode, 2) << args[0] << " " << (args.size() > 1 ? args[1] : "") << ": " << r.err;
  }
  // All six refused runs share one destination, so a single check after the loop covers them.
  EXPECT_FALSE(OstrelTest::PathExists(temp_ / "dest/2024-03-07"));
}

}  // namespace
