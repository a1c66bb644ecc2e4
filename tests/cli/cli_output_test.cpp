// What every ostrel-cli command has in common: help per command, errors with their reasons on
// standard error, one time format and lossless names in JSON.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/test_support.h"

namespace {

using OstrelTest::ProcessResult;
using OstrelTest::RunProcess;
using OstrelTest::TempDir;
using OstrelTest::WriteFile;

ProcessResult Cli(std::vector<std::string> args, const TempDir& home) {
  args.insert(args.begin(), OSTREL_CLI);
  return RunProcess(args, {{"XDG_DATA_HOME", home / "data"}, {"XDG_CONFIG_HOME", home / "config"}});
}

nlohmann::json Json(const ProcessResult& r) {
  nlohmann::json j = nlohmann::json::parse(r.out, nullptr, false);
  EXPECT_FALSE(j.is_discarded()) << r.out << r.err;
  return j;
}

std::string DecodeBase64(const std::string& text) {
  const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  uint32_t bits = 0;
  int count = 0;
  for (const char c : text) {
    if (c == '=') break;
    bits = (bits << 6) | static_cast<uint32_t>(alphabet.find(c));
    count += 6;
    if (count >= 8) {
      count -= 8;
      out += static_cast<char>((bits >> count) & 0xFF);
    }
  }
  return out;
}

TEST(CliHelp, EveryCommandHasItsOwnHelp) {
  TempDir home;
  for (const std::string command : {"scan", "hash", "import", "devices", "info", "groups", "settings", "jobs"}) {
    for (const std::string flag : {"--help", "-h"}) {
      const ProcessResult r = Cli({command, flag}, home);
      EXPECT_EQ(r.exitCode, 0) << command << " " << flag << ": " << r.err;
      EXPECT_NE(r.out.find("ostrel-cli " + command), std::string::npos) << r.out;
      EXPECT_EQ(r.err, "");
    }
  }
  // After the options end, "--help" is a file name like any other.
  const ProcessResult file = Cli({"hash", "--", "--help"}, home);
  EXPECT_EQ(file.exitCode, 1);
  EXPECT_NE(file.err.find("--help"), std::string::npos);
  const ProcessResult unknown = Cli({"frobnicate", "--help"}, home);
  EXPECT_EQ(unknown.exitCode, 2);
  EXPECT_NE(unknown.err.find("unknown command 'frobnicate'"), std::string::npos);
}

TEST(CliErrors, AnAbsentSettingIsNamedOnStandardError) {
  TempDir home;
  const ProcessResult absent = Cli({"settings", "get", "NoSuchKey"}, home);
  EXPECT_EQ(absent.exitCode, 1);
  EXPECT_EQ(absent.out, "");
  EXPECT_NE(absent.err.find("'NoSuchKey'"), std::string::npos) << absent.err;
  ASSERT_EQ(Cli({"settings", "set", "NoSuchKey", "int32", "7"}, home).exitCode, 0);
  const ProcessResult present = Cli({"settings", "get", "NoSuchKey"}, home);
  EXPECT_EQ(present.exitCode, 0);
  EXPECT_EQ(present.out, "7\n");
}

// A destination that cannot be made: the summary stays on standard output, the reason goes to
// standard error, in plain and JSON mode alike.
TEST(CliErrors, AnUncreatableDestinationSaysWhy) {
  TempDir home;
  WriteFile(home / "card/DCIM/A.JPG", "a");
  WriteFile(home / "blocker", "a file where a folder should be");
  for (const bool json : {false, true}) {
    std::vector<std::string> args = {"import", home / "card", home / "blocker/photos"};
    if (json) args.push_back("--json");
    const ProcessResult r = Cli(args, home);
    EXPECT_EQ(r.exitCode, 4) << r.err;
    EXPECT_NE(r.err.find("destination folder '" + home / "blocker/photos" + "' could not be created"),
              std::string::npos) << r.err;
    EXPECT_NE(r.err.find("'" + home / "blocker" + "' is not a folder"), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("is not a folder"), std::string::npos) << r.out;
    if (json) {
      EXPECT_EQ(Json(r)["outcome"], "FolderCreateFailed");
    }
  }
}

// A name that is not UTF-8 is readable in JSON and its exact bytes come back from the base64
// beside it; the file found that way is the file that was listed and imported.
TEST(CliJson, NamesThatAreNotUtf8AreKeptExactly) {
  TempDir home;
  const std::string badName = "bad\xff\xfe name.jpg";
  WriteFile(home / ("card/" + badName), "bytes of a photo");
  WriteFile(home / "card/good.jpg", "another");
  const ProcessResult scan = Cli({"scan", home / "card", "--json"}, home);
  ASSERT_EQ(scan.exitCode, 0) << scan.err;
  const nlohmann::json items = Json(scan)["items"];
  ASSERT_EQ(items.size(), 2u);
  for (const auto& item : items) {
    if (item["name"] == "good.jpg") {
      EXPECT_FALSE(item.contains("pathBase64"));  // valid names are written as they are
      continue;
    }
    EXPECT_EQ(item["name"], "bad\xEF\xBF\xBD\xEF\xBF\xBD name.jpg");
    EXPECT_EQ(DecodeBase64(item["nameBase64"]), badName);
    const std::string path = DecodeBase64(item["pathBase64"]);
    EXPECT_EQ(path, home / ("card/" + badName));
    std::ifstream in(path, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "bytes of a photo");
  }

  const ProcessResult import = Cli({"import", home / "card", home / "dest", "--kinds", "jpeg", "--json"}, home);
  ASSERT_EQ(import.exitCode, 0) << import.err;
  bool seen = false;
  const nlohmann::json report = Json(import);
  for (const auto& r : report["results"]) {
    if (!r.contains("destinationPathBase64")) continue;
    seen = true;
    EXPECT_EQ(DecodeBase64(r["destinationPathBase64"]), home / ("dest/" + badName));
    EXPECT_EQ(DecodeBase64(r["sourcePathBase64"]), home / ("card/" + badName));
  }
  EXPECT_TRUE(seen);
}

// File times, journal times and the capture date share one form.
TEST(CliJson, TimesAreIso8601WithTheRawValueBeside) {
  TempDir home;
  WriteFile(home / "card/A.JPG", "a");
  OstrelTest::SetMtime(home / "card/A.JPG", 946684799, 999999999);  // the last tick of 1999
  const nlohmann::json scanned = Json(Cli({"scan", home / "card", "--json"}, home))["items"][0];
  EXPECT_EQ(scanned["modifiedTime"], "1999-12-31T23:59:59.9999999Z");
  EXPECT_EQ(scanned["modifiedTimeTicks"], (946684799ull + 11644473600ull) * 10000000ull + 9999999);

  const ProcessResult import = Cli({"import", home / "card", home / "dest", "--json"}, home);
  ASSERT_EQ(import.exitCode, 0) << import.err;
  EXPECT_EQ(Json(import)["results"][0]["modifiedTime"], "1999-12-31T23:59:59.9999999Z");

  // The capture date is the camera's clock, with no zone made up for it.
  const ProcessResult info = Cli({"info", std::string(OSTREL_SAMPLES_DIR) + "/exiftool-Nikon.jpg", "--json"}, home);
  ASSERT_EQ(info.exitCode, 0) << info.err;
  EXPECT_EQ(Json(info)["captureTime"], "2001-08-01T12:57:23");
  const ProcessResult plain = Cli({"info", std::string(OSTREL_SAMPLES_DIR) + "/exiftool-Nikon.jpg"}, home);
  EXPECT_NE(plain.out.find("Captured:      2001-08-01T12:57:23\n"), std::string::npos) << plain.out;
  // A file without one says so.
  EXPECT_TRUE(Json(Cli({"info", home / "card/A.JPG", "--json"}, home))["captureTime"].is_null());
}

}  // namespace
