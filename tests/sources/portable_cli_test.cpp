// ostrel-cli with a "Directory Browse" camera named through OSTREL_GPHOTO_DEVICES.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "sources/portable_path.h"
#include "tests/support/test_support.h"

namespace {

using OstrelTest::MakeDirs;
using OstrelTest::RunProcess;
using OstrelTest::TempDir;
using OstrelTest::WriteFile;

// Runs the ostrel-cli binary as a child process against a temporary folder that poses as a camera,
// and judges it by exit code, stdout, stderr and the files it leaves behind. SetUp builds a fresh
// card and an environment map, and Cli hands that map to each run, so data and config land under
// tmp_ and a catalog written by one run is seen by the next run in the same test. Tests that
// change card_ or env_ have to do so before the run that is meant to notice.
class PortableCliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    card_ = tmp_ / "card";
    MakeDirs(card_ + "/DCIM/100NIKON");
    WriteFile(card_ + "/DCIM/100NIKON/DSC_0001.NEF", OstrelTest::RandomBytes(200000, 1));
    WriteFile(card_ + "/DCIM/100NIKON/DSC_0002.JPG", OstrelTest::RandomBytes(100000, 2));
    // The times are 100 seconds apart and run with the names, so newest-first order puts DSC_0002
    // ahead of DSC_0001 and cannot be mistaken for name order.
    OstrelTest::SetMtime(card_ + "/DCIM/100NIKON/DSC_0001.NEF", 1709805600);
    OstrelTest::SetMtime(card_ + "/DCIM/100NIKON/DSC_0002.JPG", 1709805700);
    env_ = {{"XDG_DATA_HOME", tmp_ / "data"},
            {"XDG_CONFIG_HOME", tmp_ / "config"},
            {"OSTREL_GPHOTO_DEVICES", "Directory Browse@disk:" + card_}};
    // Built from the same model@port text as the environment entry, because the tests compare it
    // character for character with the path the tool prints.
    root_ = OstrelImport::MakePortableDirPath("Directory Browse@disk:" + card_, "", "Directory Browse");
  }

  OstrelTest::ProcessResult Cli(std::vector<std::string> args) {
    // args is a by-value copy, so putting the program path in front leaves the caller's list
    // alone.
    args.insert(args.begin(), OSTREL_CLI);
    return RunProcess(args, env_);
  }

  TempDir tmp_;
  std::string card_;
  std::string root_;
  std::map<std::string, std::string> env_;
};

TEST_F(PortableCliTest, DevicesListsTheCameraWithItsPseudoPath) {
  const auto plain = Cli({"devices"});
  EXPECT_EQ(plain.exitCode, 0) << plain.err;
  // Plain output is path, tab, name, newline. A substring search lets other lines stand beside
  // this one.
  EXPECT_NE(plain.out.find(root_ + "\tDirectory Browse\n"), std::string::npos) << plain.out;

  const auto json = Cli({"devices", "--json"});
  ASSERT_EQ(json.exitCode, 0) << json.err;
  const auto list = nlohmann::json::parse(json.out);
  bool found = false;
  for (const auto& entry : list) {
    if (entry["path"] == root_) {
      found = true;
      EXPECT_EQ(entry["name"], "Directory Browse");
      EXPECT_EQ(entry["hasSubfolders"], true);
    }
  }
  EXPECT_TRUE(found) << json.out;

  // Entries are separated by semicolons. The working camera stays in the list, so exit code 1
  // shows that one unusable entry is enough to fail the command.
  env_["OSTREL_GPHOTO_DEVICES"] += ";No Such Camera@usb:999,999";
  const auto problem = Cli({"devices"});
  EXPECT_EQ(problem.exitCode, 1);
  EXPECT_NE(problem.err.find("No Such Camera"), std::string::npos) << problem.err;
  // The missing camera is still in env_, so 2 rather than 1 shows that a bad option takes
  // precedence over a device problem.
  EXPECT_EQ(Cli({"devices", "--bogus"}).exitCode, 2);
}

TEST_F(PortableCliTest, ScanTakesADevicePath) {
  const auto scan = Cli({"scan", root_, "--json"});
  ASSERT_EQ(scan.exitCode, 0) << scan.err;
  const auto result = nlohmann::json::parse(scan.out);
  EXPECT_EQ(result["status"], "Ok");
  // This must stop the test on a wrong count, since indexing a const json array past its end is
  // undefined.
  ASSERT_EQ(result["items"].size(), 2u);
  EXPECT_EQ(result["items"][0]["name"], "DSC_0002.JPG");  // newest first
  // The path inside the device is joined with backslashes, although the folder behind it uses
  // slashes.
  EXPECT_EQ(result["items"][1]["path"],
            OstrelImport::MakePortableFilePath("Directory Browse@disk:" + card_, "DCIM\\100NIKON\\DSC_0001.NEF"));

  const auto gone = Cli({"scan", OstrelImport::MakePortableDirPath("Directory Browse@disk:/nonexistent", "", "")});
  EXPECT_EQ(gone.exitCode, 1);
  EXPECT_NE(gone.err.find("not connected"), std::string::npos) << gone.err;
}

TEST_F(PortableCliTest, ImportFromADeviceAndLeaveOutWhatWasImported) {
  const std::string dest = tmp_ / "dest";
  MakeDirs(dest);
  const auto first = Cli({"import", root_, dest, "--json"});
  ASSERT_EQ(first.exitCode, 0) << first.err;
  const auto report = nlohmann::json::parse(first.out);
  EXPECT_EQ(report["outcome"], "Success");
  EXPECT_EQ(report["copied"], 2);
  EXPECT_EQ(OstrelTest::ReadFile(dest + "/DSC_0001.NEF"), OstrelTest::ReadFile(card_ + "/DCIM/100NIKON/DSC_0001.NEF"));
  EXPECT_EQ(OstrelTest::ReadFile(dest + "/DSC_0002.JPG"), OstrelTest::ReadFile(card_ + "/DCIM/100NIKON/DSC_0002.JPG"));
  // SHA-256 gives 32 bytes, written as two hex digits each: 64 characters.
  for (const auto& result : report["results"]) EXPECT_EQ(result["contentSha256"].get<std::string>().size(), 64u);

  // The catalog confirms both through the portable cache: nothing is left to import.
  const auto second = Cli({"import", root_, dest, "--exclude-imported"});
  // Having nothing left to copy counts as success, not as an error.
  EXPECT_EQ(second.exitCode, 0) << second.err;
  EXPECT_NE((second.out + second.err).find("nothing to import"), std::string::npos) << second.out << second.err;
  const auto scan = Cli({"scan", root_, "--exclude-imported", "--json"});
  ASSERT_EQ(scan.exitCode, 0) << scan.err;
  for (const auto& item : nlohmann::json::parse(scan.out)["items"]) EXPECT_EQ(item["alreadyImported"], true);

  // A device has no files or volume for the post-import actions.
  for (const char* flag : {"--delete-after", "--clear-card", "--eject"}) {
    // Exit code 2 is the one an unknown option gets, so the combination is refused as wrong usage.
    EXPECT_EQ(Cli({"import", root_, dest, flag}).exitCode, 2) << flag;
  }
}

TEST_F(PortableCliTest, GroupsHashesDeviceFilesThroughTheCache) {
  // Two copies of one real photo group together; the random bytes from SetUp hash to nothing
  // and stand alone, named on stderr.
  const std::string photo = OstrelTest::ReadFile(std::string(OSTREL_SAMPLES_DIR) + "/exiv2-nikon-d70.jpg");
  WriteFile(card_ + "/DCIM/100NIKON/DSC_0003.JPG", photo);
  WriteFile(card_ + "/DCIM/100NIKON/DSC_0004.JPG", photo);
  OstrelTest::SetMtime(card_ + "/DCIM/100NIKON/DSC_0003.JPG", 1709805800);
  // DSC_0004 is 100 seconds newer than its twin, which is why it is expected first in the group
  // below.
  OstrelTest::SetMtime(card_ + "/DCIM/100NIKON/DSC_0004.JPG", 1709805900);

  const auto groups = Cli({"groups", root_, "--similarity", "80", "--json"});
  EXPECT_EQ(groups.exitCode, 1) << groups.err;  // the random files cannot be hashed
  const auto result = nlohmann::json::parse(groups.out);
  ASSERT_FALSE(result["groups"].empty()) << groups.out;
  const auto& first = result["groups"][0];
  EXPECT_EQ(first["count"], 2);
  EXPECT_EQ(first["paths"][0],
            OstrelImport::MakePortableFilePath("Directory Browse@disk:" + card_, "DCIM\\100NIKON\\DSC_0004.JPG"));
  EXPECT_NE(groups.err.find("DSC_0002.JPG"), std::string::npos) << groups.err;
}

}  // namespace

namespace {

// A device file left out for its name is reported as such, with the reason, never as a folder
// that could not be listed.
TEST_F(PortableCliTest, AFileLeftOutForItsNameIsNamedWithTheReason) {
  // A backslash is an ordinary character in a POSIX file name, so this creates one file directly
  // in 100NIKON, not a folder named odd.
  WriteFile(card_ + "/DCIM/100NIKON/odd\\name.jpg", "x");
  const auto plain = Cli({"scan", root_});
  EXPECT_EQ(plain.exitCode, 1) << "the listing is incomplete";
  EXPECT_EQ(plain.err.find("could not be listed"), std::string::npos) << plain.err;
  // Unescaped, the reason reads: its name contains "\". The path shown starts with the camera name
  // instead of the device id.
  EXPECT_NE(plain.err.find("skipped 'Directory Browse\\DCIM\\100NIKON\\odd\\name.jpg': its name contains \"\\\""),
            std::string::npos)
      << plain.err;

  const auto json = Cli({"scan", root_, "--json"});
  const auto result = nlohmann::json::parse(json.out);
  EXPECT_EQ(result["partial"], true);
  ASSERT_EQ(result["skipped"].size(), 1u);
  EXPECT_EQ(result["skipped"][0]["path"], "Directory Browse\\DCIM\\100NIKON\\odd\\name.jpg");
  EXPECT_EQ(result["skipped"][0]["reason"], "its name contains \"\\\"");
}

}  // namespace
